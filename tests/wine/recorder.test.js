'use strict';
// Runs under Wine with the Windows node.exe (tests/wine/run.sh). Without a sound server, where the
// device enumerator lists no endpoints: the Recorder's device side over the real Core Audio answers
// with its no-device results and texts, and the matcher finds no endpoint; with one it is skipped.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repoRoot = process.env.DESKTOP_NATIVE_REPO || path.resolve(__dirname, '..', '..');
const outDir = path.join(repoRoot, 'build', 'win64', 'wine-test-output');
fs.mkdirSync(outDir, { recursive: true });

// Runs `body` (an async function's source) in a child node.exe with the module as `m`; listeners
// keep a child alive, so it exits when the body is done. Output goes to files under Wine.
function runChild(name, body) {
  const stdoutFile = path.join(outDir, `recorder-${name}.stdout.txt`);
  const stderrFile = path.join(outDir, `recorder-${name}.stderr.txt`);
  const script = `'use strict';
const m = require(${JSON.stringify(repoRoot)});
const attempt = (f) => { try { return { value: f() }; } catch (e) { return { code: e.code, message: e.message }; } };
(${body})().then((r) => { process.stdout.write(JSON.stringify(r)); process.exit(0); },
  (e) => { process.stdout.write(JSON.stringify({ failed: String(e && e.stack || e) })); process.exit(0); });
`;
  const out = fs.openSync(stdoutFile, 'w');
  const err = fs.openSync(stderrFile, 'w');
  let child;
  try {
    child = spawnSync(process.execPath, ['-e', script], { stdio: ['ignore', out, err], timeout: 120000 });
  } finally {
    fs.closeSync(out);
    fs.closeSync(err);
  }
  assert.strictEqual(child.status, 0, `${child.error || ''} ${fs.readFileSync(stderrFile, 'utf8')}`);
  const result = JSON.parse(fs.readFileSync(stdoutFile, 'utf8'));
  assert.strictEqual(result.failed, undefined, result.failed);
  return result;
}

test('without endpoints the recorder finds no device and the matcher no endpoint', (t) => {
  const result = runChild('no-endpoints', `async () => {
    const endpoints = (await new m.AudioTool().getWasapiDevices()).length;
    if (endpoints > 0) return { endpoints };
    const r = new m.Recorder();
    r.on('start', () => {});
    const id = '{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}';
    return {
      devices: attempt(() => r.getDevicesInfo()),
      device: attempt(() => r.getDevice()),
      start: attempt(() => r.start()),
      recording: r.isRecording(),
      byName: attempt(() => r.setDeviceInfo('Microphone')),
      byId: attempt(() => r.setDeviceById(id)),
      config: attempt(() => r.setConfig({ format: 'wav', sampleRate: 16000 })),
      state: r.getState(),
      match: await new m.AudioTool().matchRecorderDeviceByWasapiId(id),
    };
  }`);
  if (result.endpoints) {
    t.skip('a sound server gives this prefix endpoints');
    return;
  }
  assert.deepStrictEqual(result, {
    devices: { value: [] },
    device: { code: 'GenericFailure', message: 'No available input device' },
    start: { code: 'GenericFailure', message: 'No available input device' },
    recording: false,
    byName: { value: { ok: false, message: 'Device not found: Microphone' } },
    byId: { value: { ok: false,
      message: 'No recorder input device matched WASAPI id (or duplicate candidates are ambiguous): {0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}' } },
    config: { value: { ok: true, message: 'Config set' } },
    state: { config: { sampleRate: 16000, format: 'wav' } },
    match: { ok: false, message: 'WASAPI device id not found', wasapiId: '{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}',
      flow: 'unknown' },
  });
});
