// The Alt-key rules, the last step of the keyboard procedure: the system sees an Alt key go down
// only when no Alt hotkey is completed with it. A withheld Alt key-down is replayed when another key
// or a lone release follows instead; when the system already saw Alt go down as a hotkey completes,
// a synthetic Alt key-up is sent and the physical one is swallowed later. Synthetic events carry
// kInjectedInputTag, so the keyboard procedure passes them on when they come back.
#pragma once

#include <string_view>

#include "platform/win32.h"
#include "windows/keyboard/engine_state.h"
#include "windows/keyboard/hotkey_match.h"

namespace keyboard {

enum class Verdict { Pass, Swallow };

struct AltRuleEvent {
  uint32_t key = 0;  // the virtual-key code, a table name's code
  bool extended = false;
  bool is_down = false;
  bool is_up = false;
  bool repeat = false;
};

// The three Alt codes as read once after matching; the rules test these even after writing.
struct AltSnapshot {
  AltCode down_blocked = kNoAlt;
  AltCode suppress = kNoAlt;
  AltCode hotkey_fired = kNoAlt;
};

// VK_LMENU for "LeftAlt", VK_RMENU for "RightAlt", VK_MENU for any other text.
WORD alt_virtual_key(std::string_view name);

// The senders: one tagged SendInput event each; they return SendInput's result (1 when inserted).
UINT replay_alt_keydown(const EngineState& state, std::string_view alt_name);
UINT replay_keydown(const EngineState& state, uint32_t vk, bool extended);
UINT send_alt_keyup(const EngineState& state, std::string_view alt_name);

// A mouse button press while an Alt key-down is withheld (pending an Alt hotkey): the system gets
// the Alt press, then the button press, both tagged, so Alt+click stays Alt+click. Returns Swallow
// when the replayed press went in (the physical one is then swallowed), Pass when nothing is
// withheld or the press could not be replayed.
Verdict apply_alt_rules_to_button_press(EngineState& state, WPARAM message, DWORD mouse_data);

Verdict apply_alt_rules(EngineState& state, const AltRuleEvent& event, const HotkeyMatch& match,
                        const AltSnapshot& codes);

}  // namespace keyboard
