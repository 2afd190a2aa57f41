'use strict';
// ProcessIsAdmin, ProcessIsAdminUser and ProcessRunAsAdmin over winsim: the answers for each kind of
// token, the "[process]" lines on standard error, the argument conversions and the launch the shell
// is asked for. Each case runs in a child node so that its standard error can be read.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir } = require('./support');

// Runs `body` in a child node with the module as `m` and winsim's controls as `w` (reset first).
// `body` returns the value reported back; a thrown error is reported as { code, message }.
function runChild(body) {
  const script = `'use strict';
const m = require(${JSON.stringify(path.join(buildDir, 'desktop_native.node'))});
const w = require(${JSON.stringify(path.join(buildDir, 'winsim_control.node'))});
w.reset();
const attempt = (f) => { try { return { value: f() }; } catch (e) { return { code: e.code, message: e.message }; } };
process.stdout.write(JSON.stringify((${body})()));
`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(child.status, 0, child.stderr);
  const lines = child.stderr.split('\n');
  assert.strictEqual(lines.pop(), '', 'every line ends with a line feed');
  return { result: JSON.parse(child.stdout), lines };
}

test('each kind of token gives both answers with their lines', () => {
  const tokens = [
    { token: 'filteredAdmin', admin: false, adminUser: true },
    { token: 'elevatedAdmin', admin: true, adminUser: true },
    { token: 'standardUser', admin: false, adminUser: false },
    { token: 'empty', admin: false, adminUser: false },
  ];
  for (const { token, admin, adminUser } of tokens) {
    const { result, lines } = runChild(`() => {
      w.setProcessToken(${JSON.stringify(token)});
      return [m.ProcessIsAdmin(), m.ProcessIsAdminUser(), m.ProcessIsAdmin(1, 'two', {}), w.liveObjects()];
    }`);
    assert.deepStrictEqual(result, [admin, adminUser, admin, {}], token);
    assert.deepStrictEqual(lines, [
      '[process] ProcessIsAdmin: begin',
      `[process] ProcessIsAdmin: result=${admin}`,
      '[process] ProcessIsAdminUser: begin',
      `[process] ProcessIsAdminUser: result=${adminUser}`,
      '[process] ProcessIsAdmin: begin',
      `[process] ProcessIsAdmin: result=${admin}`,
    ], token);
  }
});

test('a failed system call throws a GenericFailure after its line', () => {
  const { result, lines } = runChild(`() => {
    w.injectFailure('OpenProcessToken', 5);
    return [attempt(() => m.ProcessIsAdminUser()), w.liveObjects()];
  }`);
  assert.deepStrictEqual(result, [
    {
      code: 'GenericFailure',
      message: 'OpenProcessToken failed: win32_code=0x00000005 (5), error=Access is denied. (0x80070005)',
    },
    {},
  ]);
  assert.deepStrictEqual(lines, [
    '[process] ProcessIsAdminUser: begin',
    '[process] OpenProcessToken failed, code=0x00000005 (5)',
  ]);
});

test('the launch record for each form of the parameter', () => {
  const file = 'C:\\Windows\\System32\\cmd.exe';
  const cases = [
    { args: '[file]', passed: null, shown: '' },
    { args: '[file, undefined]', passed: null, shown: '' },
    { args: '[file, null]', passed: null, shown: '' },
    { args: "[file, '']", passed: '', shown: '' },
    { args: "[file, '/c echo secret-token']", passed: '/c echo secret-token', shown: '<redacted>' },
  ];
  for (const { args, passed, shown } of cases) {
    const { result, lines } = runChild(`() => {
      const file = ${JSON.stringify(file)};
      return [m.ProcessRunAsAdmin(...${args}), w.shellLaunches()];
    }`);
    assert.deepStrictEqual(result, [
      true,
      [{
        size: 112, mask: 0xC, hasWindow: false, verb: 'runas', file, parameters: passed, directory: null,
        show: 1, othersZero: true, succeeded: true,
      }],
    ], args);
    assert.deepStrictEqual(lines, [
      `[process] ProcessRunAsAdmin: file=${file.replaceAll('\\', '\\\\')}, param=${shown}`,
      '[process] ProcessRunAsAdmin: result=true',
    ], args);
  }
});

test('a declined elevation prompt throws with the code and its text', () => {
  const { result, lines } = runChild(`() => {
    w.injectFailure('ShellExecuteExW', 1223);
    return attempt(() => m.ProcessRunAsAdmin('C:\\\\tools\\\\setup.exe', '--password hunter2'));
  }`);
  assert.deepStrictEqual(result, {
    code: 'GenericFailure',
    message: 'ShellExecuteExW(runas) failed: file=C:\\tools\\setup.exe, param=<redacted>, ' +
      'code=0x800704C7 (2147943623), error=The operation was canceled by the user. (0x800704C7)',
  });
  assert.deepStrictEqual(lines, [
    // The line doubles the path's backslashes, the message keeps them as they are.
    '[process] ProcessRunAsAdmin: file=C:\\\\tools\\\\setup.exe, param=<redacted>',
    '[process] ShellExecuteExW(runas) failed, code=0x800704C7 (2147943623)',
  ]);
});

test('bad arguments throw before any line or launch', () => {
  const cases = [
    { args: '[5]', code: 'StringExpected', message: 'Failed to convert JavaScript value `Number 5 ` into native type `String`' },
    { args: '[]', code: 'StringExpected', message: 'Failed to convert JavaScript value `Undefined` into native type `String`' },
    { args: "['app.exe', 7]", code: 'StringExpected', message: 'Failed to convert JavaScript value `Number 7 ` into native type `String`' },
    { args: "['app\\0.exe']", code: 'GenericFailure', message: 'ProcessRunAsAdmin: the file name contains a NUL character' },
    { args: "['app.exe', 'a\\0b']", code: 'GenericFailure', message: 'ProcessRunAsAdmin: the parameters contain a NUL character' },
  ];
  for (const { args, code, message } of cases) {
    const { result, lines } = runChild(`() => [attempt(() => m.ProcessRunAsAdmin(...${args})), w.callCount('ShellExecuteExW')]`);
    assert.deepStrictEqual(result, [{ code, message }, 0], args);
    assert.deepStrictEqual(lines, [], args);
  }
});
