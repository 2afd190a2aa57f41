'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh).
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { checkExports } = require('../shared/exports_table');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');

test('the package root loads the Windows x64 build', () => {
  assert.strictEqual(process.platform, 'win32');
  assert.strictEqual(process.arch, 'x64');
  const native = require(repoRoot);
  assert.strictEqual(typeof native, 'object');
  const expected = path.join(repoRoot, 'build', 'win64', 'desktop_native.node').toLowerCase();
  const loaded = Object.keys(require.cache).filter((p) => p.toLowerCase().endsWith('.node'));
  assert.deepStrictEqual(loaded.map((p) => p.toLowerCase()), [expected]);
});

test('exports in table order, function names, prototypes and `this` checks', () => {
  checkExports(assert, require(repoRoot));
});

test('a worker thread gets the full exports too', async () => {
  const keys = await new Promise((resolve, reject) => {
    const w = new Worker(`require('node:worker_threads').parentPort.postMessage(Object.keys(require(${JSON.stringify(repoRoot)})))`, { eval: true });
    w.once('message', resolve);
    w.once('error', reject);
  });
  assert.deepStrictEqual(keys, Object.keys(require(repoRoot)));
});
