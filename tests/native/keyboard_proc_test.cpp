// The keyboard procedure called directly, as a hook thread would call it: what passes untouched,
// the events it reports, pruning, repeats, the fallback clear and its diagnostic lines.
#include "keyboard_fixture.h"
#include "windows/keyboard/keyboard_proc.h"

namespace keyboard_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class KeyboardProcedure : public KeyboardEngineTest {
 protected:
  // One event through the procedure; a passed event reaches the simulated system's key state.
  LRESULT feed(uint32_t vk, WPARAM message, ULONG_PTR extra = 0, DWORD flags = 0, int hook_code = HC_ACTION) {
    KBDLLHOOKSTRUCT record{vk, 0, flags, 0, extra};
    const LRESULT result = keyboard_procedure(engine(), hook_code, message, &record);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (result == 0 && hook_code == HC_ACTION && (down || message == WM_KEYUP || message == WM_SYSKEYUP))
      winsim::set_key_state(vk, down);
    return result;
  }
  LRESULT down(const char* name) { return feed(code(name), WM_KEYDOWN); }
  LRESULT up(const char* name) { return feed(code(name), WM_KEYUP); }

  std::string held() {
    std::lock_guard lock(engine().pressed_lock);
    return ordered_combo(engine().pressed_keys);
  }
};

TEST_F(KeyboardProcedure, PassesUntouched) {
  const struct {
    const char* what;
    uint32_t vk;
    WPARAM message;
    ULONG_PTR extra;
    int hook_code;
    bool enabled;
  } cases[] = {
      {"tagged key-down", 0x41, WM_KEYDOWN, kInjectedInputTag, HC_ACTION, true},
      {"tagged Alt key-down", 0xA4, WM_SYSKEYDOWN, kInjectedInputTag, HC_ACTION, true},
      {"unnamed code", 0x07, WM_KEYDOWN, 0, HC_ACTION, true},
      {"numeric-keypad separator", 0x6C, WM_KEYDOWN, 0, HC_ACTION, true},
      {"ignored key", 0x7C, WM_KEYDOWN, 0, HC_ACTION, true},  // F13
      {"hook code 1", 0x41, WM_KEYDOWN, 0, 1, true},
      {"hook code -1", 0x41, WM_KEYDOWN, 0, -1, true},
      {"keyboard hook disabled", 0x41, WM_KEYDOWN, 0, HC_ACTION, false},
      {"not a key message", 0x41, 0x0102 /* WM_CHAR */, 0, HC_ACTION, true},
  };
  apply_ignored_key_config(engine(), {" F13 "});
  apply_hotkey_config(engine(), {"A", "F13"});
  winsim::use_virtual_clock(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().keyboard_enabled = c.enabled;
    engine().last_input_ms = 0;
    winsim::advance_clock(5);
    const uint64_t next_calls = winsim::call_count("CallNextHookEx");
    EXPECT_EQ(feed(c.vk, c.message, c.extra, 0, c.hook_code), 0);
    EXPECT_EQ(winsim::call_count("CallNextHookEx") - next_calls, 1u);
    EXPECT_EQ(engine().last_input_ms.load(), unix_time_ms());
    EXPECT_EQ(held(), "");
    EXPECT_TRUE(sink->events.empty());
  }
}

TEST_F(KeyboardProcedure, HandlesOtherSyntheticInputLikePhysical) {
  // Injected without the tag, or with more than the tag in the pointer-sized field.
  EXPECT_EQ(feed(0x41, WM_KEYDOWN, 0, LLKHF_INJECTED), 0);
  EXPECT_EQ(feed(0x42, WM_KEYDOWN, static_cast<ULONG_PTR>(kInjectedInputTag) | (ULONG_PTR{1} << 32), LLKHF_INJECTED), 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"A|A|A|down", "A+B|B|A+B|down"}));
}

TEST_F(KeyboardProcedure, ReportsTheCombinationHeld) {
  for (const bool sys : {false, true}) {
    SCOPED_TRACE(sys ? "WM_SYSKEY messages" : "WM_KEY messages");
    sink->events.clear();
    const WPARAM key_down = sys ? WM_SYSKEYDOWN : WM_KEYDOWN, key_up = sys ? WM_SYSKEYUP : WM_KEYUP;
    feed(code("LeftCtrl"), key_down);
    feed(code("A"), key_down);
    feed(code("A"), key_up);
    feed(code("LeftCtrl"), key_up);
    EXPECT_EQ(events(), (std::vector<std::string>{"LeftCtrl|LeftCtrl|LeftCtrl|down", "LeftCtrl+A|A|LeftCtrl+A|down",
                                                  "LeftCtrl+A|A|LeftCtrl+A|up", "LeftCtrl|LeftCtrl|LeftCtrl|up"}));
    EXPECT_EQ(held(), "");
  }
}

TEST_F(KeyboardProcedure, KeyUpWithNothingHeldNamesItself) {
  down("LeftShift");
  down("Q");
  clear_pressed_keys(engine());
  EXPECT_EQ(held(), "");
  up("Q");
  EXPECT_EQ(events().back(), "Q|Q|Q|up");
}

TEST_F(KeyboardProcedure, ReportsRepeatsOnceButMatchesEachOne) {
  apply_debug_mode(engine(), true);
  CaptureStderr();
  for (int i = 0; i < 3; ++i) down("A");
  up("A");
  const std::string lines = GetCapturedStderr();
  EXPECT_EQ(events(), (std::vector<std::string>{"A|A|A|down", "A|A|A|up"}));
  size_t matched_lines = 0;
  for (size_t at = 0; (at = lines.find("[kbd] key=A, combo=A, pressed=true,", at)) != std::string::npos; ++at)
    ++matched_lines;
  EXPECT_EQ(matched_lines, 3u);
}

TEST_F(KeyboardProcedure, PrunesKeysTheSystemReportsUp) {
  apply_debug_mode(engine(), true);
  down("A");
  down("B");
  winsim::set_key_state(code("A"), false);  // released while no hook saw it
  CaptureStderr();
  down("C");
  EXPECT_NE(GetCapturedStderr().find("[kbd] cleared stale pressed keys from async state: [\"A\"]\n"),
            std::string::npos);
  EXPECT_EQ(events().back(), "B+C|C|B+C|down");
  // The key being released is never stale, however the system reads it.
  winsim::set_key_state(code("B"), false);
  up("B");
  EXPECT_EQ(events().back(), "B+C|B|B+C|up");
  EXPECT_EQ(held(), "C");
}

TEST_F(KeyboardProcedure, KeepsSwallowedAndWithheldKeys) {
  // LeftAlt is withheld and K swallowed: the system reads both up, yet both stay held.
  apply_hotkey_config(engine(), {"LeftAlt+K"});
  EXPECT_EQ(down("LeftAlt"), 1);
  EXPECT_EQ(down("K"), 1);
  EXPECT_EQ(down("K"), 1);
  EXPECT_EQ(held(), "LeftAlt+K");
  EXPECT_EQ(events(), (std::vector<std::string>{"LeftAlt|LeftAlt|LeftAlt|down", "LeftAlt+K|K|LeftAlt+K|down"}));
  // Once released, and after a passed key-down, a key can be pruned again.
  up("K");
  apply_hotkey_config(engine(), {});
  down("K");
  winsim::set_key_state(code("K"), false);
  down("J");
  EXPECT_EQ(events().back(), "LeftAlt+J|J|LeftAlt+J|down");
}

TEST_F(KeyboardProcedure, FallbackClearWithoutAltHeld) {
  apply_debug_mode(engine(), true);
  engine().alt_down_blocked = kLeftAlt;
  engine().alt_suppress = kRightAlt;
  engine().alt_hotkey_fired = kLeftAlt;
  CaptureStderr();
  down("J");
  EXPECT_NE(GetCapturedStderr().find("[kbd] fallback clear alt state (no alt in current state)\n"), std::string::npos);
  EXPECT_EQ(engine().alt_down_blocked.load(), 0u);
  EXPECT_EQ(engine().alt_suppress.load(), 0u);
  EXPECT_EQ(engine().alt_hotkey_fired.load(), 0u);
  // With an Alt key held the codes stay.
  down("RightAlt");
  engine().alt_suppress = kRightAlt;
  CaptureStderr();
  down("H");
  EXPECT_EQ(GetCapturedStderr().find("fallback"), std::string::npos);
  EXPECT_EQ(engine().alt_suppress.load(), kRightAlt);
}

TEST_F(KeyboardProcedure, DiagnosticLines) {
  apply_hotkey_config(engine(), {"LeftAlt+K"});
  apply_ignored_key_config(engine(), {"F13"});
  const auto run = [&] {
    feed(code("A"), WM_KEYDOWN, kInjectedInputTag);
    feed(code("F13"), WM_KEYDOWN);
    feed(code("LeftAlt"), WM_SYSKEYDOWN);
    feed(code("LeftAlt"), WM_SYSKEYUP);
  };
  CaptureStderr();
  run();
  EXPECT_EQ(GetCapturedStderr(), "");

  apply_debug_mode(engine(), true);
  CaptureStderr();
  run();
  EXPECT_EQ(GetCapturedStderr(),
            "[kbd] [auto] detected tagged injected event vk=65 wparam=256, skip\n"
            "[kbd] ignored virtual key event vk=124, key=F13\n"
            "[kbd] key=LeftAlt, combo=LeftAlt, pressed=true, release=false, has_alt=true, "
            "matched_hotkey=Some(\"LeftAlt+K\"), matched_alt_hotkey=true, matched_exact_alt_hotkey=false, block=true, "
            "repeat_block=false, alt_suppress=0, alt_down_blocked=0, alt_hotkey_fired=0, alt_key=Some(\"LeftAlt\")\n"
            "[kbd] key=LeftAlt, combo=LeftAlt, pressed=false, release=true, has_alt=true, matched_hotkey=None, "
            "matched_alt_hotkey=false, matched_exact_alt_hotkey=false, block=false, repeat_block=false, "
            "alt_suppress=0, alt_down_blocked=1, alt_hotkey_fired=0, alt_key=None\n"
            "[kbd] [auto] replay synthetic LeftAlt KeyDown tag=" +
                std::to_string(kInjectedInputTag) +
                "\n"
                "[kbd] [auto] send synthetic LeftAlt KeyUp tag=" +
                std::to_string(kInjectedInputTag) + "\n");

  // The replay of another key's down.
  feed(code("LeftAlt"), WM_SYSKEYDOWN);
  CaptureStderr();
  feed(code("Right"), WM_KEYDOWN, 0, LLKHF_EXTENDED);
  const std::string lines = GetCapturedStderr();
  EXPECT_NE(lines.find("[kbd] [auto] replay synthetic keydown vk=39 extended=true tag=" +
                       std::to_string(kInjectedInputTag) + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace keyboard_test
