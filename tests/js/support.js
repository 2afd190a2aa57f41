'use strict';
// Loads the module under test (the package root's loader, or a sanitizer build named by
// NS_BUILD_DIR) and the test-only addons built beside it.
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const buildDir = path.resolve(root, process.env.NS_BUILD_DIR || path.join('build', 'linux'));

function load(name) {
  return require(path.join(buildDir, `${name}.node`));
}

module.exports = {
  root,
  buildDir,
  modulePath: path.join(buildDir, 'desktop_native.node'),
  native: () => load('desktop_native'),
  winsim: () => load('winsim_control'),
  bindingTest: () => load('binding_test'),
};
