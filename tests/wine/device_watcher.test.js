'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the endpoint watcher starts and
// stops against the real device enumerator. Wine accepts the notification client but never calls
// it, so no event may arrive; the events themselves are tested over winsim.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const { AudioTool } = require(repoRoot);

test('the watcher starts once, reports nothing unprompted and stops twice', async () => {
  const tool = new AudioTool();
  const other = new AudioTool();
  const events = [];
  assert.strictEqual(tool.startDeviceWatcher((event) => events.push(event)), undefined);
  assert.throws(() => other.startDeviceWatcher(() => {}), {
    code: 'GenericFailure',
    message: 'Audio device watcher already started',
  });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.deepStrictEqual(events, []);
  assert.strictEqual(other.stopDeviceWatcher(), undefined);
  assert.strictEqual(tool.stopDeviceWatcher(), undefined);
  // A new start works after the stop.
  assert.strictEqual(other.startDeviceWatcher(() => {}), undefined);
  assert.strictEqual(tool.stopDeviceWatcher(), undefined);
});

test('a listener that is not a function throws and starts nothing', () => {
  const tool = new AudioTool();
  for (const listener of [undefined, 1, 'f', {}]) {
    assert.throws(() => tool.startDeviceWatcher(listener), {
      code: 'InvalidArg',
      message: 'Create threadsafe function in listener creation failed',
    }, String(listener));
  }
  assert.strictEqual(tool.startDeviceWatcher(() => {}), undefined);
  assert.strictEqual(tool.stopDeviceWatcher(), undefined);
});

// A worker that made an instance and started the watcher ends without harm to the process's heap:
// the main thread then makes instances and starts the watcher as before, rather than hanging or
// crashing in its next allocation.
test('after failed starts and a terminated worker that watched, the main thread starts the watcher', async () => {
  const tool = new AudioTool();
  for (let i = 0; i < 2; i++) {
    assert.throws(() => tool.startDeviceWatcher(1), { code: 'InvalidArg' });
  }
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const { AudioTool } = require(workerData);
    new AudioTool().startDeviceWatcher(() => {});
    parentPort.postMessage('started');
  `, { eval: true, workerData: repoRoot });
  await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  await worker.terminate();
  const after = new AudioTool();
  assert.strictEqual(after.startDeviceWatcher(() => {}), undefined);
  assert.strictEqual(after.stopDeviceWatcher(), undefined);
  for (let i = 0; i < 100; i++) new AudioTool();
});
