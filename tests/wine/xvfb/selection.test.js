'use strict';
// Runs under Wine with a display (tests/wine/run-xvfb.sh): getSelection's copy reaches a real EDIT
// control in the foreground. Wine has no UI Automation, so the call goes straight to the copy: it
// presses Ctrl+C, takes the copied text and puts the clipboard back as it was.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFile, spawn, spawnSync } = require('node:child_process');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..', '..');
const m = require(repoRoot);
const bin = (name) => path.join(repoRoot, 'build', 'win64', name);

function xdo(...args) {
  const r = spawnSync('C:\\windows\\system32\\cmd.exe', ['/c', 'start', '/wait', '/unix', '/usr/bin/xdotool', ...args],
    { encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed: ${r.status}`);
}

// hold_clipboard.exe once, as another program on the clipboard; resolves its output lines.
function clipboardHelper(...args) {
  return new Promise((resolve, reject) => {
    execFile(bin('hold_clipboard.exe'), args, { encoding: 'utf8', timeout: 30000 }, (error, stdout) => {
      if (error) reject(error);
      else resolve(stdout.trim().split(/\r?\n/));
    });
  });
}

// edit_window.exe, with a wait for each line it prints.
function editWindow(text, start, end) {
  const child = spawn(bin('edit_window.exe'), [text, String(start), String(end)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  let buffered = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (data) => {
    buffered += data;
    for (let i; (i = buffered.indexOf('\n')) >= 0; buffered = buffered.slice(i + 1)) {
      lines.push(buffered.slice(0, i).replace(/\r$/, ''));
      while (waiters.length && lines.length) waiters.shift()(lines.shift());
    }
  });
  const line = () => new Promise((resolve, reject) => {
    if (lines.length) return resolve(lines.shift());
    const timer = setTimeout(() => reject(new Error('edit_window said nothing')), 30000);
    waiters.push((l) => { clearTimeout(timer); resolve(l); });
  });
  return {
    line,
    async ask(command) { child.stdin.write(`${command}\n`); return line(); },
    quit() { child.stdin.end('quit\n'); },
    exited: new Promise((resolve) => child.once('exit', resolve)),
  };
}

test('the copy takes the selected text of the focused EDIT control and the clipboard reads as before', async () => {
  const text = '  hello world  ';
  const edit = editWindow(text, 2, 7);
  try {
    const ready = await edit.line();
    const [l, t] = ready.split(' ').slice(1).map(Number);
    assert.ok(ready.startsWith('ready'), ready);
    // No window manager: a click gives the window the pointer, windowfocus the keyboard focus. The
    // click lands beside the edit control; the selection is then made again.
    xdo('mousemove', String(l + 400), String(t + 60), 'click', '1');
    xdo('search', '--name', 'Edit window', 'windowfocus', '--sync');
    assert.strictEqual(await edit.ask('select'), 'selected');

    assert.strictEqual(await m.writeClipboardText('previous'), true);
    assert.strictEqual(await m.getSelection(), 'hello');
    assert.strictEqual(await m.readClipboardText(), 'previous');
    // Ctrl was down for the C: nothing was typed into the control.
    assert.strictEqual(await edit.ask('text'), `text ${text}`);

    // A clipboard holding only an enhanced metafile gets it back, records and all.
    await clipboardHelper('emf');
    const [, emfBefore] = await clipboardHelper('listing');
    assert.notStrictEqual(emfBefore, 'emf none');
    assert.strictEqual(await m.getSelection(), 'hello');
    const [formats, emfAfter] = await clipboardHelper('listing');
    assert.strictEqual(emfAfter, emfBefore);
    assert.ok(!formats.split(' ').includes('13'), formats);
  } finally {
    edit.quit();
    await edit.exited;
  }
});
