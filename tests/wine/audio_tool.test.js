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

// The lines and the list of muting the render endpoints the helper read, each as it read it.
function expectedMuteAll(renderEndpoints) {
  const lines = [];
  const mutedNow = [];
  let alreadyMuted = 0;
  for (const endpoint of renderEndpoints) {
    const name = displayName(endpoint);
    assert.equal(typeof endpoint.muted, 'boolean', `the helper reads the mute state of ${endpoint.id}`);
    if (endpoint.muted) {
      lines.push(`[audio] muteAudio: device already muted, id=${endpoint.id}, name=${name}`);
      ++alreadyMuted;
    } else {
      lines.push(`[audio] muteAudio: muted device id=${endpoint.id}, name=${name}`);
      mutedNow.push({ id: endpoint.id, name, muted: false });
    }
  }
  return { lines, mutedNow, alreadyMuted, readable: renderEndpoints.length };
}

function expectedRestoreLines(entries) {
  return entries.flatMap(({ id, name, muted }) => [
    `[audio] unmuteAudio: restoring device id=${id}, name=${name}, target_muted=${muted}`,
    `[audio] unmuteAudio: restored device id=${id}, name=${name}, target_muted=${muted}`,
  ]);
}

// isAudioMuted's answer and lines for the render endpoints the helper read.
function expectedIsAudioMuted(renderEndpoints) {
  const lines = [];
  for (const endpoint of renderEndpoints) {
    const name = displayName(endpoint);
    lines.push(`[audio] isAudioMuted: device id=${endpoint.id}, name=${name}, muted=${endpoint.muted}`);
    if (!endpoint.muted) {
      lines.push(`[audio] isAudioMuted: returning false because device id=${endpoint.id}, name=${name} is not muted`);
      return { value: false, lines };
    }
  }
  lines.push(
    `[audio] isAudioMuted: returning true, readable_devices=${renderEndpoints.length}, ` +
      'all readable devices muted or no readable devices',
  );
  return { value: true, lines };
}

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
    const expected = expectedMuteAll(before.render);
    resolvedWith(results.mute, expected.mutedNow);
    assert.deepEqual(lines.mute, expected.lines);

    // Every entry is tried in order, the unknown id fails alone, the repeated one applies twice.
    resolvedWith(results.restore, undefined);
    const restored = expectedRestoreLines(expected.mutedNow);
    const gone = lines.restore.slice(restored.length, restored.length + 2);
    assert.deepEqual(lines.restore.slice(0, restored.length), restored);
    assert.equal(gone[0], '[audio] unmuteAudio: restoring device id=no-such-endpoint, name=gone, target_muted=false');
    assert.match(gone[1], new RegExp(`^\\[audio\\] unmuteAudio: GetDevice failed for id=no-such-endpoint, name=gone, err=${WINDOWS_ERROR_TEXT}$`));
    assert.deepEqual(lines.restore.slice(restored.length + 2), expectedRestoreLines(expected.mutedNow.slice(0, 1)));
    for (const { id } of expected.mutedNow) {
      assert.equal(results.after.value.render.find((endpoint) => endpoint.id === id).muted, false, `${id} is unmuted`);
    }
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
    const before = results.before.value;

    const first = expectedIsAudioMuted(before.render);
    resolvedWith(results.isAudioMuted, first.value);
    assert.deepEqual(lines.isAudioMuted, first.lines);

    const muting = expectedMuteAll(before.render);
    resolvedWith(results.muteAudio, true);
    const summary = `[audio] muteAudio: readable_devices=${muting.readable}, already_muted=${muting.alreadyMuted}, muted_now=${muting.mutedNow.length}`;
    const tail =
      muting.readable === 0
        ? ['[audio] muteAudio: no readable render devices, treating as successful no-op']
        : muting.alreadyMuted === muting.readable
          ? ['[audio] muteAudio: all readable render devices were already muted']
          : [];
    assert.deepEqual(lines.muteAudio, [...muting.lines, summary, ...tail]);

    // Whatever the system kept of the mute (Wine keeps nothing), isAudioMuted reads it as it is.
    const second = expectedIsAudioMuted(results.between.value.render);
    resolvedWith(results['isAudioMuted again'], second.value);
    assert.deepEqual(lines['isAudioMuted again'], second.lines);

    const remembered = muting.mutedNow;
    resolvedWith(results.unmuteAudio, true);
    assert.deepEqual(lines.unmuteAudio, [
      `[audio] unmuteAudio: restoring ${remembered.length} cached render device state(s)`,
      ...(remembered.length
        ? [
            ...expectedRestoreLines(remembered),
            `[audio] unmuteAudio: readable_devices=${remembered.length}, restored=${remembered.length}`,
          ]
        : ['[audio] unmuteAudio: no cached render device state(s), treating as successful no-op']),
    ]);
    resolvedWith(results['unmuteAudio again'], true);
    assert.deepEqual(lines['unmuteAudio again'], [
      '[audio] unmuteAudio: restoring 0 cached render device state(s)',
      '[audio] unmuteAudio: no cached render device state(s), treating as successful no-op',
    ]);
    for (const endpoint of results.after.value.render) {
      assert.equal(endpoint.muted, before.render.find((e) => e.id === endpoint.id).muted, endpoint.id);
    }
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
