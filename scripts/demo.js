'use strict';
// A tour of the module on the Linux build, where winsim stands in for Windows: it loads the module
// through the package root and calls what is built, scripting the simulated system where needed.
const path = require('path');
const root = path.resolve(__dirname, '..');
const native = require(root);
// winsim's control addon (test-only): plays the user at the keyboard and mouse.
const winsim = require(path.join(root, 'build', 'linux', 'winsim_control.node'));

const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition) {
  for (let i = 0; i < 2000 && !condition(); i++) await tick(1);
}

// A user presses Ctrl+K (a configured hotkey) and clicks the first X button (a swallowed button)
// while both hooks run: the listeners see every event, the system sees what the hooks passed.
async function hooksAtWork() {
  native.setHotkeyConfig(['LeftCtrl+K']);
  native.setMouseHotkeyConfig(['XButton1']);
  console.log('  configured: hotkey LeftCtrl+K (its K never reaches the system), swallowed button XButton1');
  console.log('  the simulated user presses LeftCtrl+K and clicks XButton1:');
  const events = [];
  const keyboard = new native.KeyboardHook();
  const mouse = new native.MouseHook();
  keyboard.setCallback((e) => events.push(`key ${e.combo} ${e.pressed ? 'down' : 'up'}`));
  mouse.setMouseCallback((e) => events.push(`mouse ${e.buttonName} ${e.pressed ? 'down' : 'up'} at ${e.x},${e.y}`));
  keyboard.start();
  mouse.start();
  await until(() => winsim.installedHooks(13) === 1 && winsim.installedHooks(14) === 1);
  const passed = [
    ['LeftCtrl down', winsim.injectKey(0xa2, true)],
    ['K down', winsim.injectKey(0x4b, true)],
    ['K up', winsim.injectKey(0x4b, false)],
    ['LeftCtrl up', winsim.injectKey(0xa2, false)],
    ['XButton1 down', winsim.injectMouse(0x20b, { x: 40, y: 30, mouseData: 0x10000 })],
    ['XButton1 up', winsim.injectMouse(0x20c, { x: 40, y: 30, mouseData: 0x10000 })],
  ];
  await until(() => events.length >= 6);
  for (const [what, ok] of passed) console.log(`  ${what}: ${ok ? 'passed to the system' : 'swallowed'}`);
  for (const e of events) console.log(`  listener: ${e}`);
  keyboard.stop();
  mouse.stop();
  native.setHotkeyConfig([]);
  native.setMouseHotkeyConfig([]);
}

function show(label, fn) {
  try {
    const value = fn();
    if (value && typeof value.then === 'function') {
      return value.then((v) => console.log(`${label} -> ${JSON.stringify(v)}`),
        (e) => console.log(`${label} rejects ${e.code}: ${e.message}`));
    }
    console.log(`${label} -> ${JSON.stringify(value)}`);
  } catch (e) {
    console.log(`${label} throws ${e.code}: ${e.message}`);
  }
  return Promise.resolve();
}

async function main() {
  console.log('This demo runs the Linux build over winsim, the simulated Windows of development and tests:');
  console.log('no real keys, clipboard or elevation are touched. On Windows the same calls act for real.');
  console.log(`exports: ${Object.keys(native).join(', ')}`);
  await show('getNameByCode(65)', () => native.getNameByCode(65));
  await show('getOrderedKeys("A+Ctrl+Shift")', () => native.getOrderedKeys('A+Ctrl+Shift'));
  await show('ProcessIsAdmin()', () => native.ProcessIsAdmin());
  await show('ProcessIsAdminUser()', () => native.ProcessIsAdminUser());
  await show('ProcessRunAsAdmin("C:\\\\Windows\\\\System32\\\\cmd.exe", "/c exit")',
    () => native.ProcessRunAsAdmin('C:\\Windows\\System32\\cmd.exe', '/c exit'));
  await show('writeClipboardText("hello")', () => native.writeClipboardText('hello'));
  await show('readClipboardText()', () => native.readClipboardText());
  await show('getTree()', () => native.getTree());
  console.log('hooks at work:');
  await hooksAtWork();
  await show('new Recorder().getState()', () => new native.Recorder().getState());
}

main().then(() => process.exit(0));
