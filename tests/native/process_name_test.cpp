#include "windows/ui_auto/process_name.h"

#include <gtest/gtest.h>

#include <string>

#include "winsim/control.h"
#include "winsim/control_process.h"
#include "winsim/windows.h"

namespace {

constexpr uint32_t kPid = 4242;

class ProcessNameTest : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override { EXPECT_TRUE(winsim::live_objects().empty()) << "a process handle or snapshot leaked"; }

  static void add(std::u16string image_path, std::optional<std::u16string> list_name = u"listed.exe",
                  uint32_t open_status = 0) {
    winsim::set_process({kPid, std::move(image_path), open_status, std::move(list_name)});
  }
  static uint64_t queries() { return winsim::call_count("ZwQueryInformationProcess"); }
};

TEST_F(ProcessNameTest, ImagePathGivesItsLastComponentFromOneQuery) {
  add(u"\\Device\\HarddiskVolume2\\Program Files\\Editor\\editor.exe");
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "editor.exe");
  EXPECT_EQ(queries(), 1u);
  EXPECT_EQ(winsim::call_count("ZwClose"), 1u);
  EXPECT_EQ(winsim::call_count("CreateToolhelp32Snapshot"), 0u) << "the list route runs only when needed";
}

TEST_F(ProcessNameTest, ThePathKeepsCaseAndExtensionAndTrailingBackslashesGo) {
  const struct {
    std::u16string path;
    std::string name;
  } cases[] = {
      {u"\\Device\\HarddiskVolume2\\Tools\\Editor.EXE", "Editor.EXE"},
      {u"\\Device\\HarddiskVolume2\\Tools\\app.exe\\\\\\", "app.exe"},
      {u"plain.exe", "plain.exe"},
      {u"\\Device\\HarddiskVolume2\\\xD800x.exe", "\xEF\xBF\xBDx.exe"},
      {u"\\Device\\HarddiskVolume2\\\x00E9t\x00E9.exe", "\xC3\xA9t\xC3\xA9.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    add(c.path);
    EXPECT_EQ(ui_auto::process_name_for_pid(kPid), c.name);
  }
}

TEST_F(ProcessNameTest, APathLongerThanTheFirstBufferIsReadAfterOneRegrowth) {
  std::u16string path = u"\\Device\\HarddiskVolume2";
  while (path.size() < 400) path += u"\\a-rather-long-directory-name";
  path += u"\\deep.exe";
  add(path);
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "deep.exe");
  EXPECT_EQ(queries(), 2u);
}

TEST_F(ProcessNameTest, TheListNameServesWhenTheImageRouteGivesNone) {
  const struct {
    const char* what;
    uint32_t open_status;
    std::u16string path;
    std::optional<winsim::ImageQueryAnswer> answer;
  } cases[] = {
      {"access denied", static_cast<uint32_t>(STATUS_ACCESS_DENIED), u"\\Device\\X\\a.exe", std::nullopt},
      {"only backslashes", 0, u"\\\\\\", std::nullopt},
      {"empty path", 0, u"", std::nullopt},
      {"query refused without a size", 0, u"\\Device\\X\\a.exe",
       winsim::ImageQueryAnswer{static_cast<uint32_t>(STATUS_ACCESS_DENIED), 0u, {}, {}, false}},
      {"a size no larger than the buffer", 0, u"\\Device\\X\\a.exe",
       winsim::ImageQueryAnswer{static_cast<uint32_t>(STATUS_INFO_LENGTH_MISMATCH), 512u, {}, {}, false}},
      {"length 0", 0, u"\\Device\\X\\a.exe", winsim::ImageQueryAnswer{{}, {}, uint16_t{0}, {}, false}},
      {"null buffer", 0, u"\\Device\\X\\a.exe", winsim::ImageQueryAnswer{{}, {}, {}, {}, true}},
      {"buffer before the block", 0, u"\\Device\\X\\a.exe", winsim::ImageQueryAnswer{{}, {}, {}, int64_t{-64}, false}},
      {"buffer past the block", 0, u"\\Device\\X\\a.exe", winsim::ImageQueryAnswer{{}, {}, {}, int64_t{4096}, false}},
      {"text running past the block", 0, u"\\Device\\X\\a.exe", winsim::ImageQueryAnswer{{}, {}, uint16_t{498}, {}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    winsim::reset();
    add(c.path, u"Listed.EXE", c.open_status);
    winsim::set_image_query_answer(kPid, c.answer);
    EXPECT_EQ(ui_auto::process_image_name(kPid), std::nullopt);
    EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "Listed.EXE");
    EXPECT_EQ(winsim::open_process_handles(), 0);
  }
}

TEST_F(ProcessNameTest, TextEndingAtTheBlocksLastByteIsRead) {
  // 16 header bytes and 496 text bytes fill the 512-byte block exactly (no room for a terminator).
  add(u"\\" + std::u16string(247, u'x'));
  winsim::set_image_query_answer(kPid, winsim::ImageQueryAnswer{STATUS_SUCCESS, {}, {}, {}, false});
  EXPECT_EQ(ui_auto::process_image_name(kPid), std::string(247, 'x'));
}

TEST_F(ProcessNameTest, AnAbsurdLengthGivesUpWithoutGrowing) {
  for (uint32_t absurd : {0xFFFFFFF0u, static_cast<uint32_t>(ui_auto::kImageQueryMaxWords * 8 + 1)}) {
    SCOPED_TRACE(absurd);
    winsim::reset();
    add(u"\\Device\\X\\a.exe", std::nullopt);
    winsim::set_image_query_answer(kPid,
                                   winsim::ImageQueryAnswer{static_cast<uint32_t>(STATUS_INFO_LENGTH_MISMATCH), absurd, {}, {}, false});
    EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "");
    EXPECT_EQ(queries(), 1u);
  }
}

TEST_F(ProcessNameTest, TheLargestUnicodeStringStillFits) {
  // A Length of 65532 bytes, the most a MaximumLength (with its terminator) can describe.
  std::u16string path = u"\\" + std::u16string(32759, u'd') + u"\\z.exe";
  ASSERT_EQ(path.size(), 32766u);
  add(path);
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "z.exe");
  EXPECT_EQ(queries(), 2u);
}

TEST_F(ProcessNameTest, AGoneOrUnlistedProcessGivesEmpty) {
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "") << "never existed";
  add(u"\\Device\\X\\a.exe", u"a.exe");
  winsim::remove_process(kPid);
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "") << "ended";
  add(u"\\\\", std::nullopt);
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "") << "no image name and not listed";
  add(u"\\\\", u"a.exe");
  winsim::set_process_list_empty(true);
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "") << "empty list";
  winsim::set_process_list_empty(false);
  winsim::inject_failure("CreateToolhelp32Snapshot", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "") << "no snapshot";
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "a.exe");
}

TEST_F(ProcessNameTest, TheListIsSearchedByIdAmongOthers) {
  for (uint32_t pid : {8u, 12u, 16u}) winsim::set_process({pid, u"", static_cast<uint32_t>(STATUS_ACCESS_DENIED),
                                                           u"p" + std::u16string(1, static_cast<char16_t>(u'0' + pid % 10)) + u".exe"});
  EXPECT_EQ(ui_auto::process_name_for_pid(12), "p2.exe");
  EXPECT_EQ(ui_auto::process_name_for_pid(GetCurrentProcessId()), "node.exe");
  EXPECT_EQ(ui_auto::process_list_name(GetCurrentProcessId()), "node.exe");
  EXPECT_EQ(ui_auto::process_list_name(99), "");
}

TEST_F(ProcessNameTest, TheProcessIsOpenedForLimitedQueryByIdAlone) {
  // winsim refuses attributes without their Length and a client id naming a thread, so a name read
  // here shows the call was made as the kernel expects.
  add(u"\\Device\\X\\a.exe", std::nullopt);
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "a.exe");
  winsim::inject_failure("ZwOpenProcess", static_cast<uint32_t>(STATUS_ACCESS_DENIED));
  EXPECT_EQ(ui_auto::process_name_for_pid(kPid), "");
  EXPECT_EQ(winsim::call_count("ZwClose"), 1u) << "only the opened handle is closed";
}

}  // namespace
