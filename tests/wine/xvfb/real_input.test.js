'use strict';
// Runs under Wine with a display (tests/wine/run-xvfb.sh): real X input, made with XTest through
// xdotool, reaches a real Wine notepad in the foreground while the Windows build's hooks run in
// this test's child node.exe. window_probe.exe reads notepad's text and its GUI thread's state, and
// input_probe.exe (hooks of its own, installed first) records what passed the module's hooks.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..', '..');
const bin = (name) => path.join(repoRoot, 'build', 'win64', name);

// In the child: m (the module), xdo(...args) (xdotool, a Unix program, through Wine's start /unix),
// window(command) (window_probe.exe on notepad), probe.seen() (what passed every hook since the
// previous call), keys and buttons (what the listeners received).
const prelude = `
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const m = require(${JSON.stringify(repoRoot)});
const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what, limit = 20000) {
  const deadline = Date.now() + limit;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await tick(20);
  }
}
function xdo(...args) {
  const r = spawnSync('C:\\\\windows\\\\system32\\\\cmd.exe', ['/c', 'start', '/wait', '/unix', '/usr/bin/xdotool', ...args],
    { encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0) throw new Error('xdotool ' + args.join(' ') + ' failed: ' + r.status);
}
function window(command) {
  const r = spawnSync(${JSON.stringify(bin('window_probe.exe'))}, [command, 'Notepad'], { encoding: 'utf8', timeout: 30000 });
  const out = JSON.parse(r.stdout);
  if (out.error) throw new Error('window_probe ' + command + ': ' + out.error);
  return out;
}
const keys = [];
const buttons = [];
const probe = (() => {
  const child = spawn(${JSON.stringify(bin('input_probe.exe'))}, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let buffered = '';
  child.stdout.on('data', (data) => {
    buffered += data;
    for (let i; (i = buffered.indexOf('\\n')) >= 0; buffered = buffered.slice(i + 1)) lines.push(buffered.slice(0, i).trim());
  });
  const line = async () => { await until(() => lines.length > 0, 'a line from the probe'); return lines.shift(); };
  return {
    ready: line,
    async seen() {
      child.stdin.write('send\\n');
      return JSON.parse(await line());
    },
    quit() { child.stdin.write('quit\\n'); },
  };
})();
let notepad;
async function openNotepad() {
  notepad = spawn('C:\\\\windows\\\\notepad.exe', [], { stdio: 'ignore' });
  const place = window('wait');
  // No window manager: a click gives the window the pointer, windowfocus the keyboard focus.
  const [l, t, r, b] = place.edit;
  xdo('mousemove', String((l + r) >> 1), String((t + b) >> 1), 'click', '1');
  xdo('search', '--name', 'Notepad', 'windowfocus', '--sync');
  await until(() => window('gui').foreground, 'notepad in the foreground');
  return place;
}
// The menu bits of the GUI thread's flags (GUI_INMENUMODE, GUI_POPUPMENUMODE); the caret's bit stays.
const inMenu = (gui) => (gui.flags & 0x14) !== 0;
// Until notepad has taken everything the X server sent: a sentinel character typed last either lands
// in the text (then no menu took the input before it) or goes to a menu that opened; gives the GUI
// state seen then. A landed sentinel is taken out again with Backspace. settle() leaves the
// sentinels' keys out.
async function notepadCaughtUp(text) {
  xdo('type', 'x');
  const seen = await until(() => {
    const gui = window('gui');
    if (inMenu(gui)) return { gui, landed: false };
    return window('text').text === text + 'x' && { gui, landed: true };
  }, 'notepad to take the sentinel or open a menu');
  if (seen.landed) {
    xdo('key', 'BackSpace');
    await until(() => window('text').text === text, 'the sentinel taken out');
  }
  return seen.gui;
}
// Until the listeners have everything the X server sent: a sentinel key (F12, nothing in notepad) goes last.
async function settle() {
  xdo('key', 'F12');
  await until(() => keys.some((e) => e.eventKey === 'F12' && !e.pressed), 'the sentinel key');
  const sentinels = ['F12', 'X', 'Backspace'];
  const strip = (list) => list.filter((e) => !sentinels.includes(e.eventKey));
  const got = { keys: strip(keys), buttons: [...buttons],
    seen: (await probe.seen()).filter((e) => e.t !== 'k' || ![0x7b, 0x58, 0x08].includes(e.vk)) };
  keys.length = 0;
  buttons.length = 0;
  return got;
}
`;

function runScenario(scenario) {
  const script = `${prelude}
(async () => {
  if ((await probe.ready()) !== 'ready') throw new Error('the probe did not start');
  return (${scenario.toString()})({ m, xdo, window, until, tick, openNotepad, settle, notepadCaughtUp, inMenu, keys, buttons });
})().then(
  (result) => { probe.quit(); if (notepad) notepad.kill(); process.stdout.write(JSON.stringify(result)); process.exit(0); },
  (error) => { probe.quit(); if (notepad) notepad.kill(); process.stderr.write(String(error && error.stack || error)); process.exit(1); });
`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 180000 });
  assert.strictEqual(child.status, 0, `scenario failed (${child.signal || child.status}):\n${child.stderr}`);
  return JSON.parse(child.stdout);
}

const LLKHF_INJECTED = 0x10;
const GUI_INMENUMODE = 0x4;
const GUI_POPUPMENUMODE = 0x10;

test('real keys reach the hooks uninjected; a hotkey\'s key, an Alt hotkey and a swallowed button never reach notepad', () => {
  const result = runScenario(async ({ m, xdo, window, until, openNotepad, settle, notepadCaughtUp, inMenu, keys, buttons }) => {
    m.setHotkeyConfig(['LeftCtrl+Q', 'LeftAlt+K']);
    m.setMouseHotkeyConfig(['RightButton']);
    const keyboard = new m.KeyboardHook();
    const mouse = new m.MouseHook();
    keyboard.setCallback((event) => keys.push(event));
    mouse.setMouseCallback((event) => buttons.push(event));
    keyboard.start();
    mouse.start();
    const place = await openNotepad();
    await until(async () => { await settle(); return true; }, 'the hooks');
    const out = {};

    xdo('type', 'ab');
    xdo('keydown', 'ctrl', 'keydown', 'q', 'keyup', 'q', 'keyup', 'ctrl');
    out.typed = await settle();
    out.text = await until(() => { const { text } = window('text'); return text.length >= 2 && text; }, 'the typed text');

    xdo('keydown', 'alt', 'keydown', 'k', 'keyup', 'k', 'keyup', 'alt');
    out.afterAltHotkey = await notepadCaughtUp('ab');
    out.altHotkey = await settle();

    xdo('keydown', 'alt', 'keydown', 'f', 'keyup', 'f', 'keyup', 'alt');
    out.afterAltF = await until(() => { const gui = window('gui'); return inMenu(gui) && gui; }, 'the File menu');
    xdo('key', 'Escape', 'Escape');
    await until(() => !inMenu(window('gui')), 'the menu closed');
    await settle();

    const [l, t, r, b] = place.edit;
    xdo('mousemove', String((l + r) >> 1), String((t + b) >> 1), 'click', '3');
    out.afterRightClick = await notepadCaughtUp('ab');
    out.rightClick = await settle();
    out.finalText = window('text').text;
    keyboard.stop();
    mouse.stop();
    return out;
  });

  // Typed keys: real (not injected) at the hooks, with their names.
  assert.deepStrictEqual(result.typed.keys.map((e) => [e.combo, e.pressed]), [
    ['A', true], ['A', false], ['B', true], ['B', false],
    ['LeftCtrl', true], ['LeftCtrl+Q', true], ['LeftCtrl+Q', false], ['LeftCtrl', false],
  ]);
  const typedSeen = result.typed.seen.filter((e) => e.t === 'k');
  assert.ok(typedSeen.length > 0);
  for (const e of typedSeen) assert.strictEqual(e.flags & LLKHF_INJECTED, 0, `vk ${e.vk} came injected`);
  assert.deepStrictEqual(typedSeen.filter((e) => !(e.flags & 0x80)).map((e) => e.vk), [0x41, 0x42, 0xa2],
    'the Q completing the hotkey never passed');
  assert.strictEqual(result.text, 'ab', "the hotkey's Q never reached notepad");

  // An Alt hotkey leaves the menu closed; Alt+F, not a hotkey, opens it.
  assert.deepStrictEqual(result.altHotkey.keys.map((e) => [e.combo, e.pressed]), [
    ['LeftAlt', true], ['LeftAlt+K', true], ['LeftAlt+K', false], ['LeftAlt', false],
  ]);
  assert.strictEqual(result.afterAltHotkey.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE), 0);
  assert.ok(result.afterAltF.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE), JSON.stringify(result.afterAltF));

  // The swallowed right button: reported, never passed, no context menu.
  assert.deepStrictEqual(result.rightClick.buttons.map((e) => [e.buttonName, e.pressed]),
    [['RightButton', true], ['RightButton', false]]);
  assert.deepStrictEqual(result.rightClick.seen.filter((e) => e.t === 'm' && (e.msg === 0x204 || e.msg === 0x205)), []);
  assert.strictEqual(result.afterRightClick.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE), 0);
  assert.strictEqual(result.finalText, 'ab');
});
