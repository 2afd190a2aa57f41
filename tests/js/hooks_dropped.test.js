'use strict';
// Collecting a KeyboardHook or MouseHook (node --expose-gc in a child process): its class's hook is
// disabled for every instance, the listener receives one "dropped" event, and `start` on a
// surviving instance brings events back.
const test = require('node:test');
const assert = require('node:assert');
const { runHooks } = require('./hook_child');

test('a collected KeyboardHook sends "__HOOK_DROPPED__" and disables key events for the survivor', () => {
  const result = runHooks(async ({ m, w, until, installed, flushKeys }) => {
    const events = [];
    const survivor = new m.KeyboardHook();
    survivor.setCallback((event) => events.push(event));
    survivor.start();
    (() => {
      const doomed = new m.KeyboardHook();
      doomed.start();
    })();
    await installed(13);
    w.injectKey(0x41, true);
    await until(() => {
      global.gc();
      return events.some((e) => e.eventKey === '__HOOK_DROPPED__');
    }, 'the dropped event');
    const afterDrop = { installed: w.installedHooks(13), passed: w.injectKey(0x42, true) };
    survivor.start();
    await installed(13);
    w.injectKey(0x43, true);
    await flushKeys(events);
    return { events, afterDrop };
  }, { exposeGc: true });
  assert.deepStrictEqual(result.events, [
    { keyName: 'A', eventKey: 'A', combo: 'A', pressed: true },
    { keyName: '__HOOK_DROPPED__', eventKey: '__HOOK_DROPPED__', combo: '__HOOK_DROPPED__', pressed: false },
    { keyName: 'A+C', eventKey: 'C', combo: 'A+C', pressed: true },
  ]);
  assert.deepStrictEqual(result.afterDrop, { installed: 0, passed: true },
    'with the mouse hook off too, the finalizer ended the hook thread');
});

test('a collected MouseHook sends "__MOUSE_HOOK_DROPPED__" at 0,0 while the keyboard keeps the thread', () => {
  const result = runHooks(async ({ m, w, until, installed, flushMouse }) => {
    const events = [];
    const keyboard = new m.KeyboardHook();
    keyboard.start();
    const survivor = new m.MouseHook();
    survivor.setMouseCallback((event) => events.push(event));
    (() => {
      const doomed = new m.MouseHook();
      doomed.start();
    })();
    await installed(14);
    await installed(13);
    w.injectMouse(0x201, { x: 3, y: 4 });
    await until(() => {
      global.gc();
      return events.some((e) => e.buttonName === '__MOUSE_HOOK_DROPPED__');
    }, 'the dropped event');
    w.injectMouse(0x202, { x: 5, y: 6 }); // the hook is disabled: no event
    survivor.start();
    w.injectMouse(0x204, { x: 7, y: 8 });
    await flushMouse(events);
    return { events, installed: [w.installedHooks(13), w.installedHooks(14)] };
  }, { exposeGc: true });
  assert.deepStrictEqual(result.events, [
    { buttonName: 'LeftButton', pressed: true, x: 3, y: 4 },
    { buttonName: '__MOUSE_HOOK_DROPPED__', pressed: false, x: 0, y: 0 },
    { buttonName: 'RightButton', pressed: true, x: 7, y: 8 },
  ]);
  assert.deepStrictEqual(result.installed, [1, 1]);
});

test('a collected instance without a listener set sends nothing', () => {
  const result = runHooks(async ({ m, w, until, installed, flushKeys }) => {
    let collected = false;
    const registry = new FinalizationRegistry(() => { collected = true; });
    (() => {
      const doomed = new m.KeyboardHook();
      doomed.start();
      registry.register(doomed, 'doomed');
    })();
    await until(() => {
      global.gc();
      return collected && w.installedHooks(13) === 0;
    }, 'the instance to be collected and its hook to go');
    const events = [];
    const keyboard = new m.KeyboardHook();
    keyboard.setCallback((event) => events.push(event));
    keyboard.start();
    await installed(13);
    await flushKeys(events);
    return events;
  }, { exposeGc: true });
  assert.deepStrictEqual(result, []);
});
