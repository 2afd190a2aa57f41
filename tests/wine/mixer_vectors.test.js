'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the Windows build's mixer signal
// path gives the same bits as the Linux build's (the digests recorded in tests/shared).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');

test('mixer vectors are bit-identical to the Linux build', () => {
  const t = require(path.join(repoRoot, 'build', 'win64', 'binding_test.node'));
  const expected = require(path.join(repoRoot, 'tests', 'shared', 'mixer_vectors.json'));
  assert.deepEqual(t.mixerVectors(), expected);
});
