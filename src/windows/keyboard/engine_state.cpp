#include "windows/keyboard/engine_state.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace keyboard {

AltCode alt_code(std::string_view name) {
  if (name == "LeftAlt") return kLeftAlt;
  if (name == "RightAlt") return kRightAlt;
  if (name == "Alt") return kEitherAlt;
  return kNoAlt;
}

std::optional<std::string_view> alt_code_name(AltCode code) {
  switch (code) {
    case kLeftAlt:
      return std::string_view("LeftAlt");
    case kRightAlt:
      return std::string_view("RightAlt");
    case kEitherAlt:
      return std::string_view("Alt");
    default:
      return std::nullopt;
  }
}

AltCode alt_code_of_key(uint32_t code) {
  switch (code) {
    case 0xA4:
      return kLeftAlt;
    case 0xA5:
      return kRightAlt;
    case 0x12:
      return kEitherAlt;
    default:
      return kNoAlt;
  }
}

bool is_alt_name(std::string_view name) { return alt_code(name) != kNoAlt; }

HotkeyEntry make_hotkey_entry(std::string combo) {
  HotkeyEntry entry;
  std::string_view text = combo;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t plus = std::min(text.find('+', start), text.size());
    const std::string_view part = text.substr(start, plus - start);
    start = plus + 1;
    if (part.empty()) continue;
    if (entry.first_alt_part == kNoAlt) entry.first_alt_part = alt_code(part);
    if (std::find(entry.keys.begin(), entry.keys.end(), part) != entry.keys.end()) continue;
    entry.keys.emplace_back(part);
    if (is_alt_name(part)) entry.has_alt = true;
    if (auto code = code_of_name(part))
      entry.named_keys.insert(*code);
    else
      ++entry.unnamed_keys;
  }
  entry.combo = std::move(combo);
  return entry;
}

EngineState& engine() {
  static EngineState* state = new EngineState();
  return *state;
}

uint64_t unix_time_ms() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1601-01-01 to 1970-01-01 in 100 ns
  return ticks < kUnixEpochTicks ? 0 : (ticks - kUnixEpochTicks) / 10'000;
}

void debug_log(const EngineState& state, std::string_view tag, std::string_view message) {
  if (!state.debug()) return;
  std::string line;
  line.reserve(tag.size() + message.size() + 4);
  line.push_back('[');
  line.append(tag);
  line.append("] ");
  line.append(message);
  line.push_back('\n');
  // One write per line; a missing or broken standard-error stream loses the line silently.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string debug_optional(std::optional<std::string_view> text) {
  if (!text) return "None";
  std::string out = "Some(";
  append_debug_quoted(out, *text);
  out.push_back(')');
  return out;
}

void apply_hotkey_config(EngineState& state, const std::vector<std::string>& combos) {
  // The new list is built before the lock is taken, so the keyboard procedure waits only for the swap.
  std::vector<HotkeyEntry> list;
  list.reserve(combos.size());
  for (const std::string& combo : combos) list.push_back(make_hotkey_entry(combo));
  std::string line;
  if (state.debug()) {
    NameSet all, with_alt;
    for (const HotkeyEntry& entry : list) {
      all.insert(entry.combo);
      if (entry.has_alt) with_alt.insert(entry.combo);
    }
    line = "设定热键集: " + debug_set(all) + ", alt热键集: " + debug_set(with_alt);
  }
  {
    std::lock_guard lock(state.hotkey_lock);
    state.hotkey_list.swap(list);
    state.alt_suppress.store(kNoAlt);
    state.alt_down_blocked.store(kNoAlt);
    state.alt_hotkey_fired.store(kNoAlt);
  }
  // The old list goes, and the line is written, with the lock released.
  if (!line.empty()) debug_log(state, "kbd", line);
}

void apply_ignored_key_config(EngineState& state, const std::vector<std::string>& names) {
  NameSet texts;
  KeySet keys;
  for (const std::string& name : names) {
    const std::string_view trimmed = trim_unicode_whitespace(name);
    if (trimmed.empty()) continue;
    texts.emplace(trimmed);
    if (auto code = code_of_name(trimmed)) keys.insert(*code);
  }
  {
    std::lock_guard lock(state.ignored_lock);
    state.ignored_keys = keys;
  }
  if (state.debug()) debug_log(state, "kbd", "ignored virtual keys: " + debug_set(texts));
}

void apply_mouse_button_config(EngineState& state, const std::vector<std::string>& names) {
  NameSet buttons(names.begin(), names.end());
  std::string line;
  if (state.debug()) line = "设定鼠标拦截键集: " + debug_set(buttons);
  {
    std::lock_guard lock(state.mouse_buttons_lock);
    state.mouse_intercept_buttons.swap(buttons);
  }
  if (!line.empty()) debug_log(state, "mouse", line);
}

void apply_debug_mode(EngineState& state, bool on) { state.debug_mode.store(on); }

void clear_pressed_keys(EngineState& state) {
  std::lock_guard lock(state.pressed_lock);
  state.pressed_keys.clear();
  state.swallowed_down.clear();
  state.alt_suppress.store(kNoAlt);
  state.alt_down_blocked.store(kNoAlt);
  state.alt_hotkey_fired.store(kNoAlt);
}

}  // namespace keyboard
