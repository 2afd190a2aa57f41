'use strict';
// AudioMixer under Wine with the real node.exe (tests/wine/run.sh: the private PulseAudio server,
// NS_WINE_SOUND=pulse, then no sound server, NS_WINE_SOUND=none). Wine 8 refuses loopback capture:
// its IAudioClient initialises with AUDCLNT_STREAMFLAGS_LOOPBACK and then GetService(
// IAudioCaptureClient) fails with AUDCLNT_E_WRONG_ENDPOINT_TYPE, so a session there starts, reports
// that failure as its one "error" event, stops, and ends with what it mixed before.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sound, runChild } = require('./audio_common.js');

const DEFAULTS = {
  recordLoopback: true, recordMic: true, targetSampleRate: 16000, targetChannels: 1, blockMs: 20,
  micMixRatio: 0.75, loopbackMixRatio: 0.25, enableAutoBalance: true, maxBalanceGain: 2,
  silenceThreshold: 9.999999747378752e-05,
};
const END_LINES = ['End: begin', 'End: signaling stop', 'End: stop sent to mixer', 'End: joining capture threads',
  'End: joining mixer thread', 'End: joining data thread', 'End: joining error thread', 'End: done'];

// One session: start, the first error, end, the "end" event. Events are kept per kind. The data
// pump is joined before "end" is queued, so every block has arrived once "end" has.
function runSession(name) {
  return runChild(name, `async ({ m, step, results }) => {
    const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const until = async (condition, what) => {
      for (let i = 0; i < 1000 && !condition(); i++) await tick(10);
      if (!condition()) throw new Error('timed out waiting for ' + what);
    };
    const mixer = new m.AudioMixer();
    const events = { start: [], data: [], end: [], error: [] };
    for (const kind of Object.keys(events)) mixer.on(kind, (event) => events[kind].push(event));
    await step('start', async () => {
      mixer.start();
      await until(() => events.error.length > 0, 'the error');
    });
    await step('end', async () => {
      mixer.end();
      await until(() => events.end.length > 0, 'the end event');
    });
    const end = events.end[0];
    results.session = {
      start: events.start,
      error: events.error,
      ends: events.end.length,
      endFrames: end && end.frames,
      endEqualsBlocks: !!end && Buffer.compare(Buffer.concat(events.data.map((e) => e.data)), end.data) === 0,
      blockShapes: [...new Set(events.data.map((e) => [e.data.length, e.frames, e.sampleRate, e.channels].join(',')))],
    };
    setImmediate(() => process.exit(0)); // after the results are written; the listeners hold the loop
  }`);
}

// The session's standard-output lines, whichever step each came in: the threads stop by themselves
// after the error, so a stop line may come before end or while end waits for its thread.
function sessionLines(stdout) {
  const lines = [...stdout.start, ...stdout.end];
  assert.deepEqual(lines.filter((l) => l.startsWith('End:')), END_LINES);
  assert.deepEqual(stdout.end.filter((l) => !l.startsWith('End:') && !/^(Capture|Mixer): /.test(l)), []);
  return lines;
}

if (sound === 'pulse') {
  test('a session gets "start", the capture lines, the loopback GetService failure as its one error, and "end"', () => {
    const { results, stdout } = runSession('mixer-session');
    const s = results.session;
    assert.deepEqual(s.start, [DEFAULTS]);
    assert.deepEqual(s.error, [{ message: 'GetService failed: 0x88890003' }]);
    assert.equal(s.ends, 1);
    // The mixer waits for loopback, which never delivers: the failure stops the session before a
    // block is mixed, and "end" carries nothing.
    assert.deepEqual(s.blockShapes, []);
    assert.equal(s.endFrames, 0);
    assert.ok(s.endEqualsBlocks, 'the end data is every block in order');

    const lines = sessionLines(stdout);
    assert.equal(lines[0], 'Recording: loopback=true, mic=true, target=16000Hz, 1ch, block=20ms');
    // The microphone thread runs until the error stops the session; the loopback thread never
    // reaches its capture loop, so it writes no stop line.
    assert.deepEqual(lines.slice(1).filter((l) => !l.startsWith('End:')).sort(), ['Capture: start Loopback',
      'Capture: start Microphone', 'Capture: stop Microphone', 'Mixer: exit',
      'Mixer: start (block_frames=320, block_samples=320)'].sort());
    const at = (line) => lines.indexOf(line);
    assert.ok(at('Capture: stop Microphone') < at('End: joining mixer thread'));
    assert.ok(at('Mixer: exit') < at('End: joining data thread'));
  });
} else if (sound === 'none') {
  test('without a sound server a session stops at once with the missing endpoint as its one error', () => {
    const { results, stdout } = runSession('mixer-session');
    const s = results.session;
    assert.deepEqual(s.start, [DEFAULTS]);
    assert.equal(s.error.length, 1);
    // Both capture threads fail; the first to report is the session's one error.
    assert.match(s.error[0].message, /^GetDefaultAudioEndpoint\((loopback|mic)\) failed: Element not found\. \(0x80070490\)$/);
    assert.equal(s.ends, 1);
    assert.deepEqual(s.blockShapes, []);
    assert.equal(s.endFrames, 0);
    assert.ok(s.endEqualsBlocks, 'the end data is every block in order');
    sessionLines(stdout);
  });
} else {
  test('the sound server', { skip: 'run it through tests/wine/run.sh, which sets NS_WINE_SOUND' }, () => {});
}
