'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): a Recorder records from a capture
// endpoint that Wine's ALSA driver offers. It needs the ALSA default device to exist, which a home
// directory with this .asoundrc gives (a null playback and a file capture reading /dev/zero):
//   pcm.!default { type asym playback.pcm "null"
//     capture.pcm { type file slave.pcm "null" file "/dev/null" infile "/dev/zero" format "raw" } }
// run as `HOME=<that directory> bash tests/wine/run.sh tests/wine/recorder_capture.test.js`. Wine then
// lists "In: default" and "Out: default" (float32 stereo 48 kHz); that capture is unpaced and
// silent, so the recording checks the stream, the pipeline and the events, not the sound. Without
// such endpoints the test is skipped.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const outDir = path.join(repoRoot, 'build', 'win64', 'wine-test-output');
fs.mkdirSync(outDir, { recursive: true });

function runChild(name, body) {
  const stdoutFile = path.join(outDir, `recorder-${name}.stdout.txt`);
  const stderrFile = path.join(outDir, `recorder-${name}.stderr.txt`);
  const script = `'use strict';
const m = require(${JSON.stringify(repoRoot)});
const attempt = (f) => { try { return { value: f() }; } catch (e) { return { code: e.code, message: e.message }; } };
(${body})().then((r) => { process.stdout.write(JSON.stringify(r)); process.exit(0); },
  (e) => { process.stdout.write(JSON.stringify({ failed: String(e && e.stack || e) })); process.exit(0); });
`;
  const out = fs.openSync(stdoutFile, 'w');
  const err = fs.openSync(stderrFile, 'w');
  let child;
  try {
    child = spawnSync(process.execPath, ['-e', script],
      { stdio: ['ignore', out, err], timeout: 120000 });
  } finally {
    fs.closeSync(out);
    fs.closeSync(err);
  }
  assert.strictEqual(child.status, 0, `${child.error || ''} ${fs.readFileSync(stderrFile, 'utf8')}`);
  const result = JSON.parse(fs.readFileSync(stdoutFile, 'utf8'));
  assert.strictEqual(result.failed, undefined, result.failed);
  return result;
}

test('a capture endpoint is selected by id and recorded in f32 and wav', (t) => {
  const result = runChild('alsa', `async () => {
    const endpoints = await new m.AudioTool().getWasapiDevices();
    const capture = endpoints.find((e) => e.flow === 'capture');
    const render = endpoints.find((e) => e.flow === 'render');
    if (!capture || !render) return { endpoints };
    const tool = new m.AudioTool();
    const record = async (config) => {
      const r = new m.Recorder();
      const events = [];
      for (const kind of ['start', 'data', 'end', 'error']) r.on(kind, (error, event) => events.push({ kind, event }));
      const byId = r.setDeviceById(capture.id);
      r.setConfig(config);
      r.start();
      await new Promise((resolve) => setTimeout(resolve, 300));
      r.end();
      for (let i = 0; i < 200 && !events.some((e) => e.kind === 'end'); ++i) await new Promise((resolve) => setTimeout(resolve, 10));
      const data = events.filter((e) => e.kind === 'data').map((e) => e.event);
      return {
        byId,
        kinds: [...new Set(events.map((e) => e.kind))],
        start: events.find((e) => e.kind === 'start').event,
        end: events.find((e) => e.kind === 'end').event,
        chunks: data.length,
        sequencesInOrder: data.every((d, i) => d.sequence === i),
        frames: data.reduce((n, d) => n + d.frames, 0),
        bytes: data.reduce((n, d) => n + d.data.length, 0),
        shapes: [...new Set(data.map((d) => [d.inputSampleRate, d.inputChannels, d.outputSampleRate, d.outputChannels].join('/')))],
        silent: data.every((d) => d.data.every((b) => b === 0)),
        headersMatch: data.every((d) => !d.wavHeader || d.wavHeader.readUInt32LE(40) === d.data.length),
        endHeader: events.find((e) => e.kind === 'end').event.wavHeader ? events.find((e) => e.kind === 'end').event.wavHeader.readUInt32LE(40) : null,
      };
    };
    return {
      capture, render,
      devices: new m.Recorder().getDevicesInfo(),
      renderById: new m.Recorder().setDeviceById(render.id),
      match: await tool.matchRecorderDeviceByWasapiId(capture.id),
      f32: await record({ format: 'f32' }),
      wav: await record({ format: 'wav', sampleRate: 16000, channels: 1 }),
    };
  }`);
  if (!result.capture) {
    t.skip('Wine lists no capture and render endpoint here (see the top of this file)');
    return;
  }
  const name = result.capture.name;
  assert.ok(result.devices.some((d) => d.name === name && d.isDefault), JSON.stringify(result.devices));
  assert.deepStrictEqual(result.renderById, { ok: false,
    message: `No recorder input device matched WASAPI id (or duplicate candidates are ambiguous): ${result.render.id}` });
  assert.deepStrictEqual(result.match, { ok: true, message: 'Matched recorder device', wasapiId: result.capture.id,
    flow: 'capture', wasapiName: name, recorderDeviceName: name });
  for (const [label, run, shape, format] of [['f32', result.f32, '48000/2/48000/2', 'pcm_f32le'],
    ['wav', result.wav, '48000/2/16000/1', 'wav_s16le']]) {
    assert.deepStrictEqual(run.byId, { ok: true, message: `Device set by id: ${name}` }, label);
    assert.deepStrictEqual(run.kinds, ['start', 'data', 'end'], label);
    assert.strictEqual(run.start.device, name, label);
    assert.strictEqual(run.start.format, format, label);
    assert.ok(run.chunks > 0, label);
    assert.strictEqual(run.sequencesInOrder, true, label);
    assert.deepStrictEqual(run.shapes, [shape], label);
    assert.strictEqual(run.silent, true, label);
    assert.strictEqual(run.headersMatch, true, label);
    assert.strictEqual(run.end.totalFrames, run.frames, label);
    assert.strictEqual(run.end.totalBytes, run.bytes, label);
    assert.strictEqual(run.bytes, run.frames * (label === 'f32' ? 8 : 2), label);
  }
  assert.strictEqual(result.wav.endHeader, result.wav.bytes);
});
