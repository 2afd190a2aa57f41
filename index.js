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
    if (process.platform === 'win32') {
      error.message = `No native build was found at ${file}: build it first (see README.md). ${error.message}`;
    } else {
      // An installed package carries only the Windows module; the Linux build (the module over its
      // simulated Windows, for development and tests) exists only in a checkout of the repository.
      error.message = `windows-desktop-native holds only the Windows x64 build (build/win64/desktop_native.node): ` +
        `it runs on Windows. On ${process.platform} the module runs only from a checkout of its repository, ` +
        `over a simulated Windows (bash scripts/build-linux.sh). No native build was found at ${file}. ${error.message}`;
    }
  }
  throw error;
}
