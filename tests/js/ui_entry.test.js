'use strict';
// The UI query entry points: argument and option conversions, which fail synchronously before any
// promise is made.
const test = require('node:test');
const assert = require('node:assert/strict');
const { native, winsim } = require('./support');

const m = native();
const sim = winsim();

const ROOT = 0;
const BUTTON = 50000;
const EDIT = 50004;
const TEXT = 50020;
const DOCUMENT = 50030;
const WINDOW = 50032;
const PANE = 50033;
const EDITOR = 5120;

// The option objects, their fields in reading order, each field's conversion and, where the kind's
// usual good value would not do, a good value of the field's own (time budgets that never run out).
const optionTypes = {
  TreeOptions: {
    functions: ['getTree2'],
    fields: [['maxNodes', 'u32'], ['timeoutMs', 'u32', 60000], ['traversal', 'string'], ['maxTextLen', 'i32']],
  },
  TextSearchOptions: {
    functions: ['getSelection', 'isEditBoxFocused2'],
    fields: [['timeoutMs', 'u32', 60000], ['maxNodes', 'u32']],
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
const goodValue = ([, kind, own]) => (own === undefined ? good[kind] : own);

// The focused window below. The focus is a pane with a value and no Text pattern, so the text
// searches go down to the document, whose Text pattern is found through its own child.
//   Editor (window)
//     Search (pane, value "hello")     <- the focus
//       doc (document "page", selection "chosen")
//         line (text "x")
//     B (button)
//       B1 (button)
function focusedPane() {
  sim.setProcess(EDITOR, { imagePath: '\\Device\\HarddiskVolume2\\Editor\\Editor.exe' });
  const w = sim.uiaAdd(ROOT, { name: 'Editor', controlType: WINDOW, processId: EDITOR });
  const pane = sim.uiaAdd(w, { name: 'Search', controlType: PANE, value: 'hello', processId: EDITOR });
  const doc = sim.uiaAdd(pane, { name: 'doc', controlType: DOCUMENT, text: { document: 'page', selection: ['chosen'] } });
  sim.uiaAdd(doc, { name: 'line', controlType: TEXT, text: { document: 'x' } });
  const b = sim.uiaAdd(w, { name: 'B', controlType: BUTTON });
  sim.uiaAdd(b, { name: 'B1', controlType: BUTTON });
  sim.uiaSetFocus(pane);
  return w;
}

// What each function resolves over that window with no options: a depth-first walk that keeps the
// document's children out (its Text pattern gave text), the selection found below the focus, the
// value and name of the focus.
const DEFAULT_TREE = [
  { name: 'Search', depth: 0, text: 'hello' },
  { name: 'doc', depth: 1, text: 'page' },
  { name: 'B', depth: 0, text: '' },
  { name: 'B1', depth: 1, text: '' },
];
const withoutOptions = {
  getTree2: DEFAULT_TREE,
  getSelection: 'chosen',
  isEditBoxFocused2: true,
  getFocusTextContext: 'hello | Search',
};
// And with every field at its good value: breadth-first, at most 7 records, every text-range read
// refused for its length of -7 (so no Text pattern gives text and the document is entered); the
// search within 7 elements; a budget of 7 characters that the focus's "hello" + "bfs" + "Search"
// fills, so the greedy phase never starts.
const withGoodOptions = {
  getTree2: [
    { name: 'Search', depth: 0, text: 'hello' },
    { name: 'B', depth: 0, text: '' },
    { name: 'doc', depth: 1, text: '' },
    { name: 'B1', depth: 1, text: '' },
    { name: 'line', depth: 2, text: '' },
  ],
  getSelection: 'chosen',
  isEditBoxFocused2: true,
  getFocusTextContext: 'hellobf',
};

test.beforeEach(() => sim.reset());
test.afterEach(() => assert.equal(sim.uiaLiveResources(), 0, 'a UI Automation object, BSTR or SAFEARRAY is left'));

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

// Each function returns a promise at once once its arguments convert; it must resolve `expected`.
async function expectResolves(name, args, expected, label) {
  const promise = m[name](...args);
  assert.ok(promise instanceof Promise, label);
  assert.deepEqual(await promise, expected, label);
}

test('functions without arguments ignore what they are given', async () => {
  focusedPane();
  for (const args of [[], [{ maxNodes: null }, 1, 2]]) {
    await expectResolves('getTree', args, DEFAULT_TREE, `getTree(${args.length})`);
    await expectResolves('getFocusWindow', args, 'Editor.exe', `getFocusWindow(${args.length})`);
  }
  sim.uiaSetFocus(sim.uiaAdd(ROOT, { name: 'E', controlType: EDIT }));
  for (const args of [[], [{ maxNodes: null }, 1, 2]]) {
    await expectResolves('isEditBoxFocused', args, true, `isEditBoxFocused(${args.length})`);
  }
});

test('options that are missing, undefined, null or not an object mean no options', async () => {
  focusedPane();
  for (const [, type] of Object.entries(optionTypes)) {
    for (const name of type.functions) {
      for (const args of [[], [undefined], [null], [5], ['text'], [{}], [{ unrelated: null }]]) {
        await expectResolves(name, args, withoutOptions[name], `${name}(${args.map(String)})`);
      }
    }
  }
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
  focusedPane();
  for (const [, type] of Object.entries(optionTypes)) {
    const name = type.functions[0];
    const reads = [];
    const options = {};
    for (const field of type.fields) {
      Object.defineProperty(options, field[0], { configurable: true, enumerable: true, get() { reads.push(field[0]); return goodValue(field); } });
    }
    const resolved = expectResolves(name, [options], withGoodOptions[name], name);
    assert.deepEqual(reads, type.fields.map(([field]) => field));
    await resolved;

    reads.length = 0;
    const [badField, badKind] = type.fields[1];
    Object.defineProperty(options, badField, { get() { reads.push(badField); return wrong[badKind][0]; } });
    assert.throws(() => m[name](options), { message: new RegExp(` on \\w+\\.${badField}$`) });
    assert.deepEqual(reads, type.fields.slice(0, 2).map(([field]) => field));
  }
  for (const name of optionTypes.TextSearchOptions.functions.slice(1)) {
    const options = Object.fromEntries(optionTypes.TextSearchOptions.fields.map((field) => [field[0], goodValue(field)]));
    await expectResolves(name, [options], withGoodOptions[name], name);
  }
});

test('numbers take Node-API conversion without a range check', async () => {
  focusedPane();
  // -1 reads as 4294967295 records, 2^40 ms as 0 ms (the low 32 bits), 1.5 as a text limit of 1
  // (the document range cut to "p"), NaN as 0 records.
  await expectResolves('getTree2', [{ maxNodes: -1, timeoutMs: 2 ** 40, maxTextLen: 1.5 }], [], 'timeoutMs 2^40');
  await expectResolves('getTree2', [{ maxTextLen: 1.5 }], [
    { name: 'Search', depth: 0, text: 'hello' },
    { name: 'doc', depth: 1, text: 'p' },
    { name: 'B', depth: 0, text: '' },
    { name: 'B1', depth: 1, text: '' },
  ], 'maxTextLen 1.5');
  await expectResolves('getTree2', [{ maxNodes: NaN }], [], 'maxNodes NaN');
  await expectResolves('getFocusTextContext', [{ greedyMaxDepth: 70000, separator: '' }], 'helloSearch', 'greedyMaxDepth 70000');

  sim.reset();
  const big = sim.uiaAdd(ROOT, { name: 'big', controlType: WINDOW });
  sim.uiaAddMany(big, 1200, 'c');
  sim.uiaSetFocus(big);
  const all = await m.getTree2({ maxNodes: -1, timeoutMs: 60000 });
  assert.equal(all.length, 1200, 'maxNodes -1 is no limit, not the default 1000');
  assert.deepEqual(all.at(-1), { name: 'c1199', depth: 0, text: '' });
  await expectResolves('getTree2', [{ maxNodes: 2 ** 32 + 2 }], [
    { name: 'c0', depth: 0, text: '' },
    { name: 'c1', depth: 0, text: '' },
  ], 'maxNodes 2^32 + 2');
});

test('an exception thrown while reading a field is thrown as it is', () => {
  const boom = new TypeError('boom');
  const options = { get timeoutMs() { throw boom; } };
  assert.throws(() => m.getSelection(options), (e) => e === boom);
});
