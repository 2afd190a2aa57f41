// The mouse procedure called directly with fabricated MSLLHOOKSTRUCT records: the button table,
// what passes untouched, what is swallowed (exact names), the events and the diagnostic line.
#include "hook_fixture.h"
#include "windows/keyboard/mouse_proc.h"

namespace hook_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(MouseButtonTable, NamesPressesAndReleases) {
  const struct {
    WPARAM message;
    DWORD data;
    const char* name;  // nullptr: not a button event
    bool pressed;
  } cases[] = {
      {WM_LBUTTONDOWN, 0, "LeftButton", true},       {WM_LBUTTONUP, 0, "LeftButton", false},
      {WM_RBUTTONDOWN, 0, "RightButton", true},      {WM_RBUTTONUP, 0, "RightButton", false},
      {WM_MBUTTONDOWN, 0, "MiddleButton", true},     {WM_MBUTTONUP, 0, "MiddleButton", false},
      {WM_XBUTTONDOWN, 0x10000, "XButton1", true},   {WM_XBUTTONUP, 0x10000, "XButton1", false},
      {WM_XBUTTONDOWN, 0x20000, "XButton2", true},   {WM_XBUTTONUP, 0x20000, "XButton2", false},
      {WM_XBUTTONDOWN, 0x30000, "XButton2", true},   {WM_XBUTTONDOWN, 0x00001, "XButton2", true},
      {WM_XBUTTONDOWN, 0x1FFFF, "XButton1", true},   {WM_MOUSEMOVE, 0, nullptr, false},
      {WM_LBUTTONDBLCLK, 0, nullptr, false},         {WM_RBUTTONDBLCLK, 0, nullptr, false},
      {WM_MBUTTONDBLCLK, 0, nullptr, false},         {WM_XBUTTONDBLCLK, 0x10000, nullptr, false},
      {WM_MOUSEWHEEL, 0x780000, nullptr, false},     {WM_MOUSEHWHEEL, 0x780000, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << c.message << " data 0x" << c.data);
    const auto button = mouse_button_of(c.message, c.data);
    ASSERT_EQ(button.has_value(), c.name != nullptr);
    if (!button) continue;
    EXPECT_EQ(button->name, c.name);
    EXPECT_EQ(button->pressed, c.pressed);
  }
}

class MouseProcedure : public HookThreadTest {
 protected:
  LRESULT feed(WPARAM message, LONG x = 0, LONG y = 0, DWORD data = 0, int code = HC_ACTION) {
    MSLLHOOKSTRUCT record{{x, y}, data, 0, 0, 0};
    return mouse_procedure(engine(), code, message, &record);
  }
  static std::vector<std::string> describe(const std::vector<MouseHookEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
      out.push_back(e.button_name + (e.pressed ? " down " : " up ") + std::to_string(e.x) + "," + std::to_string(e.y));
    return out;
  }
};

TEST_F(MouseProcedure, PassesWhatItDoesNotReportAndStampsEveryCall) {
  apply_mouse_button_config(engine(), {"LeftButton"});
  const struct {
    const char* what;
    WPARAM message;
    int code;
    bool enabled;
  } cases[] = {
      {"move", WM_MOUSEMOVE, HC_ACTION, true},          {"wheel", WM_MOUSEWHEEL, HC_ACTION, true},
      {"horizontal wheel", WM_MOUSEHWHEEL, HC_ACTION, true}, {"double-click", WM_LBUTTONDBLCLK, HC_ACTION, true},
      {"hook code 1", WM_LBUTTONDOWN, 1, true},          {"hook code -1", WM_LBUTTONDOWN, -1, true},
      {"mouse hook disabled", WM_LBUTTONDOWN, HC_ACTION, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().mouse_enabled = c.enabled;
    engine().last_input_ms = 0;
    winsim::advance_clock(7);
    const uint64_t next_calls = winsim::call_count("CallNextHookEx");
    EXPECT_EQ(feed(c.message, 0, 0, 0, c.code), 0);
    EXPECT_EQ(winsim::call_count("CallNextHookEx") - next_calls, 1u);
    EXPECT_EQ(engine().last_input_ms.load(), unix_time_ms());
    EXPECT_TRUE(buttons->take().empty());
  }
}

TEST_F(MouseProcedure, ReportsEveryButtonAndSwallowsTheConfiguredOnesByExactName) {
  engine().mouse_enabled = true;
  apply_mouse_button_config(engine(), {"RightButton", "xbutton1", ""});
  EXPECT_EQ(feed(WM_RBUTTONDOWN, -1920, 40), 1);
  EXPECT_EQ(feed(WM_RBUTTONUP, -1919, 41), 1);
  EXPECT_EQ(feed(WM_XBUTTONDOWN, 3, 4, 0x10000), 0) << "names are compared exactly";
  apply_mouse_button_config(engine(), {"XButton1"});
  EXPECT_EQ(feed(WM_RBUTTONDOWN, 0, 0), 0) << "each message is judged by itself";
  EXPECT_EQ(feed(WM_XBUTTONUP, 5, 6, 0x10000), 1);
  EXPECT_EQ(feed(WM_MBUTTONDOWN, 7, 8), 0);
  EXPECT_EQ(describe(buttons->take()),
            (std::vector<std::string>{"RightButton down -1920,40", "RightButton up -1919,41", "XButton1 down 3,4",
                                      "RightButton down 0,0", "XButton1 up 5,6", "MiddleButton down 7,8"}));
  engine().mouse_listener.reset();
  EXPECT_EQ(feed(WM_XBUTTONDOWN, 0, 0, 0x10000), 1) << "no listener: swallowed all the same";
}

TEST_F(MouseProcedure, DiagnosticLine) {
  engine().mouse_enabled = true;
  apply_mouse_button_config(engine(), {"LeftButton"});
  CaptureStderr();
  feed(WM_LBUTTONDOWN, -3, 2);
  feed(WM_MOUSEMOVE, 1, 1);
  EXPECT_EQ(GetCapturedStderr(), "");
  apply_debug_mode(engine(), true);
  CaptureStderr();
  feed(WM_LBUTTONDOWN, -3, 2);
  feed(WM_XBUTTONUP, 9, 10, 0x20000);
  feed(WM_MOUSEMOVE, 1, 1);
  feed(WM_RBUTTONDOWN, 1, 1, 0, 1);
  EXPECT_EQ(GetCapturedStderr(),
            "[mouse] button=LeftButton, pressed=true, x=-3, y=2, block=true\n"
            "[mouse] button=XButton2, pressed=false, x=9, y=10, block=false\n");
}

TEST_F(MouseProcedure, InstalledOnTheHookThreadItSwallowsForEveryLaterHook) {
  apply_mouse_button_config(engine(), {"MiddleButton"});
  start_hook(HookKind::Mouse);
  settle();
  EXPECT_FALSE(click(WM_MBUTTONDOWN, 10, 20));
  EXPECT_TRUE(click(WM_LBUTTONDOWN, 30, 40));
  EXPECT_TRUE(click(WM_MOUSEWHEEL, 30, 40, 0x780000));
  std::vector<std::string> received;
  for (const auto& e : winsim::received_input()) received.push_back(std::to_string(e.message));
  EXPECT_EQ(received, (std::vector<std::string>{std::to_string(WM_LBUTTONDOWN), std::to_string(WM_MOUSEWHEEL)}));
  EXPECT_EQ(describe(buttons->take()), (std::vector<std::string>{"MiddleButton down 10,20", "LeftButton down 30,40"}));
}

}  // namespace
}  // namespace hook_test
