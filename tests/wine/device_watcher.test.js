'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the endpoint watcher starts and
// stops against the real device enumerator. Wine accepts the notification client but never calls
// it, so no event can be seen here; the events themselves are tested over winsim. What can be seen
// is the registration's life: one watcher at a time, and the listener let go once the watcher has
// stopped, so that a process that used it ends by itself.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { runNodeScript } = require('./child');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const { AudioTool } = require(repoRoot);

test('the watcher starts once, stops twice, starts again, and lets its listeners go', () => {
  // In a child whose event loop has nothing else to do: it ends only when both listeners have been
  // released, and every event queued before that would have been delivered first.
  const { stdout } = runNodeScript('device-watcher-cycle', `'use strict';
const { AudioTool } = require(${JSON.stringify(repoRoot)});
const attempt = (f) => { try { return String(f()); } catch (e) { return { code: e.code, message: e.message }; } };
const tool = new AudioTool();
const other = new AudioTool();
const events = [];
const out = {};
out.start = attempt(() => tool.startDeviceWatcher((event) => events.push(event)));
out.second = attempt(() => other.startDeviceWatcher(() => {}));
out.stop = attempt(() => other.stopDeviceWatcher());
out.stopAgain = attempt(() => tool.stopDeviceWatcher());
out.restart = attempt(() => other.startDeviceWatcher((event) => events.push(event)));
out.finalStop = attempt(() => tool.stopDeviceWatcher());
process.on('exit', () => process.stdout.write(JSON.stringify({ ...out, events })));
`);
  assert.deepStrictEqual(JSON.parse(stdout), {
    start: 'undefined',
    second: { code: 'GenericFailure', message: 'Audio device watcher already started' },
    stop: 'undefined',
    stopAgain: 'undefined',
    restart: 'undefined',
    finalStop: 'undefined',
    events: [],
  });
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
