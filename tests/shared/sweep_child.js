'use strict';
// One batch of the hostile-argument sweep in a process of its own:
//   node sweep_child.js <config.json>
// config: { modulePath, winsimPath?, ids: [case id, ...], log }. Before each call the log gets
// "S <i>", after it "E <i> <verdict>" (verdict: null when the call behaved as documented, else what
// went wrong, as JSON), and "DONE" once the batch is through; so when the process dies the log names
// the call it died in. A registered listener keeps the event loop alive, so the batch ends with
// process.exit, whose clean-up must then go through too.
const fs = require('node:fs');
const { parseCase, runCase, simulatedSystem } = require('./sweep');

const config = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const m = require(config.modulePath);
const w = config.winsimPath ? require(config.winsimPath) : null;
if (w) simulatedSystem(w);
const ctx = { m, sim: Boolean(w) };

const log = fs.openSync(config.log, 'w');
const write = (line) => fs.writeSync(log, `${line}\n`);

(async () => {
  for (let i = 0; i < config.ids.length; i++) {
    write(`S ${i}`);
    let verdict;
    try {
      verdict = await runCase(parseCase(config.ids[i]), ctx);
    } catch (e) {
      verdict = `the sweep itself failed: ${e && e.stack}`;
    }
    write(`E ${i} ${JSON.stringify(verdict)}`);
  }
  write('DONE');
  fs.closeSync(log);
  process.exit(0);
})();
