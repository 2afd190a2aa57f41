// Type declarations of the native module: 25 functions and 5 classes, exported as index.js loads them
// (module.exports is the native exports object). Synchronous calls throw a NativeError; the nine
// UI/clipboard functions resolve fallback values instead of rejecting for platform failures.

/** Node's `Buffer` when the Node.js types are loaded, else its base class `Uint8Array` (no other package needed). */
export type NodeBuffer = typeof globalThis extends { Buffer: { alloc(size: number): infer B } } ? B : Uint8Array;

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

/** Status names carried in `code` of every thrown or rejecting error (mirrors napi_status). */
export type NativeErrorCode =
  | "Ok"
  | "InvalidArg"
  | "ObjectExpected"
  | "StringExpected"
  | "NameExpected"
  | "FunctionExpected"
  | "NumberExpected"
  | "BooleanExpected"
  | "ArrayExpected"
  | "GenericFailure"
  | "PendingException"
  | "Cancelled"
  | "EscapeCalledTwice"
  | "HandleScopeMismatch"
  | "CallbackScopeMismatch"
  | "QueueFull"
  | "Closing"
  | "BigintExpected"
  | "DateExpected"
  | "ArrayBufferExpected"
  | "DetachableArraybufferExpected"
  | "WouldDeadlock"
  | "NoExternalBuffersAllowed"
  | "Unknown";

/** An `Error` made by the module: `code` is the status name, `message` the reason. */
export interface NativeError extends Error {
  code: NativeErrorCode;
}

// ---------------------------------------------------------------------------------------------
// Input hooks: events
// ---------------------------------------------------------------------------------------------

/** Names of the mouse buttons that the mouse hook reports and `setMouseHotkeyConfig` swallows. */
export type MouseButtonName = "LeftButton" | "RightButton" | "MiddleButton" | "XButton1" | "XButton2";

/** One key going down or up; a collected KeyboardHook sends "__HOOK_DROPPED__" texts with pressed false. */
export interface KeyboardHookEvent {
  /** Combination text of the keys held, names joined by "+" in canonical order. */
  keyName: string;
  /** Name of the key that went down or up. */
  eventKey: string;
  /** The combination text again (same as `keyName`). */
  combo: string;
  /** True for a key going down, false for a key going up. */
  pressed: boolean;
}

/** One button press or release; a collected MouseHook sends "__MOUSE_HOOK_DROPPED__" at 0,0, pressed false. */
export interface MouseHookEvent {
  /** The button's name, or "__MOUSE_HOOK_DROPPED__". */
  buttonName: MouseButtonName | "__MOUSE_HOOK_DROPPED__";
  /** True for a press, false for a release. */
  pressed: boolean;
  /** Horizontal screen coordinate of the pointer. */
  x: number;
  /** Vertical screen coordinate of the pointer. */
  y: number;
}

/** Listener of KeyboardHook.setCallback (called with `this` undefined; receives an Error if the event cannot be built). */
export type KeyboardHookListener = (event: KeyboardHookEvent) => void;

/** Listener of MouseHook.setMouseCallback (called with `this` undefined; receives an Error if the event cannot be built). */
export type MouseHookListener = (event: MouseHookEvent) => void;

// ---------------------------------------------------------------------------------------------
// Input hooks: functions
// ---------------------------------------------------------------------------------------------

/** Forgets every held key and resets the Alt-key state. */
export function clearPressed(): void;

/** Whether the named key (trimmed, exact case) is down now; false for an unknown name; throws for a non-string. */
export function isKeyPressed(keyName: string): boolean;

/** Removes the installed mouse hook; it comes back at the watchdog's next re-hook or a thread rebuild. */
export function offMouseHook(): void;

/** Switches the input hooks' diagnostic lines on standard error on or off (off at load); throws for a non-boolean. */
export function setDebugMode(enabled: boolean): void;

/** The key name of a virtual-key code, or "None" when it has none; throws "NumberExpected" for a non-number. */
export function getNameByCode(code: number): string;

/** The keys of a "+"-joined combination, deduplicated and joined in canonical order; throws for a non-string. */
export function getOrderedKeys(combo: string): string;

/** Removes the installed keyboard hook; it comes back at the watchdog's next re-hook or a thread rebuild. */
export function offKeyboardHook(): void;

/**
 * Replaces the hotkey list (combination texts like "LeftCtrl+LeftShift+A") and resets the Alt state; throws for a non-array.
 * Names are side-specific for the keys the hooks report with a side (LeftCtrl/RightCtrl, LeftAlt/RightAlt,
 * LeftShift/RightShift, LeftWin/RightWin); a generic name ("Ctrl", "Alt", "Shift", "Win") matches only an event
 * that carries it, which those keys' events do not.
 */
export function setHotkeyConfig(hotkeys: readonly string[]): void;

/** Replaces the set of mouse-button names whose events are swallowed; throws for a non-array. */
export function setMouseHotkeyConfig(buttons: readonly (MouseButtonName | (string & {}))[]): void;

/** Replaces the set of key names (trimmed, blanks dropped) the keyboard hook passes on untouched; throws for a non-array. */
export function setIgnoredVirtualKeyConfig(keyNames: readonly string[]): void;

// ---------------------------------------------------------------------------------------------
// Process elevation
// ---------------------------------------------------------------------------------------------

/** Whether the process runs elevated (token is a member of Administrators); throws when a system call fails. */
export function ProcessIsAdmin(): boolean;

/** Launches `file` through the shell with the "runas" verb; returns true, throws when the launch fails or is declined. */
export function ProcessRunAsAdmin(file: string, param?: string | null): true;

/** Whether the user's token holds the Administrators group at all, elevated or not; throws when a system call fails. */
export function ProcessIsAdminUser(): boolean;

// ---------------------------------------------------------------------------------------------
// Module mute functions
// ---------------------------------------------------------------------------------------------

/** Mutes every unmuted active playback endpoint and remembers them with those earlier calls muted; false when every mute failed; throws if COM or enumeration fails. */
export function muteAudio(): boolean;

/** Unmutes the endpoints muteAudio muted and forgets them; one that cannot be restored (unplugged, busy, no enumerator) is kept for the next call; true when none were remembered; throws if COM fails. */
export function unmuteAudio(): boolean;

/** Whether every readable active playback endpoint is muted (true when there is none); throws if COM or enumeration fails. */
export function isAudioMuted(): boolean;

// ---------------------------------------------------------------------------------------------
// UI automation and clipboard
// ---------------------------------------------------------------------------------------------

/** One UI Automation element of the focused window's subtree. */
export interface TreeNode {
  /** The element's trimmed name, possibly "". */
  name: string;
  /** 0 for the focused window's children, one more per level below. */
  depth: number;
  /** The element's text, possibly ""; the property is left out when the element has no text record. */
  text?: string;
}

/** Options of getTree2; every field optional, `null` is a type error (throws ".. on TreeOptions.<field>"). */
export interface TreeOptions {
  /** Most records the walk produces (default 1000). */
  maxNodes?: number | undefined;
  /** Time budget of the walk in milliseconds (default 2000). */
  timeoutMs?: number | undefined;
  /** "bfs" or "breadth_first" (any letter case) walks breadth-first; anything else depth-first (default). */
  traversal?: "bfs" | "breadth_first" | (string & {}) | undefined;
  /** Length limit of every text-range read, signed 32-bit (default 2000). */
  maxTextLen?: number | undefined;
}

/** Budgets of the Text pattern search of getSelection and isEditBoxFocused2; `null` fields throw. */
export interface TextSearchOptions {
  /** Time budget of the descendant search in milliseconds (default 200). */
  timeoutMs?: number | undefined;
  /** Most descendant elements examined (default 2000). */
  maxNodes?: number | undefined;
}

/** Options of getFocusTextContext; every field optional, `null` is a type error. */
export interface FocusTextContextOptions {
  /** Budget of the whole result in characters, separators included (default 200). */
  maxChars?: number | undefined;
  /** Take each element's name (default true). */
  includeName?: boolean | undefined;
  /** Take each element's Value pattern value (default true). */
  includeValue?: boolean | undefined;
  /** Take each element's help text (default false). */
  includeHelpText?: boolean | undefined;
  /** Joins the parts of one element and the contributions of the result (default " | "). */
  separator?: string | undefined;
  /** Also gather texts from the elements around the focus (default false). */
  greedy?: boolean | undefined;
  /** Most elements the greedy walk reads (default 200). */
  greedyMaxNodes?: number | undefined;
  /** Deepest level below the walk root that is read (default 4). */
  greedyMaxDepth?: number | undefined;
  /** Most parent steps from the focus to the walk root (default 6). */
  greedyMaxAncestors?: number | undefined;
  /** Character limit of one element's context text (default 120). */
  greedyPerNodeMaxChars?: number | undefined;
}

/** Result of getFocusTextContext: the text around the focus, or null when no text can be had. */
export type FocusTextContext = string | null;

/** Pre-order dump (at most 1001 records) of the focused top-level window's elements; null when UI Automation fails. */
export function getTree(): Promise<TreeNode[] | null>;

/** Bounded, de-duplicated walk of the focused window's elements; null when UI Automation fails; throws on bad options. */
export function getTree2(options?: TreeOptions | null): Promise<TreeNode[] | null>;

/** The selected text of the focused control, via the Text pattern else a simulated Ctrl+C; "" when none; throws on bad options. */
export function getSelection(options?: TextSearchOptions | null): Promise<string>;

/** Executable file name of the focused process; "" when unknown, null when UI Automation or the focus cannot be read. */
export function getFocusWindow(): Promise<string | null>;

/** Whether the focused element is a ComboBox, Edit, Text or Document control; false on any failure. */
export function isEditBoxFocused(): Promise<boolean>;

/** The clipboard's Unicode text ("" when empty), or null when it cannot be read. */
export function readClipboardText(): Promise<string | null>;

/** Like isEditBoxFocused, also true when a Text pattern is found on or below the focus; false on failure; throws on bad options. */
export function isEditBoxFocused2(options?: TextSearchOptions | null): Promise<boolean>;

/** Replaces the clipboard's content with the text; resolves false on failure; throws at once for a non-string. */
export function writeClipboardText(text: string): Promise<boolean>;

/** A bounded text context around the focused element, or null when none can be had; throws on bad options. */
export function getFocusTextContext(options?: FocusTextContextOptions | null): Promise<FocusTextContext>;

// ---------------------------------------------------------------------------------------------
// Input hook classes
// ---------------------------------------------------------------------------------------------

/**
 * Front end of the process-wide keyboard hook; all instances share one flag, listener and hook thread.
 * A set listener keeps the process alive (end a script with `process.exit()`); the listener queue is
 * unbounded (no event is dropped while JavaScript is busy); collecting any instance turns the keyboard
 * hook off for every instance. Calling the class without `new` throws a TypeError.
 */
export class KeyboardHook {
  /** Creates an instance; no hook state changes. */
  constructor();
  /** Enables the keyboard hook and starts the hook thread and watchdog when needed (a running thread installs the hook at once); always returns true. */
  start(): true;
  /** Enables the keyboard hook, clears the held keys and rebuilds the hook thread; always returns true. */
  restart(): true;
  /** Disables the keyboard hook for every instance; stops the hook thread when the mouse hook is off too (returns in milliseconds). */
  stop(): void;
  /** Replaces the keyboard listener; throws when it cannot be wrapped (not a function). */
  setCallback(listener: KeyboardHookListener): void;
}

/**
 * Front end of the process-wide mouse hook; all instances share one flag, listener and hook thread.
 * As with KeyboardHook: a set listener keeps the process alive, the listener queue is unbounded, and
 * collecting any instance turns the mouse hook off for every instance. A press while an Alt key-down is
 * held back for an Alt hotkey reaches the system after that Alt key-down (Alt+click stays Alt+click).
 */
export class MouseHook {
  /** Creates an instance; no hook state changes. */
  constructor();
  /** Enables the mouse hook and starts the hook thread and watchdog when needed (a running thread installs the hook at once); always returns true. */
  start(): true;
  /** Enables the mouse hook and rebuilds the hook thread (held keys untouched); always returns true. */
  restart(): true;
  /** Disables the mouse hook for every instance; stops the hook thread when the keyboard hook is off too (returns in milliseconds). */
  stop(): void;
  /** Replaces the mouse listener; throws when it cannot be wrapped (not a function). */
  setMouseCallback(listener: MouseHookListener): void;
}

// ---------------------------------------------------------------------------------------------
// Audio mixer
// ---------------------------------------------------------------------------------------------

/** AudioMixer configuration; every field optional (absent keeps the stored value), `null` throws. */
export interface AudioMixerConfig {
  /** Mix the loopback capture of the default playback endpoint (default true; live: a change empties both sources' queues, a few ms of audio). */
  recordLoopback?: boolean | undefined;
  /** Mix the default microphone (default true; live: a change empties both sources' queues, a few ms of audio). */
  recordMic?: boolean | undefined;
  /** Sample rate of the mixed output in Hz (default 16000); sources are resampled linearly without a low-pass filter, so content above half this rate folds back. */
  targetSampleRate?: number | undefined;
  /** Channel count of the mixed output, at most 65535 (default 1). */
  targetChannels?: number | undefined;
  /** Duration of one output block in milliseconds (default 20). */
  blockMs?: number | undefined;
  /** Weight of the microphone in the mix (default 0.75); not range-checked: NaN silences the mix, huge values clip it. */
  micMixRatio?: number | undefined;
  /** Weight of the loopback source in the mix (default 0.25); not range-checked: NaN silences the mix, huge values clip it. */
  loopbackMixRatio?: number | undefined;
  /** RMS auto-balance of the two sources (default true). */
  enableAutoBalance?: boolean | undefined;
  /** Bound of the auto-balance gain (default 2). */
  maxBalanceGain?: number | undefined;
  /** RMS level both sources must exceed for auto-balance to act (default 0.0001). */
  silenceThreshold?: number | undefined;
}

/** The mixer "start" event: the session's configuration snapshot, every field present. */
export interface AudioMixerStartEvent {
  /** Whether the loopback source is mixed. */
  recordLoopback: boolean;
  /** Whether the microphone is mixed. */
  recordMic: boolean;
  /** Output sample rate in Hz. */
  targetSampleRate: number;
  /** Output channel count. */
  targetChannels: number;
  /** Block duration in milliseconds. */
  blockMs: number;
  /** Microphone weight (stored as a 32-bit float). */
  micMixRatio: number;
  /** Loopback weight (stored as a 32-bit float). */
  loopbackMixRatio: number;
  /** Whether auto-balance is on. */
  enableAutoBalance: boolean;
  /** Auto-balance gain bound (stored as a 32-bit float). */
  maxBalanceGain: number;
  /** Auto-balance silence threshold (stored as a 32-bit float). */
  silenceThreshold: number;
}

/** The mixer "data" (one block) and "end" (whole session) events: 16-bit little-endian interleaved PCM. */
export interface MixerPcmEvent {
  /** Interleaved signed 16-bit little-endian samples. */
  data: NodeBuffer;
  /** Sample rate of the session in Hz. */
  sampleRate: number;
  /** Channel count of the session. */
  channels: number;
  /** Samples divided by channels (0 when channels is 0). */
  frames: number;
}

/** Payload of the "error" events of AudioMixer and Recorder. */
export interface ErrorEvent {
  /** The failure text. */
  message: string;
}

/** Event names accepted by AudioMixer.on and Recorder.on (lower-cased first, so any letter case works). */
export type AudioEventName = "start" | "data" | "end" | "error";

/** Event object of each AudioMixer event name (a listener gets an Error instead if the object cannot be built). */
export interface AudioMixerEventMap {
  /** Once per session, with its configuration snapshot. */
  start: AudioMixerStartEvent;
  /** Once per mixed block. */
  data: MixerPcmEvent;
  /** Emitted by end with the whole session's audio. */
  end: MixerPcmEvent;
  /** The session's first failure, which stops it. */
  error: ErrorEvent;
}

/** Records the default microphone and the system's playback audio mixed into 16-bit PCM. */
export class AudioMixer {
  /** Creates an instance with the default configuration; no thread, device or COM call. */
  constructor();
  /**
   * Stores the given fields for the next session (source flags act at once); throws ".. on AudioMixerConfig.<field>"
   * for a bad field, and the host's TypeError when the argument is missing, `undefined` or `null` (nothing is stored).
   */
  setConfig(config: AudioMixerConfig): void;
  /** Adds a listener of "start", "data", "end" or "error"; throws for an unsupported name or a listener that cannot be wrapped. */
  on<K extends AudioEventName>(event: K, listener: (event: AudioMixerEventMap[K]) => void): void;
  /** Starts a session unless one is stored; failures arrive as "error" events, never thrown. */
  start(): void;
  /** Stops the session, joins its threads and emits "end"; does nothing without a session. */
  end(): void;
}

// ---------------------------------------------------------------------------------------------
// Audio device tool
// ---------------------------------------------------------------------------------------------

/** Flow label of a listed endpoint. */
export type WasapiFlow = "capture" | "render";

/** Flow argument of getWasapiDevices, matched after ASCII lower-casing; other texts reject. */
export type WasapiFlowSelector =
  | "all"
  | "mic"
  | "input"
  | "capture"
  | "render"
  | "output"
  | "speaker"
  | (string & {});

/** One active audio endpoint; every field always present. */
export interface WasapiDevice {
  /** The endpoint identifier. */
  id: string;
  /** Display name, or the identifier when none can be read or it is blank. */
  name: string;
  /** The flow list the endpoint came from. */
  flow: WasapiFlow;
  /** Whether it is its flow's default console endpoint. */
  isDefault: boolean;
  /** Whether an audio client could be activated on it and its mix format read. */
  usable: boolean;
}

/** Outcome of matchRecorderDeviceByWasapiId; `wasapiName` and `recorderDeviceName` are omitted (never null) when absent. */
export type DeviceMatchResult =
  | {
      ok: false;
      message: "WASAPI device id not found";
      wasapiId: string;
      flow: "unknown";
    }
  | {
      ok: false;
      message: "Recorder device match not found or ambiguous duplicates";
      wasapiId: string;
      flow: WasapiFlow;
      wasapiName: string;
    }
  | {
      ok: true;
      message: "Matched recorder device";
      wasapiId: string;
      flow: WasapiFlow;
      wasapiName: string;
      recorderDeviceName: string;
    };

/** A playback endpoint and the mute state it is to get back; all three fields required as an argument. */
export interface AudioRenderMuteState {
  /** The endpoint identifier. */
  id: string;
  /** Display name (or the identifier), used only in diagnostics. */
  name: string;
  /** The mute state to restore (false in every entry muteAllRenderDevices gives). */
  muted: boolean;
}

/** Endpoint flow reported by the device watcher. */
export type DeviceChangeFlow = "render" | "capture" | "all";

/** Role of a default-endpoint change. */
export type DeviceRole = "console" | "multimedia" | "communications" | `role:${number}`;

/** An endpoint-change event of the device watcher; absent fields are omitted, never null. */
export type DeviceChangeEvent =
  | {
      kind: "added" | "removed";
      deviceId: string;
      flow: DeviceChangeFlow;
    }
  | {
      kind: "stateChanged";
      deviceId: string;
      flow: DeviceChangeFlow;
      /** Bit set: ACTIVE 1, DISABLED 2, NOTPRESENT 4, UNPLUGGED 8. */
      state: number;
    }
  | {
      kind: "defaultChanged";
      /** Omitted when the notification names no usable identifier. */
      deviceId?: string;
      flow: WasapiFlow;
      role: DeviceRole;
    };

/** Listener of AudioTool.startDeviceWatcher (called with `this` undefined; receives an Error if the event cannot be built). */
export type DeviceChangeListener = (event: DeviceChangeEvent) => void;

/** Audio endpoint listing, matching to the recorder's devices, muting and restoring, and the endpoint watcher. */
export class AudioTool {
  /** Creates an instance; instances hold no state of their own. */
  constructor();
  /** Lists active endpoints of one flow or both (null/absent = all); rejects "Unsupported flow: ..." or a COM failure; throws for a non-string. */
  getWasapiDevices(flow?: WasapiFlowSelector | null): Promise<WasapiDevice[]>;
  /** Matches a capture endpoint to the recorder's input device (the endpoint's own device); rejects on a COM or listing failure; throws for a non-string. */
  matchRecorderDeviceByWasapiId(id: string): Promise<DeviceMatchResult>;
  /** Mutes every unmuted active playback endpoint and resolves with the ones it muted; rejects on a COM failure. */
  muteAllRenderDevices(): Promise<AudioRenderMuteState[]>;
  /** Sets each listed endpoint's mute state (failures skipped); throws for a bad array; rejects on a COM failure. */
  restoreRenderDeviceMuteStates(states: readonly AudioRenderMuteState[]): Promise<void>;
  /** Starts the process-wide endpoint watcher; throws "Audio device watcher already started" or for a non-function. */
  startDeviceWatcher(listener: DeviceChangeListener): void;
  /** Stops the watcher and waits for its thread; does nothing when none runs. */
  stopDeviceWatcher(): void;
}

// ---------------------------------------------------------------------------------------------
// Audio recorder
// ---------------------------------------------------------------------------------------------

/** Format texts accepted by Recorder.setConfig (compared after lower-casing; others throw "Unsupported format: ..."). */
export type RecorderFormatName =
  | "pcm"
  | "s16le"
  | "pcm_s16le"
  | "wav"
  | "wav_s16le"
  | "f32"
  | "pcm_f32"
  | "pcm_f32le"
  | (string & {});

/** Label of a recording's format as events and getState report it. */
export type RecorderFormatLabel = "pcm_s16le" | "wav_s16le" | "pcm_f32le";

/** Recorder configuration, replaced whole by setConfig; every field optional, `null` throws. */
export interface RecorderConfig {
  /** Exact name of the input device to record from. */
  device?: string | undefined;
  /** Target sample rate in Hz (default: the device's); start refuses 0 and rates above 768000. Resampled linearly without a low-pass filter: content above half this rate folds back. */
  sampleRate?: number | undefined;
  /** Target channel count, at most 65535 (default: the device's); start refuses 0 and counts above 256. */
  channels?: number | undefined;
  /** Output format, stored as written (default "pcm"). */
  format?: RecorderFormatName | undefined;
}

/** Result of the Recorder setters. */
export interface OperationResult {
  /** Whether the operation took effect. */
  ok: boolean;
  /** What happened, e.g. "Config set" or "Device not found: <name>". */
  message: string;
}

/** An input device as getDevice and getDevicesInfo report it. */
export interface RecorderDeviceInfo {
  /** The device's name. */
  name: string;
  /** Whether it carries the default input device's name. */
  isDefault: boolean;
}

/** The stored configuration inside RecorderState; each member only when configured. */
export interface RecorderStateConfig {
  /** Configured device name. */
  device?: string;
  /** Configured sample rate in Hz. */
  sampleRate?: number;
  /** Configured channel count. */
  channels?: number;
  /** Configured format text, as the caller wrote it. */
  format?: string;
}

/** Result of Recorder.getState; absent values are omitted, never null. */
export interface RecorderState {
  /** The stored configuration (an empty object when nothing is configured). */
  config: RecorderStateConfig;
  /** Name of the device the last successful selection chose. */
  desiredDevice?: string;
  /** Name of the device the last start or getDevice resolved. */
  activeDevice?: string;
  /** Target sample rate of the last start. */
  activeSampleRate?: number;
  /** Target channel count of the last start. */
  activeChannels?: number;
  /** Format label of the last start. */
  activeFormat?: RecorderFormatLabel;
  /** Wall-clock time of the last start, milliseconds since 1970-01-01 UTC. */
  startedAtMs?: number;
}

/** The recorder "start" event. */
export interface RecorderStartEvent {
  /** Name of the device being recorded. */
  device: string;
  /** Target sample rate in Hz. */
  sampleRate: number;
  /** Target channel count. */
  channels: number;
  /** Format label. */
  format: RecorderFormatLabel;
  /** Wall-clock time of the start, milliseconds since 1970-01-01 UTC. */
  startedAtMs: number;
  /** In "wav_s16le" only: a 44-byte WAV header declaring 0 data bytes; otherwise the property is absent. */
  wavHeader?: NodeBuffer;
}

/** The recorder "data" event: one encoded chunk. */
export interface RecorderDataEvent {
  /** Interleaved little-endian samples: signed 16-bit, or 32-bit float in "pcm_f32le". */
  data: NodeBuffer;
  /** Frame count of the chunk. */
  frames: number;
  /** Target sample rate in Hz. */
  sampleRate: number;
  /** Target channel count. */
  channels: number;
  /** Sample rate of the input stream in Hz. */
  inputSampleRate: number;
  /** Target sample rate in Hz. */
  outputSampleRate: number;
  /** Channel count of the input stream. */
  inputChannels: number;
  /** Target channel count. */
  outputChannels: number;
  /** Format label. */
  format: RecorderFormatLabel;
  /** Whole milliseconds from the start of the recording to this chunk. */
  timestampMs: number;
  /** Number of the chunk within the recording, from 0. */
  sequence: number;
  /** In "wav_s16le" only: a 44-byte WAV header for this chunk's byte count; otherwise the property is absent. */
  wavHeader?: NodeBuffer;
}

/** The recorder "end" event: totals of the recording. */
export interface RecorderEndEvent {
  /** Whole milliseconds from the start of the recording to its end. */
  durationMs: number;
  /** Frames emitted by the recording. */
  totalFrames: number;
  /** Encoded bytes emitted by the recording. */
  totalBytes: number;
  /** Sample rate of the recording in Hz. */
  sampleRate: number;
  /** Channel count of the recording. */
  channels: number;
  /** Format label. */
  format: RecorderFormatLabel;
  /** In "wav_s16le" only: a 44-byte WAV header for all data bytes; otherwise the property is absent. */
  wavHeader?: NodeBuffer;
}

/** Event object of each Recorder event name. */
export interface RecorderEventMap {
  /** Emitted by start, after the stream runs. */
  start: RecorderStartEvent;
  /** One per captured block; a listener added while recording is reached from the next start on. */
  data: RecorderDataEvent;
  /** Emitted by end with the recording's totals. */
  end: RecorderEndEvent;
  /** A stream error; the recording goes on until end. */
  error: ErrorEvent;
}

/** A Recorder listener: called with (null, event), or with one Error when the event object cannot be built. */
export type RecorderListener<E> = {
  // Method syntax keeps parameters bivariant, so listeners annotated as (error, event: E) are accepted too.
  listener(...args: [error: null, event: E] | [error: NativeError, event: undefined]): void;
}["listener"];

/** Records one input device as 16-bit PCM, 32-bit float PCM or WAV-headed 16-bit chunks. */
export class Recorder {
  /** Creates an idle instance with an empty configuration; arguments are ignored. */
  constructor();
  /** Stops a running recording and emits "end"; does nothing when idle. */
  end(): void;
  /** The device the next start would use (chosen, else default); throws "No available input device". */
  getDevice(): RecorderDeviceInfo;
  /** Lists the input devices; throws when the listing fails. */
  getDevicesInfo(): RecorderDeviceInfo[];
  /** The stored configuration and the status of the last recording. */
  getState(): RecorderState;
  /** Whether a stream is held. */
  isRecording(): boolean;
  /** Adds a listener of "start", "data", "end" or "error"; throws for an unsupported name or a listener that cannot be wrapped. */
  on<K extends AudioEventName>(event: K, listener: RecorderListener<RecorderEventMap[K]>): void;
  /**
   * Replaces the configuration; ok false when the device is not found; throws ".. on RecorderConfig.<field>" for a bad
   * field, and the host's TypeError when the argument is missing, `undefined` or `null`.
   */
  setConfig(config: RecorderConfig): OperationResult;
  /** Chooses the device of a WASAPI capture endpoint id (that very endpoint); ok false when none matches; throws on a matcher failure. */
  setDeviceById(id: string): OperationResult;
  /** Chooses an input device by exact name, or clears the choice when absent; throws for a non-string. */
  setDeviceInfo(device?: string | null): OperationResult;
  /** Starts recording and emits "start" unless already recording; throws on a device, format or stream failure. */
  start(): void;
}
