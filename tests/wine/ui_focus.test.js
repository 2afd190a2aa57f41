'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh). Wine has no UI Automation, so
// getFocusWindow and getFocusTextContext resolve null and write one "Failed to create UIAutomation"
// line each (matched by its shape: Wine has no message text for the code).
const test = require('node:test');
const assert = require('node:assert');
const { repoRoot, callInChild } = require('./child');

const failureLine = /^Failed to create UIAutomation: Error \{ code: -?\d+, message: "(?:[^"\\]|\\.)*" \}$/;

const runChild = (name, args) => callInChild(`ui-focus-${name}`, name, args);

test('getFocusWindow and getFocusTextContext resolve null and write one failure line', () => {
  for (const [name, args] of [['getFocusWindow', []], ['getFocusTextContext', [{ greedy: true, maxChars: 50 }]]]) {
    const { outcome, lines } = runChild(name, args);
    assert.deepStrictEqual(outcome, { value: null }, name);
    assert.strictEqual(lines.length, 1, `${name}: ${lines.join(' | ')}`);
    assert.match(lines[0], failureLine, name);
  }
});

test('a bad option throws before any promise is made', () => {
  const m = require(repoRoot);
  assert.throws(() => m.getFocusTextContext({ separator: 5 }), (e) => e.code === 'StringExpected' && /on FocusTextContextOptions\.separator$/.test(e.message));
});
