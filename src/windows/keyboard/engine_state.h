// The input-hook engine's process-wide state: configuration (hotkeys, ignored keys, swallowed mouse
// buttons, debug switch), the keyboard procedure's working state (held keys, Alt-key codes), the
// listener slots, the hook handles and the hook thread's flags and times. Created on first use and
// never destroyed. Every lock here guards one record and is held only for a lookup, a copy or a swap,
// so the hook procedures never wait for JavaScript.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/line_text.h"
#include "platform/win32.h"
#include "windows/keyboard/key_names.h"

namespace keyboard {

// The marker in dwExtraInfo (zero-extended) of every key event the module synthesises; the keyboard
// procedure passes events carrying it on untouched.
inline constexpr uint32_t kInjectedInputTag = 0x4E534B54u;

// One Alt key: 0 none, 1 "LeftAlt", 2 "RightAlt", 3 "Alt" (the generic key).
using AltCode = uint32_t;
inline constexpr AltCode kNoAlt = 0;
inline constexpr AltCode kLeftAlt = 1;
inline constexpr AltCode kRightAlt = 2;
inline constexpr AltCode kEitherAlt = 3;

AltCode alt_code(std::string_view name);
// The name of codes 1 to 3; none for any other code.
std::optional<std::string_view> alt_code_name(AltCode code);
// The Alt code of a virtual key (VK_LMENU, VK_RMENU, VK_MENU), 0 for any other key.
AltCode alt_code_of_key(uint32_t code);
bool is_alt_name(std::string_view name);

// One configured hotkey.
struct HotkeyEntry {
  std::string combo;               // the configured text, unchanged
  std::vector<std::string> keys;   // its distinct non-empty parts, untrimmed, in first-seen order
  bool has_alt = false;            // keys hold "Alt", "LeftAlt" or "RightAlt"
  // The keys as the matcher uses them: the table names as codes, and how many parts are no table
  // name (such an entry can never equal a held set, but its size counts them).
  KeySet named_keys;
  int unnamed_keys = 0;
  AltCode first_alt_part = kNoAlt;  // the first part of `combo`, in text order, that is an Alt name

  int key_count() const { return named_keys.size() + unnamed_keys; }
};
HotkeyEntry make_hotkey_entry(std::string combo);

// One key event for the KeyboardHook listener.
struct KeyboardHookEvent {
  std::string key_name;   // the combination text
  std::string event_key;  // the key that went down or up
  std::string combo;      // the combination text again
  bool pressed = false;
};

// One button event for the MouseHook listener.
struct MouseHookEvent {
  std::string button_name;
  bool pressed = false;
  int32_t x = 0;
  int32_t y = 0;
};

// Where a hook procedure sends its events: the class layer puts one wrapping the JavaScript
// listener in the slot. emit runs on the hook thread and must never wait.
template <class Event>
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(Event event) = 0;
};

struct EngineState {
  std::atomic<bool> debug_mode{false};
  std::atomic<bool> keyboard_enabled{false};
  std::atomic<bool> mouse_enabled{false};

  std::mutex hotkey_lock;
  std::vector<HotkeyEntry> hotkey_list;

  std::mutex pressed_lock;
  KeySet pressed_keys;
  // Held keys whose latest key-down was swallowed: the system never saw them go down, so their
  // async state reads up, and pruning must keep them.
  KeySet swallowed_down;

  std::mutex ignored_lock;
  KeySet ignored_keys;  // only table names can match an event; others are left out

  std::mutex mouse_buttons_lock;
  NameSet mouse_intercept_buttons;

  std::atomic<AltCode> alt_suppress{kNoAlt};
  std::atomic<AltCode> alt_down_blocked{kNoAlt};
  std::atomic<AltCode> alt_hotkey_fired{kNoAlt};

  std::atomic<uint32_t> hook_thread_id{0};
  std::atomic<uint64_t> last_input_ms{0};
  std::atomic<uint64_t> last_rehook_request_ms{0};
  std::atomic<bool> watchdog_running{false};

  std::mutex keyboard_listener_lock;
  std::shared_ptr<EventSink<KeyboardHookEvent>> keyboard_listener;
  std::mutex mouse_listener_lock;
  std::shared_ptr<EventSink<MouseHookEvent>> mouse_listener;

  std::mutex keyboard_hook_lock;
  HHOOK keyboard_hook_handle = nullptr;
  std::mutex mouse_hook_lock;
  HHOOK mouse_hook_handle = nullptr;

  bool debug() const { return debug_mode.load(std::memory_order_relaxed); }
};

// The one engine of the process.
EngineState& engine();

// Milliseconds since 1970-01-01 UTC from the precise system time; 0 for a clock set before 1970.
uint64_t unix_time_ms();

// ---- Diagnostic lines -------------------------------------------------------------------------

// "[<tag>] <message>\n" on standard error, only while debug mode is on.
void debug_log(const EngineState& state, std::string_view tag, std::string_view message);

// Debug notation: a text in double quotes with backslash escapes, a set in braces, a list in
// brackets, an optional text as None or Some("...").
using binding::append_debug_quoted;
using binding::debug_quoted;
std::string debug_optional(std::optional<std::string_view> text);
template <class Range>
std::string debug_collection(const Range& texts, char open, char close) {
  std::string out(1, open);
  bool first = true;
  for (const auto& text : texts) {
    if (!first) out += ", ";
    first = false;
    append_debug_quoted(out, text);
  }
  out.push_back(close);
  return out;
}
template <class Range>
std::string debug_set(const Range& texts) {
  return debug_collection(texts, '{', '}');
}
template <class Range>
std::string debug_list(const Range& texts) {
  return debug_collection(texts, '[', ']');
}

// ---- Configuration (the JavaScript functions' work, on plain values) ---------------------------

// Replaces the hotkey list and zeroes the three Alt codes.
void apply_hotkey_config(EngineState& state, const std::vector<std::string>& combos);
// Replaces the ignored keys with the given texts, trimmed, empty ones skipped.
void apply_ignored_key_config(EngineState& state, const std::vector<std::string>& names);
// Replaces the swallowed mouse buttons with the given texts, unchanged.
void apply_mouse_button_config(EngineState& state, const std::vector<std::string>& names);
void apply_debug_mode(EngineState& state, bool on);
// Forgets every held key and zeroes the three Alt codes.
void clear_pressed_keys(EngineState& state);

}  // namespace keyboard
