'use strict';
// The input hooks' free functions through the JavaScript surface: key names, canonical order, the
// live key state, the configuration functions, their conversion errors and their diagnostic lines.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const support = require('./support');

const native = support.native();
const winsim = support.winsim();

test.beforeEach(() => winsim.reset());

test('getNameByCode names 136 codes and answers "None" for the rest', () => {
  const cases = [
    [65, 'A'], [48, '0'], [0xa4, 'LeftAlt'], [0x12, 'Alt'], [0x6c, 'None'], [0x141, 'None'],
    [0x5b, 'LeftWin'], [0xdc, '\\'], [0xba, ';'], [0x87, 'F24'], [0, 'None'],
  ];
  for (const [code, name] of cases) assert.strictEqual(native.getNameByCode(code), name, `code ${code}`);
  let named = 0;
  for (let code = 0; code < 512; code++) if (native.getNameByCode(code) !== 'None') named++;
  assert.strictEqual(named, 136);
  assert.strictEqual(native.getNameByCode(65, 'ignored'), 'A');
});

test('getOrderedKeys puts combinations in canonical order', () => {
  const cases = [
    ['A+Ctrl+Shift', 'Shift+Ctrl+A'], ['B+A', 'A+B'], ['A+A', 'A'], ['LeftWin+Win', 'Win+LeftWin'],
    ['F10+F2', 'F2+F10'], ['ctrl+a', 'a+ctrl'], ['A+', '+A'], ['++', ''], ['+', '+'], ['', ''],
    [' A+B', ' A+B'], ['B+ A', ' A+B'], ['Ä+A', 'A+Ä'],
  ];
  for (const [text, ordered] of cases) assert.strictEqual(native.getOrderedKeys(text), ordered, `"${text}"`);
});

test('isKeyPressed follows the system key state', () => {
  winsim.setKeyState(0xa0, true); // LeftShift
  const cases = [
    [' Shift ', true, 1], ['LeftShift', true, 1], ['RightShift', false, 1], ['shift', false, 0],
    ['Control', false, 0], ['Win', false, 1], ['\u3000Shift\t', true, 1],
  ];
  for (const [name, pressed, calls] of cases) {
    const before = winsim.callCount('GetAsyncKeyState');
    assert.strictEqual(native.isKeyPressed(name), pressed, `"${name}"`);
    assert.strictEqual(winsim.callCount('GetAsyncKeyState') - before, calls, `"${name}" asks the system`);
  }
  winsim.setKeyState(0x5c, true);
  assert.strictEqual(native.isKeyPressed('Win'), false, 'Win is the left Windows key only');
  winsim.setKeyState(0x5b, true);
  assert.strictEqual(native.isKeyPressed('Win'), true);
  winsim.injectKey(0x41, true);
  assert.strictEqual(native.isKeyPressed('A'), true);
  winsim.injectKey(0x41, false);
  assert.strictEqual(native.isKeyPressed('A'), false);
});

test('conversion failures throw with their status and message', () => {
  const cases = [
    [() => native.getNameByCode(), 'NumberExpected', 'Failed to convert napi value Undefined into native type `u32`'],
    [() => native.getNameByCode('65'), 'NumberExpected', 'Failed to convert napi value String into native type `u32`'],
    [() => native.getOrderedKeys(42), 'StringExpected',
      'Failed to convert JavaScript value `Number 42 ` into native type `String`'],
    [() => native.isKeyPressed(), 'StringExpected',
      'Failed to convert JavaScript value `Undefined` into native type `String`'],
    [() => native.isKeyPressed({ a: 1 }), 'StringExpected',
      'Failed to convert JavaScript value `Object {"a":1}` into native type `String`'],
    [() => native.setHotkeyConfig('A'), 'InvalidArg', 'Given napi value is not an array'],
    [() => native.setHotkeyConfig(['A', 1]), 'StringExpected',
      'Failed to convert JavaScript value `Number 1 ` into native type `String`'],
    [() => native.setIgnoredVirtualKeyConfig(null), 'InvalidArg', 'Given napi value is not an array'],
    [() => native.setMouseHotkeyConfig([true]), 'StringExpected',
      'Failed to convert JavaScript value `Boolean true ` into native type `String`'],
    // A huge sparse array sizes nothing: its first hole fails as a short array's would.
    [() => native.setHotkeyConfig(new Array(1e9)), 'StringExpected',
      'Failed to convert JavaScript value `Undefined` into native type `String`'],
    [() => native.setMouseHotkeyConfig(new Array(2 ** 32 - 1)), 'StringExpected',
      'Failed to convert JavaScript value `Undefined` into native type `String`'],
    [() => native.setIgnoredVirtualKeyConfig(Object.assign(new Array(1e9), { 0: 'A' })), 'StringExpected',
      'Failed to convert JavaScript value `Undefined` into native type `String`'],
    [() => native.setDebugMode(), 'BooleanExpected', 'Failed to convert napi value into native type `bool`'],
    [() => native.setDebugMode(1), 'BooleanExpected', 'Failed to convert napi value into native type `bool`'],
  ];
  for (const [call, code, message] of cases) assert.throws(call, { code, message });
});

test('the configuration functions return undefined', () => {
  assert.strictEqual(native.setHotkeyConfig([]), undefined);
  assert.strictEqual(native.setIgnoredVirtualKeyConfig([]), undefined);
  assert.strictEqual(native.setMouseHotkeyConfig([]), undefined);
  assert.strictEqual(native.setDebugMode(false), undefined);
  assert.strictEqual(native.clearPressed('ignored'), undefined);
});

// Runs `body` (source text using `m`, the module) in a fresh process and returns its stderr lines.
function stderrLines(body) {
  const script = `const m = require(${JSON.stringify(support.modulePath)});\n${body}`;
  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
  return run.stderr.split('\n').filter((line) => line !== '');
}

const configure = `
  m.setHotkeyConfig(['LeftCtrl+K', 'A+Alt', 'LeftCtrl+K', 'x+alt', 'say "hi"\\\\']);
  m.setIgnoredVirtualKeyConfig([' F13 ', '', '  ', 'F13', 'Tab\\t']);
  m.setMouseHotkeyConfig(['', 'LeftButton', 'LeftButton']);
  m.clearPressed();
  m.setHotkeyConfig([]);
  try { m.setHotkeyConfig(['A', 1]); } catch (e) {}
  try { m.setIgnoredVirtualKeyConfig('F13'); } catch (e) {}
`;

test('the configuration lines appear in debug mode only', () => {
  assert.deepStrictEqual(stderrLines(configure), [], 'debug mode is off at load');
  assert.deepStrictEqual(stderrLines(`m.setDebugMode(true); m.setDebugMode(false);\n${configure}`), []);
  assert.deepStrictEqual(stderrLines(`m.setDebugMode(true);\n${configure}`), [
    '[kbd] 设定热键集: {"A+Alt", "LeftCtrl+K", "say \\"hi\\"\\\\", "x+alt"}, alt热键集: {"A+Alt"}',
    '[kbd] ignored virtual keys: {"F13", "Tab"}',
    '[mouse] 设定鼠标拦截键集: {"", "LeftButton"}',
    '[kbd] 设定热键集: {}, alt热键集: {}',
  ]);
});
