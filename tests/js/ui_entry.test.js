'use strict';
// The UI query entry points: argument and option conversions, which fail synchronously before any
// promise is made.
const test = require('node:test');
const assert = require('node:assert/strict');
const { native, winsim } = require('./support');

const m = native();
// getSelection's copy, which nothing answers here, and its watch sleep 15 ms of the virtual clock
// at a time.
const sim = winsim();
sim.useVirtualClock(true);
sim.driveClock(15);

// The option objects, their fields in reading order and each field's conversion.
const optionTypes = {
  TreeOptions: {
    functions: ['getTree2'],
    fields: [['maxNodes', 'u32'], ['timeoutMs', 'u32'], ['traversal', 'string'], ['maxTextLen', 'i32']],
  },
  TextSearchOptions: {
    functions: ['getSelection', 'isEditBoxFocused2'],
    fields: [['timeoutMs', 'u32'], ['maxNodes', 'u32']],
  },
  FocusTextContextOptions: {
    functions: ['getFocusTextContext'],
    fields: [
      ['maxChars', 'u32'], ['includeName', 'bool'], ['includeValue', 'bool'], ['includeHelpText', 'bool'],
      ['separator', 'string'], ['greedy', 'bool'], ['greedyMaxNodes', 'u32'], ['greedyMaxDepth', 'u32'],
      ['greedyMaxAncestors', 'u32'], ['greedyPerNodeMaxChars', 'u32'],
    ],
  },
};

const good = { u32: 7, i32: -7, string: 'bfs', bool: true };

// The failure of a field's conversion for a value of the given JavaScript type name.
function conversionError(kind, typeName, description) {
  switch (kind) {
    case 'u32':
    case 'i32':
      return { code: 'NumberExpected', message: `Failed to convert napi value ${typeName} into native type \`${kind}\`` };
    case 'bool':
      return { code: 'BooleanExpected', message: 'Failed to convert napi value into native type `bool`' };
    case 'string':
      return { code: 'StringExpected', message: `Failed to convert JavaScript value \`${description}\` into native type \`String\`` };
  }
  throw new Error(kind);
}

// A value of the wrong type for each kind, with its type name and text description.
const wrong = {
  u32: ['x', 'String', null],
  i32: [{}, 'Object', null],
  bool: [1, 'Number', null],
  string: [5, 'Number', 'Number 5 '],
};

// Each function returns a promise once its arguments convert; the promises are collected for the
// test to await.
function expectStarts(name, args, pending, label) {
  const promise = m[name](...args);
  assert.ok(promise instanceof Promise, label);
  pending.push(promise);
}

test('functions without arguments ignore what they are given', async () => {
  const pending = [];
  for (const name of ['getTree', 'getFocusWindow', 'isEditBoxFocused']) {
    expectStarts(name, [], pending, name);
    expectStarts(name, [{ maxNodes: null }, 1, 2], pending, name);
  }
  await Promise.all(pending);
});

test('options that are missing, undefined, null or not an object mean no options', async () => {
  const pending = [];
  for (const [, type] of Object.entries(optionTypes)) {
    for (const name of type.functions) {
      for (const args of [[], [undefined], [null], [5], ['text'], [{}], [{ unrelated: null }]]) {
        expectStarts(name, args, pending, `${name}(${args.map(String)})`);
      }
    }
  }
  await Promise.all(pending);
});

test('a null or mistyped field throws with the field named, before any promise is made', () => {
  for (const [typeName, type] of Object.entries(optionTypes)) {
    for (const name of type.functions) {
      for (const [field, kind] of type.fields) {
        const nullError = conversionError(kind, 'Null', 'Null');
        assert.throws(() => m[name]({ [field]: null }), {
          code: nullError.code,
          message: `${nullError.message} on ${typeName}.${field}`,
        }, `${name} ${field}: null`);
        const [value, valueType, description] = wrong[kind];
        const typeError = conversionError(kind, valueType, description);
        assert.throws(() => m[name]({ [field]: value }), {
          code: typeError.code,
          message: `${typeError.message} on ${typeName}.${field}`,
        }, `${name} ${field}: ${String(value)}`);
      }
    }
  }
});

test('fields are read in declared order and the first bad one stops the reading', async () => {
  const pending = [];
  for (const [, type] of Object.entries(optionTypes)) {
    const name = type.functions[0];
    const reads = [];
    const options = {};
    for (const [field, kind] of type.fields) {
      Object.defineProperty(options, field, { configurable: true, enumerable: true, get() { reads.push(field); return good[kind]; } });
    }
    expectStarts(name, [options], pending, name);
    assert.deepEqual(reads, type.fields.map(([field]) => field));

    reads.length = 0;
    const [badField, badKind] = type.fields[1];
    Object.defineProperty(options, badField, { get() { reads.push(badField); return wrong[badKind][0]; } });
    assert.throws(() => m[name](options), { message: new RegExp(` on \\w+\\.${badField}$`) });
    assert.deepEqual(reads, type.fields.slice(0, 2).map(([field]) => field));
  }
  await Promise.all(pending);
});

test('numbers take Node-API conversion without a range check', async () => {
  const pending = [];
  for (const options of [{ maxNodes: -1, timeoutMs: 2 ** 40, maxTextLen: 1.5 }, { maxNodes: NaN }]) {
    expectStarts('getTree2', [options], pending, JSON.stringify(options));
  }
  expectStarts('getFocusTextContext', [{ greedyMaxDepth: 70000, separator: '' }], pending, 'greedyMaxDepth 70000');
  await Promise.all(pending);
});

test('an exception thrown while reading a field is thrown as it is', () => {
  const boom = new TypeError('boom');
  const options = { get timeoutMs() { throw boom; } };
  assert.throws(() => m.getSelection(options), (e) => e === boom);
});
