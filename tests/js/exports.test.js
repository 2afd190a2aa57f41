'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { root, modulePath } = require('./support');

const FUNCTIONS = [
  'clearPressed', 'isKeyPressed', 'offMouseHook', 'setDebugMode', 'getNameByCode', 'getOrderedKeys',
  'offKeyboardHook', 'setHotkeyConfig', 'setMouseHotkeyConfig', 'setIgnoredVirtualKeyConfig',
  'ProcessIsAdmin', 'ProcessRunAsAdmin', 'ProcessIsAdminUser', 'muteAudio', 'unmuteAudio', 'isAudioMuted',
  'getTree', 'getTree2', 'getSelection', 'getFocusWindow', 'isEditBoxFocused', 'readClipboardText',
  'isEditBoxFocused2', 'writeClipboardText', 'getFocusTextContext',
];
const CLASSES = {
  KeyboardHook: ['restart', 'setCallback', 'start', 'stop'],
  AudioMixer: ['end', 'on', 'setConfig', 'start'],
  MouseHook: ['restart', 'setMouseCallback', 'start', 'stop'],
  AudioTool: ['getWasapiDevices', 'matchRecorderDeviceByWasapiId', 'muteAllRenderDevices',
    'restoreRenderDeviceMuteStates', 'startDeviceWatcher', 'stopDeviceWatcher'],
  Recorder: ['end', 'getDevice', 'getDevicesInfo', 'getState', 'isRecording', 'on', 'setConfig',
    'setDeviceById', 'setDeviceInfo', 'start'],
};
const NATIVE_TYPES = {
  KeyboardHook: 'KeyboardHook', AudioMixer: 'JsAudioMixer', MouseHook: 'MouseHook', AudioTool: 'AudioTool',
  Recorder: 'Recorder',
};

test('the package root loads the module with its exports in table order', () => {
  const m = require(root);
  assert.deepEqual(Object.keys(m), [...FUNCTIONS, ...Object.keys(CLASSES)]);
  for (const name of FUNCTIONS) {
    assert.equal(typeof m[name], 'function');
    assert.equal(m[name].name, name);
  }
  assert.equal(require(modulePath), m, 'the loader and the build directory give one module');
});

test('each class prototype holds exactly its methods, writable, enumerable and configurable', () => {
  const m = require(root);
  for (const [cls, methods] of Object.entries(CLASSES)) {
    const proto = m[cls].prototype;
    assert.equal(m[cls].name, cls);
    assert.deepEqual(Object.getOwnPropertyNames(proto).filter((n) => n !== 'constructor').sort(), methods);
    for (const name of methods) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      assert.equal(typeof d.value, 'function', `${cls}.${name}`);
      assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true], `${cls}.${name}`);
    }
    assert.ok(new m[cls]() instanceof m[cls]);
  }
});

test('a method called on a foreign `this` fails with the unwrap message of its native type', () => {
  const m = require(root);
  const others = [{}, Object.create(m.KeyboardHook.prototype), new m.MouseHook(), undefined];
  for (const [cls, methods] of Object.entries(CLASSES)) {
    for (const self of others) {
      if (self instanceof m[cls] && Object.getPrototypeOf(self) === m[cls].prototype && cls !== 'KeyboardHook') continue;
      assert.throws(() => m[cls].prototype[methods[0]].call(self), (e) => {
        assert.equal(e.message, `Failed to unwrap exclusive reference of \`${NATIVE_TYPES[cls]}\` type from napi value`);
        assert.match(e.code, /^(InvalidArg|ObjectExpected)$/);
        return true;
      }, `${cls}.${methods[0]} on ${String(self && self.constructor && self.constructor.name)}`);
    }
  }
});

test('a worker that loads the module gets the full exports; its exit leaves the main thread working', async () => {
  const m = require(root);
  const keys = await new Promise((resolve, reject) => {
    const w = new Worker(`
      const { parentPort } = require('node:worker_threads');
      const m = require(${JSON.stringify(root)});
      parentPort.postMessage(Object.keys(m));
    `, { eval: true });
    w.once('message', resolve);
    w.once('error', reject);
  });
  assert.deepEqual(keys, Object.keys(m));
});

// The module's environment clean-up must end the process cleanly, whether one or several
// environments registered it (a hung runtime thread or a crash at exit would show here).
test('processes that load the module exit cleanly with one and with several environments', () => {
  const scripts = [
    `require(${JSON.stringify(root)});`,
    `const { Worker } = require('node:worker_threads');
     require(${JSON.stringify(root)});
     const w = new Worker('require(${JSON.stringify(root).replace(/"/g, '\\"')})', { eval: true });
     w.on('exit', () => process.exit(0));`,
    `const { Worker } = require('node:worker_threads');
     const w = new Worker('require(${JSON.stringify(root).replace(/"/g, '\\"')})', { eval: true });
     w.on('exit', () => { require(${JSON.stringify(root)}); });`,
  ];
  for (const script of scripts) {
    const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 0, `${script}\n${r.stderr}`);
  }
});
