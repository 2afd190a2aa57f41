'use strict';
// Listeners: events from native threads reach JavaScript in order, with `this` undefined, in either
// call shape; a throwing listener reaches the host as an uncaught exception; a registered listener
// keeps the process alive.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { bindingTest, buildDir } = require('./support');

const t = bindingTest();
const addonPath = path.join(buildDir, 'binding_test.node');

async function until(condition) {
  const deadline = Date.now() + 20000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

// Runs `source` in a child node with the addon as `t`.
function runChild(source, options = {}) {
  const script = `'use strict'; const t = require(${JSON.stringify(addonPath)});\n${source}`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000, ...options });
  // A child that had to be killed says so in the failure message.
  if (child.error) child.stderr = `${child.error.message}\n${child.stderr}`;
  return child;
}

test('events arrive in queue order with the shape of their listener', async () => {
  const count = 2000;
  const failAt = 777;
  const cases = [
    { shape: 'event', args: (i) => [{ index: i }] },
    { shape: 'nullThenEvent', args: (i) => [null, { index: i }] },
  ];
  for (const { shape, args } of cases) {
    const calls = [];
    t.emitEvents(function listener(...received) {
      calls.push({ self: this, received });
      return 'returned values are ignored';
    }, { count, shape, failAt });
    await until(() => calls.length === count);
    calls.forEach(({ self, received }, i) => {
      assert.strictEqual(self, undefined, `${shape} #${i}: this`);
      if (i === failAt) {
        // An event that cannot be built arrives as the Error of its failure, alone.
        assert.strictEqual(received.length, 1, shape);
        assert.ok(received[0] instanceof Error);
        assert.strictEqual(received[0].code, 'StringExpected');
        assert.strictEqual(received[0].message, `Test event ${failAt} cannot be built`);
      } else {
        assert.deepStrictEqual(received, args(i), `${shape} #${i}`);
      }
    });
    await until(() => t.liveListeners() === 0);
  }
});

test('a listener that throws reaches uncaughtException and the next event is still delivered', () => {
  const child = runChild(`
    const caught = [];
    process.on('uncaughtException', (error) => caught.push(error.message));
    const seen = [];
    t.emitEvents((event) => {
      seen.push(event.index);
      if (event.index === 0) throw new Error('listener threw');
    }, { count: 2 });
    process.on('exit', () => console.log(JSON.stringify({ caught, seen })));
  `);
  assert.strictEqual(child.status, 0, child.stderr);
  assert.deepStrictEqual(JSON.parse(child.stdout), { caught: ['listener threw'], seen: [0, 1] });
});

test('in a burst every exception of a listener reaches uncaughtException, each after its own event', () => {
  // The emitting thread queues all of them before the JavaScript thread runs again: they are
  // delivered together, and a throw in the middle stops nothing.
  const child = runChild(`
    const log = [];
    process.on('uncaughtException', (error) => log.push(error.message));
    t.emitEvents((event) => {
      log.push(event.index);
      if (event.index % 3 === 0) throw new Error('threw at ' + event.index);
    }, { count: 500, queueFirst: true });
    process.on('exit', () => console.log(JSON.stringify(log)));
  `);
  assert.strictEqual(child.status, 0, child.stderr);
  const expected = [];
  for (let i = 0; i < 500; i++) {
    expected.push(i);
    if (i % 3 === 0) expected.push(`threw at ${i}`);
  }
  assert.deepStrictEqual(JSON.parse(child.stdout), expected);
});

test('a registered listener keeps the process alive until it is released', () => {
  // An unreferenced timer runs only while something else keeps the event loop going: with the held
  // listener it fires again and again, and the process ends by itself once the listener is let go.
  // Should it keep running long after that, the listener still holds the loop.
  const held = runChild(`
    t.holdListener(() => {});
    let ticks = 0;
    const timer = setInterval(() => {
      if (++ticks === 20) {
        console.log('alive after ' + ticks + ' ticks');
        t.releaseHeldListeners();
      } else if (ticks === 20 + 2000) {
        console.log('still alive 2000 ticks after the release');
        process.exit(0);
      }
    }, 1);
    timer.unref();
    process.on('exit', () => console.log('exit'));
  `);
  assert.strictEqual(held.status, 0, held.stderr);
  assert.strictEqual(held.stdout, 'alive after 20 ticks\nexit\n');
  // Once the emitting thread lets go, the process ends by itself.
  const released = runChild(`
    t.emitEvents(() => {}, { count: 3 });
    console.log('done');
    setTimeout(() => {
      console.log('still alive 10 s after the events');
      process.exit(0);
    }, 10000).unref();
  `);
  assert.strictEqual(released.status, 0, released.stderr);
  assert.strictEqual(released.stdout, 'done\n');
});

test('a listener that is not a function fails at registration', () => {
  for (const value of [42, 'listener', {}, undefined]) {
    assert.throws(() => t.emitEvents(value, { count: 1 }), {
      code: 'InvalidArg',
      message: 'Create threadsafe function in listener creation failed',
    }, String(value));
  }
  assert.strictEqual(t.liveListeners(), 0);
});

test('events made in JavaScript carry every text, also past the texts kept per listener', async () => {
  // 5000 events with texts that never repeat: past the first 4096 texts they come as strings.
  const count = 5000;
  const events = [];
  const receivers = new Set();
  t.emitDistinctKeys(function listener(event) {
    'use strict';
    receivers.add(this);
    events.push(event);
  }, count);
  await until(() => events.length === count);
  for (const i of [0, 1, 2, 1364, 1365, 1366, 2047, 4095, 4096, 4999]) {
    const n = String(i);
    assert.deepStrictEqual(events[i],
      { keyName: `K${n}`, eventKey: `E${n}`, combo: i & 1 ? `C${n}` : `K${n}`, pressed: (i & 1) === 0 }, `event ${i}`);
  }
  assert.ok(events.every((e, i) => e.keyName === `K${i}` && e.eventKey === `E${i}`));
  const d = Object.getOwnPropertyDescriptor(events[4999], 'combo');
  assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [true, true, true]);
  assert.deepStrictEqual([...receivers], [undefined]);
});
