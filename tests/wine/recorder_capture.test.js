'use strict';
// Recordings under Wine with the Windows node.exe (tests/wine/run.sh, with its private PulseAudio
// server): a Recorder on the default input device ("PulseAudio", the server's default source
// micfeed.monitor) records the tone tests/wine/pulse.sh feeds. Wine captures float32 stereo at
// 48 kHz, the server's own format, and hands the fed samples through unchanged but for the zero
// crossings: where the tone is about 1e-16 the sound path gives values of about 1e-13 (F32_TOLERANCE
// bounds them). So f32 data equal the tone's samples within F32_TOLERANCE, and pcm and wav data
// equal exactly the 16-bit encoding (clamp, times 32767, truncate) of the tone's samples: the wav
// data at 16 kHz mono after taking every third frame and the mean of the two channels, pcm at
// 44.1 kHz after linear resampling whose position runs on from chunk to chunk. Each recording's
// samples are one run of the tone from one offset, so no sample is lost or repeated at a chunk's
// edge. Also: the events' property orders and values, "end" totals equal to the sums of
// the "data" events, and devices selected by endpoint id: the default endpoint's id records the
// tone, "Monitor of Speakers" (nothing plays there) records zeros, and a render endpoint's id
// leaves the selection as it was.
// Without a sound server there is nothing to record: recorder.test.js covers that pass.
const { test, before } = require('node:test');
const assert = require('node:assert/strict');
const { toneParameters, toneSamples, measure } = require('./tone.js');
const { sound, helper, displayName, runChild } = require('./audio_common.js');

const START_KEYS = ['device', 'sampleRate', 'channels', 'format', 'startedAtMs'];
const DATA_KEYS = ['data', 'frames', 'sampleRate', 'channels', 'inputSampleRate', 'outputSampleRate', 'inputChannels',
  'outputChannels', 'format', 'timestampMs', 'sequence'];
const END_KEYS = ['durationMs', 'totalFrames', 'totalBytes', 'sampleRate', 'channels', 'format'];
const NO_MATCH = 'No recorder input device matched WASAPI id (or duplicate candidates are ambiguous): ';
// How much each recording takes, in seconds of output.
const SECONDS = 0.3;
// How far a recorded float sample may lie from the fed one; only samples of the zero crossings,
// fed as less than ZERO_CROSSING in magnitude, may differ at all.
const F32_TOLERANCE = 1e-9;
const ZERO_CROSSING = 1e-9;

// The child's side: record(label, setup, outputRate) makes a Recorder, lets setup(r) choose its
// device and configuration (what setup returns is kept), records until SECONDS of output frames
// have come, ends and waits for the "end" event. Events are kept as they came: the call shape,
// the keys in order and the values, with Buffers as base64 and the data of all chunks joined.
const RECORD = `
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const base64 = (b) => Buffer.from(b).toString('base64');
function plain(event) {
  const out = { keys: Object.keys(event) };
  for (const [k, v] of Object.entries(event)) out[k] = Buffer.isBuffer(v) ? (k === 'data' ? v.length : base64(v)) : v;
  return out;
}
async function record(label, setup, outputRate) {
  const r = new m.Recorder();
  const events = [];
  for (const kind of ['start', 'data', 'end', 'error']) {
    r.on(kind, function (...args) { events.push({ kind, count: args.length, first: args[0], self: this, event: args[1] }); });
  }
  const selected = setup(r);
  const frames = () => events.reduce((n, e) => n + (e.kind === 'data' ? e.event.frames : 0), 0);
  const before = Date.now();
  r.start();
  const after = Date.now();
  const recording = r.isRecording();
  const deadline = Date.now() + 30000;
  while (frames() < outputRate * ${SECONDS} && Date.now() < deadline) await sleep(10);
  r.end();
  while (!events.some((e) => e.kind === 'end') && Date.now() < deadline) await sleep(10);
  await sleep(20);  // anything queued after the end would show now
  const chunks = events.filter((e) => e.kind === 'data').map((e) => e.event.data);
  results[label] = {
    selected, before, after, recording, stopped: !r.isRecording(), state: r.getState(),
    events: events.map((e) => ({ kind: e.kind, count: e.count, first: e.first, self: e.self === undefined ? 'undefined' : typeof e.self,
      event: e.event && plain(e.event) })),
    data: base64(Buffer.concat(chunks)),
  };
}
`;

// The 44-byte header of 16-bit PCM for `bytes` data bytes.
function wavHeader(channels, rate, bytes) {
  const h = Buffer.alloc(44);
  h.write('RIFF', 0, 'latin1');
  h.writeUInt32LE(bytes + 36, 4);
  h.write('WAVEfmt ', 8, 'latin1');
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(channels, 22);
  h.writeUInt32LE(rate, 24);
  h.writeUInt32LE(rate * channels * 2, 28);
  h.writeUInt16LE(channels * 2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36, 'latin1');
  h.writeUInt32LE(bytes, 40);
  return h;
}

// The recorder's 16-bit encoding of a float32 sample, in float32 arithmetic.
function encodeS16(x) {
  if (Number.isNaN(x)) return 0;
  return Math.trunc(Math.fround(Math.min(1, Math.max(-1, x)) * 32767));
}

// One frame's mean over its channels, summed in channel order in float32.
function mean(frame) {
  let sum = 0;
  for (const v of frame) sum = Math.fround(sum + v);
  return Math.fround(sum / frame.length);
}

// The events of a recording, checked against its expected shape; returns the data's samples
// (Float32Array or Int16Array) and the events.
function checkEvents(run, { device, rate, channels, format }) {
  const label = `${format} from ${device} at ${rate} Hz, ${channels} ch`;
  const wav = format === 'wav_s16le';
  const bytesPerSample = format === 'pcm_f32le' ? 4 : 2;
  assert.equal(run.recording, true, label);
  assert.equal(run.stopped, true, label);
  for (const e of run.events) assert.deepEqual([e.count, e.first, e.self], [2, null, 'undefined'], `${label}: call shape`);
  const kinds = run.events.map((e) => e.kind);
  assert.deepEqual([...new Set(kinds)], ['start', 'data', 'end'], `${label}: ${kinds.join(' ')}`);
  assert.deepEqual([kinds[0], kinds.at(-1)], ['start', 'end'], label);
  const start = run.events[0].event;
  const end = run.events.at(-1).event;
  const data = run.events.filter((e) => e.kind === 'data').map((e) => e.event);

  assert.deepEqual(start.keys, wav ? [...START_KEYS, 'wavHeader'] : START_KEYS, label);
  assert.deepEqual([start.device, start.sampleRate, start.channels, start.format], [device, rate, channels, format], label);
  assert.ok(start.startedAtMs >= run.before && start.startedAtMs <= run.after, `${label}: startedAtMs ${start.startedAtMs}`);
  if (wav) assert.deepEqual(Buffer.from(start.wavHeader, 'base64'), wavHeader(channels, rate, 0), label);

  let lastTimestamp = 0;
  data.forEach((d, i) => {
    assert.deepEqual(d.keys, wav ? [...DATA_KEYS, 'wavHeader'] : DATA_KEYS, `${label}: chunk ${i}`);
    assert.deepEqual(
      [d.sampleRate, d.channels, d.inputSampleRate, d.outputSampleRate, d.inputChannels, d.outputChannels, d.format, d.sequence],
      [rate, channels, 48000, rate, 2, channels, format, i],
      `${label}: chunk ${i}`,
    );
    assert.ok(d.frames > 0, `${label}: chunk ${i} is empty`);
    assert.equal(d.data, d.frames * channels * bytesPerSample, `${label}: chunk ${i}`);
    assert.ok(d.timestampMs >= lastTimestamp, `${label}: chunk ${i} at ${d.timestampMs} ms after ${lastTimestamp}`);
    lastTimestamp = d.timestampMs;
    if (wav) assert.deepEqual(Buffer.from(d.wavHeader, 'base64'), wavHeader(channels, rate, d.data), `${label}: chunk ${i}`);
  });

  const totalFrames = data.reduce((n, d) => n + d.frames, 0);
  const totalBytes = data.reduce((n, d) => n + d.data, 0);
  assert.deepEqual(end.keys, wav ? [...END_KEYS, 'wavHeader'] : END_KEYS, label);
  assert.deepEqual(
    [end.totalFrames, end.totalBytes, end.sampleRate, end.channels, end.format],
    [totalFrames, totalBytes, rate, channels, format],
    label,
  );
  assert.ok(totalFrames >= rate * SECONDS, `${label}: ${totalFrames} frames`);
  assert.ok(end.durationMs >= lastTimestamp, `${label}: durationMs ${end.durationMs}, last chunk at ${lastTimestamp}`);
  if (wav) assert.deepEqual(Buffer.from(end.wavHeader, 'base64'), wavHeader(channels, rate, totalBytes), label);

  const bytes = Buffer.from(run.data, 'base64');
  assert.equal(bytes.length, totalBytes, label);
  const aligned = new Uint8Array(bytes).buffer;
  const samples = format === 'pcm_f32le' ? new Float32Array(aligned) : new Int16Array(aligned);
  return { label, samples, start, end, data };
}

// The tone frame by frame (one array per frame).
function toneFrames(tone) {
  const samples = toneSamples(tone);
  const frames = [];
  for (let i = 0; i < samples.length; i += tone.channels) frames.push(Array.from(samples.subarray(i, i + tone.channels)));
  return frames;
}

// The recorder's resampling of the tone from frame `offset` on, then `map` on each frame:
// output frame n of a stream lies at input position n x inRate / outRate, whole frames plus a
// fraction, and is the linear blend (x1 - x0) x fraction + x0 of the two frames around it, in
// float32. The position runs on from chunk to chunk. Equal rates give the input frames.
function resampled(inRate, outRate, map) {
  return (frames, offset, n) => {
    const whole = Math.floor((n * inRate) / outRate);
    const fraction = Math.fround(((n * inRate) % outRate) / outRate);
    const x0 = frames[(offset + whole) % frames.length];
    const x1 = frames[(offset + whole + 1) % frames.length];
    return map(x0.map((v, c) => Math.fround(Math.fround(Math.fround(x1[c] - v) * fraction) + v)));
  };
}

// The offset into the tone's frames for which `expected(frames, offset, n)` comes closest to the
// recorded frames n, and at that offset the largest difference, the number of samples that differ
// and the largest expected magnitude among them.
function alignToTone(samples, channels, expected, tone) {
  const frames = toneFrames(tone);
  const period = Math.round(tone.rate / tone.hz);
  let best = { offset: 0, error: Infinity };
  for (let offset = 0; offset < period; ++offset) {
    let error = 0;
    for (let n = 0; n < Math.min(samples.length / channels, period * 4); ++n) {
      const want = expected(frames, offset, n);
      for (let c = 0; c < channels; ++c) error += (samples[n * channels + c] - want[c]) ** 2;
    }
    if (error < best.error) best = { offset, error };
  }
  let maxDifference = 0;
  let differing = 0;
  let largestDiffering = 0;
  for (let n = 0; n < samples.length / channels; ++n) {
    const want = expected(frames, best.offset, n);
    for (let c = 0; c < channels; ++c) {
      const difference = Math.abs(samples[n * channels + c] - want[c]);
      maxDifference = Math.max(maxDifference, difference);
      if (difference !== 0) {
        ++differing;
        largestDiffering = Math.max(largestDiffering, Math.abs(want[c]));
      }
    }
  }
  return { offset: best.offset, maxDifference, differing, largestDiffering };
}

// Frequency and RMS of every channel, as floats in full scale; returns those of channel 0.
function assertToneFigures(label, samples, channels, rate, scale, tone) {
  const floats = Float32Array.from(samples, (v) => v / scale);
  const figures = [];
  for (let c = 0; c < channels; ++c) {
    const { hz, rms, frames } = measure(floats, { channels, rate }, c);
    assert.ok(Math.abs(hz - tone.hz) < 0.5, `${label}: channel ${c} at ${hz} Hz`);
    assert.ok(Math.abs(rms - tone.amplitude / Math.SQRT2) < 1e-3, `${label}: channel ${c} RMS ${rms}`);
    figures.push({ frames, hz, rms });
  }
  return figures[0];
}

// f32 data against the fed samples: equal, but for the zero crossings within F32_TOLERANCE.
function assertFedSamples({ label, samples }, tone) {
  const match = alignToTone(samples, 2, resampled(48000, 48000, (frame) => frame), tone);
  assert.ok(match.maxDifference <= F32_TOLERANCE, `${label}: a sample ${match.maxDifference} from the fed one`);
  assert.ok(match.largestDiffering < ZERO_CROSSING, `${label}: a fed sample of ${match.largestDiffering} came back changed`);
  return match;
}

if (sound === 'pulse') {
  // One child records everything; the tests below look at its recordings.
  let results;
  let ids;
  const tone = toneParameters();
  before(() => {
    assert.deepEqual([tone.rate, tone.channels], [48000, 2], 'the tone is in the stream format');
    const reading = helper('list');
    const idOf = (flow, name) => reading[flow].find((e) => displayName(e) === name).id;
    ids = {
      defaultCapture: reading.defaults.capture.console,
      speakersMonitor: idOf('capture', 'Monitor of Speakers'),
      micfeedMonitor: idOf('capture', 'Monitor of Micfeed'),
      speakers: idOf('render', 'Speakers'),
    };
    assert.equal(ids.defaultCapture, idOf('capture', 'PulseAudio'));
    ({ results } = runChild(
      'recorder-capture',
      `async ({ m, results }) => {
        ${RECORD}
        const ids = ${JSON.stringify(ids)};
        await record('f32', (r) => r.setConfig({ format: 'f32' }), 48000);
        await record('pcm', () => null, 48000);
        await record('wav', (r) => r.setConfig({ format: 'wav', sampleRate: 16000, channels: 1 }), 16000);
        await record('pcm44', (r) => r.setConfig({ sampleRate: 44100 }), 44100);
        await record('byId', (r) => [r.setConfig({ format: 'f32' }), r.setDeviceById(ids.defaultCapture)], 48000);
        await record('speakersMonitor', (r) => [r.setConfig({ format: 'f32' }), r.setDeviceById(ids.speakersMonitor),
          r.setDeviceById(ids.speakers)], 48000);
        await record('micfeedMonitor', (r) => [r.setConfig({ format: 'f32' }), r.setDeviceById(ids.micfeedMonitor)], 48000);
      }`,
      { exit: true },
    ));
  });

  test('f32 from the default input device: the fed samples, their frequency and RMS', (t) => {
    const f32 = checkEvents(results.f32, { device: 'PulseAudio', rate: 48000, channels: 2, format: 'pcm_f32le' });
    const measured = assertToneFigures(f32.label, f32.samples, 2, 48000, 1, tone);
    const match = assertFedSamples(f32, tone);
    assert.deepEqual(results.f32.state, {
      config: { format: 'f32' }, activeDevice: 'PulseAudio', activeSampleRate: 48000, activeChannels: 2,
      activeFormat: 'pcm_f32le', startedAtMs: f32.start.startedAtMs,
    });
    const chunkFrames = [...new Set(f32.data.map((d) => d.frames))];
    t.diagnostic(`figures ${JSON.stringify({ ...measured, ...match, chunkFrames, durationMs: f32.end.durationMs })}`);
  });

  test('pcm, the default format: the fed samples encoded as 16-bit', (t) => {
    const pcm = checkEvents(results.pcm, { device: 'PulseAudio', rate: 48000, channels: 2, format: 'pcm_s16le' });
    const measured = assertToneFigures(pcm.label, pcm.samples, 2, 48000, 32767, tone);
    const match = alignToTone(pcm.samples, 2, resampled(48000, 48000, (frame) => frame.map(encodeS16)), tone);
    assert.deepEqual([match.maxDifference, match.differing], [0, 0], pcm.label);
    t.diagnostic(`figures ${JSON.stringify({ ...measured, ...match })}`);
  });

  test('wav at 16 kHz mono: every third fed frame, its channels averaged, encoded, with a header per chunk', (t) => {
    const wav = checkEvents(results.wav, { device: 'PulseAudio', rate: 16000, channels: 1, format: 'wav_s16le' });
    const measured = assertToneFigures(wav.label, wav.samples, 1, 16000, 32767, tone);
    const match = alignToTone(wav.samples, 1, resampled(48000, 16000, (frame) => [encodeS16(mean(frame))]), tone);
    assert.deepEqual([match.maxDifference, match.differing], [0, 0], wav.label);
    t.diagnostic(`figures ${JSON.stringify({ ...measured, ...match })}`);
  });

  test('pcm at 44.1 kHz: the fed samples resampled linearly, the position running on across chunks', (t) => {
    const pcm = checkEvents(results.pcm44, { device: 'PulseAudio', rate: 44100, channels: 2, format: 'pcm_s16le' });
    const measured = assertToneFigures(pcm.label, pcm.samples, 2, 44100, 32767, tone);
    const match = alignToTone(pcm.samples, 2, resampled(48000, 44100, (frame) => frame.map(encodeS16)), tone);
    assert.deepEqual([match.maxDifference, match.differing], [0, 0], pcm.label);
    const chunkFrames = [...new Set(pcm.data.map((d) => d.frames))].sort();
    t.diagnostic(`figures ${JSON.stringify({ ...measured, ...match, chunkFrames })}`);
  });

  test('devices selected by endpoint id record what their endpoints carry; a render id changes nothing', () => {
    // The default capture endpoint's id: that device, the tone.
    assert.deepEqual(results.byId.selected, [{ ok: true, message: 'Config set' }, { ok: true, message: 'Device set by id: PulseAudio' }]);
    assertFedSamples(checkEvents(results.byId, { device: 'PulseAudio', rate: 48000, channels: 2, format: 'pcm_f32le' }), tone);

    // "Monitor of Speakers": nothing plays there, so zeros; the render id after it changed nothing.
    assert.deepEqual(results.speakersMonitor.selected, [
      { ok: true, message: 'Config set' },
      { ok: true, message: 'Device set by id: Monitor of Speakers' },
      { ok: false, message: NO_MATCH + ids.speakers },
    ]);
    const quiet = checkEvents(results.speakersMonitor, { device: 'Monitor of Speakers', rate: 48000, channels: 2, format: 'pcm_f32le' });
    assert.ok(quiet.samples.every((v) => v === 0), quiet.label);
    assert.equal(results.speakersMonitor.state.desiredDevice, 'Monitor of Speakers');

    // "Monitor of Micfeed": the tone.
    assert.deepEqual(results.micfeedMonitor.selected[1], { ok: true, message: 'Device set by id: Monitor of Micfeed' });
    const micfeed = checkEvents(results.micfeedMonitor, { device: 'Monitor of Micfeed', rate: 48000, channels: 2, format: 'pcm_f32le' });
    assertToneFigures(micfeed.label, micfeed.samples, 2, 48000, 1, tone);
    assertFedSamples(micfeed, tone);
  });
} else {
  test('Recorder recordings', { skip: 'they need the PulseAudio server of tests/wine/run.sh' }, () => {});
}
