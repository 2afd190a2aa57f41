'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the elevation checks give what
// Wine's token holds, with their "[process]" lines, and ProcessRunAsAdmin really starts a program
// where the shell can (else Wine's failure is asserted). Failure paths that could open a dialog (a
// missing file, a declined prompt) are tested over winsim only.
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

test('both checks answer true, as Wine\'s elevated token in the Administrators group gives, with their lines', () => {
  const { result, lines } = runChild('checks', `() => [m.ProcessIsAdmin(), m.ProcessIsAdminUser(), m.ProcessIsAdmin('ignored')]`);
  assert.deepStrictEqual(result, [true, true, true]);
  assert.deepStrictEqual(lines, [
    '[process] ProcessIsAdmin: begin',
    '[process] ProcessIsAdmin: result=true',
    '[process] ProcessIsAdminUser: begin',
    '[process] ProcessIsAdminUser: result=true',
    '[process] ProcessIsAdmin: begin',
    '[process] ProcessIsAdmin: result=true',
  ]);
});

// Whether this system's shell starts lpFile when SEE_MASK_INVOKEIDLIST comes without an ID list, as
// Windows does; Wine 8 does not, and there the launch takes its failure path. The probe asks without
// UI.
const helper = path.join(buildDir, 'touch_marker.exe');
function shellStartsFilesWithInvokeIdList() {
  const probe = spawnSync(path.join(buildDir, 'shell_probe.exe'), [helper], { stdio: 'ignore', timeout: 60000 });
  return probe.status === 0;
}
const shellStartsFiles = shellStartsFilesWithInvokeIdList();
const launchSkip = shellStartsFiles
  ? false
  : "this system's shell does not start lpFile under SEE_MASK_INVOKEIDLIST without an ID list (Wine 8)";
// That failure path would show the shell's error dialog where there is a display; without one (Wine's
// null driver, as tests/wine/run.sh runs) the dialog cannot be made and the call fails at once.
const failureSkip = shellStartsFiles
  ? 'this system\'s shell starts the file'
  : process.env.DISPLAY ? 'with a display the failure would show an error dialog' : false;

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

test('where the shell refuses the file, ProcessRunAsAdmin throws the shell\'s failure and starts nothing', { skip: failureSkip }, () => {
  const marker = path.join(outDir, `process-marker-refused-${process.pid}.txt`);
  fs.rmSync(marker, { force: true });
  const param = `"${marker}" elevated run`;
  const { result, lines } = runChild('launch-refused', `() => {
    try { return { value: m.ProcessRunAsAdmin(${JSON.stringify(helper)}, ${JSON.stringify(param)}) }; }
    catch (e) { return { code: e.code, message: e.message }; }
  }`);
  // Wine 8 without a display: ERROR_INVALID_WINDOW_HANDLE (1400), the dialog it could not make.
  assert.deepStrictEqual(result, {
    code: 'GenericFailure',
    message: `ShellExecuteExW(runas) failed: file=${helper}, param=<redacted>, code=0x80070578 (2147943800), `
      + 'error=Invalid window handle. (0x80070578)',
  });
  assert.deepStrictEqual(lines, [
    `[process] ProcessRunAsAdmin: file=${helper.replaceAll('\\', '\\\\')}, param=<redacted>`,
    '[process] ShellExecuteExW(runas) failed, code=0x80070578 (2147943800)',
  ]);
  // The call failed before the shell started anything: the helper never ran.
  assert.strictEqual(fs.existsSync(marker), false);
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
