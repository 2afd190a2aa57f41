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

// The simulated system gets speakers (48 kHz stereo float, playing a 440 Hz tone) and a microphone
// (44.1 kHz mono int16, hearing a 300 Hz tone); the endpoint tools list them, a mixer session mixes
// both into 16 kHz mono blocks, and a recorder records the microphone alone.
async function audioAtWork() {
  const SPEAKERS = '{0.0.0.00000000}.{speakers}';
  const MIC = '{0.0.1.00000000}.{mic}';
  winsim.setAudioEndpoints([
    { id: SPEAKERS, flow: 'render', friendlyName: 'Speakers' },
    { id: MIC, flow: 'capture', friendlyName: 'Microphone', format: { channels: 1, sampleRate: 44100, bits: 16, float: false } },
  ]);
  winsim.setDefaultAudioEndpoint('render', SPEAKERS);
  winsim.setDefaultAudioEndpoint('capture', MIC);
  winsim.setCaptureScript(SPEAKERS, true, { packetFrames: 480, frequency: 440, amplitude: 0.3 });
  winsim.setCaptureScript(MIC, false, { packetFrames: 441, frequency: 300, amplitude: 0.3 });
  const tool = new native.AudioTool();
  for (const d of await tool.getWasapiDevices()) {
    console.log(`  endpoint: ${d.flow} "${d.name}"${d.isDefault ? ' (default)' : ''}`);
  }

  const mixer = new native.AudioMixer();
  mixer.setConfig({ targetSampleRate: 16000, targetChannels: 1, blockMs: 20 });
  const blocks = [];
  let whole = null;
  mixer.on('data', (e) => blocks.push(e.frames));
  mixer.on('end', (e) => { whole = e.data.length; });
  mixer.on('error', (e) => console.log(`  mixer error: ${e.message}`));
  console.log('  a mixer session; its own progress lines (standard output) follow:');
  mixer.start();
  await until(() => blocks.length >= 10);
  mixer.end();
  await until(() => whole !== null);
  console.log(`  mixer: ${blocks.length} blocks of ${blocks[0]} frames (16 kHz mono), the whole session ${whole} bytes`);

  const recorder = new native.Recorder();
  recorder.setConfig({ sampleRate: 16000, channels: 1, format: 'wav' });
  const chunks = [];
  let ended = null;
  recorder.on('data', (err, e) => chunks.push(e));
  recorder.on('end', (err, e) => { ended = e; });
  recorder.start();
  await until(() => chunks.length >= 5);
  recorder.end();
  await until(() => ended !== null);
  console.log(`  recorder: ${chunks.length} wav chunks from "${recorder.getState().device ?? 'the default input device'}",` +
              ` ${ended.totalFrames} frames in ${ended.durationMs} ms`);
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
  console.log('no real keys, clipboard, audio or elevation are touched. On Windows the same calls act for real.');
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
  console.log('audio at work:');
  await audioAtWork();
}

main().then(() => process.exit(0));
