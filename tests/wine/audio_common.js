'use strict';
// What the Wine audio tests share (run by the Windows node.exe under tests/wine/run.sh):
//   sound            NS_WINE_SOUND: "pulse" with the private PulseAudio server of tests/wine/pulse.sh,
//                    "none" in run.sh's second pass without a sound server (no endpoints), else
//                    undefined (the file was not run through run.sh); run.sh gives the second pass
//                    to the test files that name NS_WINE_SOUND (a comment will do)
//   helper(...args)  runs audio_endpoints.exe and parses its JSON (its usage is in its source)
//   displayName(e)   the name the module gives an endpoint the helper read
//   runChild(name, body)  runs calls in a child node.exe and collects their outcomes and lines
const fs = require('node:fs');
const path = require('node:path');
const { repoRoot, outDir, runHelper, runNodeScript } = require('./child');

const buildDir = path.join(repoRoot, 'build', 'win64');
const helperExe = path.join(buildDir, 'audio_endpoints.exe');
const sound = process.env.NS_WINE_SOUND;

const E_NOTFOUND = '0x80070490';
// The Windows error text of a failed call, as a regular expression's source: a description (when
// there is one) and the HRESULT.
const WINDOWS_ERROR_TEXT = '(?:.+ )?\\(0x[0-9A-F]{8}\\)';

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function helper(...args) {
  return JSON.parse(runHelper(helperExe, args));
}

// The first friendly-name property that is not blank, else the id.
function displayName(endpoint) {
  const names = Array.isArray(endpoint.names) ? endpoint.names : [];
  return names.find((name) => typeof name === 'string' && name.trim() !== '') ?? endpoint.id;
}

// Runs `body` (an async function's source) in a child node.exe. It gets { m, step, probe, helper,
// results }: the module as `m`; `step(label, call)` writes the marker "@@ <label>" on stdout and
// stderr, awaits `call()` and records its outcome in results[label] ({ type, value } or { error:
// { code, message } }); `probe()` is helper('list'); `helper` runs audio_endpoints.exe; `results`
// takes anything else the body wants to hand back (JSON values). Returns { results, stderr, stdout }
// where stderr[label] and stdout[label] are the lines written during that step (after its marker,
// before the next one). The child's output goes to files (pipes are unreliable under Wine), kept in
// build/win64/wine-test-output/audio-<sound>-<name>.*. With `exit` the child exits once the results
// are written (a Recorder's listeners keep its event loop alive).
function runChild(name, body, { timeout = 120000, exit = false } = {}) {
  const resultsFile = path.join(outDir, `audio-${sound}-${name}.results.json`);
  fs.rmSync(resultsFile, { force: true });
  const script = `'use strict';
const fs = require('node:fs');
const { runHelper } = require(${JSON.stringify(path.join(__dirname, 'child.js'))});
const m = require(${JSON.stringify(repoRoot)});
const results = {};
async function step(label, call) {
  fs.writeSync(1, '@@ ' + label + '\\n');
  fs.writeSync(2, '@@ ' + label + '\\n');
  try {
    const value = await call();
    results[label] = { type: typeof value, value };
  } catch (error) {
    results[label] = { error: { code: error && error.code, message: String(error && error.message) } };
  }
  return results[label].value;
}
const helper = (...args) => JSON.parse(runHelper(${JSON.stringify(helperExe)}, args));
const probe = () => helper('list');
(${body})({ m, step, probe, helper, results }).then(
  () => { fs.writeFileSync(${JSON.stringify(resultsFile)}, JSON.stringify(results));${exit ? ' process.exit(0);' : ''} },
  (error) => { fs.writeSync(2, String(error && error.stack || error)); process.exitCode = 1;${exit ? ' process.exit(1);' : ''} });
`;
  const { stdout: stdoutText, stderr: stderrText } = runNodeScript(`audio-${sound}-${name}`, script, { timeout });
  return {
    results: JSON.parse(fs.readFileSync(resultsFile, 'utf8')),
    stdout: splitSteps(stdoutText),
    stderr: splitSteps(stderrText),
  };
}

function splitSteps(text) {
  const steps = {};
  let current = null;
  for (const line of text.split(/\r?\n/)) {
    if (line.startsWith('@@ ')) steps[(current = line.slice(3))] = [];
    else if (current !== null && line !== '') steps[current].push(line);
  }
  return steps;
}

module.exports = {
  repoRoot,
  buildDir,
  outDir,
  helperExe,
  sound,
  E_NOTFOUND,
  WINDOWS_ERROR_TEXT,
  escapeRegExp,
  helper,
  displayName,
  runChild,
};
