'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the process-name routes of
// getFocusWindow, through Wine's own ntdll and tool-help snapshot, reached via the binding test addon.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const t = require(path.join(repoRoot, 'build', 'win64', 'binding_test.node'));

// A process id no process holds: ids are multiples of four and handed out from the bottom.
const NO_SUCH_PID = 0xfffffff0;

test('this process is named node.exe by its image path and by the process list', () => {
  assert.strictEqual(t.processImageName(process.pid), 'node.exe');
  assert.strictEqual(t.processListName(process.pid), 'node.exe');
  assert.strictEqual(t.processName(process.pid), 'node.exe');
});

test('a process id that no process holds gives no name', () => {
  assert.strictEqual(t.processImageName(NO_SUCH_PID), null);
  assert.strictEqual(t.processListName(NO_SUCH_PID), '');
  assert.strictEqual(t.processName(NO_SUCH_PID), '');
});
