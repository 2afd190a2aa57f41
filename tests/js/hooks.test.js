'use strict';
// KeyboardHook through the JavaScript surface, on the simulated system: key events with their exact
// fields and types, a hotkey's completing key swallowed, the module's own tagged input unreported,
// setCallback replacing the listener, the methods' results and `this` checks, instances sharing one
// hook, offKeyboardHook, and a start while the thread already runs for the mouse.
const test = require('node:test');
const assert = require('node:assert');
const { runHooks } = require('./hook_child');

test('key events reach the listener with their exact fields and types', () => {
  const result = runHooks(async ({ m, w, installed, flushKeys }) => {
    const events = [];
    const receivers = new Set();
    const k = new m.KeyboardHook();
    k.setCallback(function listener(event) {
      'use strict';
      receivers.add(this);
      events.push(event);
    });
    k.start();
    await installed(13);
    const press = (vk, down, options) => w.injectKey(vk, down, options);
    press(0xa2, true); // LeftCtrl
    press(0x41, true); // A
    press(0x41, true); // auto-repeat: not reported
    press(0x41, false);
    press(0xa2, false);
    press(0xa5, true, { extended: true }); // RightAlt, as WM_SYSKEYDOWN
    press(0xa5, false, { extended: true });
    press(0x42, true, { extraInfo: 0x4e534b54 }); // the module's own input
    press(0x07, true); // a code without a name
    await flushKeys(events);
    const shape = Object.getOwnPropertyNames(events[0]).map((name) => {
      const d = Object.getOwnPropertyDescriptor(events[0], name);
      return [name, typeof d.value, d.writable, d.enumerable, d.configurable];
    });
    return { events, shape, receivers: [...receivers].map(String), proto: Object.getPrototypeOf(events[0]) === Object.prototype };
  });
  assert.deepStrictEqual(result.events, [
    { keyName: 'LeftCtrl', eventKey: 'LeftCtrl', combo: 'LeftCtrl', pressed: true },
    { keyName: 'LeftCtrl+A', eventKey: 'A', combo: 'LeftCtrl+A', pressed: true },
    { keyName: 'LeftCtrl+A', eventKey: 'A', combo: 'LeftCtrl+A', pressed: false },
    { keyName: 'LeftCtrl', eventKey: 'LeftCtrl', combo: 'LeftCtrl', pressed: false },
    { keyName: 'RightAlt', eventKey: 'RightAlt', combo: 'RightAlt', pressed: true },
    { keyName: 'RightAlt', eventKey: 'RightAlt', combo: 'RightAlt', pressed: false },
  ]);
  assert.deepStrictEqual(result.shape, [
    ['keyName', 'string', true, true, true],
    ['eventKey', 'string', true, true, true],
    ['combo', 'string', true, true, true],
    ['pressed', 'boolean', true, true, true],
  ]);
  assert.deepStrictEqual(result.receivers, ['undefined']);
  assert.strictEqual(result.proto, true);
});

test('a configured hotkey is recognised and its completing key swallowed', () => {
  const result = runHooks(async ({ m, w, installed, flushKeys }) => {
    const events = [];
    const k = new m.KeyboardHook();
    k.setCallback((event) => events.push(event));
    m.setHotkeyConfig(['LeftCtrl+K']);
    k.start();
    await installed(13);
    const passed = [
      w.injectKey(0xa2, true), w.injectKey(0x4b, true), w.injectKey(0x4b, true),
      w.injectKey(0x4b, false), w.injectKey(0xa2, false),
    ];
    const received = w.receivedInput().map((e) => `${e.vk} ${e.up ? 'up' : 'down'}`);
    await flushKeys(events);
    return { passed, received, events: events.map((e) => `${e.keyName} ${e.eventKey} ${e.pressed}`) };
  });
  assert.deepStrictEqual(result.passed, [true, false, false, true, true], 'the K key-down and its repeat are swallowed');
  assert.deepStrictEqual(result.received, ['162 down', '75 up', '162 up']);
  assert.deepStrictEqual(result.events, [
    'LeftCtrl LeftCtrl true', 'LeftCtrl+K K true', 'LeftCtrl+K K false', 'LeftCtrl LeftCtrl false',
  ], 'the listener learns of the hotkey from the ordinary key events');
});

test('setCallback replaces the listener; one that cannot be wrapped leaves the previous one', () => {
  const result = runHooks(async ({ m, w, installed, flushKeys }) => {
    const first = [];
    const second = [];
    const k = new m.KeyboardHook();
    k.setCallback((event) => first.push(event));
    k.start();
    await installed(13);
    w.injectKey(0x41, true);
    w.injectKey(0x41, false);
    await flushKeys(first);
    let error;
    try {
      k.setCallback('not a function');
    } catch (e) {
      error = { code: e.code, message: e.message };
    }
    w.injectKey(0x42, true);
    await flushKeys(first);
    k.setCallback((event) => second.push(event));
    w.injectKey(0x43, true);
    await flushKeys(second);
    const keys = (list) => list.map((e) => e.eventKey + (e.pressed ? '+' : '-'));
    return { first: keys(first), second: keys(second), error };
  });
  assert.deepStrictEqual(result.first, ['A+', 'A-', 'B+']);
  assert.deepStrictEqual(result.second, ['C+']);
  assert.deepStrictEqual(result.error, {
    code: 'InvalidArg', message: 'Create threadsafe function in listener creation failed',
  });
});

test('the methods return their results and refuse a `this` of another class', () => {
  const result = runHooks(async ({ m, w, installed }) => {
    const k = new m.KeyboardHook();
    const mouse = new m.MouseHook();
    const returned = {
      start: k.start(), restart: k.restart(), stop: k.stop(), setCallback: k.setCallback(() => {}),
      mouseStart: mouse.start(), mouseRestart: mouse.restart(), mouseStop: mouse.stop(),
      setMouseCallback: mouse.setMouseCallback(() => {}),
      offKeyboardHook: m.offKeyboardHook(), offMouseHook: m.offMouseHook(),
    };
    const errors = [];
    const calls = [
      () => m.KeyboardHook.prototype.start.call({}),
      () => m.KeyboardHook.prototype.setCallback.call(mouse, () => {}),
      () => m.MouseHook.prototype.stop.call(k),
      () => m.MouseHook.prototype.restart.call(undefined),
    ];
    for (const call of calls) {
      try {
        call();
        errors.push(null);
      } catch (e) {
        errors.push(`${e.code}: ${e.message}`);
      }
    }
    for (const name of Object.keys(returned)) if (returned[name] === undefined) returned[name] = 'undefined';
    return { returned, errors, hooks: [w.installedHooks(13), w.installedHooks(14)] };
  });
  assert.deepStrictEqual(result.returned, {
    start: true, restart: true, stop: 'undefined', setCallback: 'undefined',
    mouseStart: true, mouseRestart: true, mouseStop: 'undefined', setMouseCallback: 'undefined',
    offKeyboardHook: 'undefined', offMouseHook: 'undefined',
  });
  const keyboardRefused = 'InvalidArg: Failed to unwrap exclusive reference of `KeyboardHook` type from napi value';
  const mouseRefused = 'InvalidArg: Failed to unwrap exclusive reference of `MouseHook` type from napi value';
  assert.strictEqual(result.errors[0], keyboardRefused);
  assert.strictEqual(result.errors[1], keyboardRefused);
  assert.strictEqual(result.errors[2], mouseRefused);
  assert.match(result.errors[3], /^\w+: Failed to unwrap exclusive reference of `MouseHook` type from napi value$/);
  assert.deepStrictEqual(result.hooks, [0, 0], 'both hooks stopped: nothing installed');
});

test('instances share one hook: stop on either ends key events for both, start on either brings them back', () => {
  const result = runHooks(async ({ m, w, installed, flushKeys }) => {
    const events = [];
    const a = new m.KeyboardHook();
    const b = new m.KeyboardHook();
    a.setCallback((event) => events.push(event));
    a.start();
    b.start();
    await installed(13);
    w.injectKey(0x41, true);
    b.stop();
    const afterStop = w.installedHooks(13);
    w.injectKey(0x42, true);
    a.start();
    await installed(13);
    w.injectKey(0x43, true);
    await flushKeys(events);
    return { events: events.map((e) => e.eventKey + (e.pressed ? '+' : '-')), afterStop };
  });
  assert.strictEqual(result.afterStop, 0, 'the last enabled hook stopped: the thread ended');
  assert.deepStrictEqual(result.events, ['A+', 'C+']);
});

test('offKeyboardHook removes the installed hook until a restart', () => {
  const result = runHooks(async ({ m, w, installed, flushKeys }) => {
    const events = [];
    const k = new m.KeyboardHook();
    k.setCallback((event) => events.push(event));
    k.start();
    await installed(13);
    m.offKeyboardHook();
    const removed = w.installedHooks(13);
    const passed = w.injectKey(0x41, true);
    m.offKeyboardHook(); // nothing installed: nothing happens
    k.restart();
    await installed(13);
    w.injectKey(0x42, true);
    await flushKeys(events);
    return { events: events.map((e) => e.eventKey), removed, passed };
  });
  assert.strictEqual(result.removed, 0);
  assert.strictEqual(result.passed, true);
  assert.deepStrictEqual(result.events, ['B'], 'A came while no hook was installed');
});

test('KeyboardHook.start while the thread runs for the mouse installs the keyboard hook at once', () => {
  const result = runHooks(async ({ m, w, installed, flushKeys }) => {
    const events = [];
    const mouse = new m.MouseHook();
    mouse.start();
    await installed(14);
    const before = w.installedHooks(13);
    const k = new m.KeyboardHook();
    k.setCallback((event) => events.push(event));
    k.start();
    await installed(13);
    w.injectKey(0x41, true);
    await flushKeys(events);
    const threads = new Set(w.postedMessages().map((posted) => posted.thread));
    return { before, events: events.map((e) => e.eventKey), threads: threads.size };
  });
  assert.strictEqual(result.before, 0);
  assert.deepStrictEqual(result.events, ['A']);
  assert.strictEqual(result.threads, 1, 'one hook thread all along');
});
