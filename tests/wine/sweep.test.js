'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the hostile-argument sweep of
// tests/shared/sweep.js against the real system, each batch in a child node.exe. Calls that would
// mute the system's playback or launch a program run only with the arguments that fail their
// conversion before anything is done.
//   NS_SWEEP_SEED  the order's seed (default: a new one, printed)
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { repoRoot, outDir } = require('./child');
const { caseIds, coverageProblems, expectationOf, inWineSubset, parseCase, shuffled } = require('../shared/sweep');
const { runSweep, launchChild } = require('../shared/sweep_parent');

const m = require(repoRoot);

const launch = (...args) => launchChild('SIGTERM', ...args);

test('the sweep table holds every export and every method', () => {
  assert.deepStrictEqual(coverageProblems(m), []);
});

test('every call with hostile arguments throws its conversion error or gives its documented result', async (t) => {
  const seed = Number(process.env.NS_SWEEP_SEED || crypto.randomInt(2 ** 31));
  t.diagnostic(`seed ${seed} (NS_SWEEP_SEED=${seed} repeats this order)`);
  const ctx = { m, sim: false };
  // Only the rows restricted under Wine need their cases' expectations to choose them.
  const ids = shuffled(caseIds(), seed).filter((id) => {
    const wine = parseCase(id).entry.row.wine;
    return inWineSubset(id, wine === 'conversions' ? expectationOf(id, ctx) : undefined);
  });
  const workDir = path.join(outDir, 'sweep');
  fs.rmSync(workDir, { recursive: true, force: true });
  const report = await runSweep({
    ids, batches: 2, concurrency: 1, childTimeoutMs: 240000, workDir, launch, modulePath: repoRoot,
  });
  t.diagnostic(`${report.calls} calls in ${report.children} child processes`);
  assert.strictEqual(report.calls, ids.length, `seed ${seed}: not every call ran`);
  assert.deepStrictEqual(report.failures, [], `seed ${seed}: ${report.failures.length} calls failed (logs in ${workDir})`);
});
