'use strict';
// Clipboard text cases shared by the Linux (winsim) and the Wine suites. Blocks are the
// CF_UNICODETEXT block's UTF-16 units, its final NUL included.

// Texts written with writeClipboardText: the block the clipboard then holds (every unit of the text
// and one NUL; a lone surrogate arrives as U+FFFD) and what readClipboardText gives back (the text up
// to its first NUL).
const WRITTEN = [
  { text: '', block: [0], readBack: '' },
  { text: 'hello', block: [0x68, 0x65, 0x6c, 0x6c, 0x6f, 0], readBack: 'hello' },
  { text: '剪贴板', block: [0x526a, 0x8d34, 0x677f, 0], readBack: '剪贴板' },
  { text: 'a😀b', block: [0x61, 0xd83d, 0xde00, 0x62, 0], readBack: 'a😀b' },
  { text: 'a\0b', block: [0x61, 0, 0x62, 0], readBack: 'a' },
  { text: 'a\uD800', block: [0x61, 0xfffd, 0], readBack: 'a\uFFFD' },
];

// Blocks another program put there, and what readClipboardText gives: the units up to the first
// NUL, a lone surrogate as U+FFFD.
const PUT_ELSEWHERE = [
  { label: 'empty text', block: [0], text: '' },
  { label: 'lone high surrogate', block: [0x61, 0xd800, 0x62, 0], text: 'a\uFFFDb' },
  { label: 'lone low surrogate', block: [0xdc00, 0], text: '\uFFFD' },
  { label: 'surrogate pair', block: [0xd83d, 0xde00, 0], text: '😀' },
];

module.exports = { WRITTEN, PUT_ELSEWHERE };
