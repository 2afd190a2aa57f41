// winsim's foreground application: which key events make a copy, when its answer is carried out.
#include <gtest/gtest.h>

#include "winsim/control.h"
#include "winsim/control_clipboard.h"
#include "winsim/control_foreground.h"
#include "winsim/control_input.h"
#include "winsim/windows.h"

namespace {

class WinsimForegroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    winsim::use_virtual_clock(true);
    winsim::set_copy_response(winsim::CopyResponse{10, winsim::ClipboardFormats{winsim::unicode_text_format(u"hi")}, 0});
  }
  void TearDown() override { winsim::reset(); }

  static void key(DWORD vk, bool down) {
    winsim::HardwareKey k;
    k.vk = vk;
    k.down = down;
    winsim::inject_key(k);
  }
};

TEST_F(WinsimForegroundTest, OnlyACKeyDownWhileCtrlIsDownThatReachesTheSystemIsACopy) {
  key('C', true);
  key('C', false);
  EXPECT_EQ(winsim::copies_seen(), 0);
  key(VK_LCONTROL, true);
  key('C', true);
  key('C', false);
  key(VK_LCONTROL, false);
  EXPECT_EQ(winsim::copies_seen(), 1);
  // A hook swallows the C: the application never sees it.
  const int hook = winsim::add_test_hook(WH_KEYBOARD_LL, [](int code, WPARAM message, LPARAM record) -> LRESULT {
    if (reinterpret_cast<KBDLLHOOKSTRUCT*>(record)->vkCode == 'C') return 1;
    return CallNextHookEx(nullptr, code, message, record);
  });
  key(VK_RCONTROL, true);
  key('C', true);
  key('C', false);
  key(VK_RCONTROL, false);
  winsim::remove_test_hook(hook);
  EXPECT_EQ(winsim::copies_seen(), 1);
}

TEST_F(WinsimForegroundTest, TheAnswerWaitsForItsTimeAndForTheClipboardToBeFree) {
  const uint32_t before = winsim::clipboard_sequence_number();
  key(VK_CONTROL, true);
  key('C', true);
  key('C', false);
  key(VK_CONTROL, false);
  EXPECT_EQ(GetClipboardSequenceNumber(), before);  // not yet its time
  winsim::advance_clock(10);
  ASSERT_TRUE(OpenClipboard(nullptr));  // carried out before this process has it open
  EXPECT_EQ(winsim::clipboard_formats(), std::vector<UINT>{CF_UNICODETEXT});
  CloseClipboard();
  EXPECT_EQ(winsim::copies_pending(), 0);

  // Due at once, but this process has the clipboard open: the answer (new text, then holding the
  // clipboard for two tries) waits until it is closed.
  winsim::set_copy_response(winsim::CopyResponse{0, winsim::ClipboardFormats{winsim::unicode_text_format(u"yo")}, 2});
  ASSERT_TRUE(OpenClipboard(nullptr));
  const uint32_t while_open = winsim::clipboard_sequence_number();
  key(VK_CONTROL, true);
  key('C', true);
  EXPECT_EQ(GetClipboardSequenceNumber(), while_open);
  EXPECT_EQ(winsim::clipboard_format_units(CF_UNICODETEXT), std::u16string(u"hi\0", 3));
  EXPECT_EQ(winsim::copies_pending(), 1);  // this process holds the clipboard
  CloseClipboard();
  EXPECT_FALSE(OpenClipboard(nullptr));  // now the application holds it, for two tries
  EXPECT_EQ(GetClipboardSequenceNumber(), while_open + 2);  // emptied, then the text put
  EXPECT_EQ(winsim::clipboard_format_units(CF_UNICODETEXT), std::u16string(u"yo\0", 3));
  EXPECT_EQ(winsim::clipboard_owner(), winsim::foreign_clipboard_window());
  EXPECT_FALSE(OpenClipboard(nullptr));
  EXPECT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
  key('C', false);
  key(VK_CONTROL, false);
}

}  // namespace
