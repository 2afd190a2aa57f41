'use strict';
// Every subsystem at once over winsim, for a while:
//   node bench/soak.js DURATION_SECONDS      (NS_BUILD_DIR picks the build, default build/linux;
//                                            NS_SOAK_LOG the file for the run's own output;
//                                            NS_SOAK_SAMPLES a file for the samples, as JSON)
//
// - both hooks with hotkeys, fed physical key and mouse events at about 1 kHz, a hotkey and a
//   swallowed button among them;
// - a mixer session and a recording over paced simulated endpoints, each ended and started again
//   every few minutes;
// - the endpoint watcher under a stream of endpoint changes;
// - a UI Automation query every 100 ms, a clipboard write and read every 50 ms.
// It counts what it sent and what arrived, in order; the audio frames against the time each
// session ran; every clipboard read against the write before it; and samples, once a second after a
// garbage collection, the resident memory, the threads, the open file descriptors and winsim's live
// objects. The summary gives each count and each sample's slope after the warm-up. It exits with
// status 1 on any loss, duplicate, disorder, wrong value, or growth past the warm-up.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

// The soak runs in a child with garbage collection at hand (a collection before each sample keeps
// the memory figure to what is really held); the module's diagnostic lines go to a log file, and the
// summary is printed here.
if (typeof global.gc !== 'function') {
  const logFile = process.env.NS_SOAK_LOG || path.join(require('node:os').tmpdir(), `soak-${process.pid}.log`);
  const summaryFile = `${logFile}.summary.json`;
  const log = fs.openSync(logFile, 'w');
  // glibc's allocator raises its mmap threshold to the size of each large block freed, so that a
  // mixer session's audio (megabytes, held until the session ends) is later carved from its arenas,
  // which keep the pages: the resident size then climbs with each longer session although nothing
  // is held. A fixed threshold gives such blocks back to the system when they are freed, so the
  // figure shows what the process holds.
  // A run still going two minutes after its duration has hung (an end event that never came holds
  // its finish): it is killed and fails.
  const durationArg = Number(process.argv[2]);
  const r = spawnSync(process.execPath, ['--expose-gc', __filename, ...process.argv.slice(2)], {
    stdio: ['ignore', log, log],
    env: { MALLOC_MMAP_THRESHOLD_: String(128 * 1024), ...process.env, NS_SOAK_SUMMARY: summaryFile },
    timeout: durationArg > 0 ? (durationArg + 120) * 1000 : undefined,
  });
  fs.closeSync(log);
  if (r.error) console.log(`soak: ${r.error.code === 'ETIMEDOUT' ? 'killed: still running 120 s after its duration' : r.error.message}`);
  if (fs.existsSync(summaryFile)) process.stdout.write(fs.readFileSync(summaryFile, 'utf8'));
  else process.stdout.write(fs.readFileSync(logFile, 'utf8').slice(-8000));
  console.log(`soak: exit status ${r.status}${r.signal ? `, signal ${r.signal}` : ''}; the run's output is in ${logFile}`);
  process.exit(r.status === null ? 1 : r.status);
}

const durationS = Number(process.argv[2]);
if (!(durationS > 0)) {
  console.error('usage: node bench/soak.js DURATION_SECONDS');
  process.exit(2);
}

const root = path.resolve(__dirname, '..');
const buildDir = path.resolve(root, process.env.NS_BUILD_DIR || path.join('build', 'linux'));
const m = require(path.join(buildDir, 'desktop_native.node'));
const w = require(path.join(buildDir, 'winsim_control.node'));

const started = Date.now();
const elapsedS = () => (Date.now() - started) / 1000;
const problems = [];
const problem = (text) => {
  if (problems.length < 50) problems.push(`${elapsedS().toFixed(1)} s: ${text}`);
};

// ---- the simulated system -------------------------------------------------------------------------

const SPEAKERS = '{0.0.0.00000000}.{soak-speakers}';
const MIC = '{0.0.1.00000000}.{soak-mic}';
const SPARE = '{0.0.1.00000000}.{soak-spare}';
const PID = 4242;
w.reset();
w.setAudioEndpoints([
  { id: SPEAKERS, flow: 'render', friendlyName: 'Speakers (Soak Audio)' },
  { id: MIC, flow: 'capture', friendlyName: 'Microphone (Soak Audio)', format: { channels: 1, sampleRate: 44100, bits: 16, float: false } },
  { id: SPARE, flow: 'capture', friendlyName: 'Line In (Soak Audio)', state: 8 },
]);
w.setDefaultAudioEndpoint('render', SPEAKERS);
w.setDefaultAudioEndpoint('capture', MIC);
w.setCaptureScript(SPEAKERS, true, { packetFrames: 480, frequency: 440, amplitude: 0.3 });
w.setCaptureScript(MIC, false, { packetFrames: 441, frequency: 300, amplitude: 0.3 });
w.setProcess(PID, { imagePath: '\\Device\\HarddiskVolume2\\Apps\\editor.exe', openStatus: 0, listName: 'editor.exe' });
const window = w.uiaAdd(0, { name: 'Editor', controlType: 50032, processId: PID });
w.uiaAdd(window, { name: 'Toolbar', controlType: 50033, processId: PID });
const edit = w.uiaAdd(window, {
  name: 'Text', controlType: 50004, processId: PID, value: 'hello world',
  text: { document: 'hello world', visible: ['hello world'], selection: ['world'] },
});
w.uiaSetFocus(edit);

const timers = [];
const every = (ms, f) => timers.push(setInterval(f, ms));

// What a listener must receive, in order: appended as sent, taken as received.
class Expected {
  constructor(name) {
    this.name = name;
    this.items = [];
    this.head = 0;
    this.sent = 0;
    this.received = 0;
  }
  push(...items) {
    this.items.push(...items);
    this.sent += items.length;
  }
  take(got) {
    this.received++;
    const want = this.head < this.items.length ? this.items[this.head++] : undefined;
    if (got !== want) problem(`${this.name} event ${this.received - 1}: got ${got}, expected ${want === undefined ? 'none' : want}`);
    if (this.head > 4096) {
      this.items.splice(0, this.head);
      this.head = 0;
    }
  }
  pending() { return this.items.length - this.head; }
}

// ---- hooks ---------------------------------------------------------------------------------------

const LEFT_CTRL = 0xa2;
const K = 0x4b;
// Events arrive after their injection returned.
const keys = new Expected('key');
const mouse = new Expected('mouse');
let hotkeysSwallowed = 0;
let buttonsSwallowed = 0;
const expectKey = (eventKey, pressed) => keys.push(`${eventKey}${pressed ? '+' : '-'}`);
const keyboard = new m.KeyboardHook();
keyboard.setCallback((e) => keys.take(`${e.eventKey}${e.pressed ? '+' : '-'}`));
const mouseHook = new m.MouseHook();
// Each click carries its number in x, so a lost, repeated or late event shows as such.
mouseHook.setMouseCallback((e) => mouse.take(`${e.buttonName}${e.pressed ? '+' : '-'}${e.x}`));
m.setHotkeyConfig(['LeftCtrl+K']);
m.setMouseHotkeyConfig(['XButton1']);
keyboard.start();
mouseHook.start();

const LETTERS = 'ABCDEFGHIJLMNOPQRSTUVWXYZ'; // K only in the hotkey
let tick = 0;
function injectInput() {
  // Ten events per 10 ms: three key presses and two clicks.
  for (let i = 0; i < 3; i++) {
    const letter = LETTERS[(tick * 3 + i) % LETTERS.length];
    const vk = letter.charCodeAt(0);
    w.injectKey(vk, true);
    expectKey(letter, true);
    w.injectKey(vk, false);
    expectKey(letter, false);
  }
  for (let i = 0; i < 2; i++) {
    const n = (mouse.sent / 2) % 30000;
    const x1 = (tick % 50 === 0 && i === 0);
    const [down, up, name, data] = x1 ? [0x20b, 0x20c, 'XButton1', 0x10000] : [0x201, 0x202, 'LeftButton', 0];
    const passedDown = w.injectMouse(down, { x: n, y: 1, mouseData: data });
    const passedUp = w.injectMouse(up, { x: n, y: 1, mouseData: data });
    if (x1) buttonsSwallowed += !passedDown + !passedUp;
    else if (!passedDown || !passedUp) problem(`click ${n} swallowed`);
    mouse.push(`${name}+${n}`, `${name}-${n}`);
  }
  // The hotkey every 100 ms: its completing key is swallowed, its events still reported.
  if (tick % 10 === 0) {
    w.injectKey(LEFT_CTRL, true);
    expectKey('LeftCtrl', true);
    hotkeysSwallowed += !w.injectKey(K, true);
    expectKey('K', true);
    w.injectKey(K, false);
    expectKey('K', false);
    w.injectKey(LEFT_CTRL, false);
    expectKey('LeftCtrl', false);
  }
  tick++;
}

// ---- audio: a mixer session and a recording, restarted --------------------------------------------

// Sessions are ended and started again every few minutes (NS_SOAK_RESTART_S sets the period).
const restartMs = process.env.NS_SOAK_RESTART_S ? Number(process.env.NS_SOAK_RESTART_S) * 1000
  : Math.min(180000, Math.max(10000, (durationS * 1000) / 3));
const audio = {
  mixer: { sessions: 0, frames: 0, expectedFrames: 0, sessionFrames: 0, since: 0 },
  recorder: { sessions: 0, frames: 0, expectedFrames: 0, sessionFrames: 0, since: 0 },
};
const mixer = new m.AudioMixer();
mixer.on('data', (e) => {
  audio.mixer.sessionFrames += e.frames;
  if (e.sampleRate !== 16000 || e.channels !== 1) problem(`mixer block of ${e.sampleRate} Hz, ${e.channels} channels`);
});
mixer.on('error', (e) => problem(`mixer error: ${e.message}`));
mixer.on('end', (e) => {
  if (e.frames !== audio.mixer.sessionFrames) problem(`mixer end holds ${e.frames} frames, its blocks ${audio.mixer.sessionFrames}`);
  audio.mixer.ended();
});
const recorder = new m.Recorder();
recorder.setConfig({ sampleRate: 16000, channels: 1, format: 'pcm' });
// A recorder listener is called as a callback: (null, event).
recorder.on('data', (_, e) => { audio.recorder.sessionFrames += e.frames; });
recorder.on('error', (_, e) => problem(`recorder error: ${e.message}`));
recorder.on('end', (_, e) => {
  if (e.totalFrames !== audio.recorder.sessionFrames) problem(`recorder end counts ${e.totalFrames} frames, its chunks ${audio.recorder.sessionFrames}`);
  audio.recorder.ended();
});

// The sessions this run keeps (NS_SOAK_PARTS below).
const sessions = [];
function startAudio() {
  for (const { kind, start } of sessions) {
    kind.since = Date.now();
    kind.sessionFrames = 0;
    start();
  }
}
// Ends the sessions and checks each one's frames against the time it ran: the paced endpoints
// deliver in real time, so a session of t seconds gives t x 16000 frames, less what was still in
// flight when it ended (a few blocks) and the start's latency.
async function endAudio() {
  const ended = sessions.map(({ name, kind, end }) => new Promise((resolve) => {
    kind.ended = resolve;
    const ran = (Date.now() - kind.since) / 1000;
    end();
    kind.ran = ran;
  }).then(() => [name, kind]));
  for (const [name, kind] of await Promise.all(ended)) {
    const expected = kind.ran * 16000;
    kind.sessions++;
    kind.frames += kind.sessionFrames;
    kind.expectedFrames += expected;
    if (Math.abs(kind.sessionFrames - expected) > 0.02 * expected + 0.25 * 16000) {
      problem(`${name} session of ${kind.ran.toFixed(2)} s gave ${kind.sessionFrames} frames, about ${Math.round(expected)} expected`);
    }
  }
}

// ---- the endpoint watcher -------------------------------------------------------------------------

const watch = new Expected('endpoint');
const tool = new m.AudioTool();
tool.startDeviceWatcher((e) => watch.take(`${e.kind} ${e.deviceId} ${e.flow}`));
// Default changes numbered in their ids, and the spare endpoint plugged in and out (its flow asked
// of the system the first time, then cached).
let spareIn = false;
function changeEndpoints() {
  const n = watch.sent / 2;
  watch.push(`defaultChanged soak-${n} capture`, `stateChanged ${SPARE} capture`);
  w.fireEndpointNotifications([[
    { kind: 'defaultChanged', id: `soak-${n}`, flow: 1, role: 0 },
    { kind: 'stateChanged', id: SPARE, state: spareIn ? 8 : 1 },
  ]]);
  spareIn = !spareIn;
}

// ---- UI queries and the clipboard ------------------------------------------------------------------

const ui = { sent: 0, settled: 0, first: new Map() };
const QUERIES = [
  ['getTree', () => m.getTree()],
  ['getTree2', () => m.getTree2({ maxNodes: 50 })],
  ['getFocusWindow', () => m.getFocusWindow()],
  ['getSelection', () => m.getSelection()],
  ['isEditBoxFocused', () => m.isEditBoxFocused()],
  ['isEditBoxFocused2', () => m.isEditBoxFocused2()],
  ['getFocusTextContext', () => m.getFocusTextContext({ greedy: true })],
];
const UI_EXPECTED = { getFocusWindow: 'editor.exe', getSelection: 'world', isEditBoxFocused: true, isEditBoxFocused2: true };
function queryUi() {
  const [name, query] = QUERIES[ui.sent % QUERIES.length];
  ui.sent++;
  query().then((value) => {
    ui.settled++;
    const text = JSON.stringify(value);
    if (name in UI_EXPECTED && value !== UI_EXPECTED[name]) problem(`${name} gave ${text}`);
    // The tree and the context do not change: each answer is the first one.
    if (!ui.first.has(name)) ui.first.set(name, text);
    else if (ui.first.get(name) !== text) problem(`${name} gave ${text}, first ${ui.first.get(name)}`);
  }, (e) => problem(`${name} rejected: ${e.message}`));
}

const clip = { rounds: 0, done: 0, busy: false };
async function clipboardRound() {
  if (clip.busy) return;
  clip.busy = true;
  const text = `soak ${clip.rounds++} ✓`;
  try {
    if ((await m.writeClipboardText(text)) !== true) problem(`clipboard write ${text} failed`);
    const read = await m.readClipboardText();
    if (read !== text) problem(`clipboard read ${JSON.stringify(read)} after writing ${JSON.stringify(text)}`);
    clip.done++;
  } catch (e) {
    problem(`clipboard round ${text}: ${e.message}`);
  }
  clip.busy = false;
}

// ---- samples -------------------------------------------------------------------------------------

function statusField(name) {
  const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith(`${name}:`));
  return Number(line.split(/\s+/)[1]);
}
const sum = (o) => Object.values(o).reduce((a, b) => a + b, 0);
const samples = [];
let restarting = false;
function sample() {
  // A restart has sessions half ended or half started: its threads and objects are in flux.
  if (restarting) return;
  global.gc();
  const memory = process.memoryUsage();
  samples.push({
    t: elapsedS(),
    rssMiB: memory.rss / 2 ** 20,
    heapMiB: memory.heapUsed / 2 ** 20,
    externalMiB: memory.external / 2 ** 20,
    threads: statusField('Threads'),
    fds: fs.readdirSync('/proc/self/fd').length,
    winsimObjects: sum(w.liveObjects()),
    comResources: sum(w.liveComResources()),
  });
  // winsim's own records of what it received grow with the input: they are winsim's, not the
  // module's, and are cleared.
  w.clearReceivedInput();
  w.clearPostedMessages();
}

// Least-squares slope per minute of [seconds, value] points.
function slope(points) {
  const n = points.length;
  if (n < 2) return 0;
  const mt = points.reduce((a, p) => a + p[0], 0) / n;
  const mv = points.reduce((a, p) => a + p[1], 0) / n;
  const num = points.reduce((a, p) => a + (p[0] - mt) * (p[1] - mv), 0);
  const den = points.reduce((a, p) => a + (p[0] - mt) ** 2, 0);
  return den === 0 ? 0 : (num / den) * 60;
}

// Growth past the warm-up, by the least-squares slope of each figure over the samples after it.
// - Counts (threads, descriptors, winsim's live objects and COM resources) are flat in a steady
//   state, give or take what is in flight when a sample is taken (a pool thread, a query's objects):
//   a slope above 0.2 a minute with a rise beyond that noise is growth. A leak of one per event,
//   block or query is hundreds a minute; one per session (sessions restart every few minutes) shows
//   in the long runs.
// - Memory after a collection also moves by design: a mixer session holds its whole audio until it
//   ends (16000 frames/s, 1.8 MiB a minute), and the allocator and V8 grow in steps now and then (a
//   few MiB, once). The allowance is 6 MiB over the window plus 1.5 MiB a minute, so the slope
//   allowed is 1.5 + 6 / (window in minutes) MiB a minute: about 9.5 over the 45 s after a one-minute
//   run's warm-up, under 2 over a thirty-minute run. A leak of a hundred bytes per input event
//   (1 kHz) is 5.7 MiB a minute, of one block's samples per block 2.5 MiB a minute.
const COUNT_LIMITS = { threads: 3, fds: 4, winsimObjects: 8, comResources: 8 };
function growth(name, points) {
  const perMin = slope(points);
  const values = points.map(([, v]) => v);
  const rise = values.length ? values[values.length - 1] - Math.min(...values) : 0;
  const windowMin = points.length > 1 ? (points[points.length - 1][0] - points[0][0]) / 60 : 0;
  if (name === 'rssMiB') {
    const allowed = 1.5 + 6 / Math.max(windowMin, 0.25);
    return { perMin, rise, grows: perMin > allowed && rise > 6, allowed };
  }
  // The JavaScript heap after a collection holds what the module keeps reachable (references it
  // never deletes, listeners, promise state): flat.
  if (name === 'heapMiB') return { perMin, rise, grows: perMin > 0.5 && rise > 2, allowed: 0.5 };
  if (!(name in COUNT_LIMITS)) return { perMin, rise, grows: false };
  return { perMin, rise, grows: perMin > 0.2 && rise > COUNT_LIMITS[name], allowed: 0.2 };
}

async function finish() {
  for (const t of timers) clearInterval(t);
  await restart;
  await endAudio();
  // Everything sent has arrived once the marker events have.
  const flushDeadline = Date.now() + 10000;
  while ((keys.pending() || mouse.pending() || watch.pending() || ui.settled < ui.sent || clip.busy) &&
         Date.now() < flushDeadline) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  tool.stopDeviceWatcher();
  keyboard.stop();
  mouseHook.stop();
  for (const [name, c] of [['key', keys], ['mouse', mouse], ['endpoint', watch]]) {
    if (c.received < c.sent) problem(`${name} events: ${c.sent} sent, ${c.received} received`);
    if (c.received > c.sent) problem(`${name} events: ${c.received} received of ${c.sent} sent (duplicates)`);
  }
  if (hotkeysSwallowed !== Math.ceil(tick / 10)) problem(`${hotkeysSwallowed} hotkey presses swallowed of ${Math.ceil(tick / 10)}`);
  if (buttonsSwallowed !== Math.ceil(tick / 50) * 2) problem(`${buttonsSwallowed} XButton1 events swallowed of ${Math.ceil(tick / 50) * 2}`);
  if (ui.settled !== ui.sent) problem(`UI queries: ${ui.sent} made, ${ui.settled} settled`);

  // The warm-up: a quarter of the run, at least 10 s and at most two minutes.
  const warmup = Math.max(10, Math.min(120, durationS / 4));
  const steady = samples.filter((s) => s.t >= warmup);
  const figures = {};
  for (const name of ['rssMiB', 'heapMiB', 'threads', 'fds', 'winsimObjects', 'comResources']) {
    const points = steady.map((s) => [s.t, s[name]]);
    const g = growth(name, points);
    const values = points.map(([, v]) => v);
    figures[name] = {
      first: values[0], last: values[values.length - 1], max: Math.max(...values),
      slopePerMin: Number(g.perMin.toFixed(3)), ...(g.allowed !== undefined ? { allowedPerMin: Number(g.allowed.toFixed(2)) } : {}),
    };
    if (g.grows) problem(`${name} grows by ${g.perMin.toFixed(2)}/min after the warm-up (rise ${g.rise.toFixed(1)})`);
  }
  const summary = {
    durationS: Number(elapsedS().toFixed(1)),
    warmupS: warmup,
    keys: { sent: keys.sent, received: keys.received, hotkeysSwallowed },
    mouse: { sent: mouse.sent, received: mouse.received, buttonsSwallowed },
    endpointEvents: { sent: watch.sent, received: watch.received },
    mixer: { sessions: audio.mixer.sessions, frames: audio.mixer.frames, expected: Math.round(audio.mixer.expectedFrames) },
    recorder: { sessions: audio.recorder.sessions, frames: audio.recorder.frames, expected: Math.round(audio.recorder.expectedFrames) },
    uiQueries: ui.settled,
    clipboardRounds: clip.done,
    samples: samples.length,
    figures,
    problems,
  };
  if (process.env.NS_SOAK_SAMPLES) fs.writeFileSync(process.env.NS_SOAK_SAMPLES, JSON.stringify(samples));
  const text = `${JSON.stringify(summary, null, 2)}\n`;
  if (process.env.NS_SOAK_SUMMARY) fs.writeFileSync(process.env.NS_SOAK_SUMMARY, text);
  process.stdout.write(text);
  process.exit(problems.length ? 1 : 0);
}

// NS_SOAK_PARTS (a comma-separated subset of input, mixer, recorder, endpoints, ui, clipboard) runs
// only those, to find which one a growth comes from.
const parts = new Set((process.env.NS_SOAK_PARTS || 'input,mixer,recorder,endpoints,ui,clipboard').split(','));
if (parts.has('mixer')) sessions.push({ name: 'mixer', kind: audio.mixer, start: () => mixer.start(), end: () => mixer.end() });
if (parts.has('recorder')) sessions.push({ name: 'recorder', kind: audio.recorder, start: () => recorder.start(), end: () => recorder.end() });
startAudio();
if (parts.has('input')) every(10, injectInput);
if (parts.has('endpoints')) every(100, changeEndpoints);
if (parts.has('ui')) every(100, queryUi);
if (parts.has('clipboard')) every(50, clipboardRound);
every(1000, sample);
// A restart is not begun in the last seconds of the run, and the end of the run waits for one under
// way.
let restart = Promise.resolve();
if (sessions.length) every(restartMs, () => {
  if (elapsedS() > durationS - 5) return;
  restarting = true;
  restart = endAudio().then(() => {
    startAudio();
    restarting = false;
  }, (e) => problem(`audio restart: ${e.message}`));
});
setTimeout(finish, durationS * 1000);
