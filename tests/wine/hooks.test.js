'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): KeyboardHook and MouseHook of the
// real Windows build against input that input_probe.exe sends with SendInput. The probe's own
// low-level hooks are installed first, so the module's hooks (installed later) decide first and the
// probe records only what they passed. Each scenario runs in a child node.exe, since a listener
// keeps its process alive; the child prints its result and exits.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const probePath = path.join(repoRoot, 'build', 'win64', 'input_probe.exe');

// In the child: m (the module), probe.send(items) -> what the probe saw, keys and buttons (what
// the listeners received), ready() (until the module's hooks report), settle() (until every event
// of the last command has reached the listeners).
const prelude = `
'use strict';
const { spawn } = require('node:child_process');
const m = require(${JSON.stringify(repoRoot)});
const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what, limit = 20000) {
  const deadline = Date.now() + limit;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await tick(5);
  }
}
const keys = [];
const buttons = [];
const probe = (() => {
  const child = spawn(${JSON.stringify(probePath)}, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let buffered = '';
  child.stdout.on('data', (data) => {
    buffered += data;
    for (let i; (i = buffered.indexOf('\\n')) >= 0; buffered = buffered.slice(i + 1)) lines.push(buffered.slice(0, i).trim());
  });
  const line = async () => { await until(() => lines.length > 0, 'a line from the probe'); return lines.shift(); };
  return {
    ready: line,
    async send(items) {
      child.stdin.write('send ' + items.join(' ') + '\\n');
      const seen = JSON.parse(await line());
      if (seen.error) throw new Error('probe: ' + seen.error);
      return seen;
    },
    quit() { child.stdin.write('quit\\n'); },
  };
})();
// Sentinels after each command: F24 and a middle click; the listeners' queues are in order.
const sentinelItems = ['kd:0x87', 'ku:0x87', 'md:middle', 'mu:middle'];
const isSentinel = (e) => e.eventKey === 'F24' || e.buttonName === 'MiddleButton' || e.vk === 0x87 || e.msg === 0x207 || e.msg === 0x208;
async function command(items) {
  const seen = await probe.send([...items, ...sentinelItems]);
  await until(() => keys.some((e) => e.eventKey === 'F24' && !e.pressed), 'the key sentinel');
  await until(() => buttons.some((e) => e.buttonName === 'MiddleButton' && !e.pressed), 'the button sentinel');
  const strip = (list) => list.filter((e) => !isSentinel(e));
  const result = { seen: strip(seen), keys: strip(keys), buttons: strip(buttons) };
  keys.length = 0;
  buttons.length = 0;
  return result;
}
// Until the module's hooks (installed after the probe's) report input.
async function hooksReady() {
  for (let i = 0; i < 100; i++) {
    await probe.send(sentinelItems);
    await tick(20);
    if (keys.some((e) => e.eventKey === 'F24') && buttons.some((e) => e.buttonName === 'MiddleButton')) {
      keys.length = 0;
      buttons.length = 0;
      return;
    }
  }
  throw new Error("the module's hooks never reported");
}
`;

function runScenario(scenario) {
  const script = `${prelude}
(async () => {
  if ((await probe.ready()) !== 'ready') throw new Error('the probe did not start');
  return (${scenario.toString()})({ m, probe, command, hooksReady, keys, buttons });
})().then(
  (result) => { probe.quit(); process.stdout.write(JSON.stringify(result)); process.exit(0); },
  (error) => { probe.quit(); process.stderr.write(String(error && error.stack || error)); process.exit(1); });
`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000 });
  assert.strictEqual(child.status, 0, `scenario failed (${child.signal || child.status}):\n${child.stderr}`);
  return JSON.parse(child.stdout);
}

const WM_KEYDOWN = 0x100;
const WM_KEYUP = 0x101;
const WM_SYSKEYDOWN = 0x104;
const WM_SYSKEYUP = 0x105;
const LLKHF_INJECTED = 0x10;
const LLKHF_UP = 0x80;
const TAG = 0x4e534b54; // the module's own injection tag

test('injected keys and clicks reach the listeners with their fields; the tagged input passes unreported', () => {
  const result = runScenario(async ({ m, command, hooksReady, keys, buttons }) => {
    const keyboard = new m.KeyboardHook();
    const mouse = new m.MouseHook();
    keyboard.setCallback((event) => keys.push(event));
    mouse.setMouseCallback((event) => buttons.push(event));
    keyboard.start();
    mouse.start();
    await hooksReady();
    return command([
      'kd:0xa2', 'kd:0x41', 'ku:0x41', 'ku:0xa2', 'kd:0x12', 'ku:0x12', 'kd:0x42@0x4E534B54', 'ku:0x42@0x4E534B54',
      'md:left', 'mu:left', 'md:right', 'mu:right', 'md:x1', 'mu:x1', 'md:x2', 'mu:x2',
    ]);
  });
  assert.deepStrictEqual(result.keys, [
    { keyName: 'LeftCtrl', eventKey: 'LeftCtrl', combo: 'LeftCtrl', pressed: true },
    { keyName: 'LeftCtrl+A', eventKey: 'A', combo: 'LeftCtrl+A', pressed: true },
    { keyName: 'LeftCtrl+A', eventKey: 'A', combo: 'LeftCtrl+A', pressed: false },
    { keyName: 'LeftCtrl', eventKey: 'LeftCtrl', combo: 'LeftCtrl', pressed: false },
    { keyName: 'Alt', eventKey: 'Alt', combo: 'Alt', pressed: true },
    { keyName: 'Alt', eventKey: 'Alt', combo: 'Alt', pressed: false },
  ], 'the tagged B is not reported');
  const seenKeys = result.seen.filter((e) => e.t === 'k').map((e) => [e.vk, e.msg, e.flags & (LLKHF_INJECTED | LLKHF_UP), e.extra]);
  assert.deepStrictEqual(seenKeys, [
    [0xa2, WM_KEYDOWN, LLKHF_INJECTED, 0], [0x41, WM_KEYDOWN, LLKHF_INJECTED, 0],
    [0x41, WM_KEYUP, LLKHF_INJECTED | LLKHF_UP, 0], [0xa2, WM_KEYUP, LLKHF_INJECTED | LLKHF_UP, 0],
    [0x12, WM_SYSKEYDOWN, LLKHF_INJECTED, 0], [0x12, WM_SYSKEYUP, LLKHF_INJECTED | LLKHF_UP, 0],
    [0x42, WM_KEYDOWN, LLKHF_INJECTED, TAG], [0x42, WM_KEYUP, LLKHF_INJECTED | LLKHF_UP, TAG],
  ], 'everything passed');
  const seenButtons = result.seen.filter((e) => e.t === 'm');
  assert.deepStrictEqual(seenButtons.map((e) => [e.msg, e.data >>> 16]), [
    [0x201, 0], [0x202, 0], [0x204, 0], [0x205, 0], [0x20b, 1], [0x20c, 1], [0x20b, 2], [0x20c, 2],
  ]);
  assert.deepStrictEqual(result.buttons, [
    ['LeftButton', true], ['LeftButton', false], ['RightButton', true], ['RightButton', false],
    ['XButton1', true], ['XButton1', false], ['XButton2', true], ['XButton2', false],
  ].map(([buttonName, pressed], i) => ({ buttonName, pressed, x: seenButtons[i].x, y: seenButtons[i].y })),
  'each button with the position the system gave it');
});

test("a configured hotkey's key and a configured button are swallowed: the probe never sees them", () => {
  const result = runScenario(async ({ m, command, hooksReady, keys, buttons }) => {
    const keyboard = new m.KeyboardHook();
    const mouse = new m.MouseHook();
    keyboard.setCallback((event) => keys.push(event));
    mouse.setMouseCallback((event) => buttons.push(event));
    m.setHotkeyConfig(['LeftCtrl+K']);
    m.setMouseHotkeyConfig(['XButton1', 'rightbutton']);
    keyboard.start();
    mouse.start();
    await hooksReady();
    return command(['kd:0xa2', 'kd:0x4b', 'ku:0x4b', 'ku:0xa2', 'md:x1', 'mu:x1', 'md:right', 'mu:right']);
  });
  assert.deepStrictEqual(result.seen.map((e) => (e.t === 'k' ? `key ${e.vk} ${e.msg}` : `mouse ${e.msg}`)), [
    `key ${0xa2} ${WM_KEYDOWN}`, `key ${0x4b} ${WM_KEYUP}`, `key ${0xa2} ${WM_KEYUP}`, 'mouse 516', 'mouse 517',
  ], 'the K key-down and both X1 messages were swallowed; the case of "rightbutton" does not match');
  assert.deepStrictEqual(result.keys.map((e) => `${e.keyName} ${e.eventKey} ${e.pressed}`), [
    'LeftCtrl LeftCtrl true', 'LeftCtrl+K K true', 'LeftCtrl+K K false', 'LeftCtrl LeftCtrl false',
  ]);
  assert.deepStrictEqual(result.buttons.map((e) => `${e.buttonName} ${e.pressed}`), [
    'XButton1 true', 'XButton1 false', 'RightButton true', 'RightButton false',
  ], 'swallowed buttons are reported too');
});

test('stop and restart return promptly and the hooks come back after a restart', () => {
  const result = runScenario(async ({ m, probe, command, hooksReady, keys, buttons }) => {
    const keyboard = new m.KeyboardHook();
    const mouse = new m.MouseHook();
    keyboard.setCallback((event) => keys.push(event));
    mouse.setMouseCallback((event) => buttons.push(event));
    keyboard.start();
    mouse.start();
    await hooksReady();
    const timed = (call) => {
      const started = Date.now();
      call();
      return Date.now() - started;
    };
    const durations = {
      keyboardRestart: timed(() => keyboard.restart()),
      mouseRestart: timed(() => mouse.restart()),
      keyboardStop: timed(() => keyboard.stop()),
      mouseStop: timed(() => mouse.stop()),
    };
    // No hook of the module is left: the probe sees everything, the listeners nothing.
    const seen = await probe.send(['kd:0x41', 'ku:0x41', 'md:left', 'mu:left']);
    const stopped = { seen: seen.map((e) => e.vk || e.msg), keys: keys.length, buttons: buttons.length };
    keyboard.restart();
    mouse.restart();
    await hooksReady();
    const restarted = await command(['kd:0x43', 'ku:0x43', 'md:left', 'mu:left']);
    return { durations, stopped, restarted };
  });
  // A stop waits for the watchdog's current one-second sleep at most; ten times that is a hang.
  for (const [call, ms] of Object.entries(result.durations)) assert.ok(ms < 10000, `${call} took ${ms} ms`);
  assert.deepStrictEqual(result.stopped, { seen: [0x41, 0x41, 0x201, 0x202], keys: 0, buttons: 0 });
  assert.deepStrictEqual(result.restarted.keys.map((e) => `${e.eventKey} ${e.pressed}`), ['C true', 'C false']);
  assert.deepStrictEqual(result.restarted.buttons.map((e) => `${e.buttonName} ${e.pressed}`),
    ['LeftButton true', 'LeftButton false']);
});
