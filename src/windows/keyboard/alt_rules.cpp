#include "windows/keyboard/alt_rules.h"

#include <string>

namespace keyboard {

namespace {

UINT send_tagged_key(WORD vk, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = 0;
  input.ki.dwFlags = flags;
  input.ki.time = 0;
  input.ki.dwExtraInfo = static_cast<ULONG_PTR>(kInjectedInputTag);
  return SendInput(1, &input, static_cast<int>(sizeof(INPUT)));
}

// The tagged press of the button of a mouse press message (the X button's number in the high word
// of mouse_data), at the cursor's position; 0 for a message that presses no button.
UINT send_tagged_button_press(WPARAM message, DWORD mouse_data) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  switch (message) {
    case WM_LBUTTONDOWN: input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN; break;
    case WM_RBUTTONDOWN: input.mi.dwFlags = MOUSEEVENTF_RIGHTDOWN; break;
    case WM_MBUTTONDOWN: input.mi.dwFlags = MOUSEEVENTF_MIDDLEDOWN; break;
    case WM_XBUTTONDOWN:
      input.mi.dwFlags = MOUSEEVENTF_XDOWN;
      input.mi.mouseData = HIWORD(mouse_data) == 1 ? XBUTTON1 : XBUTTON2;
      break;
    default: return 0;
  }
  input.mi.dwExtraInfo = static_cast<ULONG_PTR>(kInjectedInputTag);
  return SendInput(1, &input, static_cast<int>(sizeof(INPUT)));
}

const std::string& tag_text() {
  static const std::string text = std::to_string(kInjectedInputTag);
  return text;
}

// The Alt name of a match: its alt_key, or "Alt" when it has none.
std::string_view match_alt_name(const HotkeyMatch& match) {
  return alt_code_name(match.alt_key).value_or("Alt");
}

}  // namespace

WORD alt_virtual_key(std::string_view name) {
  if (name == "LeftAlt") return VK_LMENU;
  if (name == "RightAlt") return VK_RMENU;
  return VK_MENU;
}

UINT replay_alt_keydown(const EngineState& state, std::string_view alt_name) {
  if (state.debug())
    debug_log(state, "kbd", "[auto] replay synthetic " + std::string(alt_name) + " KeyDown tag=" + tag_text());
  return send_tagged_key(alt_virtual_key(alt_name), 0);
}

UINT replay_keydown(const EngineState& state, uint32_t vk, bool extended) {
  if (state.debug())
    debug_log(state, "kbd",
              "[auto] replay synthetic keydown vk=" + std::to_string(vk) + " extended=" + (extended ? "true" : "false") +
                  " tag=" + tag_text());
  return send_tagged_key(static_cast<WORD>(vk), extended ? KEYEVENTF_EXTENDEDKEY : 0);
}

UINT send_alt_keyup(const EngineState& state, std::string_view alt_name) {
  if (state.debug())
    debug_log(state, "kbd", "[auto] send synthetic " + std::string(alt_name) + " KeyUp tag=" + tag_text());
  return send_tagged_key(alt_virtual_key(alt_name), KEYEVENTF_KEYUP);
}

Verdict apply_alt_rules_to_button_press(EngineState& state, WPARAM message, DWORD mouse_data) {
  const AltCode withheld = state.alt_down_blocked.load();
  if (withheld < kLeftAlt || withheld > kEitherAlt || state.alt_hotkey_fired.load() != kNoAlt) return Verdict::Pass;
  replay_alt_keydown(state, *alt_code_name(withheld));
  if (state.debug())
    debug_log(state, "mouse", "[auto] replay synthetic button press message=" + std::to_string(message) + " tag=" + tag_text());
  const UINT replayed = send_tagged_button_press(message, mouse_data);
  state.alt_down_blocked.store(kNoAlt);
  // A press that could not be replayed goes on as it came rather than being lost.
  return replayed == 1 ? Verdict::Swallow : Verdict::Pass;
}

Verdict apply_alt_rules(EngineState& state, const AltRuleEvent& event, const HotkeyMatch& match,
                        const AltSnapshot& codes) {
  const AltCode key_alt = alt_code_of_key(event.key);
  const bool key_is_alt = key_alt != kNoAlt;

  // The fired mark: a key-down completing an Alt hotkey (an Alt key-down that only starts one does not).
  if (event.is_down && !event.repeat && match.matched_alt_hotkey && (!key_is_alt || match.matched_exact_alt_hotkey))
    state.alt_hotkey_fired.store(alt_code(match_alt_name(match)));

  if (event.is_down && !key_is_alt && !event.repeat) {
    // Another key follows a withheld Alt key-down: the system gets the Alt press, then this key.
    if (codes.down_blocked >= kLeftAlt && codes.down_blocked <= kEitherAlt && codes.hotkey_fired == kNoAlt &&
        !match.matched_alt_hotkey) {
      replay_alt_keydown(state, *alt_code_name(codes.down_blocked));
      const UINT replayed = replay_keydown(state, event.key, event.extended);
      state.alt_down_blocked.store(kNoAlt);
      // A key-down that could not be replayed goes on as it came rather than being lost.
      return replayed == 1 ? Verdict::Swallow : Verdict::Pass;
    }
  } else if (event.is_down && event.repeat) {
    // Auto-repeats of a withheld Alt key never reach the system.
    if (key_is_alt && codes.down_blocked != kNoAlt && codes.down_blocked == key_alt) return Verdict::Swallow;
  } else if (event.is_up && key_is_alt) {
    const bool withheld = codes.down_blocked != kNoAlt && codes.down_blocked == key_alt;
    const bool suppressed = codes.suppress != kNoAlt && codes.suppress == key_alt;
    bool replayed_down_lost = false;
    if (withheld && codes.hotkey_fired != key_alt) {
      // A lone press and release of a withheld Alt key: the system gets both now.
      const std::string_view name = *alt_code_name(key_alt);
      replayed_down_lost = replay_alt_keydown(state, name) != 1;
      send_alt_keyup(state, name);
    }
    if (withheld) state.alt_down_blocked.store(kNoAlt);
    if (suppressed) state.alt_suppress.store(kNoAlt);
    if (codes.hotkey_fired != kNoAlt) state.alt_hotkey_fired.store(kNoAlt);
    // A physical key-up is swallowed only in place of a replay that really went in.
    if (replayed_down_lost) return Verdict::Pass;
    return withheld || suppressed ? Verdict::Swallow : Verdict::Pass;
  }

  // Common tail.
  if (match.alt_keyup_needed && codes.suppress == kNoAlt && codes.down_blocked == kNoAlt) {
    const std::string_view name = match_alt_name(match);
    // Only a key-up that was really inserted lets the physical one be swallowed later.
    if (send_alt_keyup(state, name) == 1) state.alt_suppress.store(alt_code(name));
  }
  if (match.withhold_alt_down) state.alt_down_blocked.store(alt_code(match_alt_name(match)));
  return match.block ? Verdict::Swallow : Verdict::Pass;
}

}  // namespace keyboard
