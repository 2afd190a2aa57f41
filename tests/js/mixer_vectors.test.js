'use strict';
// The mixer's signal path over fixed inputs gives the recorded digests; the Wine suite checks the
// Windows build against the same file, so both builds compute the same bits.
const test = require('node:test');
const assert = require('node:assert/strict');
const { bindingTest } = require('./support');
const expected = require('../shared/mixer_vectors.json');

test('mixer vectors match the recorded digests', () => {
  assert.deepEqual(bindingTest().mixerVectors(), expected);
});
