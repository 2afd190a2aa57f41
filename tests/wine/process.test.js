'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the elevation checks answer
// consistently with their "[process]" lines, and ProcessRunAsAdmin really starts a program. Failure
// paths that could open a dialog (a missing file, a declined prompt) are tested over winsim only.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { repoRoot, outDir, runNodeScript, stderrLines } = require('./child');

const buildDir = path.join(repoRoot, 'build', 'win64');

// Runs `body` (a function's source) in a child node.exe with the module as `m`; returns its result
// and its standard error lines. The child's output goes to files: pipes are unreliable under Wine.
function runChild(name, body) {
  const script = `'use strict';
const m = require(${JSON.stringify(repoRoot)});
process.stdout.write(JSON.stringify((${body})()));
`;
  const { stdout, stderr } = runNodeScript(`process-${name}`, script);
  return { result: JSON.parse(stdout), lines: stderrLines(stderr) };
}

async function waitForFile(file) {
  const deadline = Date.now() + 60000;
  while (!fs.existsSync(file)) {
    if (Date.now() > deadline) throw new Error(`${file} did not appear`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test('both checks answer with booleans that agree with their lines and with each other', () => {
  const { result, lines } = runChild('checks', `() => [m.ProcessIsAdmin(), m.ProcessIsAdminUser(), m.ProcessIsAdmin('ignored')]`);
  const [admin, adminUser, again] = result;
  assert.strictEqual(typeof admin, 'boolean');
  assert.strictEqual(typeof adminUser, 'boolean');
  assert.strictEqual(again, admin);
  // An elevated process's token holds the Administrators group.
  if (admin) assert.strictEqual(adminUser, true);
  assert.deepStrictEqual(lines, [
    '[process] ProcessIsAdmin: begin',
    `[process] ProcessIsAdmin: result=${admin}`,
    '[process] ProcessIsAdminUser: begin',
    `[process] ProcessIsAdminUser: result=${adminUser}`,
    '[process] ProcessIsAdmin: begin',
    `[process] ProcessIsAdmin: result=${admin}`,
  ]);
});

// Whether this system's shell starts lpFile when SEE_MASK_INVOKEIDLIST comes without an ID list, as
// Windows does; Wine 8 does not, and there the launch could only take its failure path, which may
// show an error dialog. The probe asks without UI.
const helper = path.join(buildDir, 'touch_marker.exe');
function shellStartsFilesWithInvokeIdList() {
  const probe = spawnSync(path.join(buildDir, 'shell_probe.exe'), [helper], { stdio: 'ignore', timeout: 60000 });
  return probe.status === 0;
}
const launchSkip = shellStartsFilesWithInvokeIdList()
  ? false
  : "this system's shell does not start lpFile under SEE_MASK_INVOKEIDLIST without an ID list (Wine 8)";

test('ProcessRunAsAdmin starts the program with its parameters', { skip: launchSkip }, async () => {
  assert.ok(fs.existsSync(helper), `${helper} is built with the module`);
  const marker = path.join(outDir, `process-marker-${process.pid}.txt`);
  fs.rmSync(marker, { force: true });
  const param = `"${marker}" elevated run`;
  const { result, lines } = runChild('launch', `() => m.ProcessRunAsAdmin(${JSON.stringify(helper)}, ${JSON.stringify(param)})`);
  assert.strictEqual(result, true);
  assert.deepStrictEqual(lines, [
    `[process] ProcessRunAsAdmin: file=${helper.replaceAll('\\', '\\\\')}, param=<redacted>`,
    '[process] ProcessRunAsAdmin: result=true',
  ]);
  await waitForFile(marker);
  assert.strictEqual(fs.readFileSync(marker, 'utf8'), 'elevated run');
  fs.rmSync(marker, { force: true });
});

test('bad arguments throw before anything is launched', () => {
  const { result, lines } = runChild('arguments', `() => {
    const attempt = (f) => { try { return f(); } catch (e) { return { code: e.code, message: e.message }; } };
    return [attempt(() => m.ProcessRunAsAdmin(5)), attempt(() => m.ProcessRunAsAdmin('cmd.exe\\0', null))];
  }`);
  assert.deepStrictEqual(result, [
    { code: 'StringExpected', message: 'Failed to convert JavaScript value `Number 5 ` into native type `String`' },
    { code: 'GenericFailure', message: 'ProcessRunAsAdmin: the file name contains a NUL character' },
  ]);
  assert.deepStrictEqual(lines, []);
});
