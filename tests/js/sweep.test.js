'use strict';
// The hostile-argument sweep over winsim: every export and method, every argument kind in every
// slot, every method with wrong receivers, each call in a child process (tests/shared/sweep.js).
//   NS_SWEEP_SEED     the order's seed (default: a new one, printed)
//   NS_SWEEP_TIMEOUT  seconds one child may take (default 240)
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { native, modulePath, buildDir } = require('./support');
const { caseIds, coverageProblems, shuffled } = require('../shared/sweep');
const { runSweep, launchChild } = require('../shared/sweep_parent');


const launch = (...args) => launchChild('SIGKILL', ...args);

function sweepOptions(ids, workDir, extra = {}) {
  return {
    ids,
    batches: 8,
    concurrency: Math.max(1, Math.min(4, Math.floor(os.availableParallelism() / 2))),
    childTimeoutMs: Number(process.env.NS_SWEEP_TIMEOUT || 240) * 1000,
    workDir,
    launch,
    modulePath,
    winsimPath: path.join(buildDir, 'winsim_control.node'),
    ...extra,
  };
}

test('the sweep table holds every export and every method, and nothing else', () => {
  assert.deepEqual(coverageProblems(native()), []);
});

test('every call with hostile arguments throws its conversion error or gives its documented result', async (t) => {
  const seed = Number(process.env.NS_SWEEP_SEED || crypto.randomInt(2 ** 31));
  t.diagnostic(`seed ${seed} (NS_SWEEP_SEED=${seed} repeats this order)`);
  const ids = shuffled(caseIds(), seed);
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ns-sweep-'));
  const report = await runSweep(sweepOptions(ids, workDir));
  t.diagnostic(`${report.calls} calls in ${report.children} child processes`);
  assert.equal(report.calls, ids.length, `seed ${seed}: not every call ran`);
  assert.deepEqual(report.failures, [], `seed ${seed}: ${report.failures.length} calls failed (logs in ${workDir})`);
  fs.rmSync(workDir, { recursive: true, force: true });
});

// The runner itself: a process that dies in a call names that call, and the rest of its batch runs
// in a fresh process.
test('a call that ends its process is named, and the calls after it still run', async () => {
  const ids = caseIds().filter((id) => id.startsWith('getNameByCode|arg0|')).slice(0, 6);
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ns-sweep-crash-'));
  const crashing = path.join(workDir, 'crashing_module.js');
  // The real module, except that getNameByCode(null) ends the process.
  fs.writeFileSync(crashing, `
    const m = require(${JSON.stringify(modulePath)});
    module.exports = { ...m, getNameByCode(...args) { if (args[0] === null) process.abort(); return m.getNameByCode(...args); } };`);
  assert.ok(ids[2].endsWith('|null'));
  const report = await runSweep(sweepOptions(ids, workDir, { batches: 1, concurrency: 1, modulePath: crashing }));
  assert.equal(report.calls, ids.length);
  assert.equal(report.children, 2);
  assert.equal(report.failures.length, 1, report.failures.join('\n'));
  assert.match(report.failures[0], new RegExp(`^${ids[2].replace(/[|^$+*?.()[\]{}\\]/g, '\\$&')}: the process died in this call \\(ended with status null, signal SIGABRT\\)`));
  fs.rmSync(workDir, { recursive: true, force: true });
});
