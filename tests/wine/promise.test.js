'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): a C++ exception thrown by a job on
// a blocking-pool thread unwinds there and rejects its promise.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');

test('a job that throws rejects its promise with the join description', async () => {
  const t = require(path.join(repoRoot, 'build', 'win64', 'binding_test.node'));
  await assert.rejects(t.faultInJob('thrown on a pool thread'), {
    code: 'GenericFailure',
    message: /^blocking job join failed: task \d+ panicked with message "thrown on a pool thread"$/,
  });
});
