'use strict';
// An environment that goes away (a terminated worker) takes along the native work that only its
// listeners could observe: its mixer sessions, its recordings and the endpoint watcher it started.
// Scenarios run in child processes (see mixer_child.js); the workers run fixtures/audio_worker.js.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { runMixer } = require('./mixer_child');

const data = { worker: path.join(__dirname, 'fixtures', 'audio_worker.js') };

test('50 terminated workers leave no audio thread, capture client or watcher behind', () => {
  const { result } = runMixer(async ({ m, w, until, endpoints, SPEAKERS, MIC, MODULE_PATH, data }) => {
    const fs = require('node:fs');
    const { Worker } = require('node:worker_threads');
    const threads = () => fs.readdirSync('/proc/self/task').length;
    endpoints();
    // Whatever the host starts once for its first worker is there before the count begins.
    await new Promise((resolve) => new Worker('', { eval: true }).once('exit', resolve));
    const baseline = threads();
    const states = new Set();
    for (let i = 0; i < 50; i++) {
      const worker = new Worker(data.worker, { workerData: { module: MODULE_PATH, watch: true } });
      const state = await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
      states.add(JSON.stringify(state));
      if (state.watcher === 'started') await until(() => w.registeredNotificationClients() === 1, 'the watcher to register');
      await worker.terminate();
    }
    const left = {
      threads: threads() - baseline,
      loopbackClients: w.captureStreams(SPEAKERS, true).length,
      micClients: w.captureStreams(MIC, false).length,
      com: w.liveComResources(),
      watchers: w.registeredNotificationClients(),
    };
    // The slot is free: a watcher starts here.
    const tool = new m.AudioTool();
    let restart = 'started';
    try { tool.startDeviceWatcher(() => {}); } catch (e) { restart = e.message; }
    tool.stopDeviceWatcher();
    return { states: [...states].map((s) => JSON.parse(s)), left, restart };
  }, { data });
  assert.deepStrictEqual(result, {
    states: [{ audio: 'running', watcher: 'started' }],
    restart: 'started',
    left: { threads: 0, loopbackClients: 0, micClients: 0, com: {}, watchers: 0 },
  });
});

test('a worker\'s end leaves alone what another environment started, and a watcher stopped meanwhile', () => {
  const { result } = runMixer(async ({ m, w, until, endpoints, collect, MODULE_PATH, data }) => {
    const { Worker } = require('node:worker_threads');
    endpoints();
    const worker = new Worker(data.worker, { workerData: { module: MODULE_PATH, watch: true } });
    const state = await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
    await until(() => w.registeredNotificationClients() === 1, 'the worker\'s watcher to register');
    // The worker's watcher is stopped and a new one started here; a session of this thread runs.
    const tool = new m.AudioTool();
    tool.stopDeviceWatcher();
    const events = [];
    tool.startDeviceWatcher((event) => events.push(event.kind));
    await until(() => w.registeredNotificationClients() === 1, 'this thread\'s watcher to register');
    const mixer = new m.AudioMixer();
    const mixed = collect(mixer);
    mixer.start();
    await worker.terminate();
    const blocks = mixed.data.length;
    await until(() => mixed.data.length >= blocks + 3, 'blocks after the worker\'s end');
    w.fireEndpointNotifications([[{ kind: 'defaultChanged', id: '{0.0.0.00000000}.{speakers}', flow: 0, role: 0 }]]);
    await until(() => events.length === 1, 'an endpoint event');
    mixer.end();
    tool.stopDeviceWatcher();
    return { state, events, errors: mixed.error };
  }, { data });
  assert.deepStrictEqual(result, { state: { audio: 'running', watcher: 'started' }, events: ['defaultChanged'], errors: [] });
});
