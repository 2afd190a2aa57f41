'use strict';
// The hostile-argument sweep, shared by the Linux and the Wine suites: one table of every export
// and every method, one table of argument kinds, and what each call must give.
//
// A case is one call: an entry point with one slot (an argument, a field of an options argument,
// an element of an array argument, `this`, or the arguments of a constructor) holding one kind of
// value and every other slot holding a good value. Its expectation follows from the slot's type and
// the value: the conversion's error (code and message), the exception that the value itself threw,
// or acceptance, in which case the entry's documented result (or fallback) is checked.
//
// Cases are named by text ids and rebuilt from the table wherever they run, so a parent can hand a
// batch of ids to a child process and learn from the child's log which call it was in.
const { FUNCTIONS, CLASSES } = require('./exports_table');

// ---- argument kinds --------------------------------------------------------------------------------

// Errors thrown by hostile values carry this flag, so that the oracle can insist on getting that very
// object back.
function marker(what) {
  const e = new Error(`hostile ${what}`);
  e.hostile = true;
  return e;
}

// Field names read by any options type: throwing getters are defined for all of them.
const ALL_FIELDS = new Set();

// The kinds, in a fixed order. `make(ctx)` builds a fresh value; ctx = { m, sim }. `slots` limits a
// kind to slots of these kinds ('this' is the receiver slot); by default a kind goes everywhere.
const KINDS = [
  { name: 'none', absent: true },
  { name: 'undefined', make: () => undefined },
  { name: 'null', make: () => null },
  { name: 'NaN', make: () => NaN },
  { name: 'Infinity', make: () => Infinity },
  { name: '-Infinity', make: () => -Infinity },
  { name: '-0', make: () => -0 },
  { name: '2^53', make: () => 2 ** 53 },
  { name: '-1', make: () => -1 },
  { name: 'hugeString', make: () => 'Ctrl+'.repeat(1 << 20) + 'A' },
  { name: 'nulString', make: () => 'Ctrl\u0000+A\u0000' },
  { name: 'loneSurrogates', make: () => '\uD800+A\uDFFF\uDBFF' },
  { name: 'symbol', make: () => Symbol('hostile') },
  { name: 'bigint', make: () => 2n ** 64n },
  {
    name: 'throwingGetters',
    make: () => {
      const o = {};
      for (const f of [...ALL_FIELDS, 'toJSON', 'id', 'name', 'muted']) {
        Object.defineProperty(o, f, { enumerable: true, get() { throw marker(`getter ${f}`); } });
      }
      return o;
    },
  },
  {
    name: 'throwingProxy',
    make: () => {
      const trap = (name) => () => { throw marker(`trap ${name}`); };
      const traps = {};
      for (const t of ['get', 'has', 'ownKeys', 'getOwnPropertyDescriptor', 'getPrototypeOf', 'defineProperty',
        'set', 'deleteProperty', 'isExtensible', 'preventExtensions', 'setPrototypeOf']) traps[t] = trap(t);
      return new Proxy({}, traps);
    },
  },
  {
    name: 'hugeSparseArray',
    make: () => {
      const a = [];
      a.length = 2 ** 32 - 1;
      return a;
    },
  },
  { name: 'function', make: () => function hostileFunction() {} },
  {
    // A function whose name cannot be read: describing it throws.
    name: 'functionThrowingName',
    make: () => {
      const f = () => {};
      Object.defineProperty(f, 'name', { get() { throw marker('name getter'); } });
      return f;
    },
  },
  { name: 'reentrantFunction', make: ({ m }) => function reentrant() { m.clearPressed(); m.getNameByCode(65); } },
  { name: 'frozenObject', make: () => Object.freeze({ a: 1, nested: Object.freeze({ b: 'x' }) }) },
  { name: 'frozenArray', make: () => Object.freeze(['A', 'B']) },
  ...Object.keys(CLASSES).map((cls) => ({ name: `instance:${cls}`, make: ({ m }) => new m[cls]() })),
  {
    name: 'throwingValueOf',
    make: () => ({
      valueOf() { throw marker('valueOf'); },
      toString() { throw marker('toString'); },
      [Symbol.toPrimitive]() { throw marker('toPrimitive'); },
    }),
  },
  {
    // Every hook by which a conversion could run JavaScript calls back into the module.
    name: 'reentrantValueOf',
    make: ({ m }) => ({
      valueOf() { m.setDebugMode(false); return 65; },
      toString() { return m.getOrderedKeys('A+Ctrl'); },
      toJSON() { m.clearPressed(); return m.getNameByCode(65); },
    }),
  },
  {
    // Every trap of a proxy calls back into the module before answering as the target would.
    name: 'reentrantProxy',
    make: ({ m }) => new Proxy({}, {
      get(target, key, receiver) { m.isKeyPressed('A'); return Reflect.get(target, key, receiver); },
      ownKeys(target) { m.getOrderedKeys('B+A'); return Reflect.ownKeys(target); },
    }),
  },
  // Receivers only: objects that look like an instance without being one.
  { name: 'prototype', slots: ['this'], make: ({ m }, entry) => m[entry.cls].prototype },
  { name: 'inheritsPrototype', slots: ['this'], make: ({ m }, entry) => Object.create(m[entry.cls].prototype) },
  { name: 'theClass', slots: ['this'], make: ({ m }, entry) => m[entry.cls] },
  { name: 'exports', slots: ['this'], make: ({ m }) => m },
  { name: 'globalThis', slots: ['this'], make: () => globalThis },
];

// ---- value descriptions, as the conversions word them ---------------------------------------------

function typeName(v) {
  if (v === null) return 'Null';
  switch (typeof v) {
    case 'undefined': return 'Undefined';
    case 'boolean': return 'Boolean';
    case 'number': return 'Number';
    case 'string': return 'String';
    case 'symbol': return 'Symbol';
    case 'object': return 'Object';
    case 'function': return 'Function';
    default: return 'Unknown';
  }
}

// What a conversion that describes the value does: { text } or { thrown } (an exception the
// description itself raised, which the caller then receives).
function describe(v) {
  const t = typeName(v);
  try {
    if (t === 'Number' || t === 'Boolean') return { text: `${t} ${String(v)} ` };
    if (t === 'Object') {
      const json = JSON.stringify(v);
      return { text: json === undefined ? 'Object undefined' : `Object ${json}` };
    }
    if (t === 'Function') {
      const name = v.name;
      return { text: `function ${typeof name === 'string' && name !== '' ? name : 'anonymous'}(..) ` };
    }
    return { text: t };
  } catch (e) {
    return { thrown: e };
  }
}

// ---- slot types ------------------------------------------------------------------------------------

const ACCEPT = { accept: true };
const fail = (code, message) => ({ throws: { code, message } });
const withSuffix = (ex, suffix) => (ex.throws ? fail(ex.throws.code, ex.throws.message + suffix) : ex);

function numberExpectation(v, native) {
  if (typeof v === 'number') return ACCEPT;
  return fail('NumberExpected', `Failed to convert napi value ${typeName(v)} into native type \`${native}\``);
}

function stringExpectation(v) {
  if (typeof v === 'string') return ACCEPT;
  const d = describe(v);
  if (d.thrown) return { thrownBy: d.thrown };
  return fail('StringExpected', `Failed to convert JavaScript value \`${d.text}\` into native type \`String\``);
}

// A property read of a value that the host cannot turn into an object (undefined, null) leaves
// the host's TypeError pending, and the caller receives it.
const hostToObjectFailure = { hostError: { name: 'TypeError', message: /Cannot convert undefined or null to object/ } };

const SCALARS = {
  u32: (v) => numberExpectation(v, 'u32'),
  i32: (v) => numberExpectation(v, 'i32'),
  f64: (v) => numberExpectation(v, 'f64'),
  u16: (v) => {
    const ex = numberExpectation(v, 'u16');
    if (ex.accept && (v >>> 0) > 65535) return fail('GenericFailure', 'Failed to convert u32 to u16');
    return ex;
  },
  bool: (v) => (typeof v === 'boolean' ? ACCEPT : fail('BooleanExpected', 'Failed to convert napi value into native type `bool`')),
  string: stringExpectation,
  optString: (v) => (v === undefined || v === null ? ACCEPT : stringExpectation(v)),
  listener: (v) => (typeof v === 'function' ? ACCEPT : fail('InvalidArg', 'Create threadsafe function in listener creation failed')),
};

// Options records: fields in reading order with their scalar types.
const RECORDS = {
  TreeOptions: { optional: true, fields: [['maxNodes', 'u32'], ['timeoutMs', 'u32'], ['traversal', 'string'], ['maxTextLen', 'i32']] },
  TextSearchOptions: { optional: true, fields: [['timeoutMs', 'u32'], ['maxNodes', 'u32']] },
  FocusTextContextOptions: {
    optional: true,
    fields: [['maxChars', 'u32'], ['includeName', 'bool'], ['includeValue', 'bool'], ['includeHelpText', 'bool'],
      ['separator', 'string'], ['greedy', 'bool'], ['greedyMaxNodes', 'u32'], ['greedyMaxDepth', 'u32'],
      ['greedyMaxAncestors', 'u32'], ['greedyPerNodeMaxChars', 'u32']],
  },
  RecorderConfig: { optional: false, fields: [['device', 'string'], ['sampleRate', 'u32'], ['channels', 'u16'], ['format', 'string']] },
  AudioMixerConfig: {
    optional: false,
    fields: [['recordLoopback', 'bool'], ['recordMic', 'bool'], ['targetSampleRate', 'u32'], ['targetChannels', 'u16'],
      ['blockMs', 'u32'], ['micMixRatio', 'f64'], ['loopbackMixRatio', 'f64'], ['enableAutoBalance', 'bool'],
      ['maxBalanceGain', 'f64'], ['silenceThreshold', 'f64']],
  },
};
for (const r of Object.values(RECORDS)) for (const [f] of r.fields) ALL_FIELDS.add(f);
const MUTE_STATE_FIELDS = [['id', 'string'], ['name', 'string'], ['muted', 'bool']];

// Whether a value's properties are read as the host reads them: everything but undefined and null
// becomes an object; a hostile object answers with its getters or traps.
function recordExpectation(type, v) {
  const record = RECORDS[type];
  if (v === undefined || v === null) return record.optional ? ACCEPT : hostToObjectFailure;
  if (typeof v !== 'object' && typeof v !== 'function') return ACCEPT;
  for (const [field, scalar] of record.fields) {
    let value;
    try {
      value = v[field];
    } catch (e) {
      return { thrownBy: e };
    }
    if (value === undefined) continue;
    const ex = SCALARS[scalar](value);
    if (!ex.accept) return withSuffix(ex, ` on ${type}.${field}`);
  }
  return ACCEPT;
}

function stringArrayExpectation(v) {
  if (!Array.isArray(v) || isProxy(v)) return fail('InvalidArg', 'Given napi value is not an array');
  // Elements are converted from index 0 up; the first that is not a string ends it. A hole reads
  // as undefined, so a sparse array fails at its first hole however long it is.
  for (let i = 0; i < v.length; i++) {
    const ex = stringExpectation(v[i]);
    if (!ex.accept) return ex;
  }
  return ACCEPT;
}

function muteStatesExpectation(v) {
  if (!Array.isArray(v) || isProxy(v)) return fail('InvalidArg', 'Given napi value is not an array');
  for (let i = 0; i < v.length; i++) {
    const element = v[i];
    if (element === undefined || element === null) return hostToObjectFailure;
    for (const [field, scalar] of MUTE_STATE_FIELDS) {
      let value;
      try {
        value = element[field];
      } catch (e) {
        return { thrownBy: e };
      }
      if (value === undefined) return fail('InvalidArg', `Missing field \`${field}\``);
      const ex = SCALARS[scalar](value);
      if (!ex.accept) return withSuffix(ex, ` on AudioRenderMuteState.${field}`);
    }
  }
  return ACCEPT;
}

const proxies = new WeakSet();
function isProxy(v) { return proxies.has(v); }

// A slot type: `check(v)` gives the conversion's expectation; `good` a value that converts;
// `parts` the sub-slots (fields, elements) as [name, build(value) -> whole argument].
const TYPES = {
  ignored: { check: () => ACCEPT, good: () => undefined },
  u32: { check: SCALARS.u32, good: () => 65 },
  bool: { check: SCALARS.bool, good: () => false },
  string: { check: SCALARS.string, good: () => 'A' },
  optString: { check: SCALARS.optString, good: () => undefined },
  listener: { check: SCALARS.listener, good: () => function goodListener() {} },
  stringArray: {
    check: stringArrayExpectation,
    good: () => ['Ctrl+A'],
    parts: [['[0]', (v, absent) => (absent ? [] : [v])], ['[1]', (v, absent) => (absent ? ['Ctrl+A'] : ['Ctrl+A', v])]],
  },
  muteStates: {
    check: muteStatesExpectation,
    good: () => [],
    parts: [
      ['[0]', (v, absent) => (absent ? [] : [v])],
      ...MUTE_STATE_FIELDS.map(([f]) => [`[0].${f}`, (v, absent) => {
        const element = { id: 'hostile-endpoint-id', name: 'Hostile', muted: false };
        if (absent) delete element[f]; else element[f] = v;
        return [element];
      }]),
    ],
  },
};
for (const type of Object.keys(RECORDS)) {
  TYPES[type] = {
    check: (v) => recordExpectation(type, v),
    good: () => ({}),
    parts: RECORDS[type].fields.map(([f]) => [`.${f}`, (v, absent) => (absent ? {} : { [f]: v })]),
  };
}

// ---- results ---------------------------------------------------------------------------------------

// A result check returns null when the value is as documented, else what was wrong.
const is = {
  undefined: (v) => (v === undefined ? null : `expected undefined, got ${show(v)}`),
  true: (v) => (v === true ? null : `expected true, got ${show(v)}`),
  bool: (v) => (typeof v === 'boolean' ? null : `expected a boolean, got ${show(v)}`),
  string: (v) => (typeof v === 'string' ? null : `expected a string, got ${show(v)}`),
  stringOrNull: (v) => (v === null || typeof v === 'string' ? null : `expected a string or null, got ${show(v)}`),
  treeOrNull: (v) => {
    if (v === null) return null;
    if (!Array.isArray(v)) return `expected an array or null, got ${show(v)}`;
    const bad = v.find((n) => typeof n.name !== 'string' || typeof n.depth !== 'number' || (n.text !== undefined && typeof n.text !== 'string'));
    return bad ? `bad tree node ${show(bad)}` : null;
  },
  arrayOf: (keys) => (v) => {
    if (!Array.isArray(v)) return `expected an array, got ${show(v)}`;
    const bad = v.find((e) => JSON.stringify(Object.keys(e)) !== JSON.stringify(keys));
    return bad ? `element ${show(bad)} has not exactly ${keys}` : null;
  },
  object: (keysFirst) => (v) => {
    if (!v || typeof v !== 'object') return `expected an object, got ${show(v)}`;
    const first = Object.keys(v).slice(0, keysFirst.length);
    return JSON.stringify(first) === JSON.stringify(keysFirst) ? null : `expected keys ${keysFirst} first, got ${Object.keys(v)}`;
  },
  equal: (expected) => (v) => (JSON.stringify(v) === JSON.stringify(expected) ? null : `expected ${show(expected)}, got ${show(v)}`),
};

function show(v) {
  try {
    const text = typeof v === 'bigint' || typeof v === 'symbol' ? String(v) : JSON.stringify(v);
    return text === undefined ? String(v) : text.length > 200 ? `${text.slice(0, 200)}…` : text;
  } catch {
    return Object.prototype.toString.call(v);
  }
}

const OPERATION_RESULT = is.object(['ok', 'message']);
const asciiLower = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
// A text as the module holds it: converted to UTF-8, where each lone surrogate becomes U+FFFD.
const wellFormed = (s) => Buffer.from(s, 'utf8').toString('utf8');
const EVENTS = ['start', 'data', 'end', 'error'];
const FLOWS = ['all', 'mic', 'input', 'capture', 'render', 'output', 'speaker'];
const FORMATS = ['pcm', 's16le', 'pcm_s16le', 'wav', 'wav_s16le', 'f32', 'pcm_f32', 'pcm_f32le'];

// The outcome an accepted call must have. `sync` or `promise` holds a result check, or `throws` /
// `rejects` an error; `either` lists alternatives (a failure of the system the call reaches).
const unsupportedEvent = { throws: { code: 'GenericFailure', message: 'Unsupported event. Supported: start | data | end | error' } };
const onDecision = ([name]) => (EVENTS.includes(name.toLowerCase()) ? { sync: is.undefined } : unsupportedEvent);
const anyGenericFailure = { throws: { code: 'GenericFailure' } };

// ---- the table -------------------------------------------------------------------------------------

// Each entry: params (slot types, in argument order) and `decide(args, ctx)`: the outcome of an
// accepted call. `wine` says what of it runs under Wine: 'all', 'conversions' (only cases that
// fail their conversion, so nothing reaches the system) or 'none'.
const FUNCTION_ROWS = {
  clearPressed: { params: [], decide: () => ({ sync: is.undefined }) },
  isKeyPressed: { params: ['string'], decide: () => ({ sync: is.bool }) },
  offMouseHook: { params: [], decide: () => ({ sync: is.undefined }) },
  setDebugMode: { params: ['bool'], decide: () => ({ sync: is.undefined }) },
  getNameByCode: { params: ['u32'], decide: () => ({ sync: is.string }) },
  getOrderedKeys: { params: ['string'], decide: () => ({ sync: is.string }) },
  offKeyboardHook: { params: [], decide: () => ({ sync: is.undefined }) },
  setHotkeyConfig: { params: ['stringArray'], decide: () => ({ sync: is.undefined }) },
  setMouseHotkeyConfig: { params: ['stringArray'], decide: () => ({ sync: is.undefined }) },
  setIgnoredVirtualKeyConfig: { params: ['stringArray'], decide: () => ({ sync: is.undefined }) },
  ProcessIsAdmin: { params: [], decide: () => ({ sync: is.bool }) },
  // A launch: winsim's shell takes any file; the real one is never asked. A text with a NUL in it is
  // refused, since the shell would launch what precedes the NUL.
  ProcessRunAsAdmin: {
    params: ['string', 'optString'],
    wine: 'conversions',
    decide: ([file, param]) => {
      if (file.includes('\0')) return { throws: { code: 'GenericFailure', message: 'ProcessRunAsAdmin: the file name contains a NUL character' } };
      if (typeof param === 'string' && param.includes('\0')) return { throws: { code: 'GenericFailure', message: 'ProcessRunAsAdmin: the parameters contain a NUL character' } };
      return { sync: is.true };
    },
  },
  ProcessIsAdminUser: { params: [], decide: () => ({ sync: is.bool }) },
  muteAudio: { params: [], wine: 'none', decide: () => ({ sync: is.bool }) },
  unmuteAudio: { params: [], decide: () => ({ sync: is.bool }) },
  isAudioMuted: { params: [], decide: () => ({ sync: is.bool }) },
  getTree: { params: [], decide: () => ({ promise: is.treeOrNull }) },
  getTree2: { params: ['TreeOptions'], decide: () => ({ promise: is.treeOrNull }) },
  getSelection: { params: ['TextSearchOptions'], decide: () => ({ promise: is.string }) },
  getFocusWindow: { params: [], decide: () => ({ promise: is.stringOrNull }) },
  isEditBoxFocused: { params: [], decide: () => ({ promise: is.bool }) },
  readClipboardText: { params: [], decide: () => ({ promise: is.stringOrNull }) },
  isEditBoxFocused2: { params: ['TextSearchOptions'], decide: () => ({ promise: is.bool }) },
  writeClipboardText: { params: ['string'], decide: () => ({ promise: is.bool }) },
  getFocusTextContext: { params: ['FocusTextContextOptions'], decide: () => ({ promise: is.stringOrNull }) },
};

const METHOD_ROWS = {
  KeyboardHook: {
    restart: { params: [], decide: () => ({ sync: is.true }) },
    setCallback: { params: ['listener'], decide: () => ({ sync: is.undefined }) },
    start: { params: [], decide: () => ({ sync: is.true }) },
    stop: { params: [], decide: () => ({ sync: is.undefined }) },
  },
  AudioMixer: {
    end: { params: [], decide: () => ({ sync: is.undefined }) },
    on: { params: ['string', 'listener'], good: ['data'], decide: onDecision },
    setConfig: { params: ['AudioMixerConfig'], decide: () => ({ sync: is.undefined }) },
    // A session's failures arrive as "error" events; the session is ended again at once.
    start: { params: [], decide: () => ({ sync: is.undefined }), after: (self) => self.end() },
  },
  MouseHook: {
    restart: { params: [], decide: () => ({ sync: is.true }) },
    setMouseCallback: { params: ['listener'], decide: () => ({ sync: is.undefined }) },
    start: { params: [], decide: () => ({ sync: is.true }) },
    stop: { params: [], decide: () => ({ sync: is.undefined }) },
  },
  AudioTool: {
    getWasapiDevices: {
      params: ['optString'],
      decide: ([flow]) => (flow === undefined || flow === null || FLOWS.includes(asciiLower(flow))
        ? { promise: is.arrayOf(['id', 'name', 'flow', 'isDefault', 'usable']) }
        : { rejects: { code: 'GenericFailure', message: `Unsupported flow: ${asciiLower(wellFormed(flow))}. Supported: all | capture | render` } }),
    },
    matchRecorderDeviceByWasapiId: { params: ['string'], decide: () => ({ promise: is.object(['ok', 'message', 'wasapiId', 'flow']) }) },
    muteAllRenderDevices: { params: [], wine: 'none', decide: () => ({ promise: is.arrayOf(['id', 'name', 'muted']) }) },
    restoreRenderDeviceMuteStates: { params: ['muteStates'], decide: () => ({ promise: is.undefined }) },
    // One watcher per process: each case starts from none and stops what it started.
    startDeviceWatcher: {
      params: ['listener'],
      before: (self) => self.stopDeviceWatcher(),
      decide: () => ({ sync: is.undefined }),
      after: (self) => self.stopDeviceWatcher(),
    },
    stopDeviceWatcher: { params: [], decide: () => ({ sync: is.undefined }) },
  },
  Recorder: {
    end: { params: [], decide: () => ({ sync: is.undefined }) },
    getDevice: { params: [], decide: (args, ctx) => (ctx.sim ? { sync: is.object(['name', 'isDefault']) } : { either: [{ sync: is.object(['name', 'isDefault']) }, anyGenericFailure] }) },
    getDevicesInfo: { params: [], decide: () => ({ sync: is.arrayOf(['name', 'isDefault']) }) },
    getState: { params: [], decide: () => ({ sync: is.object(['config']) }) },
    isRecording: { params: [], decide: () => ({ sync: is.bool }) },
    on: { params: ['string', 'listener'], good: ['data'], decide: onDecision },
    setConfig: {
      params: ['RecorderConfig'],
      decide: ([config]) => {
        const format = config?.format;
        if (format !== undefined && !FORMATS.includes(wellFormed(format).toLowerCase())) {
          return { throws: { code: 'GenericFailure', message: `Unsupported format: ${wellFormed(format)}. Supported: pcm | wav | f32` } };
        }
        const device = config?.device;
        if (device !== undefined) return { sync: is.equal({ ok: false, message: `Device not found: ${wellFormed(device)}` }) };
        return { sync: is.equal({ ok: true, message: 'Config set' }) };
      },
    },
    setDeviceById: {
      params: ['string'],
      decide: ([id]) => ({ sync: is.equal({ ok: false, message: `No recorder input device matched WASAPI id (or duplicate candidates are ambiguous): ${wellFormed(id)}` }) }),
    },
    setDeviceInfo: {
      params: ['optString'],
      decide: ([name]) => (name === undefined || name === null
        ? { sync: is.equal({ ok: true, message: 'Device cleared' }) }
        : { sync: is.equal({ ok: false, message: `Device not found: ${wellFormed(name)}` }) }),
    },
    start: {
      params: [],
      decide: (args, ctx) => (ctx.sim ? { sync: is.undefined } : { either: [{ sync: is.undefined }, anyGenericFailure] }),
      after: (self) => self.end(),
    },
  },
};

// Entries: { id, kind: 'function' | 'method' | 'constructor', name, cls, params, good, row }.
function entries() {
  const out = [];
  for (const [name, row] of Object.entries(FUNCTION_ROWS)) out.push({ id: name, kind: 'function', name, row, params: row.params });
  for (const [cls, methods] of Object.entries(METHOD_ROWS)) {
    out.push({ id: `new ${cls}`, kind: 'constructor', cls, name: cls, row: { wine: 'all' }, params: ['ignored', 'ignored'] });
    for (const [name, row] of Object.entries(methods)) out.push({ id: `${cls}.${name}`, kind: 'method', cls, name, row, params: row.params });
  }
  return out;
}

// The table must hold exactly what the module exports: a new export, class or method without rows
// fails here, as does a row for something the module no longer has. Gives the differences.
function coverageProblems(m) {
  const problems = [];
  // A class is an export whose prototype holds methods.
  const isClass = (k) => typeof m[k] === 'function' && m[k].prototype && Object.getOwnPropertyNames(m[k].prototype).length > 1;
  const classes = Object.keys(m).filter(isClass);
  const functions = Object.keys(m).filter((k) => !isClass(k));
  for (const f of functions) if (!FUNCTION_ROWS[f]) problems.push(`export ${f} has no rows`);
  for (const f of Object.keys(FUNCTION_ROWS)) if (!functions.includes(f)) problems.push(`row ${f} names no export`);
  for (const c of classes) {
    if (!METHOD_ROWS[c]) {
      problems.push(`class ${c} has no rows`);
      continue;
    }
    const methods = Object.getOwnPropertyNames(m[c].prototype).filter((n) => n !== 'constructor');
    for (const n of methods) if (!METHOD_ROWS[c][n]) problems.push(`method ${c}.${n} has no rows`);
    for (const n of Object.keys(METHOD_ROWS[c])) if (!methods.includes(n)) problems.push(`row ${c}.${n} names no method`);
  }
  for (const c of Object.keys(METHOD_ROWS)) if (!classes.includes(c)) problems.push(`row class ${c} names no export`);
  // The shared export list says the same.
  for (const f of FUNCTIONS) if (!FUNCTION_ROWS[f]) problems.push(`listed function ${f} has no rows`);
  for (const c of Object.keys(CLASSES)) if (!METHOD_ROWS[c]) problems.push(`listed class ${c} has no rows`);
  return problems;
}

// ---- cases -----------------------------------------------------------------------------------------

const kindAllowed = (kind, slot) => (kind.slots ? kind.slots.includes(slot) : true);

// Every case id, in table order: "<entry>|<slot>|<kind>". Slots: "arg<i>", "arg<i><part>" (a field
// or an element), "this" (methods), "call" (a constructor called without new, with the kind as its
// receiver).
function caseIds() {
  const ids = [];
  for (const entry of entries()) {
    const slots = [];
    entry.params.forEach((type, i) => {
      slots.push(`arg${i}`);
      for (const [part] of TYPES[type].parts || []) slots.push(`arg${i}${part}`);
    });
    if (entry.kind === 'function' && entry.params.length === 0) slots.push('arg0');
    if (entry.kind === 'method') {
      if (entry.params.length === 0) slots.push('arg0');
      slots.push('this');
    }
    if (entry.kind === 'constructor') slots.push('call');
    for (const slot of slots) {
      const kindSlot = slot === 'this' || slot === 'call' ? 'this' : 'arg';
      for (const kind of KINDS) {
        if (!kindAllowed(kind, kindSlot)) continue;
        if (kind.absent && kindSlot === 'this') continue;
        // An instance of the method's own class is the one receiver that is right.
        if (slot === 'this' && kind.name === `instance:${entry.cls}`) continue;
        ids.push(`${entry.id}|${slot}|${kind.name}`);
      }
    }
  }
  return ids;
}

const ENTRY_BY_ID = new Map(entries().map((e) => [e.id, e]));
const KIND_BY_NAME = new Map(KINDS.map((k) => [k.name, k]));

function parseCase(id) {
  const [entryId, slot, kindName] = id.split('|');
  const entry = ENTRY_BY_ID.get(entryId);
  const kind = KIND_BY_NAME.get(kindName);
  if (!entry || !kind) throw new Error(`unknown case ${id}`);
  return { id, entry, slot, kind };
}

// Whether a case belongs to the Wine subset: every entry, except that calls which would reach the
// system where that is unwanted there (a launch, muting) keep only the cases that fail before it.
function inWineSubset(id, expectation) {
  const { entry, slot } = parseCase(id);
  const wine = entry.row.wine || 'all';
  if (slot === 'this' || slot === 'call') return true;
  if (wine === 'all') return true;
  if (wine === 'none') return false;
  return expectation !== undefined && !expectation.accept;
}

// ---- running one case ------------------------------------------------------------------------------

function makeValue(kind, ctx, entry) {
  const v = kind.make(ctx, entry);
  if (kind.name === 'throwingProxy' || kind.name === 'reentrantProxy') proxies.add(v);
  return v;
}

// Builds the call: { self, args, expectation }.
function prepare(c, ctx) {
  const { entry, slot, kind } = c;
  const goods = entry.params.map((type, i) => (entry.row.good && entry.row.good[i] !== undefined ? entry.row.good[i] : TYPES[type].good()));
  const self = entry.kind === 'method' ? new ctx.m[entry.cls]() : undefined;
  if (slot === 'this') {
    return { self: makeValue(kind, ctx, entry), args: goods, expectation: unwrapFailure(entry) };
  }
  if (slot === 'call') {
    return {
      self: makeValue(kind, ctx, entry),
      args: [],
      expectation: { hostError: { name: 'TypeError', message: new RegExp(`^Class constructor ${entry.cls} cannot be invoked without 'new'$`) } },
    };
  }
  const match = /^arg(\d+)(.*)$/.exec(slot);
  const index = Number(match[1]);
  const part = match[2];
  const type = entry.params[index] || 'ignored';
  const absent = Boolean(kind.absent);
  const value = absent ? undefined : makeValue(kind, ctx, entry);
  let args;
  let argValue;
  if (part) {
    const [, build] = TYPES[type].parts.find(([p]) => p === part);
    argValue = build(value, absent);
    args = [...goods];
    args[index] = argValue;
  } else if (absent) {
    args = goods.slice(0, index);
    argValue = undefined;
  } else {
    args = [...goods];
    args[index] = value;
    argValue = value;
  }
  let expectation = TYPES[type].check(argValue);
  // Argument slots beyond the ones the entry reads are ignored.
  if (index >= entry.params.length) expectation = ACCEPT;
  return { self, args, expectation };
}

function unwrapFailure(entry) {
  const native = CLASSES[entry.cls].native;
  return { throws: { code: /^(InvalidArg|ObjectExpected)$/, message: `Failed to unwrap exclusive reference of \`${native}\` type from napi value` } };
}

function matchesError(e, expected) {
  if (!(e instanceof Error)) return `threw a non-Error ${show(e)}`;
  const codeOk = expected.code === undefined || (expected.code instanceof RegExp ? expected.code.test(e.code) : e.code === expected.code);
  const messageOk = expected.message === undefined || (expected.message instanceof RegExp ? expected.message.test(e.message) : e.message === expected.message);
  if (codeOk && messageOk) return null;
  return `threw { code: ${show(e.code)}, message: ${show(e.message)} }, expected { code: ${expected.code}, message: ${show(expected.message)} }`;
}

function matchesHostError(e, expected) {
  if (!(e instanceof Error) || e.constructor.name !== expected.name || !expected.message.test(e.message) || e.code !== undefined) {
    return `threw ${show(e && e.message)} (${e && e.constructor && e.constructor.name}, code ${e && e.code}), expected the host's ${expected.name} ${expected.message}`;
  }
  return null;
}

// Runs the call and checks it; resolves with null when it behaved as documented, else a text.
async function runCase(c, ctx, { promiseTimeoutMs = 20000 } = {}) {
  const { entry } = c;
  const { self, args, expectation } = prepare(c, ctx);
  const call = () => {
    if (entry.kind === 'function') return ctx.m[entry.name](...args);
    if (entry.kind === 'constructor') {
      if (c.slot === 'call') return ctx.m[entry.cls].call(self);
      return new ctx.m[entry.cls](...args);
    }
    return ctx.m[entry.cls].prototype[entry.name].call(self, ...args);
  };
  if (entry.kind === 'method' && c.slot !== 'this' && entry.row.before) entry.row.before(self);
  let outcome;
  try {
    outcome = { value: call() };
  } catch (e) {
    outcome = { thrown: e };
  }
  let verdict;
  if (!expectation.accept) {
    verdict = checkThrow(outcome, expectation);
  } else if (entry.kind === 'constructor') {
    verdict = outcome.thrown ? `threw ${show(outcome.thrown.message)}` : outcome.value instanceof ctx.m[entry.cls] ? null : 'no instance';
  } else {
    verdict = await checkAccepted(outcome, entry.row.decide(args, ctx), promiseTimeoutMs);
  }
  if (entry.kind === 'method' && c.slot !== 'this' && entry.row.after && expectation.accept) entry.row.after(self);
  return verdict;
}

function checkThrow(outcome, expectation) {
  if (!outcome.thrown) return `returned ${show(outcome.value)} instead of throwing`;
  const e = outcome.thrown;
  if (expectation.thrownBy) {
    return sameError(e, expectation.thrownBy) ? null
      : `threw ${show(e && e.message)} (code ${show(e && e.code)}), expected the value's own exception ${show(expectation.thrownBy.message)}`;
  }
  if (expectation.hostError) return matchesHostError(e, expectation.hostError);
  return matchesError(e, expectation.throws);
}

// The value's own exception: a hostile value throws a new marker on each read, and a host error
// raised again by the same operation (JSON.stringify of one array) is another object of the same
// kind and text; neither may have been wrapped or replaced by an error of the module's.
function sameError(a, b) {
  return a instanceof Error && a.constructor === b.constructor && a.message === b.message &&
    a.hostile === b.hostile && a.code === b.code;
}

async function checkAccepted(outcome, decision, timeoutMs) {
  if (decision.either) {
    const verdicts = [];
    for (const d of decision.either) {
      const v = await checkAccepted(outcome, d, timeoutMs);
      if (v === null) return null;
      verdicts.push(v);
    }
    return verdicts.join('; or ');
  }
  if (decision.throws) return outcome.thrown ? matchesError(outcome.thrown, decision.throws) : `returned ${show(outcome.value)}, expected ${show(decision.throws.message)} to be thrown`;
  if (outcome.thrown) return `threw { code: ${show(outcome.thrown.code)}, message: ${show(outcome.thrown.message)} }`;
  if (decision.sync) return decision.sync(outcome.value);
  if (!(outcome.value instanceof Promise)) return `returned ${show(outcome.value)} instead of a promise`;
  let timer;
  const settled = await Promise.race([
    outcome.value.then((value) => ({ value }), (error) => ({ error })),
    new Promise((resolve) => { timer = setTimeout(() => resolve({ timeout: true }), timeoutMs); }),
  ]);
  clearTimeout(timer);
  if (settled.timeout) return `promise not settled within ${timeoutMs} ms`;
  if (decision.rejects) return settled.error ? matchesError(settled.error, decision.rejects) : `resolved ${show(settled.value)}, expected a rejection`;
  if (settled.error) return `rejected { code: ${show(settled.error.code)}, message: ${show(settled.error.message)} }`;
  return decision.promise(settled.value);
}

// The expectation of a case without running it (for selecting the Wine subset).
function expectationOf(id, ctx) {
  return prepare(parseCase(id), ctx).expectation;
}

// ---- the simulated system of the Linux runs -------------------------------------------------------

// Speakers and a microphone with paced capture, a focused edit field with a selection in a window
// of a named process, and text on the clipboard: accepted calls then do their whole work.
function simulatedSystem(w) {
  w.reset();
  const speakers = '{0.0.0.00000000}.{sweep-speakers}';
  const mic = '{0.0.1.00000000}.{sweep-mic}';
  w.setAudioEndpoints([
    { id: speakers, flow: 'render', friendlyName: 'Speakers (Sweep Audio)' },
    { id: mic, flow: 'capture', friendlyName: 'Microphone (Sweep Audio)', format: { channels: 1, sampleRate: 44100, bits: 16, float: false } },
  ]);
  w.setDefaultAudioEndpoint('render', speakers);
  w.setDefaultAudioEndpoint('capture', mic);
  w.setCaptureScript(speakers, true, { packetFrames: 480, frequency: 440, amplitude: 0.3 });
  w.setCaptureScript(mic, false, { packetFrames: 441, frequency: 300, amplitude: 0.3 });
  const pid = 4242;
  w.setProcess(pid, { imagePath: '\\Device\\HarddiskVolume2\\Apps\\editor.exe', openStatus: 0, listName: 'editor.exe' });
  const window = w.uiaAdd(0, { name: 'Editor', controlType: 50032, processId: pid });
  w.uiaAdd(window, { name: 'Toolbar', controlType: 50021, processId: pid });
  const edit = w.uiaAdd(window, {
    name: 'Text', controlType: 50004, processId: pid, value: 'hello world',
    text: { document: 'hello world', visible: ['hello world'], selection: ['world'] },
  });
  w.uiaSetFocus(edit);
  w.setClipboardUnits([...'clipboard'].map((c) => c.charCodeAt(0)).concat([0]));
}

// ---- seeded order ----------------------------------------------------------------------------------

// A small deterministic generator (mulberry32) and a shuffle driven by it.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function shuffled(list, seed) {
  const out = [...list];
  const next = rng(seed);
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(next() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

module.exports = { KINDS, caseIds, parseCase, runCase, coverageProblems, expectationOf, inWineSubset, shuffled, simulatedSystem };
