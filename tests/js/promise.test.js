'use strict';
// Promise-returning calls: resolution through each conversion, rejection with code and message,
// faults of the job and of the body, overlapping calls, an instance held by its pending call, and a
// worker that goes away while its call is pending and its listener is fed.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const v8 = require('node:v8');
const vm = require('node:vm');
const { Worker } = require('node:worker_threads');
const { bindingTest, buildDir } = require('./support');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');
const t = bindingTest();

async function until(condition) {
  const deadline = Date.now() + 20000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

async function collectGarbage() {
  for (let i = 0; i < 5; i++) {
    gc();
    await new Promise((resolve) => setImmediate(resolve));
  }
}

test('a job value resolves through its conversion', async () => {
  const cases = [
    ['bool', true, true],
    ['bool', false, false],
    ['string', 'héllo wörld ✓', 'héllo wörld ✓'],
    ['string', '', ''],
    ['optionalString', 'text', 'text'],
    ['optionalString', null, null],
    ['list', ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['list', [], []],
    ['undefined', undefined, undefined],
  ];
  for (const [kind, input, expected] of cases) {
    const promise = t.resolveValue(kind, input);
    assert.ok(promise instanceof Promise);
    assert.deepStrictEqual(await promise, expected, `${kind} ${JSON.stringify(input)}`);
  }
});

test('a job error rejects with its status name as code and its message', async () => {
  for (const [status, code] of [[9, 'GenericFailure'], [3, 'StringExpected'], [16, 'Closing'], [99, 'Unknown']]) {
    await assert.rejects(t.rejectWith(status, `failed with ${status}`), (error) => {
      assert.ok(error instanceof Error);
      assert.strictEqual(error.code, code);
      assert.strictEqual(error.message, `failed with ${status}`);
      return true;
    });
  }
});

test('a faulting job rejects with the join description', async () => {
  await assert.rejects(t.faultInJob('job "failed"\n'), {
    code: 'GenericFailure',
    message: /^blocking job join failed: task \d+ panicked with message "job \\"failed\\"\\n"$/,
  });
});

test('a faulting body is rejected by the watcher', async () => {
  await assert.rejects(t.faultInBody(true), { code: 'GenericFailure', message: 'Body gave up' });
  await assert.rejects(t.faultInBody(false), { code: 'GenericFailure', message: 'Panic in async function' });
});

test('overlapping calls settle independently, each exactly once', async () => {
  const before = t.settleActions();
  const values = Array.from({ length: 24 }, (_, i) => `call ${i}`);
  const promises = values.map((value) => t.holdJob(value));
  await until(() => t.heldJobs() === values.length);
  assert.strictEqual(t.settleActions(), before, 'nothing settles while the jobs are held');
  t.releaseJobs();
  assert.deepStrictEqual(await Promise.all(promises), values);
  assert.strictEqual(t.settleActions(), before + values.length);

  // Many settlements of one promise at once: the first claims it, the others are dropped.
  const raced = await t.raceSettle(8);
  assert.match(raced, /^thread [0-7]$/);
  assert.strictEqual(t.settleActions(), before + values.length + 1);
});

test('an instance held only by its pending call is not collected until the call settles', async () => {
  for (const [value, settles] of [['kept', 'resolves'], ['reject', 'rejects']]) {
    const before = t.collectedTools();
    let promise;
    (() => {
      promise = new t.HeldTool().hold(value);
    })();
    await until(() => t.heldJobs() === 1);
    await collectGarbage();
    assert.strictEqual(t.collectedTools(), before, `collected while pending (${settles})`);
    t.releaseJobs();
    if (settles === 'resolves') {
      assert.strictEqual(await promise, value);
    } else {
      await assert.rejects(promise, { code: 'GenericFailure', message: 'Held call rejected' });
    }
    await until(() => {
      gc();
      return t.collectedTools() === before + 1;
    });
  }
});

test('a method called on a foreign this throws and keeps nothing', () => {
  const states = t.liveSettleStates();
  assert.throws(() => t.HeldTool.prototype.hold.call({}, 'x'), {
    code: 'InvalidArg',
    message: 'Failed to unwrap exclusive reference of `HeldTool` type from napi value',
  });
  assert.strictEqual(t.liveSettleStates(), states);
});

test('a worker terminated with a pending call and a fed listener leaves nothing behind', async () => {
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const t = require(workerData);
    t.holdJob('in worker');
    // Started once the feeding thread's first event has arrived.
    let started = false;
    t.feedListener(() => {
      if (!started) parentPort.postMessage('started');
      started = true;
    });
  `, { eval: true, workerData: path.join(buildDir, 'binding_test.node') });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await until(() => t.heldJobs() === 1);
  await worker.terminate();

  // The job ends after its environment is gone: its settlement is dropped.
  t.releaseJobs();
  assert.ok(t.stopFeeding() > 0);
  await until(() => t.liveSettleStates() === 0 && t.liveListeners() === 0);
  // The runtime and the addon still serve this thread.
  assert.strictEqual(await t.resolveValue('string', 'after'), 'after');
});

test('a worker terminated with a held call pending lets go of what the call and its classes hold', async () => {
  const refs = t.liveEnvironmentRefs();
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const t = require(workerData);
    new t.HeldTool().hold('in worker');
    parentPort.postMessage('started');
  `, { eval: true, workerData: path.join(buildDir, 'binding_test.node') });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await until(() => t.heldJobs() === 1);
  assert.strictEqual(t.liveEnvironmentRefs(), refs + 1, 'the worker keeps its class constructor');
  assert.strictEqual(t.heldRefs(), 1);
  assert.strictEqual(t.pendingDeferreds(), 1);
  await worker.terminate();

  assert.strictEqual(t.liveEnvironmentRefs(), refs);
  assert.strictEqual(t.heldRefs(), 0, 'the reference to the held instance');
  assert.strictEqual(t.pendingDeferreds(), 0);
  t.releaseJobs();
  await until(() => t.liveSettleStates() === 0);
});
