'use strict';
// npm's prepack step (npm pack, npm publish): the package carries the prebuilt Windows x64 module,
// so it is built first (scripts/build-windows.sh, a mingw-w64 cross build on Linux). Where it cannot
// be built, packing stops with the reason instead of making a package without it.
//   NS_PREPACK_NO_BUILD=1  pack the module already in build/win64 without building it
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');
const moduleFile = path.join(root, 'build', 'win64', 'desktop_native.node');

function stop(reason) {
  console.error(`prepack: ${reason}`);
  console.error('prepack: the package must hold build/win64/desktop_native.node; nothing was packed.');
  process.exit(1);
}

if (process.env.NS_PREPACK_NO_BUILD !== '1') {
  if (process.platform !== 'linux') {
    stop(`the Windows module is cross-built on Linux (bash scripts/build-windows.sh), not on ${process.platform}; ` +
      'build it there, or set NS_PREPACK_NO_BUILD=1 to pack a module already in build/win64');
  }
  const build = spawnSync('bash', [path.join(root, 'scripts', 'build-windows.sh')], { cwd: root, stdio: 'inherit' });
  if (build.error) stop(`could not run scripts/build-windows.sh: ${build.error.message}`);
  if (build.status !== 0) stop(`scripts/build-windows.sh failed (exit status ${build.status}); see its output above`);
}
if (!fs.existsSync(moduleFile)) stop(`${path.relative(root, moduleFile)} is missing`);
