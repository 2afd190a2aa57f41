'use strict';
// Loads the module under test (the package root's loader, or a sanitizer build named by
// NS_BUILD_DIR) and the test-only addons built beside it.
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const defaultBuildDir = path.join(root, 'build', 'linux');
const buildDir = path.resolve(root, process.env.NS_BUILD_DIR || defaultBuildDir);

function load(name) {
  return require(path.join(buildDir, `${name}.node`));
}

module.exports = {
  root,
  buildDir,
  // The package root's loader picks the default build; sanitizer runs test their own build directly.
  loadsThroughRoot: buildDir === defaultBuildDir,
  modulePath: path.join(buildDir, 'desktop_native.node'),
  native: () => load('desktop_native'),
  winsim: () => load('winsim_control'),
  bindingTest: () => load('binding_test'),
};
