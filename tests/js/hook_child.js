'use strict';
// Runs a hook scenario in a child node process. A listener set with setCallback or
// setMouseCallback stays in its slot and keeps the event loop alive, so each scenario gets a
// process of its own, which ends with process.exit once the scenario's result is printed.
//
//   runHooks(async ({ m, w, until, installed, flushKeys, flushMouse }) => result, { exposeGc })
//
// m: the module; w: winsim's control addon (reset before the scenario); until(condition, what):
// polls until condition() holds (fails after 10 s); installed(type, count): until that many hooks of
// type 13 (keyboard) or 14 (mouse) are installed; flushKeys(events) / flushMouse(events): sends a
// marker key (F24) or button (a middle-button release at -7,-7) through the hooks and waits for the
// listener collecting into `events` to receive it: every earlier event has then arrived. The
// marker events are taken out again.
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const support = require('./support');

const prelude = `
'use strict';
const m = require(${JSON.stringify(support.modulePath)});
const w = require(${JSON.stringify(path.join(support.buildDir, 'winsim_control.node'))});
const tick = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what) {
  const deadline = Date.now() + 10000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await tick(1);
  }
}
const installed = (type, count = 1) => until(() => w.installedHooks(type) === count, 'hooks of type ' + type);
async function flush(events, send, isMarker, isLast = isMarker) {
  send();
  await until(() => events.some(isLast), 'the marker event');
  for (let i = events.length - 1; i >= 0; i--) if (isMarker(events[i])) events.splice(i, 1);
  return events;
}
const flushKeys = (events) => flush(events, () => { w.injectKey(0x87, true); w.injectKey(0x87, false); },
  (e) => e.eventKey === 'F24', (e) => e.eventKey === 'F24' && !e.pressed);
const flushMouse = (events) => flush(events, () => w.injectMouse(0x208, { x: -7, y: -7 }),
  (e) => e.buttonName === 'MiddleButton' && e.x === -7);
w.reset();
`;

function runHooks(scenario, { exposeGc = false } = {}) {
  const script = `${prelude}
(${scenario.toString()})({ m, w, until, installed, flushKeys, flushMouse, tick }).then(
  (result) => { process.stdout.write(JSON.stringify(result === undefined ? null : result)); process.exit(0); },
  (error) => { process.stderr.write(String(error && error.stack || error)); process.exit(1); });
`;
  const args = exposeGc ? ['--expose-gc', '-e', script] : ['-e', script];
  const child = spawnSync(process.execPath, args, { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(child.status, 0, `scenario failed (${child.signal || child.status}):\n${child.stderr}`);
  return JSON.parse(child.stdout);
}

module.exports = { runHooks };
