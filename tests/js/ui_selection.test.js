'use strict';
// getSelection and isEditBoxFocused2 over winsim's UI Automation and its foreground application.
const test = require('node:test');
const assert = require('node:assert/strict');
const { native, winsim } = require('./support');

const m = native();
const sim = winsim();

const ROOT = 0;
const EDIT = 50004;
const WINDOW = 50032;
const CTRL = 0x11;
const C = 0x43;

function focusedEdit(selection) {
  const w = sim.uiaAdd(ROOT, { name: 'W', controlType: WINDOW });
  const edit = sim.uiaAdd(w, { name: 'E', controlType: EDIT, text: { document: 'doc', selection } });
  sim.uiaSetFocus(edit);
  return edit;
}

test.beforeEach(() => sim.reset());
test.afterEach(async () => {
  // A copy's late watch may outlive its getSelection; a write waits for it, so that none puts a
  // clipboard back during the next test.
  assert.equal(await m.writeClipboardText(''), true);
  assert.equal(sim.uiaLiveResources(), 0, 'a UI Automation object, BSTR or SAFEARRAY is left');
  assert.equal(sim.keyState(CTRL), false, 'Ctrl left down');
  assert.equal(sim.keyState(C), false, 'C left down');
});

test('getSelection resolves the selected ranges, trimmed and joined, without a copy', async () => {
  focusedEdit(['  hello  ', '   ', 'world']);
  sim.setCopyResponse({ text: 'copied' });
  for (const options of [undefined, null, { timeoutMs: 0, maxNodes: 0 }]) {
    assert.equal(await m.getSelection(options), 'hello\nworld');
  }
  assert.equal(sim.copiesSeen(), 0);
});

test('without a selection it copies, and the clipboard reads as before', async () => {
  focusedEdit([]);
  assert.equal(await m.writeClipboardText('previous'), true);
  sim.setCopyResponse({ text: '  picked  ', delayMs: 20 });
  assert.equal(await m.getSelection(), '  picked  ');
  assert.equal(await m.readClipboardText(), 'previous');
  assert.equal(sim.copiesSeen(), 1);
  assert.deepEqual(sim.receivedInput().map((e) => [e.vk, e.up ? 'up' : 'down', e.extraInfo]),
    [[CTRL, 'down', 0], [C, 'down', 0], [C, 'up', 0], [CTRL, 'up', 0]]);
});

// Each sleep of the copy and of its watch takes 15 ms of the virtual clock.
function virtualSleeps() {
  sim.useVirtualClock(true);
  sim.driveClock(15);
}

test('with nothing answering the copy it resolves "" and leaves the clipboard alone', async () => {
  virtualSleeps();
  assert.equal(await m.writeClipboardText('previous'), true);
  const before = sim.clipboardState().sequence;
  assert.equal(await m.getSelection(), '');
  assert.equal(sim.clipboardState().sequence, before);
  assert.equal(await m.readClipboardText(), 'previous');
});

test('a write after a copy that lands after the polls waits until the copy is undone', async () => {
  assert.equal(await m.writeClipboardText('previous'), true);
  // On a clock that the test moves one pause at a time: the copy's polls pass, getSelection
  // resolves, and the late watch that follows is still waiting for the answer (due 500 ms after the
  // keys) when the write is made.
  sim.useVirtualClock(true);
  sim.setCopyResponse({ text: 'late', delayMs: 500 });
  let settled = false;
  const selection = m.getSelection().then((value) => { settled = true; return value; });
  let sleeps = sim.sleepCalls();
  while (!settled) {
    while (sim.sleepCalls() === sleeps && !settled) await new Promise((resolve) => setImmediate(resolve));
    if (settled) break;
    sleeps = sim.sleepCalls();
    sim.advanceClock(15);
  }
  assert.equal(await selection, '');
  assert.ok(sim.now() < 500, `the answer came before the write was made (${sim.now()} ms)`);
  let written = false;
  const write = m.writeClipboardText('mine').then((value) => { written = true; return value; });
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve));
  assert.equal(written, false, 'the write finished while the late copy was still awaited');
  sim.driveClock(15);
  sim.advanceClock(15);
  assert.equal(await write, true);
  assert.equal(sim.copiesPending(), 0, 'the write did not wait for the late copy');
  assert.equal(await m.readClipboardText(), 'mine');
});

test('a write made while a copy runs waits for it and is not undone by its restore', async () => {
  assert.equal(await m.writeClipboardText('previous'), true);
  // On a clock that only the test moves, the copy stops at its first pause after pressing Ctrl+C:
  // the write below is certainly made while it runs.
  sim.useVirtualClock(true);
  sim.setCopyResponse({ text: 'hello', delayMs: 40 });
  const selection = m.getSelection();
  while (sim.copiesSeen() === 0) await new Promise((resolve) => setImmediate(resolve));
  let written = false;
  const write = m.writeClipboardText('mine').then((value) => { written = true; return value; });
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve));
  assert.equal(written, false, 'the write finished while the copy was still at its pause');
  sim.driveClock(15);  // the pauses from here on, and the one the copy waits in:
  sim.advanceClock(15);
  assert.deepEqual(await Promise.all([selection, write]), ['hello', true]);
  assert.equal(await m.readClipboardText(), 'mine');
});

test('overlapping getSelection calls each copy in turn and leave the clipboard as it was', async () => {
  assert.equal(await m.writeClipboardText('previous'), true);
  sim.setCopyResponse({ text: 'hello', delayMs: 10 });
  const results = await Promise.all([m.getSelection(), m.getSelection(), m.getSelection()]);
  assert.deepEqual(results, ['hello', 'hello', 'hello']);
  assert.equal(sim.copiesSeen(), 3);
  assert.equal(await m.readClipboardText(), 'previous');
});

test('other promises settle while copies wait', async () => {
  sim.setCopyResponse({ text: 'slow', delayMs: 100 });
  // Eight copies of about 105 ms each run one after another; a query started after them does not
  // wait for them.
  const copies = Promise.all(Array.from({ length: 8 }, () => m.getSelection()));
  let copiesDone = false;
  copies.then(() => { copiesDone = true; });
  assert.equal(await m.isEditBoxFocused2(), false);
  assert.equal(copiesDone, false, 'isEditBoxFocused2 waited for the copies');
  assert.deepEqual(await copies, Array(8).fill('slow'));
});

test('isEditBoxFocused2 answers from the control type or a Text pattern near the focus', async () => {
  focusedEdit([]);
  assert.equal(await m.isEditBoxFocused2({ maxNodes: 0, timeoutMs: 0 }), true);
  const w = sim.uiaAdd(ROOT, { name: 'W2', controlType: WINDOW });
  const pane = sim.uiaAdd(w, { name: 'P' });
  const a = sim.uiaAdd(pane, { name: 'A', text: { document: 'a' } });
  sim.uiaAdd(a, { name: 'B', text: { document: 'b' } });
  sim.uiaSetFocus(pane);
  assert.equal(await m.isEditBoxFocused2(), true);
  assert.equal(await m.isEditBoxFocused2({ maxNodes: 1 }), false);
  sim.uiaSetFocus(w);
  assert.equal(await m.isEditBoxFocused2(), false);
});
