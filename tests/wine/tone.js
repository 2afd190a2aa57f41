'use strict';
// The test tone of the private PulseAudio server (tests/wine/pulse.sh), run by the Linux node:
//   node tone.js write <file>   writes one second of the tone (raw float32le, interleaved)
//   node tone.js loop <file>    writes <file> to stdout over and over until stdout closes
// The tone's parameters come from NS_PULSE_TONE_HZ, _AMPLITUDE, _RATE, _CHANNELS and _SECONDS.
// toneSamples() is also what a test compares recorded audio with.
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

module.exports = { toneParameters, toneSamples };
