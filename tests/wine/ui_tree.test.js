'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh). Wine has no UI Automation: creating
// CUIAutomation fails, so getTree and getTree2 resolve null and isEditBoxFocused false, and each
// writes one "Failed to create UIAutomation: ..." line. Wine has no message text for the code, so
// the line is matched by its shape.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const outDir = path.join(repoRoot, 'build', 'win64', 'wine-test-output');
fs.mkdirSync(outDir, { recursive: true });

const failureLine = /^Failed to create UIAutomation: Error \{ code: -?\d+, message: "(?:[^"\\]|\\.)*" \}$/;

// Calls `name` (with `args`) in a child node.exe whose output goes to files (pipes are unreliable
// under Wine); returns what the promise resolved and the child's standard error lines.
function runChild(name, args) {
  const stdoutFile = path.join(outDir, `ui-${name}.stdout.txt`);
  const stderrFile = path.join(outDir, `ui-${name}.stderr.txt`);
  const script = `'use strict';
const m = require(${JSON.stringify(repoRoot)});
const pending = m[${JSON.stringify(name)}](...${JSON.stringify(args)});
if (!(pending instanceof Promise)) throw new Error('no promise');
pending.then((value) => process.stdout.write(JSON.stringify({ value })),
             (error) => process.stdout.write(JSON.stringify({ rejected: String(error) })));
`;
  const out = fs.openSync(stdoutFile, 'w');
  const err = fs.openSync(stderrFile, 'w');
  let child;
  try {
    child = spawnSync(process.execPath, ['-e', script], { stdio: ['ignore', out, err], timeout: 120000 });
  } finally {
    fs.closeSync(out);
    fs.closeSync(err);
  }
  const stderr = fs.readFileSync(stderrFile, 'utf8');
  assert.strictEqual(child.status, 0, `${child.error || ''} ${stderr}`);
  const lines = stderr.split(/\r?\n/);
  assert.strictEqual(lines.pop(), '', 'every line ends with a line feed');
  return { outcome: JSON.parse(fs.readFileSync(stdoutFile, 'utf8')), lines };
}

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
