'use strict';
// MouseHook through the JavaScript surface, on the simulated system: each button by its message and
// X-button word with the pointer's coordinates, the messages that pass without an event, configured
// buttons swallowed by their exact name, setMouseCallback replacing the listener, and
// MouseHook.stop leaving the keyboard hook running.
const test = require('node:test');
const assert = require('node:assert');
const { runHooks } = require('./hook_child');

test('buttons are reported by message and X-button word, with their coordinates', () => {
  const result = runHooks(async ({ m, w, installed, flushMouse }) => {
    const events = [];
    const hook = new m.MouseHook();
    hook.setMouseCallback((event) => events.push(event));
    hook.start();
    await installed(14);
    const sent = [
      [0x201, 1, 2], [0x202, -3, 4], [0x204, 1920, -1080], [0x205, 0, 0], [0x207, 5, 6], [0x208, 7, 8],
      [0x20b, 9, 10, 0x10000], [0x20c, 11, 12, 0x10000], [0x20b, 13, 14, 0x20000], [0x20c, 15, 16, 0x30000],
      // Moves, wheels and double-clicks pass without an event.
      [0x200, 17, 18], [0x20a, 19, 20, 0x780000], [0x20e, 21, 22, 0xff880000], [0x203, 23, 24], [0x206, 0, 0],
      [0x209, 0, 0], [0x20d, 0, 0, 0x10000],
    ];
    const passed = sent.map(([message, x, y, mouseData = 0]) => w.injectMouse(message, { x, y, mouseData }));
    await flushMouse(events);
    const shape = Object.getOwnPropertyNames(events[0]).map((name) => {
      const d = Object.getOwnPropertyDescriptor(events[0], name);
      return [name, typeof d.value, d.writable, d.enumerable, d.configurable];
    });
    return { events, passed, shape, received: w.receivedInput().length };
  });
  assert.deepStrictEqual(result.events, [
    { buttonName: 'LeftButton', pressed: true, x: 1, y: 2 },
    { buttonName: 'LeftButton', pressed: false, x: -3, y: 4 },
    { buttonName: 'RightButton', pressed: true, x: 1920, y: -1080 },
    { buttonName: 'RightButton', pressed: false, x: 0, y: 0 },
    { buttonName: 'MiddleButton', pressed: true, x: 5, y: 6 },
    { buttonName: 'MiddleButton', pressed: false, x: 7, y: 8 },
    { buttonName: 'XButton1', pressed: true, x: 9, y: 10 },
    { buttonName: 'XButton1', pressed: false, x: 11, y: 12 },
    { buttonName: 'XButton2', pressed: true, x: 13, y: 14 },
    { buttonName: 'XButton2', pressed: false, x: 15, y: 16 },
  ]);
  assert.ok(result.passed.every((passed) => passed), 'nothing is configured to be swallowed');
  assert.strictEqual(result.received, 18, 'every message, the marker included, reached the system');
  assert.deepStrictEqual(result.shape, [
    ['buttonName', 'string', true, true, true],
    ['pressed', 'boolean', true, true, true],
    ['x', 'number', true, true, true],
    ['y', 'number', true, true, true],
  ]);
});

test('configured buttons are swallowed by their exact name, press and release alike', () => {
  const result = runHooks(async ({ m, w, installed, flushMouse }) => {
    const events = [];
    const hook = new m.MouseHook();
    hook.setMouseCallback((event) => events.push(event));
    m.setMouseHotkeyConfig(['RightButton', 'xbutton1']);
    hook.start();
    await installed(14);
    const passed = [
      w.injectMouse(0x204, { x: 1, y: 1 }), w.injectMouse(0x205, { x: 1, y: 1 }),
      w.injectMouse(0x20b, { mouseData: 0x10000 }), w.injectMouse(0x20c, { mouseData: 0x10000 }),
      w.injectMouse(0x201), w.injectMouse(0x200, { x: 2, y: 2 }),
    ];
    m.setMouseHotkeyConfig(['XButton1']);
    passed.push(w.injectMouse(0x20b, { mouseData: 0x10000 }), w.injectMouse(0x204));
    const received = w.receivedInput().map((e) => e.message);
    await flushMouse(events);
    return { passed, received, events: events.map((e) => `${e.buttonName} ${e.pressed}`) };
  });
  assert.deepStrictEqual(result.passed, [false, false, true, true, true, true, false, true]);
  assert.deepStrictEqual(result.received, [0x20b, 0x20c, 0x201, 0x200, 0x204]);
  assert.deepStrictEqual(result.events, [
    'RightButton true', 'RightButton false', 'XButton1 true', 'XButton1 false', 'LeftButton true',
    'XButton1 true', 'RightButton true',
  ], 'swallowed buttons are reported too');
});

test('setMouseCallback replaces the listener; MouseHook.stop leaves the keyboard hook running', () => {
  const result = runHooks(async ({ m, w, installed, flushKeys, flushMouse }) => {
    const first = [];
    const second = [];
    const keys = [];
    const mouse = new m.MouseHook();
    const keyboard = new m.KeyboardHook();
    mouse.setMouseCallback((event) => first.push(event));
    keyboard.setCallback((event) => keys.push(event));
    mouse.start();
    keyboard.start();
    await installed(14);
    await installed(13);
    w.injectMouse(0x201);
    await flushMouse(first);
    mouse.setMouseCallback((event) => second.push(event));
    w.injectMouse(0x202);
    await flushMouse(second);
    mouse.stop();
    const stillInstalled = w.installedHooks(14);
    w.injectMouse(0x204);
    w.injectKey(0x41, true);
    await flushKeys(keys);
    mouse.start();
    w.injectMouse(0x207);
    await flushMouse(second);
    const names = (list) => list.map((e) => `${e.buttonName} ${e.pressed}`);
    return { first: names(first), second: names(second), keys: keys.map((e) => e.eventKey), stillInstalled };
  });
  assert.deepStrictEqual(result.first, ['LeftButton true']);
  assert.deepStrictEqual(result.second, ['LeftButton false', 'MiddleButton true'],
    'nothing while the mouse hook was stopped');
  assert.deepStrictEqual(result.keys, ['A']);
  assert.strictEqual(result.stillInstalled, 1, 'the stopped hook stays installed while the keyboard keeps the thread');
});
