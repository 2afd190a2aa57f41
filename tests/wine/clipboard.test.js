'use strict';
// Clipboard text under Wine with the Windows node.exe (tests/wine/run.sh). hold_clipboard.exe plays
// another program on the same clipboard.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn, execFile } = require('node:child_process');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const m = require(repoRoot);
const helper = path.join(repoRoot, 'build', 'win64', 'hold_clipboard.exe');

// Runs the helper once and resolves its output.
function other(...args) {
  return new Promise((resolve, reject) => {
    execFile(helper, args, { encoding: 'utf8', timeout: 30000 }, (error, stdout) => {
      if (error) reject(error);
      else resolve(stdout.trim());
    });
  });
}

// The first program of a Wine session that uses the clipboard starts Wine's desktop process, which
// keeps the standard handles it inherited open for as long as it runs. Started here from a helper
// whose output goes nowhere, it holds no pipe of the test runner's.
test.before(async () => {
  const code = await new Promise((resolve) => {
    spawn(helper, ['empty'], { stdio: 'ignore' }).once('exit', resolve);
  });
  assert.equal(code, 0);
});

function hex(units) {
  return units.map((u) => u.toString(16).padStart(4, '0')).join(' ');
}

// Starts the helper holding the clipboard open for `ms` and resolves once it holds it.
function holdClipboard(ms) {
  const child = spawn(helper, ['hold', String(ms)], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const held = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('held')) resolve();
    });
    child.once('exit', (code) => reject(new Error(`hold_clipboard exited with ${code} before holding`)));
  });
  return { held, exited };
}

test('texts round-trip; the block holds every unit and the final NUL', async () => {
  const cases = [
    ['', '', [0]],
    ['hello', 'hello', [0x68, 0x65, 0x6c, 0x6c, 0x6f, 0]],
    ['剪贴板', '剪贴板', [0x526a, 0x8d34, 0x677f, 0]],
    ['a😀b', 'a😀b', [0x61, 0xd83d, 0xde00, 0x62, 0]],
    ['a\0b', 'a', [0x61, 0, 0x62, 0]],
  ];
  for (const [text, readBack, block] of cases) {
    assert.equal(await m.writeClipboardText(text), true, text);
    assert.equal(await other('units'), hex(block), text);
    assert.equal(await m.readClipboardText(), readBack, text);
  }
});

test('text another program put there: a lone surrogate reads as U+FFFD, no text as null', async () => {
  await other('set', '61', 'd800', '62', '0');
  assert.equal(await m.readClipboardText(), 'a\uFFFDb');
  await other('set', 'd83d', 'de00', '0');
  assert.equal(await m.readClipboardText(), '😀');
  await other('empty');
  assert.equal(await m.readClipboardText(), null);
});

test('while another program keeps the clipboard open, reading gives null and writing false', async () => {
  assert.equal(await m.writeClipboardText('before'), true);
  const holder = holdClipboard(3000);
  await holder.held;
  assert.equal(await m.readClipboardText(), null);
  assert.equal(await m.writeClipboardText('during'), false);
  assert.equal(await holder.exited, 0);
  assert.equal(await m.readClipboardText(), 'before');
});

test('a clipboard released during the retries is still read', async () => {
  assert.equal(await m.writeClipboardText('after a short wait'), true);
  const holder = holdClipboard(30);
  await holder.held;
  assert.equal(await m.readClipboardText(), 'after a short wait');
  assert.equal(await holder.exited, 0);
});

test('a text that is not a string throws synchronously', () => {
  assert.throws(() => m.writeClipboardText(), { code: 'StringExpected' });
  assert.throws(() => m.writeClipboardText(null), { code: 'StringExpected' });
});

// getSelection without a display: Wine has no UI Automation, so the call goes straight to its copy,
// and no window can exist to answer the Ctrl+C it presses. It is here, with the other clipboard
// tests, so that no clipboard write of theirs lands during its polls.
test('without a display getSelection resolves "" and the clipboard still reads as before', async () => {
  assert.equal(await m.writeClipboardText('previous'), true);
  assert.equal(await m.getSelection(), '');
  assert.equal(await m.readClipboardText(), 'previous');
});
