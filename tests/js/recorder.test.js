'use strict';
// Recorder over winsim's audio endpoints: listeners, configuration, device queries and selection,
// with their exact texts, and the JavaScript thread's COM apartment left as it was found.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { native, winsim, buildDir, modulePath } = require('./support');

const m = native();
const w = winsim();

const E_OUTOFMEMORY = 0x8007000e;
const DEVICE_STATE_UNPLUGGED = 8;

function attempt(f) {
  try {
    return { value: f() };
  } catch (e) {
    return { code: e.code, message: e.message };
  }
}

// Two capture endpoints (the second the default) and one render endpoint.
function scriptEndpoints() {
  w.reset();
  w.setAudioEndpoints([
    { id: '{0.0.0.00000000}.{spk}', flow: 'render', friendlyName: 'Speakers (Realtek(R) Audio)' },
    { id: '{0.0.1.00000000}.{usb}', flow: 'capture', friendlyName: 'Microphone (USB Audio Device)' },
    { id: '{0.0.1.00000000}.{arr}', flow: 'capture', friendlyName: 'Mikrofon (Ääni)',
      format: { channels: 1, sampleRate: 16000, bits: 16, float: false } },
  ]);
  w.setDefaultAudioEndpoint('capture', '{0.0.1.00000000}.{arr}');
  w.setDefaultAudioEndpoint('render', '{0.0.0.00000000}.{spk}');
}

const noApartment = { model: 'none', inits: 0 };

// A registered listener keeps the event loop alive, so listeners are registered in a child node.
function runChild(body) {
  const script = `'use strict';
const m = require(${JSON.stringify(modulePath)});
const w = require(${JSON.stringify(path.join(buildDir, 'winsim_control.node'))});
const attempt = ${attempt.toString()};
process.stdout.write(JSON.stringify((${body})()));
process.exit(0);
`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

test('on accepts the four event names in any letter case and nothing else', () => {
  const result = runChild(`() => {
    w.reset();
    const r = new m.Recorder(1, 2, 3);
    const added = ['start', 'DATA', 'End', 'eRRor', 'data'].map((name) => r.on(name, () => {}));
    return {
      added,
      spaced: attempt(() => r.on('data ', () => {})),
      empty: attempt(() => r.on('', () => {})),
      number: attempt(() => r.on(7, () => {})).code,
      notFunction: attempt(() => r.on('end', 42)).code,
      recording: r.isRecording(),
      unwrap: attempt(() => r.isRecording.call({})),
      apartment: w.apartment(),
    };
  }`);
  const unsupported = { code: 'GenericFailure', message: 'Unsupported event. Supported: start | data | end | error' };
  assert.deepStrictEqual(result, {
    added: [null, null, null, null, null],  // undefined, as JSON writes it in an array
    spaced: unsupported,
    empty: unsupported,
    number: 'StringExpected',
    notFunction: 'InvalidArg',  // Node-API refuses a thread-safe function over a non-function
    recording: false,
    unwrap: { code: 'InvalidArg', message: 'Failed to unwrap exclusive reference of `Recorder` type from napi value' },
    apartment: noApartment,
  });
});

test('setConfig checks its fields in order and keeps the old configuration when refused', () => {
  scriptEndpoints();
  const r = new m.Recorder();
  assert.deepStrictEqual(r.getState(), { config: {} });
  const cases = [
    [{}, { value: { ok: true, message: 'Config set' } }],
    [{ format: 'WAV', sampleRate: 16000, channels: 65535 }, { value: { ok: true, message: 'Config set' } }],
    [{ format: 'mp3' }, { code: 'GenericFailure', message: 'Unsupported format: mp3. Supported: pcm | wav | f32' }],
    [{ format: 'wav_f32' }, { code: 'GenericFailure', message: 'Unsupported format: wav_f32. Supported: pcm | wav | f32' }],
    [{ channels: 65536 }, { code: 'GenericFailure', message: 'Failed to convert u32 to u16 on RecorderConfig.channels' }],
    [{ sampleRate: null }, { code: 'NumberExpected', message: 'Failed to convert napi value Null into native type `u32` on RecorderConfig.sampleRate' }],
    [{ device: 'microphone (usb audio device)', format: 'pcm' }, { value: { ok: false, message: 'Device not found: microphone (usb audio device)' } }],
    [{ device: null }, { code: 'StringExpected' }],
  ];
  for (const [config, expected] of cases) {
    const outcome = attempt(() => r.setConfig(config));
    if (expected.code === 'StringExpected') assert.strictEqual(outcome.code, 'StringExpected');
    else assert.deepStrictEqual(outcome, expected, JSON.stringify(config));
  }
  // Only the second call took effect; the format is reported as written.
  assert.deepStrictEqual(r.getState(), { config: { sampleRate: 16000, channels: 65535, format: 'WAV' } });
  // No argument: the read of `device` fails, and the exception the host left pending is thrown.
  assert.throws(() => r.setConfig(), { name: 'TypeError', message: 'Cannot convert undefined or null to object' });
  assert.deepStrictEqual(r.setConfig({ device: 'Microphone (USB Audio Device)', sampleRate: undefined }),
    { ok: true, message: 'Config set' });
  assert.deepStrictEqual(Object.entries(r.getState()), [
    ['config', { device: 'Microphone (USB Audio Device)' }],
    ['desiredDevice', 'Microphone (USB Audio Device)'],
  ]);
  assert.deepStrictEqual(w.apartment(), noApartment);
});

test('setDeviceInfo chooses by exact name, clears, and falls back to the default', () => {
  scriptEndpoints();
  const r = new m.Recorder();
  assert.deepStrictEqual(r.setDeviceInfo('Mikrofon (Ääni)'), { ok: true, message: 'Device set: Mikrofon (Ääni) (default=true)' });
  assert.deepStrictEqual(r.setDeviceInfo('Microphone (USB Audio Device)'),
    { ok: true, message: 'Device set: Microphone (USB Audio Device) (default=false)' });
  assert.deepStrictEqual(r.setDeviceInfo('MIKROFON (ÄÄNI)'), { ok: false, message: 'Device not found: MIKROFON (ÄÄNI)' });
  assert.deepStrictEqual(r.getDevice(), { name: 'Microphone (USB Audio Device)', isDefault: false });
  assert.strictEqual(attempt(() => r.setDeviceInfo(5)).code, 'StringExpected');

  // The chosen device unplugged: the default one, which becomes the active device.
  w.setAudioEndpointState('{0.0.1.00000000}.{usb}', DEVICE_STATE_UNPLUGGED);
  assert.deepStrictEqual(r.getDevice(), { name: 'Mikrofon (Ääni)', isDefault: true });
  assert.strictEqual(r.getState().activeDevice, 'Mikrofon (Ääni)');

  assert.deepStrictEqual(r.setDeviceInfo(), { ok: true, message: 'Device cleared' });
  assert.deepStrictEqual(r.setDeviceInfo(null), { ok: true, message: 'Device cleared' });
  assert.deepStrictEqual(r.getState(), { config: {}, activeDevice: 'Mikrofon (Ääni)' });
  assert.deepStrictEqual(w.apartment(), noApartment);
});

test('device listings and their failures', () => {
  scriptEndpoints();
  const r = new m.Recorder();
  assert.deepStrictEqual(r.getDevicesInfo(), [
    { name: 'Microphone (USB Audio Device)', isDefault: false },
    { name: 'Mikrofon (Ääni)', isDefault: true },
  ]);
  // Two devices with the default device's name are both default.
  w.setAudioEndpoints([
    { id: '{a}', flow: 'capture', friendlyName: 'Headset' },
    { id: '{b}', flow: 'capture', friendlyName: 'Headset' },
  ]);
  w.setDefaultAudioEndpoint('capture', '{b}');
  assert.deepStrictEqual(r.getDevicesInfo(), [{ name: 'Headset', isDefault: true }, { name: 'Headset', isDefault: true }]);

  w.injectComFailure('IMMDeviceEnumerator::EnumAudioEndpoints@capture', E_OUTOFMEMORY, 'Out of memory.');
  assert.deepStrictEqual(attempt(() => r.getDevicesInfo()), {
    code: 'GenericFailure',
    message: 'A backend-specific error has occurred: IMMDeviceEnumerator::EnumAudioEndpoints failed: Out of memory. (0x8007000E)',
  });
  w.setAudioEndpoints([]);
  assert.deepStrictEqual(r.getDevicesInfo(), []);
  assert.deepStrictEqual(attempt(() => r.getDevice()), { code: 'GenericFailure', message: 'No available input device' });
  assert.deepStrictEqual(w.apartment(), noApartment);
});

function threadCount() {
  return fs.readdirSync('/proc/self/task').length;
}

test('setDeviceById selects the matched device and leaves no thread behind', () => {
  scriptEndpoints();
  const r = new m.Recorder();
  r.setConfig({ format: 'f32', sampleRate: 16000 });
  const threads = threadCount();
  assert.deepStrictEqual(r.setDeviceById('{0.0.1.00000000}.{usb}', 'ignored'),
    { ok: true, message: 'Device set by id: Microphone (USB Audio Device)' });
  assert.strictEqual(threadCount(), threads);
  assert.deepStrictEqual(r.getState(), {
    config: { device: 'Microphone (USB Audio Device)', sampleRate: 16000, format: 'f32' },
    desiredDevice: 'Microphone (USB Audio Device)',
  });
  assert.deepStrictEqual(r.getDevice(), { name: 'Microphone (USB Audio Device)', isDefault: false });

  const noMatch = (id) => ({
    ok: false,
    message: `No recorder input device matched WASAPI id (or duplicate candidates are ambiguous): ${id}`,
  });
  for (const id of ['{0.0.0.00000000}.{spk}', '{0.0.1.00000000}.{USB}', '']) {
    assert.deepStrictEqual(r.setDeviceById(id), noMatch(id));
  }
  assert.strictEqual(r.getState().desiredDevice, 'Microphone (USB Audio Device)');
  assert.strictEqual(attempt(() => r.setDeviceById()).code, 'StringExpected');
  assert.strictEqual(attempt(() => r.setDeviceById(42)).code, 'StringExpected');

  // A matcher failure is thrown and changes nothing.
  w.injectComFailure('IAudioClient::GetMixFormat@{0.0.1.00000000}.{arr}', E_OUTOFMEMORY, 'Out of memory.', 1, 1);
  assert.deepStrictEqual(attempt(() => r.setDeviceById('{0.0.1.00000000}.{arr}')), {
    code: 'GenericFailure',
    message: 'GetMixFormat failed: Out of memory. (0x8007000E)',
  });
  assert.strictEqual(r.getState().desiredDevice, 'Microphone (USB Audio Device)');
  assert.strictEqual(threadCount(), threads);

  // A second match replaces the first; a refused format still drops the cached device.
  assert.deepStrictEqual(r.setDeviceById('{0.0.1.00000000}.{arr}'), { ok: true, message: 'Device set by id: Mikrofon (Ääni)' });
  assert.strictEqual(attempt(() => r.setConfig({ format: 'ogg' })).message, 'Unsupported format: ogg. Supported: pcm | wav | f32');
  w.setAudioEndpointState('{0.0.1.00000000}.{arr}', DEVICE_STATE_UNPLUGGED);
  w.setDefaultAudioEndpoint('capture', '{0.0.1.00000000}.{usb}');
  assert.deepStrictEqual(r.getDevice(), { name: 'Microphone (USB Audio Device)', isDefault: true });
  assert.deepStrictEqual(w.apartment(), noApartment);
});

test('an endpoint id selects that very endpoint, whatever the other devices are called', async () => {
  w.reset();
  w.setAudioEndpoints([
    { id: '{hsm}', flow: 'capture', friendlyName: 'Headset Microphone' },
    { id: '{hs}', flow: 'capture', interfaceName: 'Headset' },
    { id: '{usb1}', flow: 'capture', friendlyName: 'USB Microphone' },
    { id: '{usb2}', flow: 'capture', friendlyName: 'USB Microphone' },
  ]);
  const r = new m.Recorder();
  const tool = new m.AudioTool();
  const cases = [
    { id: '{hs}', name: 'Headset', wasapiName: 'Headset' },
    { id: '{usb1}', name: 'USB Microphone', wasapiName: 'USB Microphone' },
    { id: '{usb2}', name: 'USB Microphone', wasapiName: 'USB Microphone' },
  ];
  for (const { id, name, wasapiName } of cases) {
    assert.deepStrictEqual(r.setDeviceById(id), { ok: true, message: `Device set by id: ${name}` }, id);
    assert.deepStrictEqual(r.getState(), { config: { device: name }, desiredDevice: name }, id);
    assert.deepStrictEqual(await tool.matchRecorderDeviceByWasapiId(id), {
      ok: true, message: 'Matched recorder device', wasapiId: id, flow: 'capture', wasapiName, recorderDeviceName: name,
    }, id);
  }
  // The recording opens that very endpoint.
  r.start();
  const streams = [w.captureStreamCount('{usb1}'), w.captureStreamCount('{usb2}')];
  r.end();
  assert.deepStrictEqual(streams, [0, 1]);
  assert.deepStrictEqual(w.apartment(), noApartment);
});

test('a JavaScript thread already in the multithreaded apartment stays in it', () => {
  scriptEndpoints();
  assert.strictEqual(w.enterApartment('mta'), 0);
  try {
    const r = new m.Recorder();
    r.getDevicesInfo();
    r.setDeviceInfo('Mikrofon (Ääni)');
    r.getDevice();
    r.setDeviceById('{0.0.1.00000000}.{usb}');
    assert.deepStrictEqual(w.apartment(), { model: 'mta', inits: 1 });
  } finally {
    w.enterApartment('none');
  }
  assert.deepStrictEqual(w.liveComResources(), {});
});

test('matchRecorderDeviceByWasapiId: three outcomes, names omitted when absent', async () => {
  scriptEndpoints();
  const tool = new m.AudioTool();
  const outcomes = await Promise.all([
    '{0.0.1.00000000}.{usb}', '{0.0.1.00000000}.{arr}', '{0.0.0.00000000}.{spk}', '{0.0.1.00000000}.{USB}',
  ].map((id) => tool.matchRecorderDeviceByWasapiId(id)));
  assert.deepStrictEqual(outcomes.map((o) => Object.entries(o)), [
    [['ok', true], ['message', 'Matched recorder device'], ['wasapiId', '{0.0.1.00000000}.{usb}'], ['flow', 'capture'],
      ['wasapiName', 'Microphone (USB Audio Device)'], ['recorderDeviceName', 'Microphone (USB Audio Device)']],
    [['ok', true], ['message', 'Matched recorder device'], ['wasapiId', '{0.0.1.00000000}.{arr}'], ['flow', 'capture'],
      ['wasapiName', 'Mikrofon (Ääni)'], ['recorderDeviceName', 'Mikrofon (Ääni)']],
    [['ok', false], ['message', 'Recorder device match not found or ambiguous duplicates'],
      ['wasapiId', '{0.0.0.00000000}.{spk}'], ['flow', 'render'], ['wasapiName', 'Speakers (Realtek(R) Audio)']],
    [['ok', false], ['message', 'WASAPI device id not found'], ['wasapiId', '{0.0.1.00000000}.{USB}'], ['flow', 'unknown']],
  ]);
  assert.strictEqual(attempt(() => tool.matchRecorderDeviceByWasapiId(7)).code, 'StringExpected');
  // Both listings ask whether the endpoint is usable first; the third activation is the matcher's own.
  w.injectComFailure('IMMDevice::Activate@{0.0.1.00000000}.{usb}', 0x8889000a, 'In use.', 1, 2);
  await assert.rejects(tool.matchRecorderDeviceByWasapiId('{0.0.1.00000000}.{usb}'), {
    code: 'GenericFailure',
    message: 'Activate(IAudioClient) failed: In use. (0x8889000A)',
  });
  assert.deepStrictEqual(w.apartment(), noApartment);
});
