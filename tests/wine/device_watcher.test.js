'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the endpoint watcher starts and
// stops against the real device enumerator. Wine accepts the notification client but never calls
// it, so no event may arrive; the events themselves are tested over winsim.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');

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
