'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { root, modulePath, native, loadsThroughRoot } = require('./support');

const { checkExports } = require('../shared/exports_table');

test('exports in table order, function names, prototypes, `this` checks', () => {
  checkExports(assert, native());
});

test('the package root loads the built module', { skip: !loadsThroughRoot }, () => {
  assert.equal(require(root), native());
});

test('a worker that loads the module gets the full exports; its exit leaves the main thread working',
  { timeout: 30000 }, async () => {
    const m = native();
    const worker = new Worker(`
      const assert = require('node:assert/strict');
      const { parentPort } = require('node:worker_threads');
      const { checkExports } = require(${JSON.stringify(path.join(__dirname, '..', 'shared', 'exports_table.js'))});
      const m = require(${JSON.stringify(modulePath)});
      checkExports(assert, m);
      parentPort.postMessage(Object.keys(m));
    `, { eval: true });
    const exited = new Promise((resolve, reject) => {
      worker.once('exit', resolve);
      worker.once('error', reject);
    });
    const keys = await new Promise((resolve) => worker.once('message', resolve));
    assert.deepEqual(keys, Object.keys(m));
    assert.equal(await exited, 0);
    // The worker's environment is gone; the main thread's calls still run, the promise-returning
    // ones on the shared runtime included.
    assert.equal(m.getNameByCode(0x41), 'A');
    assert.equal(await m.writeClipboardText('after the worker'), true);
    assert.equal(await m.readClipboardText(), 'after the worker');
  });

// The worker registers first, so its clean-up is the one that would shut the shared runtime down;
// the main thread registered too, so the runtime must live on and still settle promises.
test('the runtime outlives a first-registering worker once the main thread has registered', () => {
  const fixture = path.join(__dirname, 'fixtures', 'worker_registers_first.js');
  const r = spawnSync(process.execPath, [fixture, modulePath], { encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 0, r.stderr);
});

// The module's environment clean-up must end the process cleanly, whether one or several
// environments registered it (a hung runtime thread or a crash at exit would show here).
test('processes that load the module exit cleanly with one and with several environments', () => {
  const scripts = [
    `require(${JSON.stringify(modulePath)});`,
    `const { Worker } = require('node:worker_threads');
     require(${JSON.stringify(modulePath)});
     const w = new Worker('require(${JSON.stringify(modulePath).replace(/"/g, '\\"')})', { eval: true });
     w.on('exit', () => process.exit(0));`,
    `const { Worker } = require('node:worker_threads');
     const w = new Worker('require(${JSON.stringify(modulePath).replace(/"/g, '\\"')})', { eval: true });
     w.on('exit', () => { require(${JSON.stringify(modulePath)}); });`,
  ];
  for (const script of scripts) {
    const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 0, `${script}\n${r.stderr}`);
  }
});
