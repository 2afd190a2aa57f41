'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh). Wine has no UI Automation: creating
// CUIAutomation fails, so getTree and getTree2 resolve null and isEditBoxFocused false, and each
// writes one "Failed to create UIAutomation: ..." line. Wine has no message text for the code, so
// the line is matched by its shape.
const test = require('node:test');
const assert = require('node:assert');
const { callInChild } = require('./child');

const failureLine = /^Failed to create UIAutomation: Error \{ code: -?\d+, message: "(?:[^"\\]|\\.)*" \}$/;

const runChild = (name, args) => callInChild(`ui-${name}`, name, args);

test('each UI Automation function resolves its fallback value and writes one failure line', () => {
  const cases = [
    ['getTree', [], null],
    ['getTree2', [{ maxNodes: 10, traversal: 'bfs' }], null],
    ['isEditBoxFocused', [], false],
    ['isEditBoxFocused2', [{ maxNodes: 5 }], false],
  ];
  for (const [name, args, fallback] of cases) {
    const { outcome, lines } = runChild(name, args);
    assert.deepStrictEqual(outcome, { value: fallback }, name);
    assert.strictEqual(lines.length, 1, `${name}: ${lines.join(' | ')}`);
    assert.match(lines[0], failureLine, name);
  }
});
