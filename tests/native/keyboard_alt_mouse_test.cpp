// Alt + mouse press: both procedures installed as hooks of the simulated system, physical Alt keys
// and button messages in; each row gives what the system received, in order, and what the mouse
// listener was told. A press that comes while an Alt key-down is withheld reaches the system after
// that Alt key-down, so Alt+click stays Alt+click.
#include <sstream>

#include "keyboard_fixture.h"
#include "windows/keyboard/keyboard_proc.h"
#include "windows/keyboard/mouse_proc.h"

namespace keyboard_test {
namespace {

class MouseRecorder : public EventSink<MouseHookEvent> {
 public:
  void emit(MouseHookEvent event) override { events.push_back(std::move(event)); }
  std::vector<MouseHookEvent> events;
};

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string describe_received(const winsim::InputEvent& e) {
  std::string out = e.injected() ? "synthetic " : "";
  const ULONG_PTR extra = e.kind == winsim::InputEvent::Kind::Key ? e.key.dwExtraInfo : e.mouse.dwExtraInfo;
  if (e.kind == winsim::InputEvent::Kind::Key) {
    out += std::string(get_name_by_code(e.key.vkCode).value_or("?")) + (e.key_up() ? " up" : " down");
  } else {
    const auto button = mouse_button_of(e.message, e.mouse.mouseData);
    out += button ? std::string(button->name) + (button->pressed ? " down" : " up") : "move";
  }
  if (e.injected() && extra != kInjectedInputTag) out += " (untagged)";
  return out;
}

class AltMouse : public KeyboardEngineTest {
 protected:
  void SetUp() override {
    KeyboardEngineTest::SetUp();
    engine().mouse_enabled = true;
    mouse = std::make_shared<MouseRecorder>();
    engine().mouse_listener = mouse;
  }
  void TearDown() override {
    engine().mouse_listener.reset();
    engine().mouse_enabled = false;
    KeyboardEngineTest::TearDown();
  }
  std::shared_ptr<MouseRecorder> mouse;
};

TEST_F(AltMouse, APressWhileAltIsWithheldFollowsTheReplayedAltKeyDown) {
  struct Row {
    const char* name;
    std::vector<std::string> hotkeys;
    std::vector<std::string> swallowed_buttons;
    // Comma-separated "<key or button> down|up".
    const char* sequence;
    const char* received;
    const char* reported;  // the mouse listener's button events
    AltCode down_blocked = kNoAlt;
    int send_input_fails_at = 0;  // 1-based call of SendInput that fails; 0: none
  };
  const Row rows[] = {
      {"Alt+click with an Alt hotkey", {"LeftAlt+K"}, {}, "LeftAlt down, LeftButton down, LeftButton up, LeftAlt up",
       "synthetic LeftAlt down, synthetic LeftButton down, LeftButton up, LeftAlt up", "LeftButton down, LeftButton up"},
      {"X button", {"LeftAlt+K"}, {}, "LeftAlt down, XButton2 down, XButton2 up, LeftAlt up",
       "synthetic LeftAlt down, synthetic XButton2 down, XButton2 up, LeftAlt up", "XButton2 down, XButton2 up"},
      // The system saw Alt go down with the click: the hotkey then releases it as it does after
      // any replayed Alt key-down.
      {"Alt+right click, then the hotkey", {"LeftAlt+K"}, {},
       "LeftAlt down, RightButton down, RightButton up, K down, K up, LeftAlt up",
       "synthetic LeftAlt down, synthetic RightButton down, RightButton up, synthetic LeftAlt up, K up",
       "RightButton down, RightButton up"},
      {"no Alt hotkey: nothing is withheld", {"LeftCtrl+K"}, {},
       "LeftAlt down, LeftButton down, LeftButton up, LeftAlt up",
       "LeftAlt down, LeftButton down, LeftButton up, LeftAlt up", "LeftButton down, LeftButton up"},
      {"a swallowed button leaves Alt withheld", {"LeftAlt+K"}, {"MiddleButton"},
       "LeftAlt down, MiddleButton down, MiddleButton up, LeftAlt up", "synthetic LeftAlt down, synthetic LeftAlt up",
       "MiddleButton down, MiddleButton up"},
      {"the replayed press not inserted: the physical one goes on", {"LeftAlt+K"}, {},
       "LeftAlt down, LeftButton down, LeftButton up, LeftAlt up",
       "LeftButton down, synthetic LeftAlt down, LeftButton up, LeftAlt up", "LeftButton down, LeftButton up",
       kNoAlt, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    winsim::reset();
    winsim::add_test_hook(WH_KEYBOARD_LL, keyboard_hook_proc);
    winsim::add_test_hook(WH_MOUSE_LL, mouse_hook_proc);
    apply_hotkey_config(engine(), row.hotkeys);
    apply_mouse_button_config(engine(), row.swallowed_buttons);
    clear_pressed_keys(engine());
    mouse->events.clear();
    if (row.send_input_fails_at > 0)
      winsim::inject_failure("SendInput", ERROR_ACCESS_DENIED, 1, row.send_input_fails_at - 1);

    std::stringstream in(row.sequence);
    std::string step;
    while (std::getline(in, step, ',')) {
      step = step.substr(step.find_first_not_of(' '));
      const std::string what = step.substr(0, step.find(' '));
      const bool down = step.substr(step.find(' ') + 1) == "down";
      const struct {
        const char* name;
        WPARAM down, up;
        DWORD data;
      } buttons[] = {{"LeftButton", WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
                     {"RightButton", WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
                     {"MiddleButton", WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
                     {"XButton2", WM_XBUTTONDOWN, WM_XBUTTONUP, 0x20000}};
      bool is_button = false;
      for (const auto& b : buttons) {
        if (what != b.name) continue;
        is_button = true;
        winsim::inject_mouse({down ? b.down : b.up, 40, 50, b.data, 0});
      }
      if (is_button) continue;
      winsim::HardwareKey key;
      key.vk = code(what);
      key.down = down;
      winsim::inject_key(key);
    }

    std::vector<std::string> received;
    for (const auto& e : winsim::received_input()) received.push_back(describe_received(e));
    EXPECT_EQ(join(received), row.received);
    std::vector<std::string> reported;
    for (const auto& e : mouse->events) reported.push_back(e.button_name + (e.pressed ? " down" : " up"));
    EXPECT_EQ(join(reported), row.reported) << "the replayed press is not reported again";
    EXPECT_EQ(engine().alt_down_blocked.load(), row.down_blocked);
    EXPECT_FALSE(winsim::key_state(VK_LMENU)) << "Alt is released at the end";
  }
}

}  // namespace
}  // namespace keyboard_test
