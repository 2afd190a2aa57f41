#include "windows/process/elevation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "winsim/control.h"
#include "winsim/control_security.h"

namespace {

using Lines = std::vector<std::string>;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override { EXPECT_TRUE(winsim::live_objects().empty()) << "a token, SID or message buffer leaked"; }

  process::LineSink sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }

  Lines lines;
};

// ---- The two answers for the tokens a desktop process can have ------------------------------------

struct TokenCase {
  const char* name;
  winsim::ProcessToken (*token)();
  bool admin;
  bool admin_user;
};

const TokenCase kTokens[] = {
    {"filtered administrator", winsim::filtered_admin_token, false, true},
    {"elevated administrator", winsim::elevated_admin_token, true, true},
    {"standard user", winsim::standard_user_token, false, false},
    {"no groups", winsim::empty_token, false, false},
};

TEST_F(ProcessTest, TokensGiveBothAnswersWithTheirLines) {
  for (const auto& c : kTokens) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(winsim::set_process_token(c.token()));
    lines.clear();
    auto admin = process::is_admin(sink());
    ASSERT_TRUE(admin.ok()) << admin.error().message;
    EXPECT_EQ(admin.value(), c.admin);
    auto admin_user = process::is_admin_user(sink());
    ASSERT_TRUE(admin_user.ok()) << admin_user.error().message;
    EXPECT_EQ(admin_user.value(), c.admin_user);
    const std::string a = c.admin ? "true" : "false";
    const std::string u = c.admin_user ? "true" : "false";
    EXPECT_EQ(lines, (Lines{"[process] ProcessIsAdmin: begin", "[process] ProcessIsAdmin: result=" + a,
                            "[process] ProcessIsAdminUser: begin", "[process] ProcessIsAdminUser: result=" + u}));
  }
  EXPECT_EQ(winsim::call_count("CloseHandle"), 4u) << "each token opened is closed";
}

TEST_F(ProcessTest, GroupAttributesDecideOnlyTheElevationCheck) {
  // The Administrators group at the end of the list, disabled but not deny-only: a member for the
  // group walk, not for the membership check.
  winsim::ProcessToken token;
  token.groups = {{"S-1-1-0", SE_GROUP_ENABLED}, {"S-1-5-32-545", SE_GROUP_ENABLED}, {"S-1-5-32-544", 0}};
  ASSERT_TRUE(winsim::set_process_token(token));
  EXPECT_FALSE(process::is_admin(sink()).value());
  EXPECT_TRUE(process::is_admin_user(sink()).value());
  EXPECT_EQ(winsim::call_count("EqualSid"), 3u) << "the walk compares each group in order";
}

// ---- Failures: lines and messages ------------------------------------------------------------------

enum class Which { Admin, AdminUser };

struct FailureCase {
  const char* name;
  Which function;
  std::function<void()> arrange;
  Lines failure_lines;  // after the "begin" line
  std::string message;
};

const std::vector<FailureCase>& failure_cases() {
  static const std::vector<FailureCase> cases = {
      {"SID creation (elevation check)", Which::Admin, [] { winsim::inject_failure("CreateWellKnownSid", 5); },
       {"[process] CreateWellKnownSid failed, code=0x80070005 (2147942405)"},
       "CreateWellKnownSid failed: code=0x80070005 (2147942405), error=Access is denied. (0x80070005)"},
      {"SID creation (group walk)", Which::AdminUser, [] { winsim::inject_failure("CreateWellKnownSid", 87); },
       {"[process] CreateWellKnownSid failed, code=0x80070057 (2147942487)"},
       "CreateWellKnownSid failed: code=0x80070057 (2147942487), error=The parameter is incorrect. (0x80070057)"},
      {"membership check", Which::Admin, [] { winsim::inject_failure("CheckTokenMembership", 1008); },
       {"[process] CheckTokenMembership failed, code=0x800703F0 (2147943408)"},
       "CheckTokenMembership failed: code=0x800703F0 (2147943408), error=An attempt was made to reference a token "
       "that does not exist. (0x800703F0)"},
      {"token open", Which::AdminUser, [] { winsim::inject_failure("OpenProcessToken", 5); },
       {"[process] OpenProcessToken failed, code=0x00000005 (5)"},
       "OpenProcessToken failed: win32_code=0x00000005 (5), error=Access is denied. (0x80070005)"},
      {"token open with no last error", Which::AdminUser, [] { winsim::inject_failure("OpenProcessToken", 0); },
       {"[process] OpenProcessToken failed, code=0x00000000 (0)"},
       "OpenProcessToken failed: win32_code=0x00000000 (0), error=The operation completed successfully. (0x00000000)"},
      {"token open with an HRESULT as last error", Which::AdminUser,
       [] { winsim::inject_failure("OpenProcessToken", 0x80004005u); },
       {"[process] OpenProcessToken failed, code=0x80004005 (2147500037)"},
       "OpenProcessToken failed: win32_code=0x80004005 (2147500037), error=Unspecified error (0x80004005)"},
      {"sizing call fails otherwise", Which::AdminUser, [] { winsim::inject_failure("GetTokenInformation", 5); },
       {"[process] GetTokenInformation(TokenGroups) sizing failed, code=0x00000005 (5)"},
       "GetTokenInformation(TokenGroups) sizing failed: win32_code=0x00000005 (5), error=Access is denied. "
       "(0x80070005)"},
      {"sizing call succeeds", Which::AdminUser, [] { winsim::let_token_query_succeed_without_buffer(); },
       {},
       "GetTokenInformation(TokenGroups) failed: unexpected success with empty buffer"},
      {"groups call", Which::AdminUser, [] { winsim::inject_failure("GetTokenInformation", 122, 1, 1); },
       {"[process] GetTokenInformation(TokenGroups) failed, code=0x8007007A (2147942522)"},
       "GetTokenInformation(TokenGroups) failed: code=0x8007007A (2147942522), error=The data area passed to a "
       "system call is too small. (0x8007007A)"},
      {"a code with no system text", Which::AdminUser,
       [] {
         winsim::set_system_message(5, std::nullopt);
         winsim::inject_failure("OpenProcessToken", 5);
       },
       {"[process] OpenProcessToken failed, code=0x00000005 (5)"},
       "OpenProcessToken failed: win32_code=0x00000005 (5), error=0x80070005"},
      {"a system text of white space only", Which::Admin,
       [] {
         winsim::set_system_message(6, u" \t\r\n");
         winsim::inject_failure("CheckTokenMembership", 6);
       },
       {"[process] CheckTokenMembership failed, code=0x80070006 (2147942406)"},
       "CheckTokenMembership failed: code=0x80070006 (2147942406), error=0x80070006"},
  };
  return cases;
}

TEST_F(ProcessTest, FailuresWriteTheirLineAndThrowTheirMessage) {
  for (const auto& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    winsim::reset();
    lines.clear();
    c.arrange();
    auto result = c.function == Which::Admin ? process::is_admin(sink()) : process::is_admin_user(sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().status, napi_generic_failure);
    EXPECT_EQ(result.error().message, c.message);
    Lines expected{c.function == Which::Admin ? "[process] ProcessIsAdmin: begin" : "[process] ProcessIsAdminUser: begin"};
    expected.insert(expected.end(), c.failure_lines.begin(), c.failure_lines.end());
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(winsim::live_objects().empty()) << "the token is closed on every path";
  }
}

// ---- Codes and error texts ------------------------------------------------------------------------

TEST(ProcessCodes, HresultFromWin32AndItsText) {
  struct Case {
    uint32_t code, hresult;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0x00000000 (0)"},
      {5, 0x80070005u, "0x80070005 (2147942405)"},
      {1223, 0x800704C7u, "0x800704C7 (2147943623)"},
      {0x1234ABCDu, 0x8007ABCDu, "0x8007ABCD (2147986381)"},
      {0x80004005u, 0x80004005u, "0x80004005 (2147500037)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process::hresult_from_win32(c.code), c.hresult) << c.code;
    EXPECT_EQ(process::code_text(c.hresult), c.text);
  }
}

TEST(ProcessCodes, NtStatusTextsComeFromNtdll) {
  const auto nt = process::message_lookup(0xD0000022u);
  EXPECT_TRUE(nt.from_ntdll);
  EXPECT_EQ(nt.message_id, 0xC0000022u);
  EXPECT_EQ(nt.flags, static_cast<DWORD>(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE));
  const auto win32 = process::message_lookup(0x80070005u);
  EXPECT_FALSE(win32.from_ntdll);
  EXPECT_EQ(win32.message_id, 0x80070005u);
  EXPECT_EQ(win32.flags, static_cast<DWORD>(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS));
}

TEST(ProcessCodes, ErrorTextDecodesAndStripsTheSystemText) {
  winsim::reset();
  winsim::set_system_message(0x80070057u, std::u16string(u"Bad ") + char16_t(0xD800) + u" value \u00e9\t \n\v\f");
  EXPECT_EQ(process::error_text(0x80070057u), "Bad \xEF\xBF\xBD value \xC3\xA9 (0x80070057)");
  EXPECT_TRUE(winsim::live_objects().empty()) << "the system's buffer is freed";
}

// ---- Launching ------------------------------------------------------------------------------------

TEST_F(ProcessTest, LaunchRecordAndLinesForEachKindOfParameter) {
  struct Case {
    const char* name;
    std::optional<std::string> param;
    std::optional<std::u16string> passed;
    const char* shown;
  };
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt, ""},
      {"empty", std::string(), std::u16string(), ""},
      {"given", std::string("--token s3cr\xC3\xA9t"), std::u16string(u"--token s3cr\u00e9t"), "<redacted>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winsim::reset();
    lines.clear();
    auto result = process::run_as_admin("C:\\Program Files\\\xC3\x9C" "ber\\app.exe", c.param, sink());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result.value());
    EXPECT_EQ(lines, (Lines{std::string("[process] ProcessRunAsAdmin: file=C:\\\\Program Files\\\\\xC3\x9C" "ber\\\\app.exe, param=") +
                                c.shown,
                            "[process] ProcessRunAsAdmin: result=true"}));
    const auto launches = winsim::shell_launches();
    ASSERT_EQ(launches.size(), 1u);
    const auto& launch = launches[0];
    EXPECT_EQ(launch.size, 112u);
    EXPECT_EQ(launch.mask, static_cast<uint32_t>(SEE_MASK_INVOKEIDLIST));
    EXPECT_FALSE(launch.has_window);
    EXPECT_EQ(launch.verb, std::u16string(u"runas"));
    EXPECT_EQ(launch.file, std::u16string(u"C:\\Program Files\\\u00dcber\\app.exe"));
    EXPECT_EQ(launch.parameters, c.passed);
    EXPECT_EQ(launch.directory, std::nullopt);
    EXPECT_EQ(launch.show, SW_SHOWNORMAL);
    EXPECT_TRUE(launch.others_zero);
  }
}

TEST_F(ProcessTest, CancelledLaunchWritesItsLineAndThrows) {
  winsim::inject_failure("ShellExecuteExW", ERROR_CANCELLED);
  auto result = process::run_as_admin("C:\\tools\\setup.exe", std::string("/password hunter2"), sink());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().status, napi_generic_failure);
  EXPECT_EQ(result.error().message,
            "ShellExecuteExW(runas) failed: file=C:\\tools\\setup.exe, param=<redacted>, code=0x800704C7 (2147943623), "
            "error=The operation was canceled by the user. (0x800704C7)");
  // The line doubles the path's backslashes, the message keeps them as they are.
  EXPECT_EQ(lines, (Lines{"[process] ProcessRunAsAdmin: file=C:\\\\tools\\\\setup.exe, param=<redacted>",
                          "[process] ShellExecuteExW(runas) failed, code=0x800704C7 (2147943623)"}));
  for (const auto& line : lines) EXPECT_EQ(line.find("hunter2"), std::string::npos);
}

TEST_F(ProcessTest, ControlCharactersInTheFileCannotForgeALine) {
  winsim::inject_failure("ShellExecuteExW", ERROR_FILE_NOT_FOUND);
  const std::string file = "a\r\n[process] ProcessRunAsAdmin: result=true\n.exe";
  auto result = process::run_as_admin(file, std::nullopt, sink());
  ASSERT_FALSE(result.ok());
  const std::string shown = "a\\x0D\\x0A[process] ProcessRunAsAdmin: result=true\\x0A.exe";
  EXPECT_EQ(lines[0], "[process] ProcessRunAsAdmin: file=" + shown + ", param=");
  EXPECT_EQ(result.error().message.rfind("ShellExecuteExW(runas) failed: file=" + shown + ", param=, code=0x80070002", 0), 0u);
  // A name that spells an escape reads differently from the escaped line break.
  lines.clear();
  (void)process::run_as_admin("a\\x0A.exe", std::nullopt, sink());
  EXPECT_EQ(lines[0], "[process] ProcessRunAsAdmin: file=a\\\\x0A.exe, param=");
  EXPECT_EQ(winsim::shell_launches().at(0).file, platform::utf8_to_utf16(file));
}

TEST_F(ProcessTest, TextsHoldingNulAreRefusedBeforeAnything) {
  struct Case {
    std::string file;
    std::optional<std::string> param;
    const char* message;
  };
  const Case cases[] = {
      {std::string("evil.exe\0.txt", 13), std::nullopt, "ProcessRunAsAdmin: the file name contains a NUL character"},
      {"app.exe", std::string("--a\0--b", 7), "ProcessRunAsAdmin: the parameters contain a NUL character"},
  };
  for (const auto& c : cases) {
    auto result = process::run_as_admin(c.file, c.param, sink());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().status, napi_generic_failure);
    EXPECT_EQ(result.error().message, c.message);
  }
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(winsim::call_count("ShellExecuteExW"), 0u);
}

}  // namespace
