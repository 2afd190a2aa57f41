'use strict';
// Runs under Wine with the Windows node.exe, from tests/wine/run-package.sh: the packed tarball
// (NS_PACKAGE_TARBALL) installed into an empty folder by npm (NS_NPM_CLI, npm's own npm-cli.js run
// by this node.exe), then require('windows-desktop-native') from that folder.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runNode } = require('../child');
const { FUNCTIONS, CLASSES } = require('../../shared/exports_table');

const tarball = process.env.NS_PACKAGE_TARBALL;
const npmCli = process.env.NS_NPM_CLI;

test('npm installs the tarball into an empty folder, and the module loads from there and answers', (t) => {
  assert.ok(tarball && fs.existsSync(tarball), `NS_PACKAGE_TARBALL: ${tarball}`);
  assert.ok(npmCli && fs.existsSync(npmCli), `NS_NPM_CLI: ${npmCli}`);
  const app = fs.mkdtempSync(path.join(os.tmpdir(), 'ns-app-'));
  t.after(() => fs.rmSync(app, { recursive: true, force: true }));
  // The tarball has no dependencies: nothing to fetch.
  runNode('package-npm-install', [npmCli, 'install', '--prefix', app, '--offline', '--no-audit', '--no-fund', tarball],
    { cwd: app, timeout: 180000 });
  const installed = path.join(app, 'node_modules', 'windows-desktop-native');
  assert.ok(fs.existsSync(path.join(installed, 'build', 'win64', 'desktop_native.node')));
  // An application file in that folder, as a user's would be.
  fs.writeFileSync(path.join(app, 'app.js'), `const m = require('windows-desktop-native');
const loaded = Object.keys(require.cache).filter((p) => p.toLowerCase().endsWith('.node'));
process.stdout.write(JSON.stringify({ loaded, key: m.getNameByCode(0x41), keys: Object.keys(m) }));
`);
  const { stdout } = runNode('package-require', [path.join(app, 'app.js')], { cwd: app });
  const result = JSON.parse(stdout);
  assert.deepEqual(result.loaded.map((p) => p.toLowerCase()),
    [path.join(installed, 'build', 'win64', 'desktop_native.node').toLowerCase()]);
  assert.equal(result.key, 'A');
  assert.deepEqual(result.keys, [...FUNCTIONS, ...Object.keys(CLASSES)]);
});
