#include "windows/keyboard/keyboard_proc.h"

#include <string>
#include <vector>

#include "windows/keyboard/alt_rules.h"
#include "windows/keyboard/hotkey_match.h"
#include "windows/keyboard/key_names.h"

namespace keyboard {

namespace {

constexpr uint32_t kNoKey = 0x100;

const char* flag(bool value) { return value ? "true" : "false"; }

bool names_alt_key(AltCode code, uint32_t key) {
  return code >= kLeftAlt && code <= kEitherAlt && alt_code_of_key(key) == code;
}

// Drops held keys that the system reports up, under the pressed-keys lock; returns the dropped ones.
// Kept: the key being released, the Alt keys named by alt_down_blocked and alt_suppress, and keys
// whose key-down was swallowed (the system never saw them go down).
KeySet prune_stale_pressed(EngineState& state, uint32_t releasing) {
  KeySet stale;
  const AltCode down_blocked = state.alt_down_blocked.load();
  const AltCode suppress = state.alt_suppress.load();
  state.pressed_keys.for_each([&](uint32_t key) {
    const bool down = (static_cast<uint16_t>(GetAsyncKeyState(static_cast<int>(key))) & 0x8000) != 0;
    if (key == releasing || names_alt_key(down_blocked, key) || names_alt_key(suppress, key)) return;
    if (down || state.swallowed_down.contains(key)) return;
    stale.insert(key);
  });
  stale.for_each([&](uint32_t key) { state.pressed_keys.erase(key); });
  return stale;
}

bool holds_alt(const KeySet& keys) { return keys.contains(0x12) || keys.contains(0xA4) || keys.contains(0xA5); }

}  // namespace

LRESULT keyboard_procedure(EngineState& state, int code, WPARAM wparam, KBDLLHOOKSTRUCT* record) {
  const auto pass = [&] { return CallNextHookEx(nullptr, code, wparam, reinterpret_cast<LPARAM>(record)); };

  state.last_input_ms.store(unix_time_ms());
  if (code != 0 || !state.keyboard_enabled.load()) return pass();
  const bool is_down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
  const bool is_up = wparam == WM_KEYUP || wparam == WM_SYSKEYUP;
  if (!is_down && !is_up) return pass();

  const uint32_t vk = record->vkCode;
  if (record->dwExtraInfo == static_cast<ULONG_PTR>(kInjectedInputTag)) {
    if (state.debug())
      debug_log(state, "kbd",
                "[auto] detected tagged injected event vk=" + std::to_string(vk) + " wparam=" + std::to_string(wparam) +
                    ", skip");
    return pass();
  }

  const std::optional<std::string_view> name = get_name_by_code(vk);
  if (!name) return pass();

  bool ignored;
  {
    std::lock_guard lock(state.ignored_lock);
    ignored = state.ignored_keys.contains(vk);
  }
  if (ignored) {
    if (state.debug())
      debug_log(state, "kbd", "ignored virtual key event vk=" + std::to_string(vk) + ", key=" + std::string(*name));
    return pass();
  }

  const bool key_is_alt = alt_code_of_key(vk) != kNoAlt;

  HotkeyMatchInput input;
  input.key = vk;
  input.is_down = is_down;
  input.is_up = is_up;
  KeySet stale;
  bool down_was_swallowed;
  {
    std::lock_guard lock(state.pressed_lock);
    stale = prune_stale_pressed(state, is_up ? vk : kNoKey);
    input.pressed_before = state.pressed_keys;
    if (is_down) {
      input.repeat = state.pressed_keys.contains(vk);
      state.pressed_keys.insert(vk);
    } else {
      state.pressed_keys.erase(vk);
      state.swallowed_down.erase(vk);
    }
    input.pressed_after = state.pressed_keys;
    down_was_swallowed = state.swallowed_down.contains(vk);
  }
  if (!stale.empty() && state.debug()) {
    std::vector<std::string_view> names;
    stale.for_each([&](uint32_t key) { names.push_back(*get_name_by_code(key)); });
    debug_log(state, "kbd", "cleared stale pressed keys from async state: " + debug_list(names));
  }

  // The combination text, built only when an event or a line needs it.
  const KeySet& combo_keys = is_up ? input.pressed_before : input.pressed_after;
  std::string combo;
  bool combo_built = false;
  const auto build_combo = [&] {
    if (combo_built) return;
    combo_built = true;
    if (combo_keys.empty())
      combo.assign(*name);
    else
      append_ordered_combo(combo_keys, combo);
  };

  const bool has_alt = key_is_alt || holds_alt(input.pressed_after);
  if (!has_alt && (state.alt_suppress.load() != kNoAlt || state.alt_down_blocked.load() != kNoAlt ||
                   state.alt_hotkey_fired.load() != kNoAlt)) {
    debug_log(state, "kbd", "fallback clear alt state (no alt in current state)");
    state.alt_suppress.store(kNoAlt);
    state.alt_down_blocked.store(kNoAlt);
    state.alt_hotkey_fired.store(kNoAlt);
  }

  std::shared_ptr<EventSink<KeyboardHookEvent>> listener;
  {
    std::lock_guard lock(state.keyboard_listener_lock);
    listener = state.keyboard_listener;
  }
  if (listener && !input.repeat) {
    build_combo();
    listener->emit(KeyboardHookEvent{combo, std::string(*name), combo, is_down});
  }
  listener.reset();

  HotkeyMatch match;
  std::optional<std::string> matched_text;  // copied only for the diagnostic line
  {
    std::lock_guard lock(state.hotkey_lock);
    match = match_hotkeys(input, state.hotkey_list);
    if (state.debug() && match.matched != nullptr) matched_text = match.matched->combo;
  }
  match.matched = nullptr;  // the list may be replaced once the lock is released

  const AltSnapshot codes{state.alt_down_blocked.load(), state.alt_suppress.load(), state.alt_hotkey_fired.load()};

  if (state.debug()) {
    build_combo();
    std::string line = "key=" + std::string(*name) + ", combo=" + combo + ", pressed=" + flag(is_down) +
                       ", release=" + flag(is_up) + ", has_alt=" + flag(has_alt) + ", matched_hotkey=" +
                       debug_optional(matched_text) + ", matched_alt_hotkey=" + flag(match.matched_alt_hotkey) +
                       ", matched_exact_alt_hotkey=" + flag(match.matched_exact_alt_hotkey) +
                       ", block=" + flag(match.block) + ", repeat_block=" + flag(match.repeat_block) +
                       ", alt_suppress=" + std::to_string(codes.suppress) +
                       ", alt_down_blocked=" + std::to_string(codes.down_blocked) +
                       ", alt_hotkey_fired=" + std::to_string(codes.hotkey_fired) +
                       ", alt_key=" + debug_optional(alt_code_name(match.alt_key));
    debug_log(state, "kbd", line);
  }

  const AltRuleEvent event{vk, (record->flags & LLKHF_EXTENDED) != 0, is_down, is_up, input.repeat};
  const Verdict verdict = apply_alt_rules(state, event, match, codes);

  if (is_down) {
    const bool swallowed = verdict == Verdict::Swallow;
    if (swallowed != down_was_swallowed) {
      std::lock_guard lock(state.pressed_lock);
      if (swallowed)
        state.swallowed_down.insert(vk);
      else
        state.swallowed_down.erase(vk);
    }
  }
  return verdict == Verdict::Swallow ? 1 : pass();
}

LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  return keyboard_procedure(engine(), code, wparam, reinterpret_cast<KBDLLHOOKSTRUCT*>(lparam));
}

}  // namespace keyboard
