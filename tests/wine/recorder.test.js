'use strict';
// The Recorder's device side and the endpoint matcher under Wine with the Windows node.exe
// (tests/wine/run.sh), against what audio_endpoints.exe reads through Core Audio on its own. run.sh
// runs this file twice (it reads NS_WINE_SOUND):
//   pulse  with the private PulseAudio server of tests/wine/pulse.sh: the input devices are the
//          capture endpoints "PulseAudio" (the default), "Monitor of Speakers" and "Monitor of
//          Micfeed"; each endpoint id selects its device, render ids match nothing;
//   none   with no sound server: no input device, no default, no endpoint to match.
// What the selected devices record is tests/wine/recorder_capture.test.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sound, helper, displayName, runChild } = require('./audio_common.js');

const NO_MATCH = 'No recorder input device matched WASAPI id (or duplicate candidates are ambiguous): ';
const UNKNOWN_ID = '{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}';

// The endpoints of the helper's reading as { id, name, flow, isDefault }, capture first.
function endpoints(reading) {
  return ['capture', 'render'].flatMap((flow) =>
    reading[flow].map((e) => ({ id: e.id, name: displayName(e), flow, isDefault: e.id === reading.defaults[flow].console })),
  );
}

function value(result) {
  assert.equal(result.error, undefined, JSON.stringify(result.error));
  return result.value;
}

if (sound === 'pulse') {
  test('the input devices are the capture endpoints, in their order, with PulseAudio the default', () => {
    const reading = helper('list');
    const capture = endpoints(reading).filter((e) => e.flow === 'capture');
    assert.deepEqual(capture.map((e) => e.name).sort(), ['Monitor of Micfeed', 'Monitor of Speakers', 'PulseAudio']);
    const { results } = runChild(
      'recorder-devices',
      `async ({ m, step }) => {
        const r = new m.Recorder();
        await step('state', () => r.getState());
        await step('devices', () => r.getDevicesInfo());
        await step('device', () => r.getDevice());
        await step('byName', () => r.setDeviceInfo('Monitor of Micfeed'));
        await step('byNameDevice', () => r.getDevice());
        await step('cleared', () => r.setDeviceInfo());
        await step('clearedDevice', () => r.getDevice());
        await step('configMissing', () => r.setConfig({ device: 'monitor of micfeed' }));
        await step('config', () => r.setConfig({ device: 'Monitor of Speakers', sampleRate: 16000, channels: 1, format: 'WAV' }));
        await step('configState', () => r.getState());
      }`,
      { exit: true },
    );
    assert.deepEqual(value(results.devices), capture.map(({ name, isDefault }) => ({ name, isDefault })));
    assert.deepEqual(value(results.device), { name: 'PulseAudio', isDefault: true });
    assert.deepEqual(value(results.state), { config: {} });
    assert.deepEqual(value(results.byName), { ok: true, message: 'Device set: Monitor of Micfeed (default=false)' });
    assert.deepEqual(value(results.byNameDevice), { name: 'Monitor of Micfeed', isDefault: false });
    assert.deepEqual(value(results.cleared), { ok: true, message: 'Device cleared' });
    assert.deepEqual(value(results.clearedDevice), { name: 'PulseAudio', isDefault: true });
    // Names compare byte for byte.
    assert.deepEqual(value(results.configMissing), { ok: false, message: 'Device not found: monitor of micfeed' });
    assert.deepEqual(value(results.config), { ok: true, message: 'Config set' });
    assert.deepEqual(value(results.configState), {
      config: { device: 'Monitor of Speakers', sampleRate: 16000, channels: 1, format: 'WAV' },
      desiredDevice: 'Monitor of Speakers',
      // getDevice reports what the next start would record and remembers it.
      activeDevice: 'PulseAudio',
    });
  });

  test('setDeviceById selects the device of each capture endpoint; render and unknown ids match nothing', () => {
    const all = endpoints(helper('list'));
    const { results } = runChild(
      'recorder-by-id',
      `async ({ m, step }) => {
        const all = ${JSON.stringify(all)};
        for (const e of all) {
          // A fresh recorder per endpoint, first given another device, so a no-match shows that it
          // leaves the selection alone.
          const r = new m.Recorder();
          r.setDeviceInfo('Monitor of Speakers');
          await step(e.id + ':byId', () => r.setDeviceById(e.id));
          await step(e.id + ':state', () => r.getState());
          await step(e.id + ':device', () => r.getDevice());
        }
        const r = new m.Recorder();
        const [first, second] = all.filter((e) => e.flow === 'capture');
        await step('first', () => r.setDeviceById(first.id));
        await step('second', () => r.setDeviceById(second.id));
        await step('replaced', () => r.getDevice());
        await step('unknown', () => r.setDeviceById(${JSON.stringify(UNKNOWN_ID)}));
        await step('lowerCase', () => r.setDeviceById(first.id.toLowerCase()));
        await step('empty', () => r.setDeviceById(''));
        await step('kept', () => r.getState());
        await step('notText', () => r.setDeviceById(42));
      }`,
      { exit: true },
    );
    for (const e of all) {
      const label = `${e.flow} ${e.name}`;
      if (e.flow === 'capture') {
        assert.deepEqual(value(results[`${e.id}:byId`]), { ok: true, message: `Device set by id: ${e.name}` }, label);
        assert.deepEqual(value(results[`${e.id}:state`]), { config: { device: e.name }, desiredDevice: e.name }, label);
        assert.deepEqual(value(results[`${e.id}:device`]), { name: e.name, isDefault: e.isDefault }, label);
      } else {
        assert.deepEqual(value(results[`${e.id}:byId`]), { ok: false, message: NO_MATCH + e.id }, label);
        assert.deepEqual(
          value(results[`${e.id}:state`]),
          { config: { device: 'Monitor of Speakers' }, desiredDevice: 'Monitor of Speakers' },
          label,
        );
        assert.deepEqual(value(results[`${e.id}:device`]), { name: 'Monitor of Speakers', isDefault: false }, label);
      }
    }
    const [first, second] = all.filter((e) => e.flow === 'capture');
    assert.deepEqual(value(results.first), { ok: true, message: `Device set by id: ${first.name}` });
    assert.deepEqual(value(results.second), { ok: true, message: `Device set by id: ${second.name}` });
    assert.deepEqual(value(results.replaced), { name: second.name, isDefault: second.isDefault });
    assert.notEqual(first.id.toLowerCase(), first.id);
    for (const [label, id] of [['unknown', UNKNOWN_ID], ['lowerCase', first.id.toLowerCase()], ['empty', '']]) {
      assert.deepEqual(value(results[label]), { ok: false, message: NO_MATCH + id }, label);
    }
    assert.deepEqual(value(results.kept), { config: { device: second.name }, desiredDevice: second.name, activeDevice: second.name });
    assert.deepEqual(results.notText.error.code, 'StringExpected');
  });

  test('matchRecorderDeviceByWasapiId: every capture endpoint matches its device, render endpoints none', () => {
    const all = endpoints(helper('list'));
    const ids = [...all.map((e) => e.id), UNKNOWN_ID, all[0].id.toLowerCase()];
    const { results } = runChild(
      'recorder-match',
      `async ({ m, step }) => {
        const tool = new m.AudioTool();
        for (const id of ${JSON.stringify(ids)}) await step(id, () => tool.matchRecorderDeviceByWasapiId(id));
      }`,
    );
    for (const e of all) {
      const expected =
        e.flow === 'capture'
          ? { ok: true, message: 'Matched recorder device', wasapiId: e.id, flow: 'capture', wasapiName: e.name,
            recorderDeviceName: e.name }
          : { ok: false, message: 'Recorder device match not found or ambiguous duplicates', wasapiId: e.id, flow: 'render',
            wasapiName: e.name };
      assert.deepEqual(value(results[e.id]), expected, `${e.flow} ${e.name}`);
    }
    for (const id of [UNKNOWN_ID, all[0].id.toLowerCase()]) {
      assert.deepEqual(value(results[id]), { ok: false, message: 'WASAPI device id not found', wasapiId: id, flow: 'unknown' });
    }
  });
} else if (sound === 'none') {
  test('without a sound server the recorder finds no device and the matcher no endpoint', () => {
    assert.deepEqual(endpoints(helper('list')), []);
    const { results } = runChild(
      'recorder-no-endpoints',
      `async ({ m, step }) => {
        const r = new m.Recorder();
        const events = [];
        for (const kind of ['start', 'data', 'end', 'error']) r.on(kind, (error, event) => events.push(kind));
        await step('devices', () => r.getDevicesInfo());
        await step('device', () => r.getDevice());
        await step('start', () => r.start());
        await step('recording', () => r.isRecording());
        await step('end', () => r.end());
        await step('byName', () => r.setDeviceInfo('Microphone'));
        await step('byId', () => r.setDeviceById(${JSON.stringify(UNKNOWN_ID)}));
        await step('config', () => r.setConfig({ format: 'wav', sampleRate: 16000 }));
        await step('configDevice', () => r.setConfig({ device: 'Microphone' }));
        await step('state', () => r.getState());
        await step('match', () => new m.AudioTool().matchRecorderDeviceByWasapiId(${JSON.stringify(UNKNOWN_ID)}));
        await new Promise((resolve) => setTimeout(resolve, 50));
        await step('events', () => events);
      }`,
      { exit: true },
    );
    const thrown = (label) => results[label].error;
    assert.deepEqual(value(results.devices), []);
    assert.deepEqual(thrown('device'), { code: 'GenericFailure', message: 'No available input device' });
    assert.deepEqual(thrown('start'), { code: 'GenericFailure', message: 'No available input device' });
    assert.equal(value(results.recording), false);
    assert.equal(results.end.type, 'undefined');
    assert.deepEqual(value(results.byName), { ok: false, message: 'Device not found: Microphone' });
    assert.deepEqual(value(results.byId), { ok: false, message: NO_MATCH + UNKNOWN_ID });
    assert.deepEqual(value(results.config), { ok: true, message: 'Config set' });
    assert.deepEqual(value(results.configDevice), { ok: false, message: 'Device not found: Microphone' });
    assert.deepEqual(value(results.state), { config: { sampleRate: 16000, format: 'wav' } });
    assert.deepEqual(value(results.match), { ok: false, message: 'WASAPI device id not found', wasapiId: UNKNOWN_ID, flow: 'unknown' });
    assert.deepEqual(value(results.events), []);
  });
} else {
  test('the Recorder devices', { skip: 'run them through tests/wine/run.sh, which sets NS_WINE_SOUND' }, () => {});
}
