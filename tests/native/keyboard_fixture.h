// Shared by the keyboard engine's tests: a clean engine and simulated system per test, key names
// in and out, and a listener slot that records the key events.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "windows/keyboard/engine_state.h"
#include "windows/keyboard/key_names.h"
#include "winsim/control.h"
#include "winsim/control_input.h"

namespace keyboard_test {

using namespace keyboard;

class RecordingSink : public EventSink<KeyboardHookEvent> {
 public:
  void emit(KeyboardHookEvent event) override { events.push_back(std::move(event)); }
  std::vector<KeyboardHookEvent> events;
};

inline uint32_t code(std::string_view name) {
  auto c = code_of_name(name);
  EXPECT_TRUE(c.has_value()) << "not a key name: " << name;
  return c.value_or(0);
}

inline KeySet key_set(std::initializer_list<std::string_view> names) {
  KeySet set;
  for (auto name : names) set.insert(code(name));
  return set;
}

// "K down", "K up", or "LeftCtrl+K pressed" style descriptions of events.
inline std::string describe(const KeyboardHookEvent& e) {
  return e.key_name + "|" + e.event_key + "|" + e.combo + "|" + (e.pressed ? "down" : "up");
}

class KeyboardEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    EngineState& s = engine();
    apply_debug_mode(s, false);
    apply_hotkey_config(s, {});
    apply_ignored_key_config(s, {});
    apply_mouse_button_config(s, {});
    clear_pressed_keys(s);
    s.keyboard_enabled = true;
    sink = std::make_shared<RecordingSink>();
    s.keyboard_listener = sink;
  }
  void TearDown() override {
    EngineState& s = engine();
    s.keyboard_listener.reset();
    s.keyboard_enabled = false;
    apply_debug_mode(s, false);
    winsim::reset();
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : sink->events) out.push_back(describe(e));
    return out;
  }

  std::shared_ptr<RecordingSink> sink;
};

}  // namespace keyboard_test
