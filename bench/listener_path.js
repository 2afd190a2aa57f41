'use strict';
// The listener path: key events per second from a native thread into a JavaScript listener through
// the KeyboardHook event build, against a bare thread-safe-function anchor (no payload, no event)
// measured in the same run. Rounds of the two alternate; each figure is the median of its rounds.
//   node bench/listener_path.js [--quick]      (NS_BUILD_DIR picks the build, default build/linux)
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.resolve(root, process.env.NS_BUILD_DIR || path.join('build', 'linux'));
const addon = require(path.join(buildDir, 'binding_test.node'));

const quick = process.argv.includes('--quick');
const count = quick ? 20_000 : 500_000;
const rounds = quick ? 2 : 9;

// Events per second of one round: from the call until the listener has seen them all (with
// `queued`, from when the call returns with everything queued).
function round(start, queued) {
  return new Promise((resolve) => {
    let seen = 0;
    let began = 0n;
    const listener = () => {
      if (++seen === count) resolve(count / (Number(process.hrtime.bigint() - began) / 1e9));
    };
    addon.queueFirst(queued);
    began = process.hrtime.bigint();
    start(listener, count);
    if (queued) began = process.hrtime.bigint();
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(queued) {
  // Warm-up of both paths.
  await round(addon.benchBareCalls, queued);
  await round(addon.benchKeyEvents, queued);
  const anchor = [];
  const keys = [];
  for (let i = 0; i < rounds; i++) {
    anchor.push(await round(addon.benchBareCalls, queued));
    keys.push(await round(addon.benchKeyEvents, queued));
  }
  const a = median(anchor);
  const k = median(keys);
  const fmt = (v) => `${(v / 1e6).toFixed(3)} M events/s`;
  console.log(queued ? 'delivery of events already queued (the JavaScript thread alone):'
    : 'a native thread queueing while the JavaScript thread delivers:');
  console.log(`  bare thread-safe function (anchor): ${fmt(a)}`);
  console.log(`  KeyboardHook listener path:         ${fmt(k)}`);
  console.log(`  ratio to the anchor:                ${(k / a).toFixed(2)}`);
}

async function main() {
  await measure(false);
  await measure(true);
}

main();
