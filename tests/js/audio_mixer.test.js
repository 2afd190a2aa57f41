'use strict';
// AudioMixer over scripted winsim endpoints: configuration and its conversion errors, listeners, the
// progress lines, sessions whose blocks and whole-session PCM agree, live source flags, the error
// event, the apartment check, and a session ended or abandoned at any point leaving nothing behind.
// Scenarios with listeners run in child processes (see mixer_child.js).
const test = require('node:test');
const assert = require('node:assert');
const support = require('./support');
const { runMixer } = require('./mixer_child');

const m = support.native();

const DEFAULTS = {
  recordLoopback: true, recordMic: true, targetSampleRate: 16000, targetChannels: 1, blockMs: 20,
  micMixRatio: 0.75, loopbackMixRatio: 0.25, enableAutoBalance: true, maxBalanceGain: 2,
  silenceThreshold: 9.999999747378752e-05,
};
const END_LINES = ['End: begin', 'End: signaling stop', 'End: stop sent to mixer', 'End: joining capture threads',
  'End: joining mixer thread', 'End: joining data thread', 'End: joining error thread', 'End: done'];

test('setConfig throws the first failing field with its suffix', () => {
  const mixer = new m.AudioMixer();
  const cases = [
    [{ blockMs: 10, targetChannels: 65536 },
      { code: 'GenericFailure', message: 'Failed to convert u32 to u16 on AudioMixerConfig.targetChannels' }],
    [{ recordMic: null, recordLoopback: 'x' },
      { code: 'BooleanExpected', message: 'Failed to convert napi value into native type `bool` on AudioMixerConfig.recordLoopback' }],
    [{ recordMic: null },
      { code: 'BooleanExpected', message: 'Failed to convert napi value into native type `bool` on AudioMixerConfig.recordMic' }],
    [{ silenceThreshold: 'x' },
      { code: 'NumberExpected', message: 'Failed to convert napi value String into native type `f64` on AudioMixerConfig.silenceThreshold' }],
  ];
  for (const [config, expected] of cases) assert.throws(() => mixer.setConfig(config), expected, JSON.stringify(config));
  // A value whose properties cannot be read throws the host's own exception.
  for (const bad of [undefined, null]) assert.throws(() => mixer.setConfig(bad), TypeError);
  assert.throws(() => mixer.setConfig(), TypeError);
});

test('on refuses unsupported names, non-strings and non-functions; methods refuse a foreign this', () => {
  const mixer = new m.AudioMixer();
  const unsupported = { code: 'GenericFailure', message: 'Unsupported event. Supported: start | data | end | error' };
  for (const name of [' data', 'data ', 'stop', '']) assert.throws(() => mixer.on(name, () => {}), unsupported, name);
  assert.throws(() => mixer.on(5, () => {}), { code: 'StringExpected' });
  assert.throws(() => mixer.on('data', 5), { code: 'InvalidArg', message: 'Create threadsafe function in listener creation failed' });
  for (const method of ['setConfig', 'on', 'start', 'end']) {
    assert.throws(() => m.AudioMixer.prototype[method].call({}), {
      code: 'InvalidArg', message: 'Failed to unwrap exclusive reference of `JsAudioMixer` type from napi value',
    }, method);
  }
});

test('end without a session writes two lines and emits nothing', () => {
  const { result, lines } = runMixer(async ({ m, collect, tick }) => {
    const mixer = new m.AudioMixer();
    const events = collect(mixer);
    mixer.end();
    mixer.end();
    await tick(50);
    return events;
  });
  assert.deepStrictEqual(lines, ['End: begin', 'End: no active state', 'End: begin', 'End: no active state']);
  assert.deepStrictEqual(result, { start: [], data: [], end: [], error: [] });
});

test('a session: defaults, exact lines, 320-sample blocks whose concatenation is the "end" data, nothing left after', () => {
  const { result, lines } = runMixer(async ({ m, w, until, endpoints, collect }) => {
    const fs = require('node:fs');
    endpoints();
    const threads = () => fs.readdirSync('/proc/self/task').length;
    const mixer = new m.AudioMixer();
    const events = collect(mixer);
    const baseline = threads();
    mixer.start();
    mixer.start(); // stored already: nothing
    mixer.setConfig({ targetSampleRate: 48000, targetChannels: 2 }); // for the next session only
    await until(() => events.data.length >= 10, 'ten blocks');
    const during = threads();
    mixer.end();
    await until(() => events.end.length === 1, 'the end event');
    const concatenated = Buffer.concat(events.data.map((e) => e.data));
    const end = events.end[0];
    return {
      start: events.start,
      errors: events.error,
      shapes: [...new Set(events.data.map((e) => JSON.stringify([e.data.length, e.frames, e.sampleRate, e.channels])))],
      separateBuffers: events.data[0].data.buffer !== events.data[1].data.buffer || events.data[0].data.byteOffset !== events.data[1].data.byteOffset,
      audible: events.data.some((e) => e.data.some((b) => b !== 0)),
      end: { frames: end.frames, sampleRate: end.sampleRate, channels: end.channels, keys: Object.keys(end) },
      endEqualsBlocks: Buffer.compare(concatenated, end.data) === 0,
      framesSum: events.data.reduce((sum, e) => sum + e.frames, 0),
      threadsAdded: during - baseline,
      threadsLeft: threads() - baseline,
      com: w.liveComResources(),
      apartments: w.otherApartments(),
    };
  });
  assert.deepStrictEqual(result.start, [DEFAULTS]);
  assert.deepStrictEqual(result.errors, []);
  assert.deepStrictEqual(result.shapes, [JSON.stringify([640, 320, 16000, 1])]);
  assert.ok(result.separateBuffers && result.audible);
  assert.deepStrictEqual(result.end, { frames: result.framesSum, sampleRate: 16000, channels: 1,
    keys: ['data', 'sampleRate', 'channels', 'frames'] });
  assert.ok(result.endEqualsBlocks, 'the end data is every block in order');
  assert.ok(result.threadsAdded >= 5, `${result.threadsAdded} threads while the session ran`); // with winsim's pacers
  assert.strictEqual(result.threadsLeft, 0);
  assert.deepStrictEqual(result.com, {});
  assert.strictEqual(result.apartments, 0);

  // Lines: one announcement, each thread's own lines in order, the end lines in order around them.
  assert.strictEqual(lines[0], 'Recording: loopback=true, mic=true, target=16000Hz, 1ch, block=20ms');
  const threadLines = ['Capture: start Loopback', 'Capture: start Microphone', 'Mixer: start (block_frames=320, block_samples=320)',
    'Capture: stop Loopback', 'Capture: stop Microphone', 'Mixer: exit'];
  assert.deepStrictEqual([...lines.slice(1)].sort(), [...threadLines, ...END_LINES].sort());
  assert.deepStrictEqual(lines.filter((l) => l.startsWith('End:')), END_LINES);
  const at = (line) => lines.indexOf(line);
  for (const stop of ['Capture: stop Loopback', 'Capture: stop Microphone']) {
    assert.ok(at('End: signaling stop') < at(stop) && at(stop) < at('End: joining mixer thread'), stop);
  }
  assert.ok(at('Mixer: start (block_frames=320, block_samples=320)') < at('End: begin'));
  assert.ok(at('End: signaling stop') < at('Mixer: exit') && at('Mixer: exit') < at('End: joining data thread'));
});

test('the configuration is snapshotted per session; setConfig failures store nothing', () => {
  const { result } = runMixer(async ({ m, until, endpoints, collect }) => {
    endpoints();
    const mixer = new m.AudioMixer();
    const events = collect(mixer);
    const assert = require('node:assert');
    mixer.setConfig({});
    assert.throws(() => mixer.setConfig({ blockMs: 10, targetChannels: 65536 }),
      { code: 'GenericFailure', message: 'Failed to convert u32 to u16 on AudioMixerConfig.targetChannels' });
    assert.throws(() => mixer.setConfig({ recordLoopback: false, micMixRatio: null }),
      { code: 'NumberExpected', message: 'Failed to convert napi value Null into native type `f64` on AudioMixerConfig.micMixRatio' });
    mixer.setConfig({ micMixRatio: 0.1, targetSampleRate: 8000, targetChannels: 2, blockMs: 40 });
    mixer.start();
    await until(() => events.data.length >= 3, 'blocks');
    mixer.setConfig({ targetSampleRate: 48000, targetChannels: 1 });
    await until(() => events.data.length >= 6, 'more blocks');
    mixer.end();
    await until(() => events.end.length === 1, 'the first end');
    const first = { start: events.start[0], data: events.data.map((e) => [e.sampleRate, e.channels, e.frames]), end: [events.end[0].sampleRate, events.end[0].channels] };
    events.data.length = 0;
    mixer.start();
    await until(() => events.data.length >= 2, 'blocks of the second session');
    mixer.end();
    await until(() => events.end.length === 2, 'the second end');
    return { first, second: { start: events.start[1], data: events.data.map((e) => [e.sampleRate, e.channels, e.frames]), end: [events.end[1].sampleRate, events.end[1].channels] } };
  });
  assert.deepStrictEqual(result.first.start, { ...DEFAULTS, micMixRatio: 0.10000000149011612, targetSampleRate: 8000, targetChannels: 2, blockMs: 40 });
  assert.ok(result.first.data.every((d) => JSON.stringify(d) === '[8000,2,320]'), JSON.stringify(result.first.data));
  assert.deepStrictEqual(result.first.end, [8000, 2]);
  assert.deepStrictEqual(result.second.start, { ...DEFAULTS, micMixRatio: 0.10000000149011612, targetSampleRate: 48000, blockMs: 40 });
  assert.ok(result.second.data.every((d) => JSON.stringify(d) === '[48000,1,1920]'), JSON.stringify(result.second.data));
  assert.deepStrictEqual(result.second.end, [48000, 1]);
});

test('a block of zero samples stops the session in the mixer thread; "end" then carries nothing', () => {
  const { result, lines } = runMixer(async ({ m, until, tick, endpoints, collect }) => {
    endpoints();
    const mixer = new m.AudioMixer();
    const events = collect(mixer);
    mixer.setConfig({ blockMs: 0 });
    mixer.start();
    await until(() => events.error.length === 1, 'the error');
    await tick(50);
    mixer.end();
    await until(() => events.end.length === 1, 'the end event');
    return { error: events.error, data: events.data.length, end: [events.end[0].data.length, events.end[0].frames] };
  });
  assert.deepStrictEqual(result, {
    error: [{ message: 'Invalid mixer block size (check block_ms/target_sample_rate/target_channels)' }],
    data: 0, end: [0, 0],
  });
  assert.deepStrictEqual(lines.filter((l) => l.startsWith('End:')), END_LINES);
});

test('recordMic switched off mid-session drops the microphone from then on', () => {
  const { result } = runMixer(async ({ m, w, until, endpoints, collect, MIC }) => {
    endpoints({ loopback: 'silent' });
    const mixer = new m.AudioMixer();
    mixer.setConfig({ enableAutoBalance: false });
    const events = collect(mixer);
    const silent = (e) => e.data.every((b) => b === 0);
    mixer.start();
    await until(() => events.data.filter((e) => !silent(e)).length >= 5, 'blocks with the microphone');
    mixer.setConfig({ recordMic: false });
    const switched = events.data.length;
    const released = w.captureStreams(MIC, false)[0].packetsReleased;
    await until(() => events.data.length >= switched + 20, 'blocks after the switch');
    const micStillCaptured = w.captureStreams(MIC, false)[0].packetsReleased > released;
    mixer.end();
    await until(() => events.end.length === 1, 'the end event');
    const after = events.data.slice(switched);
    return { tailSilent: after.slice(-10).every(silent), micStillCaptured, errors: events.error };
  });
  assert.deepStrictEqual(result, { tailSilent: true, micStillCaptured: true, errors: [] });
});

test('two listeners of one kind each get every block; names are lower-cased', () => {
  const { result } = runMixer(async ({ m, until, endpoints }) => {
    endpoints();
    const mixer = new m.AudioMixer();
    const a = [], b = [], starts = [], ends = [];
    mixer.on('DATA', (e) => a.push(e));
    mixer.on('Data', (e) => b.push(e));
    mixer.on('Start', (e) => starts.push(e));
    mixer.on('eNd', (e) => ends.push(e));
    mixer.start();
    await until(() => a.length >= 3 && b.length >= 3, 'blocks');
    mixer.end();
    await until(() => ends.length === 1, 'the end event');
    return { same: a.length === b.length && a.every((e, i) => e.data.equals(b[i].data) && e.data !== b[i].data), starts: starts.length };
  });
  assert.deepStrictEqual(result, { same: true, starts: 1 });
});

test('a machine without a microphone stops the session with one error, even with recordMic false', () => {
  const { result, lines } = runMixer(async ({ m, until, tick, endpoints, collect }) => {
    endpoints({ mic: false });
    const mixer = new m.AudioMixer();
    mixer.setConfig({ recordMic: false });
    const events = collect(mixer);
    mixer.start();
    await until(() => events.error.length === 1, 'the error');
    await tick(100);
    mixer.start(); // a stopped session is still stored: nothing
    mixer.end();
    await until(() => events.end.length === 1, 'the end event');
    // No endpoint at all: both capture threads fail, one event.
    endpoints({ loopback: false, mic: false });
    mixer.start();
    await until(() => events.error.length === 2, 'the second session\'s error');
    await tick(100);
    mixer.end();
    await until(() => events.end.length === 2, 'the second end');
    await tick(50);
    return { errors: events.error, starts: events.start.length, ends: events.end.map((e) => e.frames) };
  });
  assert.deepStrictEqual(result.errors[0], { message: 'GetDefaultAudioEndpoint(mic) failed: Element not found. (0x80070490)' });
  assert.strictEqual(result.errors.length, 2);
  assert.match(result.errors[1].message, /^GetDefaultAudioEndpoint\((mic|loopback)\) failed: Element not found\. \(0x80070490\)$/);
  assert.strictEqual(result.starts, 2);
  assert.strictEqual(result.ends.length, 2);
  assert.strictEqual(lines.filter((l) => l.startsWith('Recording:')).length, 2);
  assert.strictEqual(lines.filter((l) => l === 'End: done').length, 2);
});

test('a microphone unplugged mid-session stops the session with one error', () => {
  const { result } = runMixer(async ({ m, w, until, endpoints, collect, MIC }) => {
    endpoints();
    const mixer = new m.AudioMixer();
    const events = collect(mixer);
    mixer.start();
    await until(() => events.data.length >= 3, 'blocks');
    w.setAudioEndpointState(MIC, 8);
    await until(() => events.error.length === 1, 'the error');
    // The capture threads end on their own: their streams go.
    await until(() => w.captureStreams(MIC, false).length === 0, 'the microphone stream released');
    mixer.end();
    await until(() => events.end.length === 1, 'the end event');
    return { errors: events.error, ends: events.end.length };
  });
  assert.deepStrictEqual(result, { errors: [{ message: 'GetNextPacketSize failed: 0x88890004' }], ends: 1 });
});

test('a JavaScript thread in the single-threaded apartment gets the CoInitializeEx error and no session', () => {
  const { result, lines } = runMixer(async ({ m, w, until, tick, endpoints, collect }) => {
    endpoints();
    w.enterApartment('sta');
    const mixer = new m.AudioMixer();
    const events = collect(mixer);
    mixer.start();
    mixer.start();
    mixer.end();
    await until(() => events.error.length === 2, 'the errors');
    await tick(50);
    return { events, apartment: w.apartment() };
  });
  const error = { message: 'CoInitializeEx failed: HRESULT(0x80010106)' };
  assert.deepStrictEqual(result.events, { start: [], data: [], end: [], error: [error, error] });
  assert.deepStrictEqual(lines, ['End: begin', 'End: no active state']);
  assert.deepStrictEqual(result.apartment, { model: 'sta', inits: 1 });
});

test('with the JavaScript thread in the single-threaded apartment, a worker runs the mixer', () => {
  const { result } = runMixer(async ({ w, endpoints, MODULE_PATH }) => {
    const { Worker } = require('node:worker_threads');
    endpoints();
    w.enterApartment('sta');
    const worker = new Worker(`
      const { parentPort } = require('node:worker_threads');
      const m = require(${JSON.stringify(MODULE_PATH)});
      const mixer = new m.AudioMixer();
      const seen = { start: 0, data: 0, error: [] };
      mixer.on('start', () => seen.start++);
      mixer.on('error', (e) => seen.error.push(e.message));
      mixer.on('end', (e) => { parentPort.postMessage({ ...seen, endFrames: e.frames }); process.exit(0); });
      mixer.on('data', () => { if (++seen.data === 3) mixer.end(); });
      mixer.start();
    `, { eval: true });
    const outcome = await new Promise((resolve) => worker.once('message', resolve));
    return { start: outcome.start, error: outcome.error, hasAudio: outcome.endFrames >= 960, mainThread: w.apartment().model };
  });
  assert.deepStrictEqual(result, { start: 1, error: [], hasAudio: true, mainThread: 'sta' });
});

test('a GetBuffer that always fails still lets end return promptly', () => {
  const { result } = runMixer(async ({ m, w, until, endpoints, collect }) => {
    endpoints();
    w.injectComFailure('IAudioCaptureClient::GetBuffer', 0x88890001, null, -1);
    const getBuffer = () => w.callCount('IAudioCaptureClient::GetBuffer');
    const mixer = new m.AudioMixer();
    const events = collect(mixer);
    mixer.start();
    await until(() => getBuffer() >= 10, 'both capture threads in their failing drains');
    const before = getBuffer();
    mixer.end();
    const during = getBuffer() - before;
    await until(() => events.end.length === 1, 'the end event');
    w.clearFailures();
    return { during, errors: events.error, com: w.liveComResources() };
  });
  // A failed GetBuffer ends the drain, so each capture thread sees the stop flag after at most the
  // turn it is in and one more: two calls each, while end waits for both.
  assert.ok(result.during <= 4, `${result.during} GetBuffer calls while end waited`);
  assert.deepStrictEqual(result.errors, []);
  assert.deepStrictEqual(result.com, {});
});

test('a collected instance keeps delivering its running session\'s events', () => {
  const { result } = runMixer(async ({ m, until, tick, endpoints }) => {
    endpoints();
    const blocks = [];
    (() => {
      const mixer = new m.AudioMixer();
      mixer.on('data', (e) => blocks.push(e.frames));
      mixer.start();
    })();
    await until(() => blocks.length >= 2, 'blocks');
    for (let i = 0; i < 5; i++) { global.gc(); await tick(10); }
    const seen = blocks.length;
    await until(() => blocks.length >= seen + 5, 'blocks after collection');
    return blocks.every((f) => f === 320);
  }, { exposeGc: true });
  assert.strictEqual(result, true);
});

test('a worker that starts a session and is terminated does not take the process down', () => {
  const { result } = runMixer(async ({ endpoints, tick, MODULE_PATH }) => {
    const { Worker } = require('node:worker_threads');
    endpoints();
    const worker = new Worker(`
      const { parentPort } = require('node:worker_threads');
      const m = require(${JSON.stringify(MODULE_PATH)});
      const mixer = new m.AudioMixer();
      let sent = false;
      mixer.on('data', () => { if (!sent) { sent = true; parentPort.postMessage('data'); } });
      mixer.start();
    `, { eval: true });
    await new Promise((resolve) => worker.once('message', resolve));
    await worker.terminate();
    await tick(200);
    return 'alive';
  });
  assert.strictEqual(result, 'alive');
});
