'use strict';
// Option-record fields and value descriptions in conversion failures. The argument conversions of
// the real entry points are tested with their functions; the record routines are reached here
// through the binding test addon, since no built entry point has a 16-bit field yet.
const test = require('node:test');
const assert = require('node:assert/strict');
const { bindingTest } = require('./support');

const addon = bindingTest();

test('option records: absent, present, null and out-of-range fields', () => {
  const ok = [
    [undefined, null],
    [null, null],
    [{}, {}],
    // A record that is not an object is not tested for being one: its properties read as undefined.
    [5, {}],
    [{ count: undefined, label: undefined }, {}],
    [{ count: 7, channels: 65535, enabled: false, gain: 0.5, label: '' },
      { count: 7, channels: 65535, enabled: false, gain: 0.5, label: '' }],
  ];
  for (const [input, expected] of ok) assert.deepEqual(addon.readTestOptions(input), expected);

  const failing = [
    [{ count: null }, 'NumberExpected', 'Failed to convert napi value Null into native type `u32` on TestOptions.count'],
    [{ channels: 65536 }, 'GenericFailure', 'Failed to convert u32 to u16 on TestOptions.channels'],
    [{ channels: '2' }, 'NumberExpected', 'Failed to convert napi value String into native type `u16` on TestOptions.channels'],
    [{ enabled: 1 }, 'BooleanExpected', 'Failed to convert napi value into native type `bool` on TestOptions.enabled'],
    [{ gain: {} }, 'NumberExpected', 'Failed to convert napi value Object into native type `f64` on TestOptions.gain'],
    [{ label: null }, 'StringExpected', 'Failed to convert JavaScript value `Null` into native type `String` on TestOptions.label'],
    [{ label: function named() {} }, 'StringExpected',
      'Failed to convert JavaScript value `function named(..) ` into native type `String` on TestOptions.label'],
    [{ label: (() => () => {})() }, 'StringExpected',
      'Failed to convert JavaScript value `function anonymous(..) ` into native type `String` on TestOptions.label'],
    [{ label: Symbol('s') }, 'StringExpected', 'Failed to convert JavaScript value `Symbol` into native type `String` on TestOptions.label'],
    [{ label: [1, 'a'] }, 'StringExpected', 'Failed to convert JavaScript value `Object [1,"a"]` into native type `String` on TestOptions.label'],
    // Fields are read in their declared order: the first bad one fails the call.
    [{ label: 1, count: null }, 'NumberExpected', 'Failed to convert napi value Null into native type `u32` on TestOptions.count'],
  ];
  for (const [input, code, message] of failing) {
    assert.throws(() => addon.readTestOptions(input), { code, message }, message);
  }
});

test('an exception already pending is what the caller receives', () => {
  const thrown = new RangeError('from a getter');
  const options = { get count() { throw thrown; } };
  assert.throws(() => addon.readTestOptions(options), (e) => e === thrown);
  // JSON.stringify of a value that cannot be described throws; that exception wins too.
  const cyclic = {};
  cyclic.self = cyclic;
  assert.throws(() => addon.readTestOptions({ label: cyclic }), TypeError);
});

test('buffers hold exactly the given bytes', () => {
  assert.deepEqual([...addon.toBuffer('')], []);
  assert.deepEqual(addon.toBuffer('abc').toString(), 'abc');
  assert.ok(Buffer.isBuffer(addon.toBuffer('é')));
  assert.equal(addon.toBuffer('é').length, 2);
});

test('element records become { name, depth, text? } in that order; no list is null', () => {
  assert.equal(addon.treeNodes(null), null);
  assert.deepEqual(addon.treeNodes([]), []);
  const out = addon.treeNodes([
    { name: 'Window', depth: 0, text: '' },
    { name: '', depth: 3 },
    { name: '名前', depth: 1, text: 'text' },
  ]);
  assert.deepEqual(out, [{ name: 'Window', depth: 0, text: '' }, { name: '', depth: 3 }, { name: '名前', depth: 1, text: 'text' }]);
  assert.deepEqual(out.map(Object.keys), [['name', 'depth', 'text'], ['name', 'depth'], ['name', 'depth', 'text']]);
  const d = Object.getOwnPropertyDescriptor(out[0], 'name');
  assert.deepEqual([d.writable, d.enumerable, d.configurable], [true, true, true]);
});
