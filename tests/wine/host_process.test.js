'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh): the module in host processes that
// are not called node.exe, as an application that embeds Node-API is. The real node.exe is copied
// under another name, once into a folder of its own and once beside a node.exe; napi_host.exe is a
// host that offers almost no Node-API.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { repoRoot, runNodeScript, stderrLines } = require('./child');

const helpers = path.join(repoRoot, 'build', 'win64');
const moduleFile = path.join(helpers, 'desktop_native.node');

// In the host: a keyboard hook starts, delivers a key that send_keys.exe sends and stops, a text
// goes round the clipboard, and the exports are complete (checked last: the check makes instances,
// and collecting any KeyboardHook turns the hook off for all of them).
const script = `'use strict';
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const m = require(${JSON.stringify(repoRoot)});
const sendKeys = ${JSON.stringify(path.join(helpers, 'send_keys.exe'))};
const send = () => new Promise((resolve, reject) =>
  execFile(sendKeys, ['down', '0x87', 'up', '0x87'], (error) => (error ? reject(error) : resolve())));
(async () => {
  const keys = [];
  const keyboard = new m.KeyboardHook();
  keyboard.setCallback((e) => keys.push(e.eventKey + (e.pressed ? ' down' : ' up')));
  assert.equal(keyboard.start(), true);
  // The hook thread installs the hook after start() returns: send until the key comes back.
  for (let i = 0; i < 50 && !keys.includes('F24 up'); i++) await send();
  keyboard.stop();
  assert.ok(keys.includes('F24 down') && keys.includes('F24 up'), JSON.stringify(keys));
  const text = 'host ' + process.pid;
  assert.equal(await m.writeClipboardText(text), true);
  assert.equal(await m.readClipboardText(), text);
  require(${JSON.stringify(path.join(repoRoot, 'tests', 'shared', 'exports_table.js'))}).checkExports(assert, m);
  process.stdout.write(JSON.stringify({ execPath: process.execPath }));
  process.exit(0);
})().catch((error) => { console.error(error); process.exit(1); });
`;

function hostCopy(t, withNodeExe) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ns-host-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const host = path.join(dir, 'host-app.exe');
  fs.copyFileSync(process.execPath, host);
  if (withNodeExe) fs.copyFileSync(process.execPath, path.join(dir, 'node.exe'));
  return host;
}

for (const [layout, withNodeExe] of [['in a folder of its own', false], ['beside a node.exe', true]]) {
  test(`node.exe renamed host-app.exe, ${layout}, loads the module and runs it`, (t) => {
    const host = hostCopy(t, withNodeExe);
    const { stdout } = runNodeScript(`host-app-${withNodeExe ? 'beside' : 'alone'}`, script, { execPath: host });
    assert.equal(path.basename(JSON.parse(stdout).execPath).toLowerCase(), 'host-app.exe');
  });
}

test('a host without the Node-API functions the module calls: the load fails with a message, no crash', async () => {
  const { code, stdout, stderr } = await new Promise((resolve) => {
    execFile(path.join(helpers, 'napi_host.exe'), [moduleFile], { encoding: 'utf8', timeout: 60000 },
      (error, out, err) => resolve({ code: error ? error.code : 0, stdout: out, stderr: err }));
  });
  assert.equal(code, 0, stderr);
  const message = /^The host process does not offer the Node-API function `napi_\w+` \(\d+ functions missing in all\): this module needs a host with Node-API version 8$/;
  const out = stdout.split(/\r?\n/).filter(Boolean);
  assert.equal(out.length, 2, stdout);
  // Thrown into the host's environment, then no exports: registration stopped before anything else.
  assert.match(out[0].replace(/^thrown: /, ''), message);
  assert.ok(out[0].startsWith('thrown: '), out[0]);
  assert.equal(out[1], 'returned: null');
  assert.deepEqual(stderrLines(stderr.replace(/\r\n/g, '\n')), [`[module] ${out[0].slice('thrown: '.length)}`]);
});
