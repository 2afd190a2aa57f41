'use strict';
// getTree, getTree2 and isEditBoxFocused over winsim's UI Automation.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { native, winsim, bindingTest, buildDir } = require('./support');

const m = native();
const sim = winsim();

const ROOT = 0;
const EDIT = 50004;
const BUTTON = 50000;
const GROUP = 50026;
const DOCUMENT = 50030;
const WINDOW = 50032;

function names(records) {
  return records.map((r) => `${r.name}@${r.depth}`).join(' ');
}

// W: A (A1 (A1a), A2), B (B1); the focus in A1.
function threeLevels() {
  const w = sim.uiaAdd(ROOT, { name: 'W', controlType: WINDOW });
  const a = sim.uiaAdd(w, { name: 'A' });
  const a1 = sim.uiaAdd(a, { name: 'A1' });
  sim.uiaAdd(a1, { name: 'A1a' });
  sim.uiaAdd(a, { name: 'A2' });
  const b = sim.uiaAdd(w, { name: 'B' });
  sim.uiaAdd(b, { name: 'B1' });
  sim.uiaSetFocus(a1);
  return { w, a, b };
}

test.beforeEach(() => sim.reset());
test.afterEach(() => assert.equal(sim.uiaLiveResources(), 0, 'a UI Automation object, BSTR or SAFEARRAY is left'));

test('getTree lists name, depth and text of every element below the focused window', async () => {
  const { w } = threeLevels();
  sim.uiaAdd(w, { name: ' grouped ', controlType: GROUP });
  const doc = sim.uiaAdd(w, { name: 'doc', controlType: DOCUMENT, text: { document: '  body  ' } });
  sim.uiaAdd(doc, { name: 'hidden' });
  sim.uiaAdd(w, { name: 'edit', controlType: EDIT, value: ' typed ' });
  const records = await m.getTree();
  assert.equal(names(records), 'A@0 A1@1 A1a@2 A2@1 B@0 B1@1 @0 doc@0 edit@0');
  assert.deepEqual(Object.keys(records[0]), ['name', 'depth', 'text']);
  assert.deepEqual(records.slice(-2), [
    { name: 'doc', depth: 0, text: 'body' },
    { name: 'edit', depth: 0, text: 'typed' },
  ]);
});

test('getTree2 converts its options first and walks in the order asked', async () => {
  threeLevels();
  assert.equal(names(await m.getTree2()), 'A@0 A1@1 A1a@2 A2@1 B@0 B1@1');
  assert.equal(names(await m.getTree2(null)), 'A@0 A1@1 A1a@2 A2@1 B@0 B1@1');
  assert.equal(names(await m.getTree2({ traversal: 'BFS' })), 'A@0 B@0 A1@1 A2@1 B1@1 A1a@2');
  assert.equal(names(await m.getTree2({ traversal: 'breadth-first', maxNodes: 2 })), 'A@0 A1@1');
  assert.deepEqual(await m.getTree2({ maxNodes: 0 }), []);
  assert.deepEqual(await m.getTree2({ maxNodes: 1, traversal: 'bfs' }), [{ name: 'A', depth: 0, text: '' }]);
  assert.throws(() => m.getTree2({ maxNodes: null }), (e) => e.code === 'NumberExpected' && /on TreeOptions\.maxNodes$/.test(e.message));
  assert.throws(() => m.getTree2({ traversal: 5 }), (e) => e.code === 'StringExpected' && /on TreeOptions\.traversal$/.test(e.message));
  assert.throws(() => m.getTree2({ maxNodes: 'x', traversal: 5 }), (e) => /on TreeOptions\.maxNodes$/.test(e.message));
});

// The walk's shared budget table (tests/shared/walk_budget_cases.h), through the options: every UI
// Automation call costs the case's time on the virtual clock.
test('getTree2 stops at its node and time budgets as the shared table says', async () => {
  threeLevels();
  sim.useVirtualClock(true);
  for (const c of bindingTest().walkBudgetCases()) {
    sim.uiaSetCallCost(c.costMs);
    const records = await m.getTree2({ maxNodes: c.maxNodes, timeoutMs: c.timeoutMs, traversal: c.traversal });
    assert.equal(names(records), c.names, c.label);
  }
});

test('getTree2 leaves out repeated children, gathers text pieces and keeps the text limit', async () => {
  const w = sim.uiaAdd(ROOT, { name: 'W', controlType: WINDOW });
  sim.uiaSetFocus(w);
  const first = sim.uiaAdd(w, { name: 'first', automationId: 'same', runtimeIdShape: 'null' });
  sim.uiaAdd(first, { name: 'under first' });
  const second = sim.uiaAdd(w, { name: 'second', automationId: ' same ', runtimeIdShape: 'null' });
  sim.uiaAdd(second, { name: 'under second' });
  sim.uiaAdd(w, { name: 'g', controlType: GROUP, runtimeIdShape: 'null' });
  sim.uiaAdd(w, { name: 'g', controlType: GROUP, runtimeIdShape: 'null' });
  const doc = sim.uiaAdd(w, {
    name: 'doc', controlType: DOCUMENT, value: 'from value', text: { document: ' abcdef ', visible: ['abcdef', 'xyz'] },
  });
  sim.uiaAdd(doc, { name: 'inside' });
  assert.equal(names(await m.getTree2()), 'first@0 under first@1 @0 @0 doc@0');
  assert.equal((await m.getTree2()).at(-1).text, 'abcdef\nxyz');
  assert.equal((await m.getTree2({ maxTextLen: 3 })).at(-1).text, 'ab\nabc\nxyz');
  assert.equal((await m.getTree2({ maxTextLen: -1 })).at(-1).text, 'abcdef\nxyz');
  const valueOnly = await m.getTree2({ maxTextLen: 0 });
  assert.deepEqual(valueOnly.slice(-2), [{ name: 'doc', depth: 0, text: 'from value' }, { name: 'inside', depth: 1, text: '' }]);
});

test('a window of 100,000 children costs what maxNodes allows, and a sibling cycle ends', async () => {
  const big = sim.uiaAdd(ROOT, { name: 'big', controlType: WINDOW });
  const first = sim.uiaAddMany(big, 100000, 'c');
  sim.uiaSetFocus(big);
  const before = sim.callCount('IUIAutomationTreeWalker::GetNextSiblingElement');
  const records = await m.getTree2({ maxNodes: 20 });
  assert.equal(records.length, 20);
  assert.equal(records[19].name, 'c19');
  assert.ok(sim.callCount('IUIAutomationTreeWalker::GetNextSiblingElement') - before <= 20);

  sim.uiaSetNextSibling(first + 2, first);  // c2's next sibling is c0 again
  assert.equal(names(await m.getTree2()), 'c0@0 c1@0 c2@0');
  assert.equal(names(await m.getTree()), 'c0@0 c1@0 c2@0');
});

test('a parent chain that loops settles the fallback', async () => {
  const { a, b } = threeLevels();
  sim.uiaSetParent(a, b);  // A1, A, B, A, B, ...
  sim.uiaSetParent(b, a);
  assert.equal(await m.getTree(), null);
  assert.equal(await m.getTree2(), null);
  assert.ok(sim.callCount('IUIAutomationTreeWalker::GetParentElement') < 20);
});

test('isEditBoxFocused looks at the focused control type', async () => {
  const w = sim.uiaAdd(ROOT, { name: 'W', controlType: WINDOW });
  sim.uiaSetFocus(sim.uiaAdd(w, { name: 'e', controlType: EDIT }));
  assert.equal(await m.isEditBoxFocused(), true);
  sim.uiaSetFocus(sim.uiaAdd(w, { name: 'b', controlType: BUTTON }));
  assert.equal(await m.isEditBoxFocused(), false);
  sim.uiaSetFocus(null);
  assert.equal(await m.isEditBoxFocused(), false);
});

test('platform failures resolve the fallback values and never reject', async () => {
  const { b } = threeLevels();
  for (const state of ['notRegistered', 'nullObject']) {
    sim.uiaSetClass(state);
    assert.equal(await m.getTree(), null, state);
    assert.equal(await m.getTree2(), null, state);
    assert.equal(await m.isEditBoxFocused(), false, state);
  }
  sim.uiaSetClass('registered');
  sim.uiaInjectFailure('IUIAutomation::GetFocusedElement', null, 0x80004005, 2);
  assert.equal(await m.getTree(), null);
  assert.equal(await m.getTree2(), null);
  // A control type outside the known range ends the job: null, false.
  sim.uiaAdd(b, { name: 'odd', controlType: 50041 });
  assert.equal(await m.getTree(), null);
  assert.equal(await m.getTree2(), null);
  sim.uiaSetFocus(sim.uiaAdd(b, { name: 'odd focus', controlType: 49999 }));
  assert.equal(await m.isEditBoxFocused(), false);
});

test('the standard-error lines', () => {
  const script = `
    const m = require(${JSON.stringify(`${buildDir}/desktop_native.node`)});
    const sim = require(${JSON.stringify(`${buildDir}/winsim_control.node`)});
    (async () => {
      sim.uiaSetClass('notRegistered');
      await m.getTree();
      sim.uiaSetClass('registered');
      const w = sim.uiaAdd(0, { name: 'W', controlType: 50032 });
      sim.uiaSetFocus(w);
      await m.getTree();
      await m.isEditBoxFocused();
      sim.uiaSetFocus(sim.uiaAdd(w, { name: 'e', controlType: 50004 }));
      await m.isEditBoxFocused();
      sim.uiaSetFocus(sim.uiaAdd(w, { name: 'odd', controlType: 50041 }));
      await m.isEditBoxFocused();
    })();`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(child.stderr.split('\n').filter((l) => l !== ''), [
    'Failed to create UIAutomation: Error { code: -2147221164, message: "Class not registered" }',
    'get children from root error: Error { code: 0, message: "" }',
    'type is: Some(Window)',
    'type is: Some(Edit)',
  ]);
});
