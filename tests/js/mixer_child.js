'use strict';
// Runs an AudioMixer scenario in a child node process: a listener added with `on` keeps the event
// loop alive, so each scenario gets a process of its own, which ends with process.exit once its
// result is printed.
//
//   runMixer(async ({ m, w, until, tick, endpoints, collect, MODULE_PATH, data }) => result, { exposeGc, data })
//     -> { result, lines }
//
// m: the module; w: winsim's control addon (reset before the scenario); until(condition, what):
// polls until condition() holds (fails after 10 s); endpoints({ loopback, mic }): scripted default
// endpoints, the speakers 48 kHz stereo float with a 440 Hz tone, the microphone 44.1 kHz mono
// int16 with a 300 Hz tone (`false` leaves one out, 'silent' keeps it with zero-valued packets);
// collect(mixer): listeners of all four kinds pushing into { start, data, end, error } arrays.
// `data` is handed to the scenario as given (any JSON value). `lines` are the child's standard output
// lines other than the result.
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const support = require('./support');

const prelude = `
'use strict';
const MODULE_PATH = ${JSON.stringify(support.modulePath)};
const m = require(MODULE_PATH);
const w = require(${JSON.stringify(path.join(support.buildDir, 'winsim_control.node'))});
const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what) {
  const deadline = Date.now() + 10000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await tick(2);
  }
}
const SPEAKERS = '{0.0.0.00000000}.{speakers}';
const MIC = '{0.0.1.00000000}.{mic}';
function endpoints({ loopback = true, mic = true } = {}) {
  const list = [];
  if (loopback) list.push({ id: SPEAKERS, flow: 'render', friendlyName: 'Speakers' });
  if (mic) list.push({ id: MIC, flow: 'capture', friendlyName: 'Microphone',
                       format: { channels: 1, sampleRate: 44100, bits: 16, float: false } });
  w.setAudioEndpoints(list);
  if (loopback) {
    w.setDefaultAudioEndpoint('render', SPEAKERS);
    w.setCaptureScript(SPEAKERS, true, loopback === 'silent' ? { packetFrames: 480 }
                                                            : { packetFrames: 480, frequency: 440, amplitude: 0.3 });
  }
  if (mic) {
    w.setDefaultAudioEndpoint('capture', MIC);
    w.setCaptureScript(MIC, false, mic === 'silent' ? { packetFrames: 441 }
                                                    : { packetFrames: 441, frequency: 300, amplitude: 0.3 });
  }
}
function collect(mixer) {
  const events = { start: [], data: [], end: [], error: [] };
  for (const kind of Object.keys(events)) mixer.on(kind, (event) => events[kind].push(event));
  return events;
}
w.reset();
`;

function runMixer(scenario, { exposeGc = false, data = null } = {}) {
  const script = `${prelude}
const data = ${JSON.stringify(data)};
(${scenario.toString()})({ m, w, until, tick, endpoints, collect, SPEAKERS, MIC, MODULE_PATH, data }).then(
  (result) => { process.stdout.write('RESULT ' + JSON.stringify(result === undefined ? null : result) + '\\n'); process.exit(0); },
  (error) => { process.stderr.write(String(error && error.stack || error)); process.exit(1); });
`;
  const args = exposeGc ? ['--expose-gc', '-e', script] : ['-e', script];
  const child = spawnSync(process.execPath, args, { encoding: 'utf8', timeout: 60000 });
  // A scenario killed at the time limit shows its output so far: the mixer's log says where it stood.
  assert.strictEqual(child.status, 0, child.error
    ? `scenario killed (${child.error.code}); its output:\n${child.stdout}${child.stderr}`
    : `scenario failed (${child.signal || child.status}):\n${child.stderr}`);
  const all = child.stdout.split('\n').filter((line) => line !== '');
  const last = all.pop();
  assert.ok(last && last.startsWith('RESULT '), `no result in:\n${child.stdout}`);
  return { result: JSON.parse(last.slice('RESULT '.length)), lines: all };
}

module.exports = { runMixer };
