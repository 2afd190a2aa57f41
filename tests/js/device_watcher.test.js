'use strict';
// AudioTool.startDeviceWatcher / stopDeviceWatcher through the JavaScript surface, on the simulated
// system: the exact event objects from notifications fired on several system threads at once, the
// one process-wide watcher shared by instances, argument and `this` checks, and a worker that ends
// while its watcher runs (the watcher ends with it).
const test = require('node:test');
const assert = require('node:assert');
const { Worker } = require('node:worker_threads');
const support = require('./support');

const m = support.native();
const w = support.winsim();

const SPK = '{0.0.0.00000000}.{spk}';
const MIC = '{0.0.1.00000000}.{mic}';
const USB = '{0.0.1.00000000}.{usb}';

const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what) {
  const deadline = Date.now() + 10000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await tick(2);
  }
}
const registered = () => until(() => w.registeredNotificationClients() === 1, 'the client to register');

function setUp() {
  w.reset();
  w.setAudioEndpoints([
    { id: SPK, flow: 'render' },
    { id: MIC, flow: 'capture' },
    { id: USB, flow: 'capture', state: 4 },
  ]);
}

test('notifications from several threads at once reach the listener as exact objects', async () => {
  setUp();
  const tool = new m.AudioTool();
  const events = [];
  const receivers = new Set();
  assert.strictEqual(tool.startDeviceWatcher(function listener(event) {
    'use strict';
    receivers.add(this);
    events.push(event);
  }), undefined);
  await registered();
  w.fireEndpointNotifications([
    [{ kind: 'stateChanged', id: SPK, state: 8 }, { kind: 'removed', id: SPK }, { kind: 'removed', id: SPK }],
    [{ kind: 'added', id: USB }, { kind: 'stateChanged', id: USB, state: 1 }],
    [
      { kind: 'defaultChanged', id: MIC, flow: 1, role: 2 },
      { kind: 'defaultChanged', id: MIC, flow: 2, role: 0 },
      { kind: 'defaultChanged', id: SPK, flow: 0, role: 3 },
      { kind: 'defaultChanged', id: null, flow: 0, role: 1 },
    ],
    [
      { kind: 'added', id: '  ' },
      { kind: 'stateChanged', units: [0x78, 0xd800], state: 1 },
      { kind: 'removed', units: [0xdc00] },
      { kind: 'propertyValueChanged', id: MIC },
    ],
  ]);
  await until(() => events.length >= 7, 'seven events');
  await tick(50);
  assert.strictEqual(events.length, 7);
  const of = (pred) => events.filter(pred);
  assert.deepStrictEqual(of((e) => e.deviceId === SPK && e.kind !== 'defaultChanged'), [
    { kind: 'stateChanged', deviceId: SPK, flow: 'render', state: 8 },
    { kind: 'removed', deviceId: SPK, flow: 'render' },
  ]);
  assert.deepStrictEqual(of((e) => e.deviceId === USB), [
    { kind: 'added', deviceId: USB, flow: 'capture' },
    { kind: 'stateChanged', deviceId: USB, flow: 'capture', state: 1 },
  ]);
  assert.deepStrictEqual(of((e) => e.kind === 'defaultChanged'), [
    { kind: 'defaultChanged', deviceId: MIC, flow: 'capture', role: 'communications' },
    { kind: 'defaultChanged', deviceId: SPK, flow: 'render', role: 'role:3' },
    { kind: 'defaultChanged', flow: 'render', role: 'multimedia' },
  ]);
  // Fields in their order, plain data properties; `this` undefined.
  for (const event of events) {
    const names = Object.getOwnPropertyNames(event);
    assert.deepStrictEqual(names, ['kind', 'deviceId', 'flow', 'role', 'state'].filter((n) => n in event));
    for (const name of names) {
      const d = Object.getOwnPropertyDescriptor(event, name);
      assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true], name);
    }
  }
  assert.deepStrictEqual([...receivers], [undefined]);
  assert.strictEqual(w.callsInsideNotificationCallbacks(), 0);
  assert.strictEqual(tool.stopDeviceWatcher(), undefined);
  assert.strictEqual(w.registeredNotificationClients(), 0);
  for (const [kind, count] of Object.entries(w.liveObjects())) {
    if (kind.startsWith('COM:')) assert.strictEqual(count, 0, kind);
  }
});

test('one watcher per process: instances share it, a second start throws, stop is idempotent', async () => {
  setUp();
  const a = new m.AudioTool();
  const b = new m.AudioTool();
  assert.strictEqual(b.stopDeviceWatcher(), undefined);
  const first = [];
  a.startDeviceWatcher((event) => first.push(event));
  const second = [];
  assert.throws(() => b.startDeviceWatcher((event) => second.push(event)), {
    code: 'GenericFailure',
    message: 'Audio device watcher already started',
  });
  await registered();
  w.fireEndpointNotifications([[{ kind: 'defaultChanged', id: SPK, flow: 0, role: 0 }]]);
  await until(() => first.length === 1, 'the first listener');
  assert.deepStrictEqual(second, []);
  assert.strictEqual(b.stopDeviceWatcher(), undefined);
  assert.strictEqual(a.stopDeviceWatcher(), undefined);
  assert.strictEqual(w.registeredNotificationClients(), 0);
  // A new start works with a new listener.
  const third = [];
  b.startDeviceWatcher((event) => third.push(event));
  await registered();
  w.fireEndpointNotifications([[{ kind: 'removed', id: MIC }]]);
  await until(() => third.length === 1, 'the new listener');
  assert.deepStrictEqual(third, [{ kind: 'removed', deviceId: MIC, flow: 'capture' }]);
  a.stopDeviceWatcher();
  assert.deepStrictEqual(first.length, 1);
});

test('collecting the instance that started the watcher leaves it running', async () => {
  setUp();
  require('node:v8').setFlagsFromString('--expose-gc');
  const gc = require('node:vm').runInNewContext('gc');
  const events = [];
  let collected = false;
  const registry = new FinalizationRegistry(() => { collected = true; });
  (() => {
    const tool = new m.AudioTool();
    registry.register(tool, 'tool');
    tool.startDeviceWatcher((event) => events.push(event));
  })();
  await registered();
  await until(() => { gc(); return collected; }, 'the instance to be collected');
  w.fireEndpointNotifications([[{ kind: 'defaultChanged', id: SPK, flow: 0, role: 0 }]]);
  await until(() => events.length === 1, 'the event');
  new m.AudioTool().stopDeviceWatcher();
});

test('a failed set-up keeps the slot until stop', async () => {
  setUp();
  w.injectComFailure('CoCreateInstance', 0x80040154);
  const tool = new m.AudioTool();
  tool.startDeviceWatcher(() => {});
  await until(() => w.callCount('CoCreateInstance') >= 1, 'the enumerator attempt');
  assert.throws(() => tool.startDeviceWatcher(() => {}), { message: 'Audio device watcher already started' });
  tool.stopDeviceWatcher();
  tool.startDeviceWatcher(() => {});
  await registered();
  tool.stopDeviceWatcher();
});

test('bad listeners and a foreign `this` throw and start nothing', () => {
  setUp();
  const tool = new m.AudioTool();
  for (const listener of [undefined, null, 42, 'listener', {}]) {
    assert.throws(() => tool.startDeviceWatcher(listener), {
      code: 'InvalidArg',
      message: 'Create threadsafe function in listener creation failed',
    }, String(listener));
  }
  for (const method of ['startDeviceWatcher', 'stopDeviceWatcher']) {
    assert.throws(() => tool[method].call({}, () => {}), {
      message: 'Failed to unwrap exclusive reference of `AudioTool` type from napi value',
    }, method);
  }
  assert.strictEqual(w.registeredNotificationClients(), 0);
  tool.startDeviceWatcher(() => {});
  tool.stopDeviceWatcher();
});

test('a worker that ends while its watcher runs takes the watcher along and leaves the process running', async () => {
  setUp();
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    const m = require(${JSON.stringify(support.modulePath)});
    new m.AudioTool().startDeviceWatcher((event) => parentPort.postMessage(event));
    parentPort.postMessage('started');
  `, { eval: true });
  await new Promise((resolve) => worker.once('message', resolve));
  await registered();
  await worker.terminate();
  // Nobody is left to take the watcher's events: it has stopped and its slot is free.
  assert.strictEqual(w.registeredNotificationClients(), 0);
  const tool = new m.AudioTool();
  const events = [];
  tool.startDeviceWatcher((event) => events.push(event));
  await registered();
  w.fireEndpointNotifications([[{ kind: 'defaultChanged', id: SPK, flow: 0, role: 0 }]]);
  await until(() => events.length === 1, 'the event');
  tool.stopDeviceWatcher();
  assert.deepStrictEqual(events, [{ kind: 'defaultChanged', deviceId: SPK, flow: 'render', role: 'console' }]);
});
