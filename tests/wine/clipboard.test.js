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
const { WRITTEN, PUT_ELSEWHERE } = require(path.join(repoRoot, 'tests', 'shared', 'clipboard_cases.js'));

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

// Starts the helper holding the clipboard open until release() and resolves `held` once it holds it.
function holdClipboard() {
  const child = spawn(helper, ['hold', 'stdin'], { stdio: ['pipe', 'pipe', 'inherit'] });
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
  return { held, exited, release: () => child.stdin.end('release\n') };
}

test('texts round-trip; the block holds every unit and the final NUL', async () => {
  for (const { text, block, readBack } of WRITTEN) {
    assert.equal(await m.writeClipboardText(text), true, text);
    assert.equal(await other('units'), hex(block), text);
    assert.equal(await m.readClipboardText(), readBack, text);
  }
});

test('text another program put there: a lone surrogate reads as U+FFFD, no text as null', async () => {
  for (const { label, block, text } of PUT_ELSEWHERE) {
    await other('set', ...block.map((u) => u.toString(16)));
    assert.equal(await m.readClipboardText(), text, label);
  }
  await other('empty');
  assert.equal(await m.readClipboardText(), null);
});

test('while another program keeps the clipboard open, reading gives null and writing false', async () => {
  assert.equal(await m.writeClipboardText('before'), true);
  const holder = holdClipboard();
  await holder.held;
  try {
    assert.equal(await m.readClipboardText(), null);
    assert.equal(await m.writeClipboardText('during'), false);
  } finally {
    holder.release();
  }
  assert.equal(await holder.exited, 0);
  assert.equal(await m.readClipboardText(), 'before');
});

// The release is sent as soon as the read has started. The helper takes a moment to see it, so the
// read's first attempt finds the clipboard held and a retry reads it; nothing here can make sure of
// that order, though: the attempts themselves are counted over winsim.
test('a clipboard released while a read is under way is read', async () => {
  assert.equal(await m.writeClipboardText('after a short wait'), true);
  const holder = holdClipboard();
  await holder.held;
  const read = m.readClipboardText();
  holder.release();
  assert.equal(await read, 'after a short wait');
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
