'use strict';
// getFocusWindow and getFocusTextContext over winsim's UI Automation and process table.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { native, winsim, buildDir } = require('./support');

const m = native();
const sim = winsim();

const ROOT = 0;
const EDIT = 50004;
const LIST_ITEM = 50007;
const TEXT = 50020;
const DOCUMENT = 50030;
const WINDOW = 50032;
const PANE = 50033;
const STATUS_ACCESS_DENIED = 0xc0000022;
const EDITOR = 5120;

test.beforeEach(() => {
  sim.reset();
  sim.setProcess(EDITOR, { imagePath: '\\Device\\HarddiskVolume2\\Program Files\\Editor\\Editor.exe', listName: 'editor-list.exe' });
});
test.afterEach(() => {
  assert.equal(sim.uiaLiveResources(), 0, 'a UI Automation object, BSTR or SAFEARRAY is left');
  assert.equal(sim.openProcessHandles(), 0, 'a process handle is left open');
});

test('getFocusWindow names the focused process by its image path, else by the process list', async () => {
  const w = sim.uiaAdd(ROOT, { name: 'Editor', controlType: WINDOW, processId: EDITOR });
  sim.uiaSetFocus(sim.uiaAdd(w, { name: 'area', controlType: EDIT, processId: EDITOR }));
  assert.equal(await m.getFocusWindow('ignored'), 'Editor.exe');
  sim.setProcess(EDITOR, { imagePath: '\\Device\\X\\Editor.exe', openStatus: STATUS_ACCESS_DENIED, listName: 'Listed.exe' });
  assert.equal(await m.getFocusWindow(), 'Listed.exe');
  sim.removeProcess(EDITOR);
  assert.equal(await m.getFocusWindow(), '');
  sim.uiaSetFocus(null);
  assert.equal(await m.getFocusWindow(), null);
  sim.uiaSetClass('notRegistered');
  assert.equal(await m.getFocusWindow(), null);
});

test('getFocusTextContext gives the focus text, and with greedy the ranked texts around it', async () => {
  const other = sim.uiaAdd(ROOT, { name: 'Other app', controlType: WINDOW });
  sim.uiaAdd(other, { name: 'not mine', controlType: DOCUMENT });
  const w = sim.uiaAdd(ROOT, { name: 'Editor', controlType: WINDOW });
  const focus = sim.uiaAdd(w, { name: 'Search', controlType: EDIT, value: 'hello', helpText: 'Find things' });
  sim.uiaAdd(w, { name: 'row', controlType: LIST_ITEM });
  sim.uiaAdd(w, { name: 'caption', controlType: TEXT });
  sim.uiaAdd(w, { name: 'body', controlType: DOCUMENT });
  sim.uiaAdd(w, { name: 'Search', controlType: PANE, value: 'hello' });
  sim.uiaSetFocus(focus);
  for (const args of [[], [undefined], [null], [{}]]) assert.equal(await m.getFocusTextContext(...args), 'hello | Search');
  assert.equal(await m.getFocusTextContext({ includeValue: false }), 'Search');
  assert.equal(await m.getFocusTextContext({ includeValue: false, includeName: false }), null);
  assert.equal(await m.getFocusTextContext({ includeHelpText: true, separator: ' / ' }), 'hello / Search / Find things');
  assert.equal(await m.getFocusTextContext({ maxChars: 0 }), null);
  assert.equal(await m.getFocusTextContext({ greedyPerNodeMaxChars: 3 }), 'hel');
  assert.equal(await m.getFocusTextContext({ greedy: true }), 'hello | Search | body | caption | row | Editor');
  assert.equal(await m.getFocusTextContext({ greedy: true, maxChars: 20 }), 'hello | Search | bod');
  assert.equal(await m.getFocusTextContext({ greedy: true, greedyMaxNodes: 0 }), 'hello | Search');
  assert.throws(() => m.getFocusTextContext({ maxChars: null }), (e) => e.code === 'NumberExpected' && /on FocusTextContextOptions\.maxChars$/.test(e.message));
  assert.throws(() => m.getFocusTextContext({ greedy: 1 }), (e) => e.code === 'BooleanExpected' && /on FocusTextContextOptions\.greedy$/.test(e.message));
  assert.throws(() => m.getFocusTextContext({ includeName: 'x', greedyMaxDepth: 'y' }), /on FocusTextContextOptions\.includeName$/);

  sim.uiaAdd(w, { name: 'odd', controlType: 50041 });
  assert.equal(await m.getFocusTextContext({ greedy: true }), null, 'a control type out of range ends the job');
  sim.uiaSetFocus(null);
  assert.equal(await m.getFocusTextContext(), null);
});

test('only the failure to create automation writes a line', () => {
  const script = `
    const m = require(${JSON.stringify(`${buildDir}/desktop_native.node`)});
    const sim = require(${JSON.stringify(`${buildDir}/winsim_control.node`)});
    (async () => {
      sim.uiaSetClass('notRegistered');
      console.log(JSON.stringify([await m.getFocusWindow(), await m.getFocusTextContext({ greedy: true })]));
      sim.uiaSetClass('registered');
      sim.uiaSetFocus(sim.uiaAdd(0, { name: 'W', controlType: 50032 }));
      console.log(JSON.stringify([await m.getFocusWindow(), await m.getFocusTextContext({ greedy: true })]));
    })();`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, '[null,null]\n["","W"]\n');
  assert.deepEqual(child.stderr.split('\n').filter((l) => l !== ''), [
    'Failed to create UIAutomation: Error { code: -2147221164, message: "Class not registered" }',
    'Failed to create UIAutomation: Error { code: -2147221164, message: "Class not registered" }',
  ]);
});
