'use strict';
// Runs the hostile-argument sweep's cases in child processes, a batch per child:
//   runSweep({ ids, seed, batches, concurrency, childTimeoutMs, workDir, launch }) -> report
// `launch(configFile, logFile, stdoutFile, stderrFile, timeoutMs)` starts one child (sweep_child.js
// with the config) and resolves with { status, signal, timedOut }; `launchChild` is the usual one. A child that dies or overruns
// its time names, through its log, the call it was in: that call fails, and the rest of the batch
// runs in a fresh child. A child that finishes its batch must also exit with status 0.
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const childScript = path.join(__dirname, 'sweep_child.js');

// The running node on sweep_child.js, its output in files (under Wine a pipe fails), killed with
// `killSignal` when it overruns its time.
function launchChild(killSignal, config, log, stdoutFile, stderrFile, timeoutMs) {
  return new Promise((resolve) => {
    const out = fs.openSync(stdoutFile, 'w');
    const err = fs.openSync(stderrFile, 'w');
    const child = spawn(process.execPath, [childScript, config], { stdio: ['ignore', out, err] });
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill(killSignal);
    }, timeoutMs);
    child.on('exit', (status, signal) => {
      clearTimeout(timer);
      fs.closeSync(out);
      fs.closeSync(err);
      resolve({ status, signal, timedOut });
    });
  });
}

function readLog(file) {
  const started = new Set();
  const ended = new Map();
  let done = false;
  let text = '';
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch {
    // a child that died before opening its log
  }
  for (const line of text.split('\n')) {
    if (line === 'DONE') done = true;
    const s = /^S (\d+)$/.exec(line);
    if (s) started.add(Number(s[1]));
    const e = /^E (\d+) (.*)$/.exec(line);
    if (e) ended.set(Number(e[1]), JSON.parse(e[2]));
  }
  return { started, ended, done };
}

function tail(file, bytes = 4000) {
  try {
    const text = fs.readFileSync(file, 'utf8');
    return text.length > bytes ? `…${text.slice(-bytes)}` : text;
  } catch {
    return '';
  }
}

async function runBatch(batch, name, options, report) {
  const { workDir, launch, childTimeoutMs, modulePath, winsimPath } = options;
  let remaining = batch;
  let attempt = 0;
  while (remaining.length > 0) {
    const base = path.join(workDir, `${name}-${attempt++}`);
    const files = { config: `${base}.json`, log: `${base}.log`, stdout: `${base}.stdout`, stderr: `${base}.stderr` };
    fs.writeFileSync(files.config, JSON.stringify({ modulePath, winsimPath, ids: remaining, log: files.log }));
    const exit = await launch(files.config, files.log, files.stdout, files.stderr, childTimeoutMs);
    report.children++;
    const { started, ended, done } = readLog(files.log);
    for (const [i, verdict] of ended) {
      report.calls++;
      if (verdict !== null) report.failures.push(`${remaining[i]}: ${verdict}`);
    }
    const how = exit.timedOut ? `did not finish within ${childTimeoutMs} ms` : `ended with status ${exit.status}, signal ${exit.signal}`;
    if (done) {
      if (exit.status !== 0 || exit.timedOut) report.failures.push(`batch ${name}: the process ${how} after its last call\n${tail(files.stderr)}`);
      return;
    }
    // The call that started and never ended is the one the process died or hung in.
    const culprit = [...started].find((i) => !ended.has(i));
    if (culprit === undefined) {
      report.failures.push(`batch ${name}: the process ${how} before its first call\n${tail(files.stderr)}`);
      return;
    }
    report.calls++;
    report.failures.push(`${remaining[culprit]}: the process ${exit.timedOut ? 'hung in this call' : `died in this call (${how})`}\n${tail(files.stderr)}`);
    remaining = remaining.slice(culprit + 1);
  }
}

async function runSweep(options) {
  const { ids, batches, concurrency } = options;
  fs.mkdirSync(options.workDir, { recursive: true });
  const size = Math.ceil(ids.length / batches);
  const queue = [];
  for (let b = 0; b * size < ids.length; b++) queue.push([`batch${b}`, ids.slice(b * size, (b + 1) * size)]);
  const report = { calls: 0, children: 0, failures: [] };
  const workers = Array.from({ length: Math.max(1, concurrency) }, async () => {
    while (queue.length > 0) {
      const [name, batch] = queue.shift();
      await runBatch(batch, name, options, report);
    }
  });
  await Promise.all(workers);
  return report;
}

module.exports = { runSweep, launchChild };
