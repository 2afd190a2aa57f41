// Hotkey matching: what one key event means for the configured hotkeys. Pure: reads only its
// arguments, writes nothing, cannot fail.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "windows/keyboard/engine_state.h"
#include "windows/keyboard/key_names.h"

namespace keyboard {

struct HotkeyMatchInput {
  uint32_t key = 0;             // the key's code (a table name)
  std::string_view combo;       // the event's combination text (not needed for matching)
  KeySet pressed_before;        // held keys after pruning, before this event
  KeySet pressed_after;         // held keys after this event
  bool is_down = false;
  bool is_up = false;
  bool repeat = false;          // a key-down of a key already held
};

struct HotkeyMatch {
  // The hotkey this event matches or is about to complete; points into the list matched against.
  const HotkeyEntry* matched = nullptr;
  AltCode alt_key = kNoAlt;     // the Alt key the Alt-key rules act on
  bool block = false;
  bool matched_alt_hotkey = false;
  bool matched_exact_alt_hotkey = false;
  bool alt_keyup_needed = false;
  bool withhold_alt_down = false;
  bool repeat_block = false;

  std::optional<std::string_view> matched_hotkey() const {
    if (matched == nullptr) return std::nullopt;
    return std::string_view(matched->combo);
  }
};

// Alt, Win, Ctrl, Shift and their left and right variants.
bool is_modifier_key(uint32_t code);

HotkeyMatch match_hotkeys(const HotkeyMatchInput& input, std::span<const HotkeyEntry> hotkeys);

}  // namespace keyboard
