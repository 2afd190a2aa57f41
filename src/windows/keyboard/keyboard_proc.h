// The low-level keyboard hook procedure: keeps the held keys, names the key and the combination,
// reports the event to the KeyboardHook listener, matches the hotkeys, applies the Alt-key rules,
// and passes the event on or swallows it. Runs inside the system's hook call: it never waits for
// JavaScript, and each lock it takes covers only a lookup, a copy or one matching pass.
#pragma once

#include "platform/win32.h"
#include "windows/keyboard/engine_state.h"

namespace keyboard {

// One event through the procedure on `state`; returns the hook result: 1 to swallow, otherwise
// what CallNextHookEx returns. Callable directly, without a hook thread.
LRESULT keyboard_procedure(EngineState& state, int code, WPARAM wparam, KBDLLHOOKSTRUCT* record);

// The WH_KEYBOARD_LL procedure on the process's engine.
LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam);

}  // namespace keyboard
