// getSelection's copy fallback against winsim's foreground application, on the virtual clock: a
// driver moves the clock by 15 ms for every Sleep the fallback begins, so the poll at which the
// application's answer is seen is fixed (its delay of 20 ms is seen by the second poll). A late
// watch the copy leaves runs on a thread of its own, as in the module.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "windows/clipboard/clipboard.h"
#include "windows/clipboard/snapshot.h"
#include "windows/ui_auto/copy_fallback.h"
#include "winsim/control.h"
#include "winsim/control_clipboard.h"
#include "winsim/control_foreground.h"
#include "winsim/control_input.h"
#include "winsim/windows.h"

namespace {

using winsim::ClipboardFormats;
using winsim::CopyResponse;

constexpr UINT kRichText = 0xC123;  // a registered format
const std::vector<uint8_t> kImage = {'B', 'M', 1, 2, 3, 4, 0, 0, 9};
const std::vector<uint8_t> kRtf = {'{', '\\', 'r', 't', 'f', '1', '}'};

ClipboardFormats text_formats(const std::u16string& text) { return {winsim::unicode_text_format(text)}; }

// A metafile picture as winsim takes it: mm, xExt, yExt (little-endian), then the records.
std::vector<uint8_t> metafile_pict(int32_t mm, int32_t x, int32_t y, std::vector<uint8_t> records) {
  std::vector<uint8_t> bytes;
  for (int32_t v : {mm, x, y})
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  bytes.insert(bytes.end(), records.begin(), records.end());
  return bytes;
}
const std::vector<uint8_t> kEmf = {1, 0, 0, 0, 'E', 'M', 'F', 0, 7, 7};
const std::vector<uint8_t> kPalette = {255, 0, 0, 0, 0, 128, 255, 0};  // two entries

// What the system received, as "C+ ^+ ..." (^ is Ctrl, + down, - up); "!" marks an event that is
// tagged or marked as anything but plain injected input.
std::string received() {
  std::string out;
  for (const winsim::InputEvent& e : winsim::received_input()) {
    if (!out.empty()) out += ' ';
    out += e.key.vkCode == VK_CONTROL ? "^" : std::string(1, static_cast<char>(e.key.vkCode));
    out += e.key_up() ? "-" : "+";
    if (e.key.dwExtraInfo != 0 || e.key.scanCode != 0 || (e.key.flags & LLKHF_EXTENDED) || !e.injected()) out += "!";
  }
  return out;
}

ClipboardFormats clipboard_now() {
  ClipboardFormats out;
  for (UINT format : winsim::clipboard_formats()) out.emplace_back(format, winsim::clipboard_format_bytes(format).value());
  return out;
}

class CopyFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    winsim::use_virtual_clock(true);
  }
  void TearDown() override {
    EXPECT_FALSE(winsim::key_state(VK_CONTROL)) << "Ctrl left down";
    EXPECT_FALSE(winsim::key_state('C')) << "C left down";
    EXPECT_EQ(winsim::clipboard_open_thread(), 0u);
    EXPECT_EQ(winsim::global_memory_stats().caller_owned, 0u);
    EXPECT_EQ(winsim::global_memory_stats().misuse, 0u);
    EXPECT_EQ(winsim::gdi_stats().caller_owned, 0u);
    EXPECT_EQ(winsim::gdi_stats().misuse, 0u);
    winsim::reset();
  }

  // Runs the fallback `calls` times at once, each on a thread of its own (and its late watch on
  // another), while the driver moves the clock 15 ms for every Sleep begun. Gives the results in
  // thread order; for the first call it records what the result cost.
  std::vector<std::string> run(int calls = 1) {
    std::atomic<int> running{calls};
    std::vector<std::string> results(calls);
    std::vector<std::thread> threads;
    const uint64_t first_sleep = winsim::sleep_calls();
    const uint64_t first_read = winsim::call_count("GetClipboardSequenceNumber");
    start_ms = winsim::now_ms();
    for (int i = 0; i < calls; ++i) {
      threads.emplace_back([&, i] {
        ui_auto::CopyOutcome outcome = ui_auto::copy_selection_via_clipboard();
        results[i] = outcome.text;
        if (i == 0) {
          watched = static_cast<bool>(outcome.late_watch);
          settled_ms = winsim::now_ms() - start_ms;
          sleeps_to_result = winsim::sleep_calls() - first_sleep;
          sequence_reads_to_result = winsim::call_count("GetClipboardSequenceNumber") - first_read;
        }
        if (outcome.late_watch) std::thread(std::move(outcome.late_watch)).join();
        --running;
      });
    }
    for (uint64_t n = first_sleep + 1; running > 0;) {
      if (winsim::wait_for_sleep_calls(n, 5)) {
        winsim::advance_clock(15);
        ++n;
      }
    }
    for (std::thread& t : threads) t.join();
    return results;
  }

  // Lets the foreground application carry out whatever answer it still owes, however late.
  static void let_the_application_finish() {
    winsim::advance_clock(60'000);
    GetClipboardSequenceNumber();  // a clipboard call of this process, which the answer waits for
    EXPECT_EQ(winsim::copies_pending(), 0);
  }

  bool watched = false;  // the first call left a late watch
  uint64_t start_ms = 0;
  uint64_t settled_ms = 0;
  uint64_t sleeps_to_result = 0;
  uint64_t sequence_reads_to_result = 0;
};

TEST_F(CopyFallbackTest, FallbackTable) {
  enum class After { Untouched, Restored, Copied };
  struct Case {
    const char* label;
    ClipboardFormats before;
    std::optional<CopyResponse> response;
    // Input blocked after this many events of the copy's SendInput, for the rest of that call only.
    std::optional<UINT> block_after;
    std::string result;
    After after;  // once the application has done all it was going to
    std::string events;
    std::optional<bool> watched = std::nullopt;  // whether a late watch was left, where it matters
  };
  const std::string all = "^+ C+ C- ^-";
  const ClipboardFormats previous = text_formats(u"previous");
  const ClipboardFormats image = {{CF_DIB, kImage}};
  const ClipboardFormats rich = {winsim::unicode_text_format(u"previous"), {kRichText, kRtf}, {CF_DIB, kImage}};
  auto answer = [](std::u16string text, uint64_t delay = 20, int hold = 0) {
    return CopyResponse{delay, text_formats(text), hold};
  };
  const Case cases[] = {
      {"a text replaces another", previous, answer(u"hello"), std::nullopt, "hello", After::Restored, all},
      {"blanks around the copied text stay", previous, answer(u"  hello  "), std::nullopt, "  hello  ",
       After::Restored, all},
      {"only blanks copied", previous, answer(u" \t "), std::nullopt, "", After::Restored, all},
      {"the same text copied", previous, answer(u"previous"), std::nullopt, "", After::Restored, all},
      {"an answer at once", previous, answer(u"hello", 0), std::nullopt, "hello", After::Restored, all},
      {"an answer 150 ms late is put back when it lands", previous, answer(u"hello", 150), std::nullopt, "",
       After::Restored, all},
      {"an answer after the watch is not waited for and stays", previous, answer(u"hello", 1100), std::nullopt, "",
       After::Copied, all},
      {"no application answers", previous, std::nullopt, std::nullopt, "", After::Untouched, all},
      {"an empty clipboard stays empty", {}, answer(u"hello"), std::nullopt, "hello", After::Restored, all},
      {"an image survives", image, answer(u"hello"), std::nullopt, "hello", After::Restored, all},
      {"rich text and an image survive", rich, answer(u"hello"), std::nullopt, "hello", After::Restored, all},
      {"an enhanced metafile alone survives", {{CF_ENHMETAFILE, kEmf}}, answer(u"hello"), std::nullopt, "hello",
       After::Restored, all},
      {"a bitmap and its palette survive", {{CF_BITMAP, kImage}, {CF_PALETTE, kPalette}}, answer(u"hello"),
       std::nullopt, "hello", After::Restored, all},
      {"a metafile picture survives", {{CF_METAFILEPICT, metafile_pict(8, 2540, 1270, kEmf)}}, answer(u"hello"),
       std::nullopt, "hello", After::Restored, all},
      {"the application's own locale survives", {winsim::unicode_text_format(u"previous"), {CF_LOCALE, {4, 8, 0, 0}}},
       answer(u"hello"), std::nullopt, "hello", After::Restored, all},
      {"the copy cannot be read for a while", previous, answer(u"hello", 20, 12), std::nullopt, "",
       After::Restored, all},
      {"the application holds the clipboard past the restore's tries", previous, answer(u"hello", 20, 25),
       std::nullopt, "", After::Restored, all},
      {"the application holds the clipboard and puts nothing", previous, CopyResponse{20, std::nullopt, 3},
       std::nullopt, "", After::Untouched, all},
      {"SendInput inserts nothing", previous, answer(u"hello"), 0u, "", After::Untouched, "", false},
      {"SendInput inserts Ctrl down only: Ctrl up follows", previous, answer(u"hello"), 1u, "", After::Untouched,
       "^+ ^-", false},
      // Ctrl and C went in, so the application copies: the clipboard is put back when it does.
      {"SendInput inserts two: C up and Ctrl up follow", previous, answer(u"hello", 50), 2u, "", After::Restored,
       all, true},
      {"SendInput inserts three: Ctrl up follows", previous, answer(u"hello", 50), 3u, "", After::Restored, all,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    winsim::reset();
    winsim::use_virtual_clock(true);
    winsim::set_clipboard_from_elsewhere(c.before);
    const uint32_t sequence = winsim::clipboard_sequence_number();
    winsim::set_copy_response(c.response);
    if (c.block_after) winsim::block_input_after(*c.block_after, 0);
    EXPECT_EQ(run(), std::vector<std::string>{c.result});
    if (c.block_after) {
      EXPECT_EQ(settled_ms, 0u) << "the result waited";
    }
    if (c.watched) {
      EXPECT_EQ(watched, *c.watched);
    }
    let_the_application_finish();
    EXPECT_EQ(received(), c.events);
    EXPECT_FALSE(winsim::key_state(VK_CONTROL));
    EXPECT_FALSE(winsim::key_state('C'));
    EXPECT_EQ(winsim::clipboard_open_thread(), 0u);
    EXPECT_EQ(winsim::global_memory_stats().caller_owned, 0u);
    EXPECT_EQ(winsim::gdi_stats().caller_owned, 0u);
    switch (c.after) {
      case After::Untouched:
        EXPECT_EQ(clipboard_now(), c.before);
        EXPECT_EQ(winsim::clipboard_sequence_number(), sequence);
        break;
      case After::Restored:
        EXPECT_EQ(clipboard_now(), c.before);
        EXPECT_NE(winsim::clipboard_sequence_number(), sequence);
        break;
      case After::Copied:
        EXPECT_EQ(clipboard_now(), c.response->formats.value());
        break;
    }
  }
}

TEST_F(CopyFallbackTest, WhileInputStaysBlockedTheKeyUpsAreRefusedAndNoneIsSentLater) {
  struct Case {
    UINT inserted;
    std::string events;
  };
  for (const Case& c : {Case{2, "^+ C+"}, Case{3, "^+ C+ C-"}}) {
    SCOPED_TRACE(c.inserted);
    winsim::reset();
    winsim::use_virtual_clock(true);
    const ClipboardFormats before = text_formats(u"previous");
    winsim::set_clipboard_from_elsewhere(before);
    winsim::set_copy_response(CopyResponse{50, text_formats(u"hello"), 0});
    // Still blocked when the key-ups follow; lifted while the watch runs.
    winsim::block_input_after(c.inserted, 100);
    EXPECT_EQ(run(), std::vector<std::string>{""});
    EXPECT_EQ(settled_ms, 0u);
    let_the_application_finish();
    EXPECT_EQ(clipboard_now(), before);
    EXPECT_EQ(received(), c.events);
    EXPECT_EQ(winsim::call_count("SendInput"), c.inserted == 2 ? 3u : 2u);  // the four, then one call per key-up
    // What the blocked key-ups would have done (the user's next press and release of the keys does).
    winsim::set_key_state(VK_CONTROL, false);
    winsim::set_key_state('C', false);
  }
}

TEST_F(CopyFallbackTest, WithoutAnAnswerItResolvesAfterEightPollsWatchesForAboutASecondAndTouchesNothing) {
  winsim::set_clipboard_from_elsewhere(text_formats(u"previous"));
  const uint32_t sequence = winsim::clipboard_sequence_number();
  EXPECT_EQ(run(), std::vector<std::string>{""});
  EXPECT_EQ(sleeps_to_result, 8u);
  EXPECT_EQ(sequence_reads_to_result, 9u);  // the saved one and 8 polls
  EXPECT_EQ(settled_ms, 8u * 15u);
  const uint64_t watched = winsim::now_ms() - start_ms;
  EXPECT_GE(watched, ui_auto::kLateCopyWatchMs);
  EXPECT_LT(watched, ui_auto::kLateCopyWatchMs + ui_auto::kCopyPollPauseMs);
  EXPECT_EQ(winsim::call_count("SetClipboardData"), 0u);
  EXPECT_EQ(winsim::call_count("EmptyClipboard"), 0u);
  EXPECT_EQ(winsim::clipboard_sequence_number(), sequence);
  EXPECT_EQ(winsim::copies_seen(), 1);
}

TEST_F(CopyFallbackTest, AClipboardHeldPastTheWatchKeepsTheCopyAndTheWatchEndsAtItsBound) {
  winsim::set_clipboard_from_elsewhere(text_formats(u"previous"));
  winsim::set_copy_response(CopyResponse{20, text_formats(u"hello"), 1000});
  EXPECT_EQ(run(), std::vector<std::string>{""});
  // The last restore begun before the bound waits out its own ten tries.
  EXPECT_LT(winsim::now_ms() - start_ms, ui_auto::kLateCopyWatchMs + 11u * 15u);
  EXPECT_GT(winsim::call_count("OpenClipboard"), 30u);  // the restore was tried again
  winsim::release_clipboard_elsewhere();
  EXPECT_EQ(clipboard_now(), text_formats(u"hello"));
}

TEST_F(CopyFallbackTest, NothingIsPressedWhenTheClipboardCannotBeSaved) {
  winsim::set_copy_response(CopyResponse{0, text_formats(u"hello"), 0});
  // Held by another program through every attempt.
  winsim::set_clipboard_from_elsewhere(text_formats(u"previous"));
  winsim::hold_clipboard_elsewhere(-1);
  EXPECT_EQ(run(), std::vector<std::string>{""});
  EXPECT_EQ(received(), "");
  winsim::release_clipboard_elsewhere();
  const std::vector<uint8_t> handle_bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  const ClipboardFormats refused[] = {
      // More than the cap holds.
      {winsim::unicode_text_format(u"previous"), {CF_DIB, std::vector<uint8_t>(clipboard::kMaxSnapshotBytes, 7)}},
      // Formats whose data only their owner understands.
      {winsim::unicode_text_format(u"previous"), {CF_PRIVATEFIRST, handle_bytes}},
      {{CF_PRIVATELAST, handle_bytes}},
      {winsim::unicode_text_format(u"previous"), {CF_GDIOBJFIRST + 5, handle_bytes}},
      {{CF_OWNERDISPLAY, {}}, winsim::unicode_text_format(u"previous")},
  };
  for (const ClipboardFormats& before : refused) {
    winsim::set_clipboard_from_elsewhere(before);
    const uint32_t sequence = winsim::clipboard_sequence_number();
    EXPECT_EQ(run(), std::vector<std::string>{""}) << before.back().first;
    EXPECT_EQ(received(), "");
    EXPECT_EQ(clipboard_now(), before);
    EXPECT_EQ(winsim::clipboard_sequence_number(), sequence);
  }
  EXPECT_EQ(winsim::copies_seen(), 0);
}

TEST_F(CopyFallbackTest, TwoOverlappingCopiesLeaveTheUsersClipboardAsItWas) {
  const ClipboardFormats before = {winsim::unicode_text_format(u"previous"), {kRichText, kRtf}};
  winsim::set_clipboard_from_elsewhere(before);
  winsim::set_copy_response(CopyResponse{20, text_formats(u"hello"), 0});
  EXPECT_EQ(run(2), (std::vector<std::string>{"hello", "hello"}));
  EXPECT_EQ(clipboard_now(), before);
  EXPECT_EQ(received(), "^+ C+ C- ^- ^+ C+ C- ^-");  // one copy after the other
  EXPECT_EQ(winsim::copies_seen(), 2);
}

TEST_F(CopyFallbackTest, TheKeysGoThroughTheHooksUntagged) {
  static std::vector<std::pair<WPARAM, KBDLLHOOKSTRUCT>> seen;
  seen.clear();
  const int hook = winsim::add_test_hook(WH_KEYBOARD_LL, [](int code, WPARAM message, LPARAM record) -> LRESULT {
    seen.emplace_back(message, *reinterpret_cast<KBDLLHOOKSTRUCT*>(record));
    return CallNextHookEx(nullptr, code, message, record);
  });
  run();
  winsim::remove_test_hook(hook);
  ASSERT_EQ(seen.size(), 4u);
  const std::pair<DWORD, WPARAM> expected[] = {
      {VK_CONTROL, WM_KEYDOWN}, {'C', WM_KEYDOWN}, {'C', WM_KEYUP}, {VK_CONTROL, WM_KEYUP}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].second.vkCode, expected[i].first) << i;
    EXPECT_EQ(seen[i].first, expected[i].second) << i;
    EXPECT_EQ(seen[i].second.dwExtraInfo, 0u) << i;
    EXPECT_EQ(seen[i].second.scanCode, 0u) << i;
    EXPECT_EQ(seen[i].second.flags & ~static_cast<DWORD>(LLKHF_UP), static_cast<DWORD>(LLKHF_INJECTED)) << i;
  }
}

TEST(CopyResult, TheResultRules) {
  struct Case {
    std::optional<std::string> saved;
    std::optional<std::string> copied;
    std::string result;
  };
  const Case cases[] = {
      {"previous", "hello", "hello"},   {"previous", " hello ", " hello "}, {"previous", "previous", ""},
      {"previous", "\u3000 ", ""},      {"previous", std::nullopt, ""},     {std::nullopt, "hello", "hello"},
      {std::nullopt, "", ""},           {"", "", ""},                       {"Previous", "previous", "previous"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_auto::copy_result(c.saved, c.copied), c.result);
}

// ---- the snapshot ------------------------------------------------------------------------------

TEST(ClipboardSnapshot, WhichFormatsAreTaken) {
  using clipboard::FormatRule;
  constexpr FormatRule kTake = FormatRule::Take, kSkip = FormatRule::Skip, kRefuse = FormatRule::Refuse;
  struct Case {
    UINT format;
    std::vector<UINT> earlier;
    FormatRule rule;
  };
  const Case cases[] = {
      {CF_UNICODETEXT, {}, kTake},           {CF_TEXT, {CF_UNICODETEXT}, kSkip},    {CF_OEMTEXT, {CF_TEXT}, kSkip},
      {CF_TEXT, {kRichText}, kTake},         {CF_LOCALE, {CF_UNICODETEXT}, kTake},  {CF_LOCALE, {}, kTake},
      {CF_DIB, {}, kTake},                   {CF_DIBV5, {CF_DIB}, kSkip},           {CF_BITMAP, {}, kTake},
      {CF_BITMAP, {CF_DIBV5}, kSkip},        {CF_DIB, {CF_BITMAP}, kSkip},          {CF_DSPBITMAP, {CF_BITMAP}, kTake},
      {CF_ENHMETAFILE, {}, kTake},           {CF_METAFILEPICT, {CF_ENHMETAFILE}, kSkip},
      {CF_METAFILEPICT, {}, kTake},          {CF_ENHMETAFILE, {CF_METAFILEPICT}, kSkip},
      {CF_DSPENHMETAFILE, {}, kTake},        {CF_DSPMETAFILEPICT, {CF_METAFILEPICT}, kTake},
      {CF_PALETTE, {CF_BITMAP}, kTake},      {CF_PALETTE, {CF_DIB}, kSkip},         {CF_PALETTE, {CF_DIBV5}, kSkip},
      {CF_HDROP, {}, kTake},                 {kRichText, {CF_UNICODETEXT}, kTake},  {CF_DSPTEXT, {CF_TEXT}, kTake},
      {CF_PRIVATEFIRST, {}, kRefuse},        {0x0250, {}, kRefuse},                 {CF_PRIVATELAST, {}, kRefuse},
      {CF_GDIOBJFIRST, {}, kRefuse},         {0x0310, {}, kRefuse},                 {CF_GDIOBJLAST, {}, kRefuse},
      {CF_OWNERDISPLAY, {}, kRefuse},        {CF_GDIOBJLAST + 1, {}, kTake},
  };
  for (const Case& c : cases) EXPECT_EQ(clipboard::snapshot_rule(c.format, c.earlier), c.rule) << c.format;
}

TEST(ClipboardSnapshot, ItRoundTripsAndKeepsToItsCap) {
  winsim::reset();
  // The ANSI text first: the Unicode text the system synthesises from it is not saved.
  const ClipboardFormats before = {{CF_TEXT, {'h', 'i', 0}}, {kRichText, kRtf}, {CF_HDROP, {}}};
  winsim::set_clipboard_from_elsewhere(before);
  EXPECT_TRUE(clipboard::clipboard_get_text().has_value());  // synthesises CF_UNICODETEXT
  std::optional<clipboard::ClipboardSnapshot> snapshot = clipboard::take_clipboard_snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->formats.size(), 3u);
  EXPECT_EQ(clipboard::take_clipboard_snapshot(kRtf.size() + 2), std::nullopt);
  winsim::empty_clipboard_from_elsewhere();
  EXPECT_EQ(clipboard::restore_clipboard_snapshot(*snapshot), clipboard::RestoreResult::Restored);
  EXPECT_EQ(winsim::clipboard_formats(), (std::vector<UINT>{CF_TEXT, kRichText, CF_HDROP}));
  EXPECT_EQ(winsim::clipboard_format_bytes(kRichText), kRtf);
  EXPECT_EQ(winsim::clipboard_owner(), nullptr);
  EXPECT_EQ(winsim::global_memory_stats().caller_owned, 0u);
  // A block the clipboard refuses is freed.
  winsim::inject_failure("SetClipboardData", ERROR_ACCESS_DENIED);
  EXPECT_EQ(clipboard::restore_clipboard_snapshot(*snapshot), clipboard::RestoreResult::Incomplete);
  EXPECT_EQ(winsim::global_memory_stats().caller_owned, 0u);
  EXPECT_EQ(winsim::clipboard_formats(), (std::vector<UINT>{kRichText, CF_HDROP}));
  // A held clipboard is told apart, and left as it was.
  winsim::hold_clipboard_elsewhere(10);
  EXPECT_EQ(clipboard::restore_clipboard_snapshot(*snapshot), clipboard::RestoreResult::Busy);
  EXPECT_EQ(winsim::clipboard_formats(), (std::vector<UINT>{kRichText, CF_HDROP}));
  winsim::reset();
}

TEST(ClipboardSnapshot, GdiFormatsAreCopiedAndNoCopyIsLeftBehind) {
  winsim::reset();
  const ClipboardFormats before = {{CF_ENHMETAFILE, kEmf},
                                   {CF_DSPBITMAP, kImage},
                                   {CF_PALETTE, kPalette},
                                   {CF_DSPMETAFILEPICT, metafile_pict(8, 100, 50, {9, 9})}};
  winsim::set_clipboard_from_elsewhere(before);
  {
    std::optional<clipboard::ClipboardSnapshot> snapshot = clipboard::take_clipboard_snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(winsim::gdi_stats().caller_owned, 3u);  // the bitmap and the two metafiles
    // Put back twice: each restore gives the clipboard copies of its own.
    for (int i = 0; i < 2; ++i) {
      winsim::empty_clipboard_from_elsewhere();
      EXPECT_EQ(clipboard::restore_clipboard_snapshot(*snapshot), clipboard::RestoreResult::Restored);
      EXPECT_EQ(clipboard_now(), before);
    }
    // What the clipboard refuses is deleted.
    winsim::inject_failure("SetClipboardData", ERROR_ACCESS_DENIED, -1);
    EXPECT_EQ(clipboard::restore_clipboard_snapshot(*snapshot), clipboard::RestoreResult::Incomplete);
    EXPECT_EQ(winsim::gdi_stats().caller_owned, 3u);
    winsim::clear_failures();
  }
  EXPECT_EQ(winsim::gdi_stats().caller_owned, 0u);
  // A copy that fails takes no snapshot, and the copies made before it go.
  winsim::set_clipboard_from_elsewhere(before);
  for (const char* call : {"CopyImage", "CopyMetaFileW", "GetPaletteEntries"}) {
    winsim::inject_failure(call, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(clipboard::take_clipboard_snapshot(), std::nullopt) << call;
    EXPECT_EQ(winsim::gdi_stats().caller_owned, 0u) << call;
  }
  EXPECT_EQ(winsim::gdi_stats().misuse, 0u);
  EXPECT_EQ(winsim::global_memory_stats().caller_owned, 0u);
  winsim::reset();
}

TEST(ClipboardSnapshot, EnumClipboardFormatsListsWhatWasPutThenWhatIsSynthesised) {
  winsim::reset();
  winsim::set_clipboard_from_elsewhere({{CF_TEXT, {'a', 0}}, {kRichText, kRtf}});
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(EnumClipboardFormats(0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  ASSERT_TRUE(OpenClipboard(nullptr));
  std::vector<UINT> listed;
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) listed.push_back(f);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(listed, (std::vector<UINT>{CF_TEXT, kRichText, CF_UNICODETEXT}));
  CloseClipboard();
  winsim::reset();
}

}  // namespace
