'use strict';
// AudioTool's listing, muting and restoring, and isAudioMuted, muteAudio and unmuteAudio, through the
// module over winsim's audio endpoints. Cases that read standard error run in a child node.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir, native, winsim } = require('./support');

const m = native();
const sim = winsim();

const E_FAIL = 0x80004005;
const E_OUTOFMEMORY = 0x8007000E;

const ENDPOINTS = [
  { id: '{0.0.0.00000000}.{r1}', flow: 'render', friendlyName: 'Speakers (Realtek)' },
  { id: '{0.0.1.00000000}.{c1}', flow: 'capture', interfaceName: 'USB Microphone' },
  { id: '{0.0.0.00000000}.{r2}', flow: 'render', friendlyName: '  ', endpointName: 'HDMI' },
  { id: '{0.0.1.00000000}.{c2}', flow: 'capture' },
  { id: '{0.0.0.00000000}.{r3}', flow: 'render', friendlyName: 'Headset', state: 8 },
];

function script(endpoints, defaults = {}) {
  sim.reset();
  sim.setAudioEndpoints(endpoints);
  for (const [flow, id] of Object.entries(defaults)) sim.setDefaultAudioEndpoint(flow, id);
}

// After every case: nothing COM handed out is alive, no pool thread stayed in an apartment, and the
// JavaScript thread is in the apartment it was in.
function assertClean(label, apartment = { model: 'none', inits: 0 }) {
  assert.deepEqual(sim.liveComResources(), {}, label);
  assert.equal(sim.otherApartments(), 0, label);
  assert.deepEqual(sim.apartment(), apartment, label);
}

test('getWasapiDevices lists capture before render with ids, names, defaults and usability', async () => {
  script(ENDPOINTS, { capture: '{0.0.1.00000000}.{c2}', render: '{0.0.0.00000000}.{r1}' });
  sim.injectComFailure('IAudioClient::GetMixFormat@{0.0.0.00000000}.{r2}', E_FAIL, 'no format', -1);
  const tool = new m.AudioTool();
  const listing = tool.getWasapiDevices();
  assert.ok(listing instanceof Promise);
  const devices = await listing;
  assert.deepEqual(devices, [
    { id: '{0.0.1.00000000}.{c1}', name: 'USB Microphone', flow: 'capture', isDefault: false, usable: true },
    { id: '{0.0.1.00000000}.{c2}', name: '{0.0.1.00000000}.{c2}', flow: 'capture', isDefault: true, usable: true },
    { id: '{0.0.0.00000000}.{r1}', name: 'Speakers (Realtek)', flow: 'render', isDefault: true, usable: true },
    { id: '{0.0.0.00000000}.{r2}', name: 'HDMI', flow: 'render', isDefault: false, usable: false },
  ]);
  for (const device of devices) {
    assert.deepEqual(Object.keys(device), ['id', 'name', 'flow', 'isDefault', 'usable']);
    const d = Object.getOwnPropertyDescriptor(device, 'id');
    assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true]);
  }
  assertClean('listing');
  sim.setAudioEndpoints([]);
  assert.deepEqual(await tool.getWasapiDevices(null), []);
  assertClean('empty');
});

test('flow words select flows; other texts reject before any COM call; other types throw', async () => {
  script(ENDPOINTS);
  const tool = new m.AudioTool();
  const flows = [
    [undefined, ['capture', 'capture', 'render', 'render']],
    ['ALL', ['capture', 'capture', 'render', 'render']],
    ['Mic', ['capture', 'capture']],
    ['INPUT', ['capture', 'capture']],
    ['speaker', ['render', 'render']],
    ['Output', ['render', 'render']],
  ];
  for (const [flow, listed] of flows) {
    assert.deepEqual((await tool.getWasapiDevices(flow)).map((d) => d.flow), listed, String(flow));
  }
  for (const [flow, shown] of [['', ''], [' mic', ' mic'], ['Render ', 'render '], ['speakers', 'speakers']]) {
    sim.reset();
    await assert.rejects(tool.getWasapiDevices(flow), {
      code: 'GenericFailure',
      message: `Unsupported flow: ${shown}. Supported: all | capture | render`,
    });
    assert.equal(sim.callCount('CoInitializeEx') + sim.callCount('CoCreateInstance'), 0, flow);
  }
  for (const [flow, received] of [[5, 'Number 5 '], [true, 'Boolean true ']]) {
    assert.throws(() => tool.getWasapiDevices(flow), {
      code: 'StringExpected',
      message: `Failed to convert JavaScript value \`${received}\` into native type \`String\``,
    });
  }
  assert.throws(() => m.AudioTool.prototype.getWasapiDevices.call({}), {
    message: 'Failed to unwrap exclusive reference of `AudioTool` type from napi value',
  });
  assert.equal(sim.callCount('CoInitializeEx'), 0, 'no work for a foreign this');
  assertClean('flows');
});

test('the promise methods reject with the failure of the apartment or the enumerator', async () => {
  const tool = new m.AudioTool();
  const cases = [
    [() => sim.injectFailure('CoInitializeEx', E_OUTOFMEMORY), 'CoInitializeEx failed: HRESULT(0x8007000E)'],
    [() => sim.setComClass('MMDeviceEnumerator', 'notRegistered'),
      'CoCreateInstance failed: Class not registered (0x80040154)'],
    [() => sim.setComClass('MMDeviceEnumerator', 'nullObject'), 'CoCreateInstance failed: 0x00000000'],
    [() => sim.injectComFailure('CoCreateInstance', E_FAIL, 'Service is stopping'),
      'CoCreateInstance failed: Service is stopping (0x80004005)'],
  ];
  for (const [fail, message] of cases) {
    for (const call of [() => tool.getWasapiDevices(), () => tool.muteAllRenderDevices(),
      () => tool.restoreRenderDeviceMuteStates([])]) {
      script(ENDPOINTS);
      fail();
      await assert.rejects(call(), { code: 'GenericFailure', message });
      assertClean(message);
    }
  }
});

test('restoreRenderDeviceMuteStates converts its whole argument before anything starts', () => {
  const tool = new m.AudioTool();
  const good = { id: 'a', name: 'A', muted: false };
  const cases = [
    [undefined, 'InvalidArg', 'Given napi value is not an array'],
    [{ length: 1, 0: good }, 'InvalidArg', 'Given napi value is not an array'],
    [[{ id: 'a', name: 'b' }], 'InvalidArg', 'Missing field `muted`'],
    [[{ name: 'b', muted: true }], 'InvalidArg', 'Missing field `id`'],
    [[{ id: 'a', name: undefined, muted: true }], 'InvalidArg', 'Missing field `name`'],
    [[{ id: null, name: 'b', muted: true }], 'StringExpected',
      'Failed to convert JavaScript value `Null` into native type `String` on AudioRenderMuteState.id'],
    [[{ id: 'a', name: 7, muted: true }], 'StringExpected',
      'Failed to convert JavaScript value `Number 7 ` into native type `String` on AudioRenderMuteState.name'],
    [[{ id: 'a', name: 'b', muted: 'yes' }], 'BooleanExpected',
      'Failed to convert napi value into native type `bool` on AudioRenderMuteState.muted'],
    [['text'], 'InvalidArg', 'Missing field `id`'],
    [[good, { id: 'b', name: 'B', muted: null }], 'BooleanExpected',
      'Failed to convert napi value into native type `bool` on AudioRenderMuteState.muted'],
  ];
  sim.reset();
  for (const [states, code, message] of cases) {
    assert.throws(() => tool.restoreRenderDeviceMuteStates(states), { code, message }, message);
  }
  assert.throws(() => tool.restoreRenderDeviceMuteStates([null]), TypeError);
  assert.equal(sim.callCount('CoInitializeEx'), 0, 'nothing started');
});

test('muteAllRenderDevices mutes the unmuted render endpoints; restoring its result unmutes exactly those', async () => {
  script([
    { id: 'r1', flow: 'render', friendlyName: 'Speakers' },
    { id: 'r2', flow: 'render', friendlyName: 'HDMI', muted: true },
    { id: 'r3', flow: 'render' },
    { id: 'c1', flow: 'capture', friendlyName: 'Mic' },
  ]);
  const tool = new m.AudioTool();
  const muted = await tool.muteAllRenderDevices('ignored');
  assert.deepEqual(muted, [{ id: 'r1', name: 'Speakers', muted: false }, { id: 'r3', name: 'r3', muted: false }]);
  assert.deepEqual(['r1', 'r2', 'r3', 'c1'].map(sim.audioEndpointMuted), [true, true, true, false]);
  assert.deepEqual(await tool.muteAllRenderDevices(), [], 'everything is muted already');
  assert.equal(await tool.restoreRenderDeviceMuteStates(muted), undefined);
  assert.deepEqual(['r1', 'r2', 'r3', 'c1'].map(sim.audioEndpointMuted), [false, true, false, false]);
  // Any state, either flow, the last of two entries for one id, and ids that name nothing.
  await tool.restoreRenderDeviceMuteStates([
    { id: 'gone', name: 'Gone', muted: true },
    { id: 'c1', name: 'Mic', muted: true, extra: 1 },
    { id: 'r1', name: 'x', muted: true },
    { id: 'r1', name: 'x', muted: false },
  ]);
  assert.deepEqual(['r1', 'c1'].map(sim.audioEndpointMuted), [false, true]);
  assertClean('mute all');
});

test('an STA JavaScript thread runs the module functions in its apartment and stays in it', () => {
  script([{ id: 'r1', flow: 'render', friendlyName: 'Speakers' }]);
  assert.equal(sim.enterApartment('sta'), 0);
  try {
    assert.equal(m.muteAudio(), true);
    assert.equal(m.isAudioMuted(), true);
    assert.equal(m.unmuteAudio(), true);
    assert.equal(sim.audioEndpointMuted('r1'), false);
    assert.equal(sim.callCount('CoUninitialize'), 0);
    assertClean('sta', { model: 'sta', inits: 1 });
  } finally {
    sim.enterApartment('none');
  }
  // Without an apartment each call joins the multithreaded one and leaves it again.
  sim.reset();
  sim.setAudioEndpoints([{ id: 'r1', flow: 'render' }]);
  assert.equal(m.isAudioMuted(1, 2), false);
  assert.equal(sim.callCount('CoUninitialize'), 1);
  assertClean('none');
});

// Runs `body` (an async function text) in a child node with the module as `m` and winsim's controls
// as `w`; gives back what it returned and the lines it wrote to standard error.
function runChild(body) {
  const code = `'use strict';
const m = require(${JSON.stringify(path.join(buildDir, 'desktop_native.node'))});
const w = require(${JSON.stringify(path.join(buildDir, 'winsim_control.node'))});
const attempt = (f) => { try { return f(); } catch (e) { return { code: e.code, message: e.message }; } };
(${body})().then((v) => process.stdout.write(JSON.stringify(v)));
`;
  const child = spawnSync(process.execPath, ['-e', code], { encoding: 'utf8', timeout: 60000 });
  assert.equal(child.status, 0, child.stderr);
  const lines = child.stderr.split('\n');
  assert.equal(lines.pop(), '', 'every line ends with a line feed');
  return { result: JSON.parse(child.stdout), lines };
}

test('muteAudio and unmuteAudio restore what the first muteAudio muted, with their lines', () => {
  const { result, lines } = runChild(`async () => {
    w.setAudioEndpoints([
      { id: 'r1', flow: 'render', friendlyName: 'Speakers' },
      { id: 'r2', flow: 'render', friendlyName: 'Evil\\n[audio] forged', muted: true },
    ]);
    const out = [m.isAudioMuted(), m.muteAudio(), m.muteAudio(), m.isAudioMuted()];
    // The AudioTool methods neither read nor change what unmuteAudio will restore.
    const tool = new m.AudioTool();
    const all = await tool.muteAllRenderDevices();
    await tool.restoreRenderDeviceMuteStates([{ id: 'r2', name: 'r2', muted: false }]);
    out.push(all, m.unmuteAudio(), m.unmuteAudio(), w.audioEndpointMuted('r1'), w.audioEndpointMuted('r2'));
    return [out, w.liveComResources(), w.otherApartments(), w.apartment()];
  }`);
  assert.deepEqual(result, [
    [false, true, true, true, [], true, true, false, false], {}, 0, { model: 'none', inits: 0 }]);
  const mu = '[audio] muteAudio: ';
  const un = '[audio] unmuteAudio: ';
  const is = '[audio] isAudioMuted: ';
  const evil = 'Evil\\x0A[audio] forged';
  assert.deepEqual(lines, [
    `${is}device id=r1, name=Speakers, muted=false`,
    `${is}returning false because device id=r1, name=Speakers is not muted`,
    `${mu}muted device id=r1, name=Speakers`,
    `${mu}device already muted, id=r2, name=${evil}`,
    `${mu}readable_devices=2, already_muted=1, muted_now=1`,
    `${mu}device already muted, id=r1, name=Speakers`,
    `${mu}device already muted, id=r2, name=${evil}`,
    `${mu}readable_devices=2, already_muted=2, muted_now=0`,
    `${mu}all readable render devices were already muted`,
    `${is}device id=r1, name=Speakers, muted=true`,
    `${is}device id=r2, name=${evil}, muted=true`,
    `${is}returning true, readable_devices=2, all readable devices muted or no readable devices`,
    `${mu}device already muted, id=r1, name=Speakers`,
    `${mu}device already muted, id=r2, name=${evil}`,
    `${un}restoring device id=r2, name=r2, target_muted=false`,
    `${un}restored device id=r2, name=r2, target_muted=false`,
    `${un}restoring 1 cached render device state(s)`,
    `${un}restoring device id=r1, name=Speakers, target_muted=false`,
    `${un}restored device id=r1, name=Speakers, target_muted=false`,
    `${un}readable_devices=1, restored=1`,
    `${un}restoring 0 cached render device state(s)`,
    `${un}no cached render device state(s), treating as successful no-op`,
  ]);
});

test('the module functions throw what stops them before any endpoint is touched', () => {
  const { result, lines } = runChild(`async () => {
    w.setAudioEndpoints([{ id: 'r1', flow: 'render', friendlyName: 'Speakers' }]);
    const out = [m.muteAudio()];
    w.injectFailure('CoInitializeEx', ${E_OUTOFMEMORY});
    out.push(attempt(() => m.unmuteAudio()));
    w.injectComFailure('IMMDeviceEnumerator::EnumAudioEndpoints@render', ${E_FAIL}, 'Audio service stopped');
    out.push(attempt(() => m.isAudioMuted()));
    w.injectComFailure('CoCreateInstance', ${E_FAIL});
    out.push(attempt(() => m.unmuteAudio()));
    out.push(m.unmuteAudio(), w.audioEndpointMuted('r1'));
    return [out, w.liveComResources(), w.otherApartments(), w.apartment()];
  }`);
  assert.deepEqual(result, [[
    true,
    { code: 'GenericFailure', message: 'CoInitializeEx failed: HRESULT(0x8007000E)' },
    { code: 'GenericFailure', message: 'EnumAudioEndpoints(render) failed: Audio service stopped (0x80004005)' },
    { code: 'GenericFailure', message: 'CoCreateInstance failed: Unspecified error (0x80004005)' },
    true, false,
  ], {}, 0, { model: 'none', inits: 0 }]);
  assert.deepEqual(lines, [
    '[audio] muteAudio: muted device id=r1, name=Speakers',
    '[audio] muteAudio: readable_devices=1, already_muted=0, muted_now=1',
    '[audio] unmuteAudio: restoring 1 cached render device state(s)',
    '[audio] unmuteAudio: restoring 1 cached render device state(s)',
    '[audio] unmuteAudio: restoring device id=r1, name=Speakers, target_muted=false',
    '[audio] unmuteAudio: restored device id=r1, name=Speakers, target_muted=false',
    '[audio] unmuteAudio: readable_devices=1, restored=1',
  ]);
});

test('unmuteAudio keeps what it could not restore for the next call; outside text cannot forge a line', () => {
  const { result, lines } = runChild(`async () => {
    w.setAudioEndpoints([
      { id: 'r1', flow: 'render', friendlyName: 'Speakers' },
      { id: 'r2', flow: 'render', friendlyName: 'HDMI \\\\x0A' },
    ]);
    const out = [m.muteAudio()];
    w.injectComFailure('IMMDeviceEnumerator::GetDevice@r1', ${E_FAIL}, 'Busy\\n[audio] unmuteAudio: restored device id=r1');
    w.injectComFailure('IAudioEndpointVolume::SetMute@r2', ${E_FAIL}, 'Driver says\\r\\nno');
    out.push(m.unmuteAudio(), w.audioEndpointMuted('r1'), w.audioEndpointMuted('r2'));
    out.push(m.unmuteAudio(), w.audioEndpointMuted('r1'), w.audioEndpointMuted('r2'), m.unmuteAudio());
    return out;
  }`);
  assert.deepEqual(result, [true, false, true, true, true, false, false, true]);
  const un = '[audio] unmuteAudio: ';
  const hdmi = 'HDMI \\\\x0A';
  assert.deepEqual(lines.filter((line) => line.startsWith(un)), [
    `${un}restoring 2 cached render device state(s)`,
    `${un}restoring device id=r1, name=Speakers, target_muted=false`,
    `${un}GetDevice failed for id=r1, name=Speakers, err=Busy\\x0A[audio] unmuteAudio: restored device id=r1 (0x80004005)`,
    `${un}restoring device id=r2, name=${hdmi}, target_muted=false`,
    `${un}SetMute(false) failed for id=r2, name=${hdmi}, err=Driver says\\x0D\\x0Ano (0x80004005)`,
    `${un}readable_devices=1, restored=0`,
    `${un}restoring 2 cached render device state(s)`,
    `${un}restoring device id=r1, name=Speakers, target_muted=false`,
    `${un}restored device id=r1, name=Speakers, target_muted=false`,
    `${un}restoring device id=r2, name=${hdmi}, target_muted=false`,
    `${un}restored device id=r2, name=${hdmi}, target_muted=false`,
    `${un}readable_devices=2, restored=2`,
    `${un}restoring 0 cached render device state(s)`,
    `${un}no cached render device state(s), treating as successful no-op`,
  ]);
});

test('several listings and mutes run at once on the blocking pool', async () => {
  const R1 = '{0.0.0.00000000}.{r1}';
  const R2 = '{0.0.0.00000000}.{r2}';
  const R3 = '{0.0.0.00000000}.{r3}';
  script(ENDPOINTS.map((e) => (e.id === R1 ? { ...e, muted: true } : e)), { render: R1 });
  const tools = [new m.AudioTool(), new m.AudioTool()];
  // The restores agree with each other (r1 unmuted, r2 muted), so whatever order they run in, that
  // is where the endpoints end.
  const restores = {
    3: [{ id: R1, name: 'x', muted: false }],
    7: [{ id: R2, name: 'y', muted: true }],
    11: [{ id: R2, name: 'y', muted: true }, { id: R1, name: 'x', muted: false }],
  };
  const capture = [
    { id: '{0.0.1.00000000}.{c1}', name: 'USB Microphone', flow: 'capture', isDefault: false, usable: true },
    { id: '{0.0.1.00000000}.{c2}', name: '{0.0.1.00000000}.{c2}', flow: 'capture', isDefault: false, usable: true },
  ];
  const render = [
    { id: R1, name: 'Speakers (Realtek)', flow: 'render', isDefault: true, usable: true },
    { id: R2, name: 'HDMI', flow: 'render', isDefault: false, usable: true },
  ];
  const results = await Promise.all(Array.from({ length: 12 }, (_, i) => (restores[i]
    ? tools[i % 2].restoreRenderDeviceMuteStates(restores[i])
    : tools[i % 2].getWasapiDevices(i % 2 ? 'render' : 'capture'))));
  for (const [i, r] of results.entries()) {
    assert.deepEqual(r, restores[i] ? undefined : i % 2 ? render : capture, String(i));
  }
  assert.deepEqual([R1, R2, R3].map(sim.audioEndpointMuted), [false, true, false]);
  assertClean('parallel');
});
