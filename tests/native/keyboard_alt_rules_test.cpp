// The Alt-key rules as a decision table: physical key sequences go through the keyboard procedure
// installed as a hook of the simulated system; each row gives what the system received, in order,
// the key events reported, the Alt codes afterwards and which keys the system still holds down.
#include <sstream>

#include "keyboard_fixture.h"
#include "windows/keyboard/keyboard_proc.h"

namespace keyboard_test {
namespace {

struct Row {
  const char* name;
  std::vector<std::string> hotkeys;
  // Comma-separated "<key> down" / "<key> up"; a key name ending in "!" is an extended key.
  const char* sequence;
  const char* received;
  const char* reported;  // the eventKey and pressed of each reported event
  AltCode suppress, down_blocked, hotkey_fired;
  const char* still_down = "";  // keys the system holds down at the end
  // SendInput fails (returns 0) at its n-th call (1-based), or every call (-1); 0: never.
  int send_input_fails_at = 0;
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t b = item.find_first_not_of(' ');
    if (b != std::string::npos) out.push_back(item.substr(b));
  }
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string describe_received(const winsim::InputEvent& e) {
  std::string out = e.injected() ? "synthetic " : "";
  out += std::string(get_name_by_code(e.key.vkCode).value_or("?"));
  if (e.key.flags & LLKHF_EXTENDED) out += "!";
  out += e.key_up() ? " up" : " down";
  if (e.injected() && e.key.dwExtraInfo != kInjectedInputTag) out += " (untagged)";
  return out;
}

// The keys the system holds down, in code order.
std::string held_keys() {
  std::vector<std::string> down;
  for (uint32_t vk = 0; vk < 256; ++vk) {
    auto name = get_name_by_code(vk);
    if (!name || !winsim::key_state(vk)) continue;
    // The generic modifiers read down while either side's key is down: name them only by themselves.
    const uint32_t left = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : vk == VK_MENU ? VK_LMENU : 0;
    if (left != 0 && (winsim::key_state(left) || winsim::key_state(left + 1))) continue;
    down.emplace_back(*name);
  }
  return join(down);
}

class AltRules : public KeyboardEngineTest {};

TEST_F(AltRules, DecisionTable) {
  const Row rows[] = {
      {"hotkey completed with a withheld Alt", {"LeftAlt+K"}, "LeftAlt down, K down, K up, LeftAlt up", "K up",
       "LeftAlt down, K down, K up, LeftAlt up", 0, 0, 0},
      {"lone Alt press is replayed at its release", {"LeftAlt+K"}, "LeftAlt down, LeftAlt up",
       "synthetic LeftAlt down, synthetic LeftAlt up", "LeftAlt down, LeftAlt up", 0, 0, 0},
      {"another key replays the withheld Alt", {"LeftAlt+K"}, "LeftAlt down, J down, J up, LeftAlt up",
       "synthetic LeftAlt down, synthetic J down, J up, LeftAlt up", "LeftAlt down, J down, J up, LeftAlt up", 0, 0, 0},
      {"hotkey after a replay sends a synthetic Alt up", {"LeftAlt+K"},
       "LeftAlt down, J down, J up, K down, K up, LeftAlt up",
       "synthetic LeftAlt down, synthetic J down, J up, synthetic LeftAlt up, K up",
       "LeftAlt down, J down, J up, K down, K up, LeftAlt up", 0, 0, 0},
      {"Alt completing a hotkey is never seen", {"LeftCtrl+LeftAlt"},
       "LeftCtrl down, LeftAlt down, LeftAlt up, LeftCtrl up", "LeftCtrl down, LeftCtrl up",
       "LeftCtrl down, LeftAlt down, LeftAlt up, LeftCtrl up", 0, 0, 0},
      {"repeats of a withheld Alt are swallowed", {"LeftAlt+K"},
       "LeftAlt down, LeftAlt down, LeftAlt down, LeftAlt down, LeftAlt up",
       "synthetic LeftAlt down, synthetic LeftAlt up", "LeftAlt down, LeftAlt up", 0, 0, 0},
      {"Alt without an Alt hotkey passes", {"LeftCtrl+K"}, "LeftAlt down, K down", "LeftAlt down, K down",
       "LeftAlt down, K down", 0, 0, 0, "K, LeftAlt"},
      // Codes between events.
      {"codes while a hotkey is held", {"LeftAlt+K"}, "LeftAlt down, K down", "", "LeftAlt down, K down", 0,
       kLeftAlt, kLeftAlt},
      {"codes after the synthetic Alt up", {"LeftAlt+K"}, "LeftAlt down, J down, J up, K down",
       "synthetic LeftAlt down, synthetic J down, J up, synthetic LeftAlt up", "LeftAlt down, J down, J up, K down",
       kLeftAlt, 0, kLeftAlt},
      // The replayed key keeps its extended bit; synthetic Alt input never carries one.
      {"extended bit of the replayed key", {"RightAlt+K"}, "RightAlt! down, Right! down, Right! up, RightAlt! up",
       "synthetic RightAlt down, synthetic Right! down, Right! up, RightAlt! up",
       "RightAlt down, Right down, Right up, RightAlt up", 0, 0, 0},
      {"generic Alt replays VK_MENU", {"Alt+K"}, "Alt down, J down, J up, Alt up",
       "synthetic Alt down, synthetic J down, J up, Alt up", "Alt down, J down, J up, Alt up", 0, 0, 0},
      // A synthetic Alt up that was not inserted leaves the physical one to release Alt.
      {"synthetic Alt up not inserted", {"LeftAlt+K"}, "LeftAlt down, J down, J up, K down, K up, LeftAlt up",
       "synthetic LeftAlt down, synthetic J down, J up, K up, LeftAlt up",
       "LeftAlt down, J down, J up, K down, K up, LeftAlt up", 0, 0, 0, "", 3},
      // A replayed key-down that was not inserted: the physical one goes on. Synthetic input sent
      // from a hook follows the event being decided, so the system gets J before the Alt replay.
      {"replayed key-down not inserted", {"LeftAlt+K"}, "LeftAlt down, J down, J up, LeftAlt up",
       "J down, synthetic LeftAlt down, J up, LeftAlt up", "LeftAlt down, J down, J up, LeftAlt up", 0, 0, 0, "", 2},
      {"replayed Alt key-down at the release not inserted", {"LeftAlt+K"}, "LeftAlt down, LeftAlt up",
       "LeftAlt up, synthetic LeftAlt up", "LeftAlt down, LeftAlt up", 0, 0, 0, "", 1},
      {"no synthetic input at all", {"LeftAlt+K"}, "LeftAlt down, J down, J up, LeftAlt up",
       "J down, J up, LeftAlt up", "LeftAlt down, J down, J up, LeftAlt up", 0, 0, 0, "", -1},
      // The key completing a hotkey was swallowed, so the system reads it up; its repeats still
      // count as repeats: blocked, and not reported again.
      {"repeats of a swallowed completing key", {"LeftCtrl+K"},
       "LeftCtrl down, K down, K down, K down, K up, LeftCtrl up", "LeftCtrl down, K up, LeftCtrl up",
       "LeftCtrl down, K down, K up, LeftCtrl up", 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    winsim::reset();
    winsim::add_test_hook(WH_KEYBOARD_LL, keyboard_hook_proc);
    apply_hotkey_config(engine(), row.hotkeys);
    clear_pressed_keys(engine());
    sink->events.clear();
    if (row.send_input_fails_at < 0) winsim::inject_failure("SendInput", ERROR_ACCESS_DENIED, -1);
    if (row.send_input_fails_at > 0)
      winsim::inject_failure("SendInput", ERROR_ACCESS_DENIED, 1, row.send_input_fails_at - 1);

    for (const std::string& step : split(row.sequence)) {
      const size_t blank = step.find(' ');
      std::string key = step.substr(0, blank);
      const bool extended = key.back() == '!';
      if (extended) key.pop_back();
      winsim::HardwareKey hw;
      hw.vk = code(key);
      hw.down = step.substr(blank + 1) == "down";
      hw.extended = extended;
      winsim::inject_key(hw);
    }

    std::vector<std::string> received;
    for (const auto& e : winsim::received_input()) received.push_back(describe_received(e));
    EXPECT_EQ(join(received), row.received);

    std::vector<std::string> reported;
    for (const auto& e : sink->events) reported.push_back(e.event_key + (e.pressed ? " down" : " up"));
    EXPECT_EQ(join(reported), row.reported);

    EXPECT_EQ(engine().alt_suppress.load(), row.suppress);
    EXPECT_EQ(engine().alt_down_blocked.load(), row.down_blocked);
    EXPECT_EQ(engine().alt_hotkey_fired.load(), row.hotkey_fired);

    EXPECT_EQ(held_keys(), row.still_down);
  }
}

}  // namespace
}  // namespace keyboard_test
