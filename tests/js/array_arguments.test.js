'use strict';
// Every entry point that takes an array, given arrays whose length says nothing of what they hold:
// huge sparse arrays fail at their first hole as a short array would, a huge dense one converts, and
// what is not an array, or throws while it is read, fails as the conversion rules say. Nothing is
// sized by a length, so every case answers at once and the process lives on.
const test = require('node:test');
const assert = require('node:assert/strict');
const support = require('./support');

const m = support.native();
const sim = support.winsim();

const notString = { code: 'StringExpected', message: 'Failed to convert JavaScript value `Undefined` into native type `String`' };
const tool = new m.AudioTool();
const entryPoints = [
  { name: 'setHotkeyConfig', call: (a) => m.setHotkeyConfig(a), element: 'Ctrl+A', hole: notString },
  { name: 'setIgnoredVirtualKeyConfig', call: (a) => m.setIgnoredVirtualKeyConfig(a), element: 'F13', hole: notString },
  { name: 'setMouseHotkeyConfig', call: (a) => m.setMouseHotkeyConfig(a), element: 'XButton1', hole: notString },
  // An element is read through its properties: a hole (undefined) has none, and the host says so.
  { name: 'restoreRenderDeviceMuteStates', call: (a) => tool.restoreRenderDeviceMuteStates(a),
    element: { id: 'x', name: 'x', muted: false }, hole: TypeError },
];

// A long array of real elements, converted in full.
const DENSE = 250000;
const notArray = { code: 'InvalidArg', message: 'Given napi value is not an array' };
const thrown = new RangeError('from an element getter');
const cases = [
  ['length 1e9, no element', () => new Array(1e9), (e) => e.hole],
  ['length 2^32-1, no element', () => new Array(2 ** 32 - 1), (e) => e.hole],
  ['length 2^32-1, one element, then holes', (e) => Object.assign(new Array(2 ** 32 - 1), { 0: e.element }), (e) => e.hole],
  ['a getter that throws', () => Object.defineProperty([], 0, { get() { throw thrown; } }), () => (error) => error === thrown],
  // Node-API takes no Proxy for an array, whatever its target.
  ['a Proxy of a huge array', (e) => new Proxy(Object.assign(new Array(2 ** 32 - 1), { 0: e.element }), {}), () => notArray],
  ['an array-like with a huge length', (e) => ({ length: 2 ** 32 - 1, 0: e.element }), () => notArray],
  ['a typed array', () => new Uint32Array(4), () => notArray],
  ['a dense array whose last element is a hole', (e) => { const a = new Array(DENSE).fill(e.element); delete a[DENSE - 1]; return a; },
    (e) => e.hole],
];

test('array arguments are converted by what they hold, never by their length', () => {
  sim.reset();
  for (const entry of entryPoints) {
    for (const [what, make, expected] of cases) {
      assert.throws(() => entry.call(make(entry)), expected(entry), `${entry.name}: ${what}`);
    }
  }
  assert.equal(sim.callCount('CoInitializeEx'), 0, 'no restore started');
});

test('a long dense array converts', () => {
  for (const entry of entryPoints.slice(0, 3)) {
    assert.equal(entry.call(new Array(DENSE).fill(entry.element)), undefined, entry.name);
    entry.call([]);
  }
});
