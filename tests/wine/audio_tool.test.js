'use strict';
// AudioTool's endpoint listing and muting and the module mute functions under Wine with the Windows
// node.exe (tests/wine/run.sh), compared with what audio_endpoints.exe reads through Core Audio on
// its own. run.sh runs this file twice (it reads NS_WINE_SOUND):
//   pulse  with the private PulseAudio server of tests/wine/pulse.sh: Wine lists the render
//          endpoints "PulseAudio" (default), "Speakers", "Micfeed" and the capture endpoints
//          "PulseAudio" (default), "Monitor of Speakers", "Monitor of Micfeed";
//   none   with no sound server and no sound card: Wine lists no endpoint.
// Wine 8 with PulseAudio keeps a mute only on the volume object that set it (a fresh activation,
// here or in another process, reads unmuted), so what a mute leaves behind is compared with the
// helper's reading at that moment rather than taken to be "muted".
const test = require('node:test');
const assert = require('node:assert/strict');
const common = require('./audio_common.js');
const { sound, E_NOTFOUND, WINDOWS_ERROR_TEXT, escapeRegExp, helper, displayName } = common;

// getWasapiDevices' records for the helper's reading: capture first, each flow in its order.
function expectedDevices(reading, flows) {
  return flows.flatMap((flow) =>
    reading[flow].map((endpoint) => ({
      id: endpoint.id,
      name: displayName(endpoint),
      flow,
      isDefault: endpoint.id === reading.defaults[flow].console,
      usable: !('error' in endpoint.mixFormat),
    })),
  );
}

// runChild, with each step's "[audio]" lines as `lines` (other lines, such as ALSA's when it finds
// no card, are not the module's).
function runChild(name, body) {
  const run = common.runChild(name, body);
  const lines = {};
  for (const [label, stepLines] of Object.entries(run.stderr)) lines[label] = stepLines.filter((l) => l.startsWith('[audio]'));
  return { ...run, lines };
}

function resolvedWith(result, value) {
  assert.equal(result.error, undefined, JSON.stringify(result.error));
  if (value === undefined) assert.equal(result.type, 'undefined');
  else assert.deepEqual(result.value, value);
}

// The render endpoints as the helper reads them, each checked unmuted: a new private server mutes
// nothing, and Wine 8 keeps a mute only on the volume object that set it, so every fresh reading here
// finds all three unmuted. What the module writes and answers then follows from that, as below.
function unmutedRender(reading) {
  assert.deepEqual(reading.render.map((endpoint) => endpoint.muted), [false, false, false],
    'the helper reads the three render endpoints unmuted');
  return reading.render.map((endpoint) => ({ id: endpoint.id, name: displayName(endpoint) }));
}
const mutedLine = ({ id, name }) => `[audio] muteAudio: muted device id=${id}, name=${name}`;
const restoreLines = ({ id, name }) => [
  `[audio] unmuteAudio: restoring device id=${id}, name=${name}, target_muted=false`,
  `[audio] unmuteAudio: restored device id=${id}, name=${name}, target_muted=false`,
];
// isAudioMuted over unmuted endpoints: the first one read answers false.
const notMutedLines = ({ id, name }) => [
  `[audio] isAudioMuted: device id=${id}, name=${name}, muted=false`,
  `[audio] isAudioMuted: returning false because device id=${id}, name=${name} is not muted`,
];

const FLOW_WORDS = [
  ['all', [undefined, null, 'all', 'ALL'], ['capture', 'render']],
  ['capture', ['capture', 'Mic', 'INPUT'], ['capture']],
  ['render', ['render', 'Output', 'speaker'], ['render']],
];

// Lists every flow word of FLOW_WORDS; a step per word, labelled "<flow>:<index>".
const LIST_EVERY_FLOW = `async ({ m, step }) => {
  const tool = new m.AudioTool();
  for (const [flow, words] of ${JSON.stringify(FLOW_WORDS.map(([flow, words]) => [flow, words]))}) {
    for (let i = 0; i < words.length; ++i) {
      const word = words[i];
      await step(flow + ':' + i, () => (word === undefined ? tool.getWasapiDevices() : tool.getWasapiDevices(word)));
    }
  }
}`;

function assertListings(results, reading) {
  for (const [flow, words, flows] of FLOW_WORDS) {
    words.forEach((word, i) => resolvedWith(results[`${flow}:${i}`], expectedDevices(reading, flows)));
  }
}

if (sound === 'pulse') {
  test('the helper reads the endpoints of the private PulseAudio server', () => {
    const reading = helper('list');
    assert.deepEqual(reading.render.map(displayName).sort(), ['Micfeed', 'PulseAudio', 'Speakers']);
    assert.deepEqual(reading.capture.map(displayName).sort(), ['Monitor of Micfeed', 'Monitor of Speakers', 'PulseAudio']);
    for (const flow of ['render', 'capture']) {
      const pulse = reading[flow].find((endpoint) => displayName(endpoint) === 'PulseAudio');
      assert.deepEqual(reading.defaults[flow], { console: pulse.id, multimedia: pulse.id, communications: pulse.id });
      for (const endpoint of reading[flow]) {
        assert.equal(endpoint.flow, flow);
        assert.equal(endpoint.state, 1, 'DEVICE_STATE_ACTIVE');
        assert.equal(endpoint.muted, false, 'a new server mutes nothing');
        assert.deepEqual([endpoint.mixFormat.channels, endpoint.mixFormat.rate], [2, 48000]);
      }
    }
  });

  test('getWasapiDevices lists the endpoints, names and defaults the helper reads, for every flow word', () => {
    const before = helper('list');
    const run = runChild('list', LIST_EVERY_FLOW);
    assertListings(run.results, before);
    assert.deepEqual(expectedDevices(helper('list'), ['capture', 'render']), expectedDevices(before, ['capture', 'render']));
    for (const lines of Object.values(run.lines)) assert.deepEqual(lines, []);
  });

  test('muteAllRenderDevices mutes what the helper reads unmuted; restoreRenderDeviceMuteStates sets it back', () => {
    const before = helper('list');
    const run = runChild(
      'mute-all',
      `async ({ m, step, probe }) => {
        const tool = new m.AudioTool();
        const muted = await step('mute', () => tool.muteAllRenderDevices());
        const entries = [...(muted || []), { id: 'no-such-endpoint', name: 'gone', muted: false }];
        if (muted && muted.length) entries.push(muted[0]);
        await step('restore', () => tool.restoreRenderDeviceMuteStates(entries));
        await step('after', probe);
      }`,
    );
    const { results, lines } = run;
    const render = unmutedRender(before);
    // All three were unmuted: all three are muted now and listed with their earlier state.
    resolvedWith(results.mute, render.map((endpoint) => ({ ...endpoint, muted: false })));
    assert.deepEqual(lines.mute, render.map(mutedLine));

    // Every entry is tried in order, the unknown id fails alone, the repeated one applies twice.
    resolvedWith(results.restore, undefined);
    assert.equal(lines.restore.length, 10, lines.restore.join('\n'));
    assert.deepEqual(lines.restore.slice(0, 6), render.flatMap(restoreLines));
    assert.equal(lines.restore[6], '[audio] unmuteAudio: restoring device id=no-such-endpoint, name=gone, target_muted=false');
    assert.match(lines.restore[7], new RegExp(`^\\[audio\\] unmuteAudio: GetDevice failed for id=no-such-endpoint, name=gone, err=${WINDOWS_ERROR_TEXT}$`));
    assert.deepEqual(lines.restore.slice(8), restoreLines(render[0]));
    unmutedRender(results.after.value);
  });

  test('isAudioMuted, muteAudio and unmuteAudio answer for the endpoints as the helper reads them', () => {
    const run = runChild(
      'module-mute',
      `async ({ m, step, probe }) => {
        await step('before', probe);
        await step('isAudioMuted', () => m.isAudioMuted());
        await step('muteAudio', () => m.muteAudio('ignored'));
        await step('between', probe);
        await step('isAudioMuted again', () => m.isAudioMuted());
        await step('unmuteAudio', () => m.unmuteAudio());
        await step('unmuteAudio again', () => m.unmuteAudio());
        await step('after', probe);
      }`,
    );
    const { results, lines } = run;
    const render = unmutedRender(results.before.value);

    // The first endpoint read is unmuted: false, on the first line.
    resolvedWith(results.isAudioMuted, false);
    assert.deepEqual(lines.isAudioMuted, notMutedLines(render[0]));

    // Three readable, none muted before: all three muted now.
    resolvedWith(results.muteAudio, true);
    assert.deepEqual(lines.muteAudio, [
      ...render.map(mutedLine),
      '[audio] muteAudio: readable_devices=3, already_muted=0, muted_now=3',
    ]);

    // Wine kept nothing of the mute: a fresh reading finds the endpoints unmuted, and so does
    // isAudioMuted.
    const between = unmutedRender(results.between.value);
    resolvedWith(results['isAudioMuted again'], false);
    assert.deepEqual(lines['isAudioMuted again'], notMutedLines(between[0]));

    // The three it muted are remembered and restored.
    resolvedWith(results.unmuteAudio, true);
    assert.deepEqual(lines.unmuteAudio, [
      '[audio] unmuteAudio: restoring 3 cached render device state(s)',
      ...render.flatMap(restoreLines),
      '[audio] unmuteAudio: readable_devices=3, restored=3',
    ]);
    resolvedWith(results['unmuteAudio again'], true);
    assert.deepEqual(lines['unmuteAudio again'], [
      '[audio] unmuteAudio: restoring 0 cached render device state(s)',
      '[audio] unmuteAudio: no cached render device state(s), treating as successful no-op',
    ]);
    assert.deepEqual(unmutedRender(results.after.value), render);
  });
} else if (sound === 'none') {
  test('without a sound server the helper reads no endpoint and no default', () => {
    const reading = helper('list');
    assert.deepEqual([reading.render, reading.capture], [[], []]);
    const none = { error: E_NOTFOUND };
    for (const flow of ['render', 'capture']) {
      assert.deepEqual(reading.defaults[flow], { console: none, multimedia: none, communications: none });
    }
  });

  test('without a sound server the listings are empty and the mute functions are no-ops', () => {
    const run = runChild(
      'empty',
      `async ({ m, step }) => {
        await (${LIST_EVERY_FLOW})({ m, step });
        const tool = new m.AudioTool();
        await step('muteAll', () => tool.muteAllRenderDevices());
        await step('restoreNone', () => tool.restoreRenderDeviceMuteStates([]));
        await step('isAudioMuted', () => m.isAudioMuted());
        await step('muteAudio', () => m.muteAudio());
        await step('unmuteAudio', () => m.unmuteAudio());
      }`,
    );
    const { results, lines } = run;
    assertListings(results, helper('list'));
    resolvedWith(results.muteAll, []);
    assert.deepEqual(lines.muteAll, []);
    resolvedWith(results.restoreNone, undefined);
    assert.deepEqual(lines.restoreNone, []);
    resolvedWith(results.isAudioMuted, true);
    assert.deepEqual(lines.isAudioMuted, [
      '[audio] isAudioMuted: returning true, readable_devices=0, all readable devices muted or no readable devices',
    ]);
    resolvedWith(results.muteAudio, true);
    assert.deepEqual(lines.muteAudio, [
      '[audio] muteAudio: readable_devices=0, already_muted=0, muted_now=0',
      '[audio] muteAudio: no readable render devices, treating as successful no-op',
    ]);
    resolvedWith(results.unmuteAudio, true);
    assert.deepEqual(lines.unmuteAudio, [
      '[audio] unmuteAudio: restoring 0 cached render device state(s)',
      '[audio] unmuteAudio: no cached render device state(s), treating as successful no-op',
    ]);
  });

  // Wine remembers the endpoints it saw once (the earlier pass's) as not present; restoring looks
  // an id up in any state, so such an endpoint is restored when it can be found and activated.
  test('without a sound server restoreRenderDeviceMuteStates tries each id as the helper finds it', () => {
    const remembered = helper('list', 'all').render.slice(0, 2);
    const entries = [
      ...remembered.map((endpoint) => ({ id: endpoint.id, name: displayName(endpoint), muted: false })),
      { id: 'no-such-endpoint', name: 'gone', muted: false },
    ];
    const outcomes = entries.map(({ id }) => helper('mute', id, '0'));
    const run = runChild(
      'restore',
      `async ({ m, step }) => {
        await step('restore', () => new m.AudioTool().restoreRenderDeviceMuteStates(${JSON.stringify(entries)}));
      }`,
    );
    resolvedWith(run.results.restore, undefined);
    const expected = [];
    entries.forEach(({ id, name }, i) => {
      const outcome = outcomes[i];
      const prefix = '^\\[audio\\] unmuteAudio: ';
      const what = escapeRegExp(`id=${id}, name=${name}`);
      expected.push(new RegExp(`${prefix}restoring device ${what}, target_muted=false$`));
      if (outcome.getDevice !== '0x00000000') {
        expected.push(new RegExp(`${prefix}GetDevice failed for ${what}, err=${WINDOWS_ERROR_TEXT}$`));
      } else if (outcome.activate !== '0x00000000') {
        expected.push(new RegExp(`${prefix}Activate\\(IAudioEndpointVolume\\) failed for ${what}, err=GenericFailure, .*$`));
      } else if (!/^0x0000000[01]$/.test(outcome.setMute)) {
        expected.push(new RegExp(`${prefix}SetMute\\(false\\) failed for ${what}, err=${WINDOWS_ERROR_TEXT}$`));
      } else {
        expected.push(new RegExp(`${prefix}restored device ${what}, target_muted=false$`));
      }
    });
    assert.equal(run.lines.restore.length, expected.length, run.lines.restore.join('\n'));
    run.lines.restore.forEach((line, i) => assert.match(line, expected[i]));
  });
} else {
  test('the audio endpoint tests', { skip: 'run them through tests/wine/run.sh, which sets NS_WINE_SOUND' }, () => {});
}
