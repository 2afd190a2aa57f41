// The control side of winsim's security and shell area: the process token that OpenProcessToken,
// GetTokenInformation and CheckTokenMembership read, and the launches ShellExecuteExW was asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsim {

// One group of a token: its SID as text ("S-1-5-32-544") and its SE_GROUP_* attributes.
struct TokenGroup {
  std::string sid;
  uint32_t attributes = 0;
};

struct ProcessToken {
  std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
  std::vector<TokenGroup> groups;
  bool elevated = false;
};

// The tokens Windows gives a desktop process: an administrator's filtered token (the Administrators
// group held for deny only, medium integrity), the same administrator elevated (the group enabled
// and owner, high integrity), a user outside the Administrators group, and a token without groups.
ProcessToken filtered_admin_token();
ProcessToken elevated_admin_token();
ProcessToken standard_user_token();
ProcessToken empty_token();

// Replaces the process's token; false (and no change) when a SID text is malformed. Token handles
// opened before keep what they saw. After reset the process holds filtered_admin_token().
bool set_process_token(const ProcessToken& token);
ProcessToken process_token();

// The binary form of a SID text, or nullopt when it is malformed.
std::optional<std::vector<uint8_t>> sid_from_string(std::string_view text);

// The next `times` GetTokenInformation calls whose buffer is too small succeed all the same,
// writing nothing and reporting the size needed.
void let_token_query_succeed_without_buffer(int times = 1);

// What one ShellExecuteExW call was asked, in call order since the last reset. A NULL text reads
// as nullopt; `others_zero` tells whether every member besides those listed here was zero.
struct ShellLaunch {
  uint32_t size = 0;
  uint32_t mask = 0;
  bool has_window = false;
  std::optional<std::u16string> verb;
  std::optional<std::u16string> file;
  std::optional<std::u16string> parameters;
  std::optional<std::u16string> directory;
  int show = 0;
  bool others_zero = false;
  bool succeeded = false;
};
std::vector<ShellLaunch> shell_launches();

}  // namespace winsim
