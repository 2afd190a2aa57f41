'use strict';
// What the module exports, in order: shared by the Linux and the Wine suites.
const FUNCTIONS = [
  'clearPressed', 'isKeyPressed', 'offMouseHook', 'setDebugMode', 'getNameByCode', 'getOrderedKeys',
  'offKeyboardHook', 'setHotkeyConfig', 'setMouseHotkeyConfig', 'setIgnoredVirtualKeyConfig',
  'ProcessIsAdmin', 'ProcessRunAsAdmin', 'ProcessIsAdminUser', 'muteAudio', 'unmuteAudio', 'isAudioMuted',
  'getTree', 'getTree2', 'getSelection', 'getFocusWindow', 'isEditBoxFocused', 'readClipboardText',
  'isEditBoxFocused2', 'writeClipboardText', 'getFocusTextContext',
];
// Class name -> methods after the constructor, and the native type named by unwrap failures.
const CLASSES = {
  KeyboardHook: { methods: ['restart', 'setCallback', 'start', 'stop'], native: 'KeyboardHook' },
  AudioMixer: { methods: ['end', 'on', 'setConfig', 'start'], native: 'JsAudioMixer' },
  MouseHook: { methods: ['restart', 'setMouseCallback', 'start', 'stop'], native: 'MouseHook' },
  AudioTool: {
    methods: ['getWasapiDevices', 'matchRecorderDeviceByWasapiId', 'muteAllRenderDevices',
      'restoreRenderDeviceMuteStates', 'startDeviceWatcher', 'stopDeviceWatcher'],
    native: 'AudioTool',
  },
  Recorder: {
    methods: ['end', 'getDevice', 'getDevicesInfo', 'getState', 'isRecording', 'on', 'setConfig',
      'setDeviceById', 'setDeviceInfo', 'start'],
    native: 'Recorder',
  },
};

// Checks with the given assert module what every suite checks of the exports.
function checkExports(assert, m) {
  assert.deepStrictEqual(Object.keys(m), [...FUNCTIONS, ...Object.keys(CLASSES)]);
  for (const name of FUNCTIONS) {
    assert.strictEqual(typeof m[name], 'function');
    assert.strictEqual(m[name].name, name);
  }
  for (const [cls, { methods, native }] of Object.entries(CLASSES)) {
    const proto = m[cls].prototype;
    assert.strictEqual(m[cls].name, cls);
    assert.deepStrictEqual(Object.getOwnPropertyNames(proto).filter((n) => n !== 'constructor').sort(), methods);
    for (const name of methods) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      assert.strictEqual(typeof d.value, 'function', `${cls}.${name}`);
      assert.strictEqual(d.value.name, name);
      assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true], `${cls}.${name}`);
    }
    assert.ok(new m[cls]() instanceof m[cls]);
    // Called without `new`, a constructor throws as JavaScript's own classes do and wraps nothing:
    // the receiver it was given stays a foreign `this` for the methods.
    const receiver = {};
    for (const call of [() => m[cls](), () => m[cls].call(m), () => m[cls].call(globalThis), () => m[cls].call(receiver)]) {
      assert.throws(call, (e) => {
        assert.ok(e instanceof TypeError, `${cls}: ${e}`);
        assert.strictEqual(e.message, `Class constructor ${cls} cannot be invoked without 'new'`);
        return true;
      });
    }
    // A foreign `this`: a plain object, an object of another class, or one only inheriting the prototype.
    const other = cls === 'MouseHook' ? new m.KeyboardHook() : new m.MouseHook();
    for (const self of [{}, other, Object.create(proto), undefined, receiver, m, globalThis]) {
      assert.throws(() => proto[methods[0]].call(self), (e) => {
        assert.strictEqual(e.message, `Failed to unwrap exclusive reference of \`${native}\` type from napi value`);
        assert.match(e.code, /^(InvalidArg|ObjectExpected)$/);
        return true;
      }, `${cls}.${methods[0]}`);
    }
  }
}

module.exports = { FUNCTIONS, CLASSES, checkExports };
