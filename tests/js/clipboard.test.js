'use strict';
// readClipboardText and writeClipboardText over winsim's clipboard.
const test = require('node:test');
const assert = require('node:assert/strict');
const { native, winsim } = require('./support');
const { WRITTEN, PUT_ELSEWHERE } = require('../shared/clipboard_cases');

const m = native();
const sim = winsim();

const CF_DIB = 8;

function units(text) {
  return [...text].flatMap((ch) => {
    const cp = ch.codePointAt(0);
    if (cp < 0x10000) return [cp];
    const v = cp - 0x10000;
    return [0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)];
  });
}

// After every call: the clipboard is closed and no memory block is left locked, unowned or misused.
function assertClean(label) {
  assert.equal(sim.clipboardState().openThread, 0, label);
  const stats = sim.globalMemoryStats();
  assert.deepEqual([stats.callerOwned, stats.locked, stats.misuse], [0, 0, 0], label);
  assert.equal(sim.liveObjects().GlobalAlloc, undefined, label);
}

test.beforeEach(() => sim.reset());

test('texts round-trip; an embedded NUL is stored whole and read up to the NUL', async () => {
  for (const { text, block, readBack } of WRITTEN) {
    sim.setClipboardUnits([...units('previous'), 0]);
    const written = m.writeClipboardText(text);
    assert.ok(written instanceof Promise);
    assert.equal(await written, true, text);
    assert.deepEqual(sim.clipboardUnits(), block, text);
    assert.equal(await m.readClipboardText(), readBack, text);
    assertClean(text);
  }
});

test('what another program put there is read up to its first NUL', async () => {
  const cases = [
    ...PUT_ELSEWHERE.map(({ label, block, text }) => [label, block, text]),
    ['no NUL inside the block', [0x61, 0x62], null],
    ['bitmap only', [1, 2, 3, 4], null, CF_DIB],
  ];
  for (const [label, block, text, format] of cases) {
    sim.setClipboardUnits(block, format);
    assert.equal(await m.readClipboardText(), text, label);
    assertClean(label);
  }
  sim.emptyClipboard();
  assert.equal(await m.readClipboardText(), null, 'empty clipboard');
});

test('a clipboard busy for all ten tries gives null and false; busy for three still succeeds', async () => {
  for (const [tries, read, written, opens] of [[10, null, false, 10], [-1, null, false, 10], [3, 'kept', true, 4]]) {
    sim.reset();
    sim.setClipboardUnits([...units('kept'), 0]);
    sim.holdClipboard(tries);
    assert.equal(await m.readClipboardText(), read, `read, busy ${tries}`);
    assert.equal(sim.callCount('OpenClipboard'), opens);
    sim.holdClipboard(tries);
    assert.equal(await m.writeClipboardText('kept'), written, `write, busy ${tries}`);
    assert.equal(sim.callCount('OpenClipboard'), 2 * opens);
    sim.releaseClipboard();
    assert.deepEqual(sim.clipboardUnits(), [...units('kept'), 0]);
    assertClean(`busy ${tries}`);
  }
});

test('an allocation, lock or set failure gives false and leaks nothing', async () => {
  const ERROR_NOT_ENOUGH_MEMORY = 8;
  const cases = [
    ['GlobalAlloc', [...units('old'), 0]],
    ['GlobalLock', [...units('old'), 0]],
    ['EmptyClipboard', [...units('old'), 0]],
    ['SetClipboardData', null],  // emptied already when the block was refused
  ];
  for (const [call, after] of cases) {
    sim.reset();
    sim.setClipboardUnits([...units('old'), 0]);
    sim.injectFailure(call, ERROR_NOT_ENOUGH_MEMORY);
    assert.equal(await m.writeClipboardText('new'), false, call);
    assert.deepEqual(sim.clipboardUnits(), after, call);
    assertClean(call);
  }
});

test('a read whose data or lock fails gives null', async () => {
  for (const call of ['IsClipboardFormatAvailable', 'GetClipboardData', 'GlobalLock']) {
    sim.reset();
    sim.setClipboardUnits([...units('text'), 0]);
    sim.injectFailure(call, 6);
    assert.equal(await m.readClipboardText(), null, call);
    assertClean(call);
  }
});

test('a text that is not a string throws synchronously and nothing runs', () => {
  const cases = [
    [[], 'Undefined'],
    [[undefined], 'Undefined'],
    [[null], 'Null'],
    [[5], 'Number 5 '],
    [[true], 'Boolean true '],
  ];
  for (const [args, description] of cases) {
    assert.throws(() => m.writeClipboardText(...args), {
      code: 'StringExpected',
      message: `Failed to convert JavaScript value \`${description}\` into native type \`String\``,
    });
  }
  assert.equal(sim.callCount('GlobalAlloc'), 0);
  assert.equal(sim.callCount('OpenClipboard'), 0);
});

test('extra arguments are ignored', async () => {
  assert.equal(await m.writeClipboardText('x', 'y', 1), true);
  assert.equal(await m.readClipboardText('ignored', 2), 'x');
});

test('overlapping calls settle independently', async () => {
  const texts = Array.from({ length: 8 }, (_, i) => `text ${i}`);
  const written = await Promise.all(texts.map((t) => m.writeClipboardText(t)));
  assert.deepEqual(written, texts.map(() => true));
  const read = await Promise.all(texts.map(() => m.readClipboardText()));
  const last = read[0];
  assert.ok(texts.includes(last));
  assert.deepEqual(read, texts.map(() => last));
  assertClean('overlapping');
});
