'use strict';
// Recorder start and end over winsim's capture streams: the events with their property orders and
// values, the encodings, time on the virtual clock, device loss, collection while recording, and
// the failures of start. A registered listener keeps the event loop alive, so each case runs in a
// child node that exits when it is done.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, modulePath } = require('./support');

function runChild(body) {
  const script = `'use strict';
const m = require(${JSON.stringify(modulePath)});
const w = require(${JSON.stringify(path.join(buildDir, 'winsim_control.node'))});
const attempt = (f) => { try { return { value: f() }; } catch (e) { return { code: e.code, message: e.message }; } };
const tick = () => new Promise((resolve) => setImmediate(resolve));
// Collects every event of the recorder as [kind, event, call shape].
function collect(r) {
  const events = [];
  for (const kind of ['start', 'data', 'end', 'error']) {
    // The script is strict, so an undefined receiver stays undefined.
    r.on(kind, function (...args) {
      events.push({ kind, event: args[1], shape: { count: args.length, first: args[0], self: this } });
    });
  }
  return events;
}
async function until(predicate) {
  for (let i = 0; i < 2000 && !predicate(); ++i) await new Promise((resolve) => setTimeout(resolve, 2));
  if (!predicate()) throw new Error('timed out');
}
const floats = (values) => { const b = Buffer.alloc(values.length * 4); values.forEach((v, i) => b.writeFloatLE(v, i * 4)); return b; };
const int16s = (values) => { const b = Buffer.alloc(values.length * 2); values.forEach((v, i) => b.writeInt16LE(v, i * 2)); return b; };
const repeat = (buffer, times) => Buffer.concat(Array(times).fill(buffer));
w.reset();
(${body})().then((result) => {
  process.stdout.write(JSON.stringify(result));
  process.exit(0);
}, (error) => {
  process.stdout.write(JSON.stringify({ failed: String(error && error.stack || error) }));
  process.exit(0);
});
`;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(child.status, 0, child.error ? `${child.error.message}\n${child.stderr}` : child.stderr);
  const result = JSON.parse(child.stdout);
  assert.strictEqual(result.failed, undefined, result.failed);
  return result;
}

const setup = `
  w.setAudioEndpoints([
    { id: '{float}', flow: 'capture', friendlyName: 'Studio Mic' },
    { id: '{int16}', flow: 'capture', friendlyName: 'Headset', format: { channels: 1, sampleRate: 16000, bits: 16, float: false } },
    { id: '{odd}', flow: 'capture', friendlyName: 'Odd', format: { channels: 2, sampleRate: 48000, bits: 24, float: false } },
  ]);
  w.setDefaultAudioEndpoint('capture', '{float}');
`;

test('a wav recording: event shapes, orders, sequence, time stamps, headers and totals', () => {
  const result = runChild(`async () => {
    ${setup}
    w.useVirtualClock(true);
    w.setSystemTime(1700000000123);  // 2023-11-14 22:13:20.123 UTC
    const r = new m.Recorder();
    r.setConfig({ sampleRate: 16000, channels: 1, format: 'WAV' });
    const events = collect(r);
    r.start();
    const recording = r.isRecording();
    const stereo = repeat(floats([0.5, -0.25]), 480);  // 10 ms at 48 kHz
    for (let i = 0; i < 4; ++i) {
      w.pushCapturePacket('{float}', { frames: 480, data: stereo });
      if (!w.waitForReleasedPackets('{float}', i + 1)) throw new Error('packet not taken');
      w.advanceClock(10);
    }
    r.end();
    await until(() => events.some((e) => e.kind === 'end'));
    const view = ({ kind, event, shape }) => ({
      kind,
      keys: Object.keys(event),
      // Every property an own data property, writable, enumerable and configurable.
      plain: Object.values(Object.getOwnPropertyDescriptors(event)).every((d) => 'value' in d && d.writable && d.enumerable && d.configurable),
      shape: { count: shape.count, first: shape.first, self: shape.self === undefined },
      event: Object.fromEntries(Object.entries(event).map(([k, v]) => [k, Buffer.isBuffer(v) ? [...v] : v])),
    });
    return { recording, events: events.map(view), state: r.getState(), idle: r.isRecording(), apartment: w.apartment() };
  }`);
  const { events } = result;
  assert.strictEqual(result.recording, true);
  assert.strictEqual(result.idle, false);
  assert.deepStrictEqual(result.apartment, { model: 'none', inits: 0 });
  assert.deepStrictEqual(events.map((e) => e.kind), ['start', 'data', 'data', 'data', 'data', 'end']);
  for (const e of events) assert.deepStrictEqual([e.shape, e.plain], [{ count: 2, first: null, self: true }, true]);

  const header = (bytes) => {
    const b = Buffer.from(bytes);
    return { riff: b.readUInt32LE(4), channels: b.readUInt16LE(22), rate: b.readUInt32LE(24), byteRate: b.readUInt32LE(28),
      blockAlign: b.readUInt16LE(32), bits: b.readUInt16LE(34), data: b.readUInt32LE(40), tags: b.toString('latin1', 0, 16) };
  };
  const start = events[0];
  assert.deepStrictEqual(start.keys, ['device', 'sampleRate', 'channels', 'format', 'startedAtMs', 'wavHeader']);
  assert.strictEqual(start.event.device, 'Studio Mic');
  assert.strictEqual(start.event.format, 'wav_s16le');
  assert.strictEqual(start.event.startedAtMs, 1700000000123);
  assert.deepStrictEqual(header(start.event.wavHeader),
    { riff: 36, channels: 1, rate: 16000, byteRate: 32000, blockAlign: 2, bits: 16, data: 0, tags: 'RIFF$\0\0\0WAVEfmt ' });

  const data = events.slice(1, 5);
  let frames = 0;
  let bytes = 0;
  data.forEach((d, i) => {
    assert.deepStrictEqual(d.keys, ['data', 'frames', 'sampleRate', 'channels', 'inputSampleRate', 'outputSampleRate',
      'inputChannels', 'outputChannels', 'format', 'timestampMs', 'sequence', 'wavHeader']);
    assert.strictEqual(d.event.sequence, i);
    assert.strictEqual(d.event.timestampMs, 10 * i);
    assert.deepStrictEqual([d.event.inputSampleRate, d.event.outputSampleRate, d.event.inputChannels, d.event.outputChannels],
      [48000, 16000, 2, 1]);
    assert.strictEqual(d.event.data.length, d.event.frames * 2);
    assert.strictEqual(header(d.event.wavHeader).data, d.event.data.length);
    // The mean of 0.5 and -0.25 is 0.125: 4095 in 16 bits.
    for (let s = 0; s < d.event.data.length; s += 2) assert.strictEqual(Buffer.from(d.event.data).readInt16LE(s), 4095);
    frames += d.event.frames;
    bytes += d.event.data.length;
  });
  assert.strictEqual(frames, 640);  // 1920 frames in at 48 kHz, less the resampler's one-frame lag

  const end = events[5];
  assert.deepStrictEqual(end.keys, ['durationMs', 'totalFrames', 'totalBytes', 'sampleRate', 'channels', 'format', 'wavHeader']);
  assert.deepStrictEqual({ ...end.event, wavHeader: undefined },
    { durationMs: 40, totalFrames: frames, totalBytes: bytes, sampleRate: 16000, channels: 1, format: 'wav_s16le', wavHeader: undefined });
  assert.deepStrictEqual(header(end.event.wavHeader).data, bytes);
  assert.deepStrictEqual(header(end.event.wavHeader).riff, bytes + 36);
  assert.deepStrictEqual(result.state, {
    config: { sampleRate: 16000, channels: 1, format: 'WAV' },
    activeDevice: 'Studio Mic', activeSampleRate: 16000, activeChannels: 1, activeFormat: 'wav_s16le',
    startedAtMs: 1700000000123,
  });
});

test('a 16-bit endpoint in pcm and f32, two data listeners with bytes of their own', () => {
  const result = runChild(`async () => {
    ${setup}
    w.useVirtualClock(true);
    const run = async (format) => {
      const r = new m.Recorder();
      r.setDeviceInfo('Headset');
      r.setConfig({ format });
      const events = collect(r);
      const second = [];
      r.on('data', (error, event) => second.push(event));
      r.start();
      w.pushCapturePacket('{int16}', { frames: 4, data: int16s([-32768, 32767, 16384, 0]) });
      w.waitForReleasedPackets('{int16}', format === 'pcm' ? 1 : 2);
      w.advanceClock(25);
      r.end();
      await until(() => events.some((e) => e.kind === 'end'));
      const data = events.find((e) => e.kind === 'data').event;
      const sameBytes = Buffer.compare(data.data, second[0].data) === 0;
      data.data[0] ^= 0xff;
      return { data: [...data.data].map((b, i) => (i === 0 ? b ^ 0xff : b)), hasHeader: 'wavHeader' in data,
        distinct: sameBytes && Buffer.compare(data.data, second[0].data) !== 0, end: events.find((e) => e.kind === 'end').event };
    };
    return { pcm: await run('pcm'), f32: await run('f32') };
  }`);
  const s16 = Buffer.from(result.pcm.data);
  assert.deepStrictEqual([0, 2, 4, 6].map((o) => s16.readInt16LE(o)), [-32767, 32767, 16384, 0]);
  assert.strictEqual(result.pcm.hasHeader, false);
  assert.strictEqual(result.pcm.distinct, true);
  assert.deepStrictEqual(result.pcm.end, { durationMs: 25, totalFrames: 4, totalBytes: 8,
    sampleRate: 16000, channels: 1, format: 'pcm_s16le' });
  const f32 = Buffer.from(result.f32.data);
  assert.deepStrictEqual([0, 4, 8, 12].map((o) => f32.readFloatLE(o)),
    [Math.fround(-32768 / 32767), 1, Math.fround(16384 / 32767), 0]);
  assert.strictEqual(result.f32.end.totalBytes, 16);
  assert.strictEqual(result.f32.end.durationMs, 25);
});

test('an unplugged or removed device gives one error event and the recording stays until end', () => {
  for (const loss of ["w.setAudioEndpointState('{float}', 8)", 'w.setAudioEndpoints([])']) {
    const result = runChild(`async () => {
      ${setup}
      const r = new m.Recorder();
      const events = collect(r);
      r.start();
      w.pushCapturePacket('{float}', { frames: 480 });
      w.waitForReleasedPackets('{float}', 1);
      ${loss};
      await until(() => events.some((e) => e.kind === 'error'));
      await new Promise((resolve) => setTimeout(resolve, 50));
      const recording = r.isRecording();
      r.end();
      await until(() => events.some((e) => e.kind === 'end'));
      return { kinds: events.map((e) => e.kind), error: events.find((e) => e.kind === 'error').event, recording,
        idle: !r.isRecording() };
    }`);
    assert.deepStrictEqual(result.kinds, ['start', 'data', 'error', 'end'], loss);
    assert.deepStrictEqual(result.error, { message: 'The requested device is no longer available. For example, it has been unplugged.' });
    assert.strictEqual(result.recording, true);
    assert.strictEqual(result.idle, true);
  }
});

test('a collected recorder stops its stream, lets go of its listeners and sends no end', () => {
  const result = runChild(`async () => {
    ${setup}
    let events;
    (() => {
      const r = new m.Recorder();
      events = collect(r);
      r.start();
    })();
    const before = w.captureStreamCount('{float}');
    for (let i = 0; i < 1000 && w.captureStreamCount('{float}') > 0; ++i) {
      global.gc();
      await tick();
    }
    const after = w.captureStreamCount('{float}');
    if (after > 0) return { before, after, kinds: events.map((e) => e.kind) };
    // The listeners keep the event loop alive until the collected recorder releases them; an event
    // queued before that would still be delivered first. So once the loop has nothing left to do,
    // every event the recorder sent has arrived. The unreferenced timer only runs while something
    // else still holds the loop.
    await new Promise((resolve, reject) => {
      process.once('beforeExit', resolve);
      setTimeout(() => reject(new Error('the event loop is still held after the recorder was collected')), 20000).unref();
    });
    return { before, after, kinds: events.map((e) => e.kind) };
  }`);
  assert.deepStrictEqual(result, { before: 1, after: 0, kinds: ['start'] });
});

test('start and end: repeated calls, refused configurations and failures', () => {
  const result = runChild(`async () => {
    ${setup}
    const r = new m.Recorder();
    const events = collect(r);
    const outcomes = {};
    outcomes.endIdle = attempt(() => r.end());
    r.start();
    outcomes.startAgain = attempt(() => r.start());
    // A selection made while recording applies from the next start.
    outcomes.byId = r.setDeviceById('{int16}');
    outcomes.recordingOn = r.isRecording();
    r.end();
    await until(() => events.filter((e) => e.kind === 'end').length === 1);
    outcomes.kinds = events.map((e) => e.kind);
    outcomes.rate0 = (r.setConfig({ sampleRate: 0 }), attempt(() => r.start()));
    outcomes.channels0 = (r.setConfig({ channels: 0 }), attempt(() => r.start()));
    outcomes.channels300 = (r.setConfig({ channels: 300 }), attempt(() => r.start()));
    r.setConfig({});
    r.setDeviceInfo('Odd');
    outcomes.odd = attempt(() => r.start());
    outcomes.oddState = r.getState();
    w.setAudioEndpointState('{float}', 8);
    r.setDeviceInfo();
    w.setDefaultAudioEndpoint('capture', null);
    outcomes.none = attempt(() => r.start());
    outcomes.idle = r.isRecording();
    outcomes.apartment = w.apartment();
    return outcomes;
  }`);
  assert.deepStrictEqual(result.endIdle, {});  // { value: undefined } as JSON
  assert.deepStrictEqual(result.startAgain, {});
  assert.deepStrictEqual(result.byId, { ok: true, message: 'Device set by id: Headset' });
  assert.strictEqual(result.recordingOn, true);
  assert.deepStrictEqual(result.kinds, ['start', 'end']);
  assert.deepStrictEqual(result.rate0, { code: 'GenericFailure', message: 'Unsupported target sample rate: 0 Hz (supported: 1 to 768000)' });
  assert.deepStrictEqual(result.channels0, { code: 'GenericFailure', message: 'Unsupported target channel count: 0 (supported: 1 to 256)' });
  assert.deepStrictEqual(result.channels300, { code: 'GenericFailure', message: 'Unsupported target channel count: 300 (supported: 1 to 256)' });
  assert.deepStrictEqual(result.odd, { code: 'GenericFailure', message: 'Unsupported sample format' });
  assert.strictEqual(result.oddState.activeDevice, 'Odd');
  assert.strictEqual(result.oddState.activeSampleRate, 48000);
  assert.strictEqual(result.oddState.activeFormat, 'pcm_s16le');
  assert.deepStrictEqual(result.none, { code: 'GenericFailure', message: 'No available input device' });
  assert.strictEqual(result.idle, false);
  assert.deepStrictEqual(result.apartment, { model: 'none', inits: 0 });
});
