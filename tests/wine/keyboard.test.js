'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the key functions of the real
// Windows build answer, and isKeyPressed follows keys that a helper process sends with SendInput.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runHelper } = require('./child');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const native = require(repoRoot);
const sendKeys = path.join(repoRoot, 'build', 'win64', 'send_keys.exe');

function send(...steps) {
  runHelper(sendKeys, steps, { stdio: ['ignore', 'ignore', 'pipe'] });
}

test('the key functions answer', () => {
  assert.strictEqual(native.getNameByCode(65), 'A');
  assert.strictEqual(native.getNameByCode(0x6c), 'None');
  assert.strictEqual(native.getOrderedKeys('A+Ctrl+Shift'), 'Shift+Ctrl+A');
  assert.strictEqual(native.isKeyPressed('NoSuchKey'), false);
  assert.throws(() => native.getNameByCode(), { code: 'NumberExpected' });
  assert.strictEqual(native.setDebugMode(false), undefined);
  assert.strictEqual(native.setHotkeyConfig(['LeftCtrl+K']), undefined);
  assert.strictEqual(native.setIgnoredVirtualKeyConfig(['F13']), undefined);
  assert.strictEqual(native.setMouseHotkeyConfig(['XButton1']), undefined);
  assert.strictEqual(native.clearPressed(), undefined);
});

test('isKeyPressed("A") follows SendInput down and up', () => {
  const a = '0x41';
  try {
    send('up', a);
    assert.strictEqual(native.isKeyPressed('A'), false);
    send('down', a);
    assert.strictEqual(native.isKeyPressed('A'), true);
    assert.strictEqual(native.isKeyPressed(' A '), true);
    send('up', a);
    assert.strictEqual(native.isKeyPressed('A'), false);
  } finally {
    send('up', a);
  }
});
