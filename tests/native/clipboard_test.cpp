// Clipboard text routines over winsim's clipboard and global memory.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "windows/clipboard/clipboard.h"
#include "windows/ui_auto/ui_road.h"
#include "winsim/control.h"
#include "winsim/control_clipboard.h"

namespace {

using namespace std::string_literals;

// Drives the clipboard text routines against a simulated clipboard: a test puts content there as
// another program would, optionally makes the clipboard busy or one system call fail, runs a
// routine, then compares its result with the simulator's counters. Those counters add up until
// winsim::reset(), so tests that expect absolute numbers depend on the reset before each test, and
// some reset again for each case. The last tests call the clipboard functions directly, to pin
// down the ownership and threading rules that the simulator enforces.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }

  // What must hold after every routine, whatever its outcome: the clipboard is closed, no block is
  // left locked or unowned, and no block was misused.
  static void expect_clean(const std::string& label) {
    // Adds the label to each failure reported below, since this helper runs for many table rows.
    SCOPED_TRACE(label);
    EXPECT_EQ(winsim::clipboard_open_thread(), 0u);
    const winsim::GlobalMemoryStats stats = winsim::global_memory_stats();
    EXPECT_EQ(stats.caller_owned, 0u);
    EXPECT_EQ(stats.locked, 0u);
    // A test that misuses a memory block on purpose cannot end with this helper.
    // AcceptedBlocksBelongToTheClipboard frees a block it has handed over, so it checks the
    // counters itself.
    EXPECT_EQ(stats.misuse, 0u);
    // A block the clipboard has accepted is not counted here: after a successful write it still
    // exists, yet this must be zero.
    EXPECT_EQ(winsim::live_objects().count("GlobalAlloc"), 0u);
  }
};

// The NUL becomes a counted unit of the string. The terminator that a std::u16string keeps past
// its size() would not be part of the block.
std::u16string with_nul(std::u16string units) {
  units.push_back(u'\0');
  return units;
}

// ---- the open retry ----------------------------------------------------------------------------

TEST(ClipboardRetry, PausesAfterEveryFailedAttemptAndStopsAtTheFirstSuccess) {
  struct Case {
    int fail_first;
    bool opened;
    std::string steps;  // o = attempt, p = pause
  };
  // Ten attempts are the limit, and the tenth failure is followed by a pause too: with fail_first
  // 10 there are ten "op" pairs. With 3, three failed pairs precede the successful fourth attempt,
  // which has no pause after it.
  const Case cases[] = {
      {0, true, "o"},
      {3, true, "opopopo"},
      {9, true, "opopopopopopopopopo"},
      {10, false, "opopopopopopopopopop"},
  };
  for (const Case& c : cases) {
    std::string steps;
    int attempts = 0;
    const bool opened = clipboard::retry_open(
        [&] {
          steps += 'o';
          // Counts before comparing, so attempt number fail_first + 1 is the first to succeed; 0
          // succeeds at once.
          return ++attempts > c.fail_first;
        },
        [&](DWORD ms) {
          EXPECT_EQ(ms, 10u);
          steps += 'p';
        });
    EXPECT_EQ(opened, c.opened) << c.fail_first;
    EXPECT_EQ(steps, c.steps) << c.fail_first;
  }
}

// ---- the NUL search ----------------------------------------------------------------------------

TEST(ClipboardTextEnd, StaysInsideTheBlockAndTheBound) {
  struct Case {
    std::u16string units;
    size_t available;
    std::optional<size_t> end;
  };
  // The s suffix keeps embedded NULs, because the literal's length is passed along; a plain
  // pointer conversion would stop at the first one.
  const Case cases[] = {
      {u"\0"s, 1, 0},
      {u"ab\0c\0"s, 5, 2},
      {u"abc"s, 3, std::nullopt},   // no NUL inside the block
      {u"ab\0"s, 2, std::nullopt},  // the NUL lies beyond the block's size
      {u""s, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clipboard::find_text_end(reinterpret_cast<const WCHAR*>(c.units.data()), c.available), c.end)
        << c.units.size() << "/" << c.available;

  // The bound counts text units without the NUL: a NUL at index kMaxTextUnits is still found.
  std::u16string at_bound(clipboard::kMaxTextUnits, u'x');
  at_bound.push_back(u'\0');
  EXPECT_EQ(clipboard::find_text_end(reinterpret_cast<const WCHAR*>(at_bound.data()), at_bound.size()),
            clipboard::kMaxTextUnits);
  // One unit further, the NUL lies inside the block but past the bound, so the search gives
  // nothing.
  std::u16string past_bound(clipboard::kMaxTextUnits + 1, u'x');
  past_bound.push_back(u'\0');
  EXPECT_EQ(clipboard::find_text_end(reinterpret_cast<const WCHAR*>(past_bound.data()), past_bound.size()),
            std::nullopt);
}

// ---- writing and reading back ------------------------------------------------------------------

TEST_F(ClipboardTest, TextsRoundTrip) {
  struct Case {
    const char* name;
    std::string text;
    std::u16string stored;      // the whole block on the clipboard
    std::string read_back;
  };
  // The literal is split before "b" because a \x escape takes every hex digit that follows, and b
  // is one. The embedded NUL row stores all the text, while reading back stops at the first NUL.
  const Case cases[] = {
      {"empty", "", u"\0"s, ""},
      {"ascii", "hello", u"hello\0"s, "hello"},
      {"chinese", "剪贴板", u"剪贴板\0"s, "剪贴板"},
      {"surrogate pair", "a😀b", u"a\xD83D\xDE00" u"b\0"s, "a😀b"},
      {"embedded NUL", "a\0b"s, u"a\0b\0"s, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier content makes the format check below meaningful: the write has to replace it, not
    // merely fill an empty clipboard.
    winsim::set_clipboard_units_from_elsewhere(u"previous\0"s);
    const uint32_t before = winsim::clipboard_sequence_number();
    ASSERT_TRUE(clipboard::clipboard_set_text(c.text));
    EXPECT_EQ(winsim::clipboard_formats(), std::vector<UINT>{CF_UNICODETEXT});
    EXPECT_EQ(winsim::clipboard_format_units(CF_UNICODETEXT), c.stored);
    EXPECT_GT(winsim::clipboard_sequence_number(), before);
    EXPECT_EQ(clipboard::clipboard_get_text(), c.read_back);
    expect_clean(c.name);
  }
  // There is no reset between the cases, so these are totals: one block for each write, none for
  // the reads. Nothing is freed by the caller, as every block passed to the clipboard.
  const winsim::GlobalMemoryStats stats = winsim::global_memory_stats();
  EXPECT_EQ(stats.allocated, std::size(cases));
  EXPECT_EQ(stats.taken_by_clipboard, std::size(cases));
  EXPECT_EQ(stats.freed_by_caller, 0u);
}

// ---- reading what another program put there ----------------------------------------------------

TEST_F(ClipboardTest, ReadsTheBlockUpToItsFirstNul) {
  struct Case {
    const char* name;
    std::vector<std::pair<UINT, std::vector<uint8_t>>> formats;  // empty: an empty clipboard
    std::optional<std::u16string> units;                          // CF_UNICODETEXT, when given
    std::optional<std::string> text;
  };
  // An empty text and no text are different results: a lone NUL gives "", while a block without a
  // NUL gives nullopt. Each unpaired surrogate becomes its own U+FFFD, so a reversed pair gives
  // two.
  const Case cases[] = {
      {"empty text", {}, u"\0"s, ""},
      {"lone high surrogate", {}, u"a\xD800" u"b\0"s, "a\uFFFD" "b"},
      {"lone low surrogate at the end", {}, u"a\xDC00\0"s, "a\uFFFD"},
      {"reversed pair", {}, u"\xDE00\xD83D\0"s, "\uFFFD\uFFFD"},
      {"text after the NUL is ignored", {}, u"ab\0cd\0"s, "ab"},
      {"no NUL inside the block", {}, u"abc"s, std::nullopt},
      {"block of zero bytes", {}, u""s, std::nullopt},
      {"empty clipboard", {}, std::nullopt, std::nullopt},
      {"bitmap only", {{CF_DIB, std::vector<uint8_t>(40, 1)}}, std::nullopt, std::nullopt},
      // The system converts ANSI text to Unicode text on request.
      {"ANSI text only", {{CF_TEXT, {'h', 'i', 0}}}, std::nullopt, "hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tests whether units were given, not whether they are empty: u""s puts a block of zero bytes
    // on the clipboard, whereas nullopt with no formats leaves it empty.
    if (c.units)
      winsim::set_clipboard_units_from_elsewhere(*c.units);
    else
      winsim::set_clipboard_from_elsewhere(c.formats);
    EXPECT_EQ(clipboard::clipboard_get_text(), c.text);
    expect_clean(c.name);
  }
}

TEST_F(ClipboardTest, ReadsATextAtTheLengthBoundWholeAndNothingBeyondIt) {
  std::u16string at_bound(clipboard::kMaxTextUnits, u'x');
  winsim::set_clipboard_units_from_elsewhere(with_nul(at_bound));
  const std::optional<std::string> text = clipboard::clipboard_get_text();
  ASSERT_TRUE(text.has_value());
  // Each x is one byte in UTF-8, so the byte count equals the unit count.
  EXPECT_EQ(text->size(), clipboard::kMaxTextUnits);

  // One unit too many gives no text at all, not a shortened one.
  winsim::set_clipboard_units_from_elsewhere(with_nul(std::u16string(clipboard::kMaxTextUnits + 1, u'x')));
  EXPECT_EQ(clipboard::clipboard_get_text(), std::nullopt);
  expect_clean("bound");
}

// ---- a busy clipboard and failing calls --------------------------------------------------------

TEST_F(ClipboardTest, ReadFailuresGiveNoText) {
  struct Case {
    const char* name;
    // -1 holds it until release_clipboard_elsewhere() is called.
    int held_tries;         // another program holds the clipboard open this many tries
    const char* failing;    // a call that fails once, or nullptr
    std::optional<std::string> text;
    uint64_t open_calls;
    uint64_t close_calls;
  };
  // The successful open is counted as well: nine busy tries make ten open calls and one close.
  // When all ten fail, nothing was opened, so there must be no close; a failure after the open
  // must still close once.
  const Case cases[] = {
      {"busy for three tries", 3, nullptr, "kept", 4, 1},
      {"busy for nine tries", 9, nullptr, "kept", 10, 1},
      {"busy for all tries", 10, nullptr, std::nullopt, 10, 0},
      {"busy until released", -1, nullptr, std::nullopt, 10, 0},
      {"format check fails", 0, "IsClipboardFormatAvailable", std::nullopt, 1, 1},
      {"no data handle", 0, "GetClipboardData", std::nullopt, 1, 1},
      {"lock fails", 0, "GlobalLock", std::nullopt, 1, 1},
      {"size fails", 0, "GlobalSize", std::nullopt, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call counts below are absolute, so each case has to start from zero.
    winsim::reset();
    winsim::set_clipboard_units_from_elsewhere(u"kept\0"s);
    winsim::hold_clipboard_elsewhere(c.held_tries);
    if (c.failing) winsim::inject_failure(c.failing, ERROR_INVALID_HANDLE);
    EXPECT_EQ(clipboard::clipboard_get_text(), c.text);
    EXPECT_EQ(winsim::call_count("OpenClipboard"), c.open_calls);
    EXPECT_EQ(winsim::call_count("CloseClipboard"), c.close_calls);
    // In the case held until released, the hold outlasts the read, so it is ended before the state
    // is checked.
    winsim::release_clipboard_elsewhere();
    expect_clean(c.name);
  }
}

TEST_F(ClipboardTest, WriteFailuresGiveFalseAndLeakNothing) {
  struct Case {
    const char* name;
    int held_tries;
    const char* failing;
    bool written;
    // Empty means that no format is present; an empty text would be u"\0"s.
    std::u16string after;  // the clipboard's CF_UNICODETEXT afterwards; empty: none at all
  };
  const Case cases[] = {
      {"busy for three tries", 3, nullptr, true, u"new\0"s},
      {"busy for all tries", 10, nullptr, false, u"old\0"s},
      // The block is made before the clipboard is opened, so these leave it as it was.
      {"allocation fails", 0, "GlobalAlloc", false, u"old\0"s},
      {"lock fails", 0, "GlobalLock", false, u"old\0"s},
      {"emptying fails", 0, "EmptyClipboard", false, u"old\0"s},
      // The clipboard was emptied already when the system refused the block.
      {"set fails", 0, "SetClipboardData", false, u""s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::reset();
    winsim::set_clipboard_units_from_elsewhere(u"old\0"s);
    winsim::hold_clipboard_elsewhere(c.held_tries);
    if (c.failing) winsim::inject_failure(c.failing, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(clipboard::clipboard_set_text("new"), c.written);
    winsim::release_clipboard_elsewhere();
    if (c.after.empty())
      EXPECT_TRUE(winsim::clipboard_formats().empty());
    else
      EXPECT_EQ(winsim::clipboard_format_units(CF_UNICODETEXT), c.after);
    const winsim::GlobalMemoryStats stats = winsim::global_memory_stats();
    // Each block made must end in exactly one of two ways. When all tries are busy, one is
    // allocated, none taken and one freed; when the system refuses the block, it remains the
    // caller's and must be freed too.
    EXPECT_EQ(stats.freed_by_caller + stats.taken_by_clipboard, stats.allocated);
    EXPECT_EQ(stats.taken_by_clipboard, c.written ? 1u : 0u);
    expect_clean(c.name);
  }
}

// ---- the promise road's outcome -----------------------------------------------------------------

TEST(UiRoad, AJobThatFaultedOrWasCancelledGivesTheFallback) {
  using Text = std::optional<std::string>;
  using taskrt::JoinError;
  using taskrt::JoinResult;
  EXPECT_EQ(ui_auto::joined_or(JoinResult<Text>::success("copied"), Text()), "copied");
  // A job that succeeded with no text keeps that result; the fallback is for jobs that did not
  // complete.
  EXPECT_EQ(ui_auto::joined_or(JoinResult<Text>::success(Text()), Text("unused")), std::nullopt);
  const JoinError faults[] = {
      JoinError::from_exception(1, std::make_exception_ptr(std::runtime_error("boom"))),
      JoinError::cancelled(2),
  };
  for (const JoinError& fault : faults) {
    EXPECT_EQ(ui_auto::joined_or(JoinResult<Text>::failure(fault), Text()), std::nullopt);
    EXPECT_FALSE(ui_auto::joined_or(JoinResult<bool>::failure(fault), false));
  }
}

// ---- what the routines rely on in winsim -------------------------------------------------------

TEST_F(ClipboardTest, TheClipboardIsOpenForOneThreadAtATime) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Opening twice is not counted: the single close further down ends it, as the failing
  // EmptyClipboard after it shows.
  EXPECT_TRUE(OpenClipboard(nullptr));  // the same thread may open it again
  // Joined before this thread closes the clipboard, so the other thread finds it open here through
  // all its retries.
  std::thread([] {
    EXPECT_EQ(clipboard::clipboard_get_text(), std::nullopt);
    EXPECT_FALSE(clipboard::clipboard_set_text("other"));
    // Still the failed open's error: what the routine does afterwards, such as giving up its
    // block, must not overwrite it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A close from a thread that did not open the clipboard fails and leaves this thread's open in
    // force.
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  }).join();
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  expect_clean("threads");
}

TEST_F(ClipboardTest, AcceptedBlocksBelongToTheClipboard) {
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
  HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(first, nullptr);
  // A refused block stays with the caller, which may offer it again, as happens below.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), nullptr);  // not open
  EXPECT_EQ(winsim::global_block_owner(first), winsim::BlockOwner::Caller);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
  EXPECT_EQ(winsim::global_block_owner(first), winsim::BlockOwner::Clipboard);
  // GlobalFree returns the handle on failure and null on success. This is the one misuse counted
  // below.
  EXPECT_EQ(GlobalFree(first), first);  // not the caller's to free any more
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, second), second);
  EXPECT_EQ(winsim::global_block_owner(first), winsim::BlockOwner::None);  // replaced and freed
  EXPECT_TRUE(CloseClipboard());
  const winsim::GlobalMemoryStats stats = winsim::global_memory_stats();
  EXPECT_EQ(stats.freed_by_clipboard, 1u);
  EXPECT_EQ(stats.clipboard_owned, 1u);
  EXPECT_EQ(stats.misuse, 1u);
  // Comes after the counters were read, so whatever this call on a freed handle adds does not
  // affect them.
  EXPECT_EQ(GlobalLock(first), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ClipboardTest, GdiObjectsOnTheClipboardBelongToItAndGoWhenItIsEmptied) {
  // Four bytes make one palette entry: red 1, green 2, blue 3, flags 0.
  winsim::set_clipboard_from_elsewhere({{CF_PALETTE, {1, 2, 3, 0}}});
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto* theirs = static_cast<HPALETTE>(GetClipboardData(CF_PALETTE));
  EXPECT_FALSE(DeleteObject(theirs));  // the clipboard's, not the caller's
  WORD count = 0;
  // For a palette, GetObjectW writes only the number of entries, as a WORD.
  EXPECT_EQ(GetObjectW(theirs, sizeof count, &count), static_cast<int>(sizeof count));
  EXPECT_EQ(count, 1u);
  PALETTEENTRY entry{};
  // Four entries are requested, but the palette has one, so one is returned.
  EXPECT_EQ(GetPaletteEntries(theirs, 0, 4, &entry), 1u);
  EXPECT_EQ(entry.peGreen, 2u);

  LOGPALETTE logical{0x300, 1, {entry}};
  HPALETTE mine = CreatePalette(&logical);
  ASSERT_NE(mine, nullptr);
  // The refusal leaves the palette with the caller, so the next line can still hand it over.
  EXPECT_EQ(SetClipboardData(CF_BITMAP, mine), nullptr);  // a palette is no bitmap
  EXPECT_EQ(SetClipboardData(CF_PALETTE, mine), mine);    // replaces theirs, which is deleted
  EXPECT_EQ(GetPaletteEntries(theirs, 0, 1, &entry), 0u);
  EXPECT_EQ(winsim::gdi_stats().caller_owned, 0u);
  EXPECT_EQ(winsim::gdi_stats().clipboard_owned, 1u);
  EXPECT_EQ(CopyImage(mine, IMAGE_BITMAP, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(winsim::gdi_stats().clipboard_owned, 0u);
  // Deleting theirs, setting a palette as a bitmap, reading the deleted palette, copying it as one.
  EXPECT_EQ(winsim::gdi_stats().misuse, 4u);
  // Passes despite the four misuses above, because GDI objects are counted apart from memory
  // blocks.
  expect_clean("palettes");
}

TEST_F(ClipboardTest, AMetafilePictureBringsItsMetafileAlong) {
  // The picture's bytes are three little-endian 32-bit numbers, then the metafile's own: mapping
  // mode 8, extents 1 and 2, content 7.
  winsim::set_clipboard_from_elsewhere({{CF_ENHMETAFILE, {5, 6}}, {CF_METAFILEPICT, {8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 7}}});
  ASSERT_TRUE(OpenClipboard(nullptr));
  HMETAFILE copy = nullptr;
  {
    HANDLE block = GetClipboardData(CF_METAFILEPICT);
    auto* pict = static_cast<METAFILEPICT*>(GlobalLock(block));
    ASSERT_NE(pict, nullptr);
    EXPECT_EQ(pict->mm, 8);
    // The picture's metafile belongs to the clipboard and goes when it is emptied, so a copy is
    // needed to use it afterwards. A null file name keeps the copy in memory.
    copy = CopyMetaFileW(pict->hMF, nullptr);
    GlobalUnlock(block);
  }
  HENHMETAFILE emf = CopyEnhMetaFileW(static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE)), nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(emf, nullptr);
  EXPECT_EQ(winsim::gdi_stats().caller_owned, 2u);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  METAFILEPICT fresh{1, 10, 20, copy};
  std::memcpy(GlobalLock(block), &fresh, sizeof fresh);
  // Unlocked before it is handed over, since the block must not be locked when the clipboard takes
  // it.
  GlobalUnlock(block);
  EXPECT_TRUE(EmptyClipboard());  // deletes theirs, the metafile their picture named included
  EXPECT_EQ(winsim::gdi_stats().clipboard_owned, 0u);
  // Hands over the block and also the metafile it names: with the next line, the caller's count
  // falls from two to zero.
  EXPECT_EQ(SetClipboardData(CF_METAFILEPICT, block), block);
  EXPECT_EQ(SetClipboardData(CF_ENHMETAFILE, emf), emf);
  EXPECT_EQ(winsim::gdi_stats().caller_owned, 0u);
  EXPECT_FALSE(DeleteMetaFile(copy));  // the clipboard's now
  EXPECT_TRUE(CloseClipboard());
  // The new header reads 1, 10, 20, and the final 7 shows that the copied metafile kept its
  // content.
  EXPECT_EQ(winsim::clipboard_format_bytes(CF_METAFILEPICT),
            (std::vector<uint8_t>{1, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 7}));
  EXPECT_EQ(winsim::clipboard_format_bytes(CF_ENHMETAFILE), (std::vector<uint8_t>{5, 6}));
  // The remaining objects must go too when another program empties the clipboard, not only through
  // this program's own EmptyClipboard.
  winsim::empty_clipboard_from_elsewhere();
  EXPECT_EQ(winsim::gdi_stats().clipboard_owned, 0u);
  EXPECT_EQ(winsim::gdi_stats().misuse, 1u);
  expect_clean("metafiles");
}

}  // namespace
