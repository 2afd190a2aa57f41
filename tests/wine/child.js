'use strict';
// Child node.exe runs for the Wine tests. A child's standard output and error go to files in
// build/win64/wine-test-output: pipes are unreliable under Wine.
//   runNode(name, args, { timeout, execPath, cwd })
//                                              runs `execPath` (default this node.exe) with `args`;
//                                              asserts it exited 0; gives { stdout, stderr } as texts
//   runNodeScript(name, script, options)       the same for `-e script`
//   spawnSyncStarted(command, args, options)   spawnSync, with a start that Wine failed tried again
//   runHelper(exe, args, options)              runs a helper; asserts it exited 0; gives its stdout
//   stderrLines(text)                         the lines of a child's standard error, each of which
//                                              must end with a line feed
//   callInChild(name, fn, args)               calls the module's `fn` with `args` in a child; it
//                                              must return a promise; gives { outcome, lines }: what
//                                              the promise settled with, and the stderr lines
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const outDir = path.join(repoRoot, 'build', 'win64', 'wine-test-output');
fs.mkdirSync(outDir, { recursive: true });

// Wine's process creation now and then fails to start a child at all: spawnSync then gives the error
// UNKNOWN and no exit status. Such a start says nothing of what is tested and is tried again, up to
// three times in all; a child that ran is never run again.
function spawnSyncStarted(command, args, options) {
  for (let tries = 1; ; ++tries) {
    const child = spawnSync(command, args, options);
    if (tries === 3 || !(child.error && child.error.code === 'UNKNOWN' && child.status === null)) return child;
  }
}

function runHelper(exe, args, options = {}) {
  const child = spawnSyncStarted(exe, args, { encoding: 'utf8', timeout: 60000, ...options });
  if (child.error) throw child.error;
  assert.strictEqual(child.status, 0, `${path.basename(exe)} ${args.join(' ')}: ${child.stderr}`);
  return child.stdout;
}

function runNode(name, args, { timeout = 120000, execPath = process.execPath, cwd } = {}) {
  const stdoutFile = path.join(outDir, `${name}.stdout.txt`);
  const stderrFile = path.join(outDir, `${name}.stderr.txt`);
  const out = fs.openSync(stdoutFile, 'w');
  const err = fs.openSync(stderrFile, 'w');
  let child;
  try {
    child = spawnSyncStarted(execPath, args, { stdio: ['ignore', out, err], timeout, cwd });
  } finally {
    fs.closeSync(out);
    fs.closeSync(err);
  }
  const stderr = fs.readFileSync(stderrFile, 'utf8');
  assert.strictEqual(child.status, 0, `${child.error || ''} ${stderr}`);
  return { stdout: fs.readFileSync(stdoutFile, 'utf8'), stderr };
}

function runNodeScript(name, script, options) {
  return runNode(name, ['-e', script], options);
}

function stderrLines(text) {
  const lines = text.split(/\r?\n/);
  assert.strictEqual(lines.pop(), '', 'every line ends with a line feed');
  return lines;
}

function callInChild(name, fn, args) {
  const script = `'use strict';
const m = require(${JSON.stringify(repoRoot)});
const pending = m[${JSON.stringify(fn)}](...${JSON.stringify(args)});
if (!(pending instanceof Promise)) throw new Error('no promise');
pending.then((value) => process.stdout.write(JSON.stringify({ value })),
             (error) => process.stdout.write(JSON.stringify({ rejected: String(error) })));
`;
  const { stdout, stderr } = runNodeScript(name, script);
  return { outcome: JSON.parse(stdout), lines: stderrLines(stderr) };
}

module.exports = { repoRoot, outDir, spawnSyncStarted, runHelper, runNode, runNodeScript, stderrLines, callInChild };
