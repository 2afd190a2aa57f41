'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): a worker's environment, cleaned up
// when the worker is terminated, takes along the endpoint watcher and the mixer session it started.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const { AudioTool } = require(repoRoot);

test('terminating a worker with a watcher and a mixer session running ends both and frees the watcher', async () => {
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const m = require(workerData);
    new m.AudioTool().startDeviceWatcher(() => {});
    globalThis.mixer = new m.AudioMixer();
    mixer.on('error', () => {});
    mixer.start();
    parentPort.postMessage('started');
  `, { eval: true, workerData: repoRoot });
  await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  await worker.terminate();
  // The slot is free again.
  const tool = new AudioTool();
  assert.strictEqual(tool.startDeviceWatcher(() => {}), undefined);
  assert.strictEqual(tool.stopDeviceWatcher(), undefined);
});
