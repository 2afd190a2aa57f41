'use strict';
// The sound the Wine audio tests stand on (tests/wine/run.sh runs this file with the private
// PulseAudio server, NS_WINE_SOUND=pulse, and without a sound server, NS_WINE_SOUND=none):
// audio_endpoints.exe records Wine's default capture endpoint through WASAPI shared mode, and what
// it records is the tone tests/wine/pulse.sh feeds, sample for sample.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runHelper } = require('./child');
const { toneParameters, measure, matchTone } = require('./tone.js');
const { sound, outDir, helperExe, E_NOTFOUND } = require('./audio_common.js');

function capture(which, ms) {
  const file = path.join(outDir, `sound-${sound}-capture.raw`);
  const report = JSON.parse(runHelper(helperExe, ['capture', which, String(ms), file]));
  return { report, data: report.failed ? null : fs.readFileSync(file) };
}

if (sound === 'pulse') {
  test('the default capture endpoint records the fed tone: its samples, frequency and RMS', () => {
    const tone = toneParameters();
    const { report, data } = capture('default', 500);
    assert.deepEqual(
      { channels: report.channels, rate: report.rate, bits: report.bits, float: report.float },
      { channels: tone.channels, rate: tone.rate, bits: 32, float: true },
    );
    assert.equal(report.frames, tone.rate / 2);
    assert.equal(report.silentPackets, 0);
    const samples = new Float32Array(data.buffer, data.byteOffset, data.length / 4);
    for (let c = 0; c < tone.channels; ++c) {
      const { hz, rms } = measure(samples, tone, c);
      assert.ok(Math.abs(hz - tone.hz) < 0.5, `channel ${c}: ${hz} Hz`);
      assert.ok(Math.abs(rms - tone.amplitude / Math.SQRT2) < 1e-3, `channel ${c}: RMS ${rms}`);
      // The server passes float samples through unchanged.
      assert.ok(matchTone(samples, tone, c).maxError < 1e-6, `channel ${c} differs from the tone`);
    }
  });
} else if (sound === 'none') {
  test('without a sound server there is no default capture endpoint to record', () => {
    assert.deepEqual(capture('default', 100).report, { failed: 'GetDefaultAudioEndpoint', hr: E_NOTFOUND });
  });
} else {
  test('the sound server', { skip: 'run it through tests/wine/run.sh, which sets NS_WINE_SOUND' }, () => {});
}
