#include "windows/keyboard/hotkey_match.h"

namespace keyboard {

bool is_modifier_key(uint32_t code) {
  switch (code) {
    case 0x10:  // Shift
    case 0x11:  // Ctrl
    case 0x12:  // Alt
    case 0x5B:  // LeftWin
    case 0x5C:  // RightWin
    case 0xA0:  // LeftShift
    case 0xA1:  // RightShift
    case 0xA2:  // LeftCtrl
    case 0xA3:  // RightCtrl
    case 0xA4:  // LeftAlt
    case 0xA5:  // RightAlt
      return true;
    default:
      return false;
  }
}

HotkeyMatch match_hotkeys(const HotkeyMatchInput& input, std::span<const HotkeyEntry> hotkeys) {
  HotkeyMatch result;
  const AltCode key_alt = alt_code_of_key(input.key);
  const bool key_is_alt = key_alt != kNoAlt;
  const bool key_is_modifier = is_modifier_key(input.key);

  // The exact entry: the last whose key set equals the held set.
  const HotkeyEntry* exact = nullptr;
  for (const HotkeyEntry& entry : hotkeys)
    if (entry.unnamed_keys == 0 && entry.named_keys == input.pressed_after) exact = &entry;

  // The pending Alt entry: the largest Alt hotkey holding every held key (the later of equals).
  const HotkeyEntry* pending = nullptr;
  if (input.is_down && key_is_alt && !input.pressed_after.empty()) {
    for (const HotkeyEntry& entry : hotkeys) {
      if (!entry.has_alt || !entry.named_keys.holds_all(input.pressed_after)) continue;
      if (pending == nullptr || entry.key_count() >= pending->key_count()) pending = &entry;
    }
  }

  result.matched = exact != nullptr ? exact : pending;
  result.matched_alt_hotkey = result.matched_exact_alt_hotkey = exact != nullptr && exact->has_alt;

  if (result.matched_alt_hotkey) {
    result.alt_key = exact->first_alt_part;
    if (result.alt_key == kNoAlt) {
      if (input.pressed_after.contains(0xA4))
        result.alt_key = kLeftAlt;
      else if (input.pressed_after.contains(0xA5))
        result.alt_key = kRightAlt;
      else if (input.pressed_after.contains(0x12))
        result.alt_key = kEitherAlt;
    }
  }

  if (exact != nullptr && input.is_down && input.repeat && exact->named_keys.contains(input.key) &&
      !key_is_modifier) {
    result.block = true;
    result.repeat_block = true;
  }

  if (exact != nullptr && input.is_down && !input.repeat) {
    if (!key_is_modifier) result.block = true;
    if (exact->has_alt && key_is_alt) {
      result.block = true;
      result.withhold_alt_down = true;
      result.alt_key = key_alt;
    }
    if (exact->has_alt && !key_is_alt) result.alt_keyup_needed = true;
  }

  if (pending != nullptr) {
    result.block = true;
    result.withhold_alt_down = true;
    if (result.alt_key == kNoAlt) result.alt_key = key_alt;
    if (result.matched == nullptr) result.matched = pending;
    result.matched_alt_hotkey = true;
  }
  return result;
}

}  // namespace keyboard
