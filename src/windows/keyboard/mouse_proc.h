// The low-level mouse hook procedure: names the button of each press and release, reports it to the
// MouseHook listener with the pointer's position, and swallows it when the button is configured to
// be. Moves, wheels and double-clicks pass untouched. A press while the Alt-key rules withhold an Alt
// key-down is replayed after that Alt key-down; the module's own tagged input passes untouched and
// unreported, other synthetic input is treated like any other.
// Runs inside the system's hook call: it never waits for JavaScript.
#pragma once

#include <optional>
#include <string_view>

#include "platform/win32.h"
#include "windows/keyboard/engine_state.h"

namespace keyboard {

struct MouseButtonEvent {
  std::string_view name;
  bool pressed = false;
};

// The button a mouse message presses or releases ("XButton1" when the high word of mouseData is 1,
// "XButton2" for any other X button), or none for every other message.
std::optional<MouseButtonEvent> mouse_button_of(WPARAM message, DWORD mouse_data);

// One message through the procedure on `state`; returns 1 to swallow it, otherwise what
// CallNextHookEx returns. Callable directly, without a hook thread.
LRESULT mouse_procedure(EngineState& state, int code, WPARAM wparam, const MSLLHOOKSTRUCT* record);

// The WH_MOUSE_LL procedure on the process's engine.
LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam);

}  // namespace keyboard
