'use strict';
// The test tone of the private PulseAudio server (tests/wine/pulse.sh), run by the Linux node:
//   node tone.js write <file>   writes one second of the tone (raw float32le, interleaved)
//   node tone.js loop <file>    writes <file> to stdout over and over until stdout closes
// The tone's parameters come from NS_PULSE_TONE_HZ, _AMPLITUDE, _RATE, _CHANNELS and _SECONDS.
// toneSamples(), measure() and matchTone() are also what a test checks recorded audio with.
const fs = require('node:fs');

function toneParameters(env = process.env) {
  return {
    hz: Number(env.NS_PULSE_TONE_HZ || 1000),
    amplitude: Number(env.NS_PULSE_TONE_AMPLITUDE || 0.5),
    rate: Number(env.NS_PULSE_TONE_RATE || 48000),
    channels: Number(env.NS_PULSE_TONE_CHANNELS || 2),
    seconds: Number(env.NS_PULSE_TONE_SECONDS || 1),
  };
}

// Interleaved samples: frame n holds amplitude * sin(2 pi hz n / rate) in every channel.
function toneSamples({ hz, amplitude, rate, channels, seconds } = toneParameters()) {
  const frames = Math.round(rate * seconds);
  const samples = new Float32Array(frames * channels);
  for (let n = 0; n < frames; ++n) {
    const value = amplitude * Math.sin((2 * Math.PI * hz * n) / rate);
    samples.fill(value, n * channels, (n + 1) * channels);
  }
  return samples;
}

// One channel of interleaved samples as a plain array.
function channel(samples, channels, index = 0) {
  const out = [];
  for (let i = index; i < samples.length; i += channels) out.push(samples[i]);
  return out;
}

// The RMS of one channel and its frequency from its upward zero crossings (interpolated), for
// checking recorded audio against the tone.
function measure(samples, { channels, rate }, index = 0) {
  const x = channel(samples, channels, index);
  let sum = 0;
  for (const v of x) sum += v * v;
  const crossings = [];
  for (let n = 1; n < x.length; ++n) {
    if (x[n - 1] < 0 && x[n] >= 0) crossings.push(n - 1 + -x[n - 1] / (x[n] - x[n - 1]));
  }
  const hz =
    crossings.length > 1 ? ((crossings.length - 1) * rate) / (crossings[crossings.length - 1] - crossings[0]) : 0;
  return { frames: x.length, rms: x.length ? Math.sqrt(sum / x.length) : 0, hz };
}

// Where in the tone one channel of recorded samples starts (the frame offset with the least
// squared difference) and the largest difference there: recorded tone samples passed through
// unchanged give 0.
function matchTone(samples, parameters, index = 0) {
  const x = channel(samples, parameters.channels, index);
  const tone = channel(toneSamples(parameters), parameters.channels);
  const period = Math.round(parameters.rate / parameters.hz);
  let best = { offset: 0, error: Infinity };
  for (let offset = 0; offset < period; ++offset) {
    let error = 0;
    for (let n = 0; n < Math.min(x.length, period * 4); ++n) error += (x[n] - tone[(offset + n) % tone.length]) ** 2;
    if (error < best.error) best = { offset, error };
  }
  let maxError = 0;
  for (let n = 0; n < x.length; ++n) maxError = Math.max(maxError, Math.abs(x[n] - tone[(best.offset + n) % tone.length]));
  return { offset: best.offset, maxError };
}

function loop(file) {
  const data = fs.readFileSync(file);
  const writeMore = () => {
    while (process.stdout.write(data));
    process.stdout.once('drain', writeMore);
  };
  // The reader went away: that is the way this ends.
  process.stdout.on('error', () => process.exit(0));
  writeMore();
}

if (require.main === module) {
  const [command, file] = process.argv.slice(2);
  if (command === 'write' && file) {
    fs.writeFileSync(file, Buffer.from(toneSamples().buffer));
  } else if (command === 'loop' && file) {
    loop(file);
  } else {
    process.stderr.write('usage: node tone.js write|loop <file>\n');
    process.exit(2);
  }
}

module.exports = { toneParameters, toneSamples, measure, matchTone };
