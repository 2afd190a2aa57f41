'use strict';
// Loads the built native module for the running platform from the package root: the Windows x64
// module on Windows, the winsim-backed Linux build (for development and tests) elsewhere.
const path = require('path');

function modulePath() {
  const dir = process.platform === 'win32' ? 'win64' : 'linux';
  return path.join(__dirname, 'build', dir, 'desktop_native.node');
}

const file = modulePath();
try {
  module.exports = require(file);
} catch (error) {
  if (error && error.code === 'MODULE_NOT_FOUND') {
    error.message = `No native build was found at ${file}: build it first (see README.md). ${error.message}`;
  }
  throw error;
}
