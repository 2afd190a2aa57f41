'use strict';
// The package as a user gets it: the loader of an installed copy (which holds only the Windows
// module), the declared Node-API version, and the README's Recorder example under `tsc --strict`.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./support');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ns-package-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('an installed package on Linux says that it holds only the Windows build', (t) => {
  const dir = tempDir(t);
  fs.copyFileSync(path.join(root, 'index.js'), path.join(dir, 'index.js'));
  fs.mkdirSync(path.join(dir, 'build', 'win64'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'build', 'win64', 'desktop_native.node'), '');
  assert.throws(() => require(dir), (e) => {
    assert.equal(e.code, 'MODULE_NOT_FOUND');
    assert.match(e.message, /^windows-desktop-native holds only the Windows x64 build \(build\/win64\/desktop_native\.node\): it runs on Windows\./);
    assert.ok(e.message.includes(path.join(dir, 'build', 'linux', 'desktop_native.node')), e.message);
    return true;
  });
});

test('package.json declares the Node-API version the module is built for', () => {
  const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const built = /NAPI_VERSION=(\d+)/.exec(fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'));
  assert.ok(built, 'CMakeLists.txt defines NAPI_VERSION');
  assert.deepEqual(pkg.binary.napi_versions, [Number(built[1])]);
});

// The README's block after "**Recording one input device.**", as a TypeScript file against the
// package's index.d.ts (`id` is the endpoint id the example takes from elsewhere).
function readmeRecorderExample() {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const start = readme.indexOf('**Recording one input device.**');
  assert.ok(start >= 0, 'README has the Recorder section');
  const block = /```js\n([\s\S]*?)```/.exec(readme.slice(start));
  assert.ok(block, 'the Recorder section has a js block');
  return block[1];
}

test("the README's Recorder example type-checks with tsc --strict", (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'recorder_example.ts');
  const indexPath = path.join(root, 'index').split(path.sep).join('/');
  fs.writeFileSync(file, `import * as native from ${JSON.stringify(indexPath)};\ndeclare const id: string;\n${readmeRecorderExample()}`);
  const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
  assert.ok(fs.existsSync(tsc), 'typescript is installed (npm ci)');
  // tsc needs no sanitizer runtime of the sanitizer passes.
  const env = { ...process.env };
  delete env.LD_PRELOAD;
  const run = spawnSync(process.execPath, [tsc, '--strict', '--noEmit', '--target', 'es2020', '--module', 'commonjs',
    file], { encoding: 'utf8', env });
  assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
});
