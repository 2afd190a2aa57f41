'use strict';
// A tour of the module on the Linux build, where winsim stands in for Windows: it loads the module
// through the package root and calls what is built, scripting the simulated system where needed.
const path = require('path');
const root = path.resolve(__dirname, '..');
const native = require(root);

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
  await show('new KeyboardHook().start()', () => new native.KeyboardHook().start());
  await show('new Recorder().getState()', () => new native.Recorder().getState());
}

main();
