/*
 * Simulates the process token and the SID calls that read it. One shared SecurityState holds the
 * token in string form; set_process_token replaces it once it parses, and a reset puts back the
 * filtered administrator token. OpenProcessToken stores a binary copy behind a handle, which
 * GetTokenInformation then reads, so later changes don't reach handles already open.
 * CheckTokenMembership instead converts the current token on each call. SIDs cross the API in the
 * binary layout that sid_from_string builds and read_sid reads back.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "winsim/control.h"
#include "winsim/control_security.h"
#include "winsim/windows.h"

namespace {

using SidBytes = std::vector<uint8_t>;

constexpr const char* kTokenKind = "Token";

struct Group {
  SidBytes sid;
  DWORD attributes;
};

// A token as a handle holds it: the SIDs in binary form.
struct TokenObject {
  SidBytes user;
  std::vector<Group> groups;
  bool elevated = false;
  DWORD access = 0;
};

struct SecurityState {
  std::mutex mutex;
  winsim::ProcessToken token;
  int succeed_without_buffer = 0;
};

// Built on first use and never deleted, so the raw pointer captured by the reset hook stays valid.
// The static initialiser registers the hook once.
SecurityState& state() {
  static SecurityState* s = [] {
    auto* fresh = new SecurityState();
    fresh->token = winsim::filtered_admin_token();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->token = winsim::filtered_admin_token();
      fresh->succeed_without_buffer = 0;
    });
    return fresh;
  }();
  return *s;
}

// All or nothing: one malformed SID, whether the user's or a group's, rejects the whole token. The
// access field stays 0 here, since OpenProcessToken fills it in.
std::optional<TokenObject> parse_token(const winsim::ProcessToken& token) {
  TokenObject out;
  auto user = winsim::sid_from_string(token.user);
  if (!user) return std::nullopt;
  out.user = std::move(*user);
  for (const auto& group : token.groups) {
    auto sid = winsim::sid_from_string(group.sid);
    if (!sid) return std::nullopt;
    out.groups.push_back(Group{std::move(*sid), group.attributes});
  }
  out.elevated = token.elevated;
  return out;
}

TokenObject current_token() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return *parse_token(s.token);  // set_process_token admits only well-formed tokens
}

bool take_succeed_without_buffer() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.succeed_without_buffer <= 0) return false;
  --s.succeed_without_buffer;
  return true;
}

// Reading a SID the caller handed in: the header first, then as many sub-authorities as it declares.
std::optional<SidBytes> read_sid(PSID sid) {
  if (!sid) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(sid);
  // The count byte is capped at 15, which bounds the copy at 8 + 4 * 15 = 68 bytes. The caller
  // must own as many readable bytes as the header declares, as a bare PSID carries no length.
  if (bytes[0] != SID_REVISION || bytes[1] > 15) return std::nullopt;
  return SidBytes(bytes, bytes + 8 + 4 * static_cast<size_t>(bytes[1]));
}

bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

std::optional<SidBytes> well_known_sid(WELL_KNOWN_SID_TYPE type) {
  const char* text = nullptr;
  switch (type) {
    case WinNullSid: text = "S-1-0-0"; break;
    case WinWorldSid: text = "S-1-1-0"; break;
    case WinLocalSid: text = "S-1-2-0"; break;
    case WinInteractiveSid: text = "S-1-5-4"; break;
    case WinAuthenticatedUserSid: text = "S-1-5-11"; break;
    case WinLocalSystemSid: text = "S-1-5-18"; break;
    case WinBuiltinAdministratorsSid: text = "S-1-5-32-544"; break;
    case WinBuiltinUsersSid: text = "S-1-5-32-545"; break;
    case WinMediumLabelSid: text = "S-1-16-8192"; break;
    case WinHighLabelSid: text = "S-1-16-12288"; break;
  }
  if (!text) return std::nullopt;
  return winsim::sid_from_string(text);
}

constexpr DWORD kEnabledGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
constexpr DWORD kLabelGroup = SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED;

// Builds the group list the three desktop presets share; they differ in the Administrators entry,
// the integrity label and the elevated flag. Passing nullopt leaves Administrators out altogether,
// which isn't the same as listing it as deny-only. The user SID keeps ProcessToken's default.
winsim::ProcessToken desktop_token(std::optional<DWORD> administrators, const char* label, bool elevated) {
  winsim::ProcessToken token;
  token.groups.push_back({"S-1-5-21-1004336348-1177238915-682003330-513", kEnabledGroup});
  token.groups.push_back({"S-1-1-0", kEnabledGroup});
  if (administrators) token.groups.push_back({"S-1-5-32-544", *administrators});
  token.groups.push_back({"S-1-5-32-545", kEnabledGroup});
  token.groups.push_back({"S-1-5-4", kEnabledGroup});
  token.groups.push_back({"S-1-5-11", kEnabledGroup});
  token.groups.push_back({"S-1-5-5-0-273913", kEnabledGroup | static_cast<DWORD>(SE_GROUP_LOGON_ID)});
  token.groups.push_back({"S-1-2-0", kEnabledGroup});
  token.groups.push_back({label, kLabelGroup});
  token.elevated = elevated;
  return token;
}

}  // namespace

namespace winsim {

// Administrators is listed but without SE_GROUP_ENABLED, so TokenGroups shows it while
// CheckTokenMembership answers FALSE for S-1-5-32-544. With elevated_admin_token the same check
// answers TRUE.
ProcessToken filtered_admin_token() { return desktop_token(SE_GROUP_USE_FOR_DENY_ONLY, "S-1-16-8192", false); }
ProcessToken elevated_admin_token() { return desktop_token(kEnabledGroup | SE_GROUP_OWNER, "S-1-16-12288", true); }
ProcessToken standard_user_token() { return desktop_token(std::nullopt, "S-1-16-8192", false); }
ProcessToken empty_token() { return ProcessToken{}; }

bool set_process_token(const ProcessToken& token) {
  if (!parse_token(token)) return false;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.token = token;
  return true;
}

ProcessToken process_token() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.token;
}

// Turns text into the binary form: revision, sub-authority count, six authority bytes, then four
// bytes for each sub-authority. S-1-5-32-544 splits into 5, 32 and 544, giving a count of 2 and 8
// + 4 * 2 = 16 bytes.
std::optional<std::vector<uint8_t>> sid_from_string(std::string_view text) {
  if (text.substr(0, 4) != "S-1-") return std::nullopt;
  text.remove_prefix(4);
  std::vector<uint64_t> parts;
  while (true) {
    const size_t end = std::min(text.find('-'), text.size());
    // An empty part, as from a doubled or trailing dash, is refused. The limit of 15 digits keeps
    // value far below the 64-bit maximum, so it can't wrap before the range checks below, and
    // still fits the largest 48-bit authority, 281474976710655.
    if (end == 0 || end > 15) return std::nullopt;
    uint64_t value = 0;
    for (char c : text.substr(0, end)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    parts.push_back(value);
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
  }
  // The authority, then up to 15 sub-authorities.
  if (parts.size() > 16 || parts[0] > 0xFFFFFFFFFFFFull) return std::nullopt;
  std::vector<uint8_t> out(8 + 4 * (parts.size() - 1));
  out[0] = SID_REVISION;
  out[1] = static_cast<uint8_t>(parts.size() - 1);
  // The authority is stored big-endian, unlike the sub-authorities: 5 becomes 0, 0, 0, 0, 0, 5.
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(parts[0] >> (8 * (5 - i)));
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] > 0xFFFFFFFFull) return std::nullopt;
    const uint32_t sub = static_cast<uint32_t>(parts[i]);
    std::memcpy(out.data() + 8 + 4 * (i - 1), &sub, 4);  // little-endian, as the system stores it
  }
  return out;
}

void let_token_query_succeed_without_buffer(int times) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.succeed_without_buffer = times;
}

}  // namespace winsim

extern "C" {

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desired_access, PHANDLE token) {
  if (auto code = winsim::detail::take_failure("OpenProcessToken")) return fail(*code);
  if (process != GetCurrentProcess()) return fail(ERROR_INVALID_HANDLE);
  if (!token) return fail(ERROR_NOACCESS);
  auto object = std::make_shared<TokenObject>(current_token());
  object->access = desired_access;
  *token = winsim::detail::new_handle(kTokenKind, object);
  return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS info_class, LPVOID info, DWORD length,
                                PDWORD return_length) {
  if (auto code = winsim::detail::take_failure("GetTokenInformation")) return fail(*code);
  auto object = std::static_pointer_cast<TokenObject>(winsim::detail::handle_object(token, kTokenKind));
  if (!object) return fail(ERROR_INVALID_HANDLE);
  if (!(object->access & TOKEN_QUERY)) return fail(ERROR_ACCESS_DENIED);
  if (!return_length) return fail(ERROR_NOACCESS);

  if (info_class == TokenElevation) {
    *return_length = sizeof(TOKEN_ELEVATION);
    // The size is already stored at this point, so a caller can learn it from a failed call. When
    // take_succeed_without_buffer steps in, the call returns TRUE with info left unwritten.
    if (length < sizeof(TOKEN_ELEVATION)) return take_succeed_without_buffer() ? TRUE : fail(ERROR_BAD_LENGTH);
    if (!info) return fail(ERROR_NOACCESS);
    static_cast<TOKEN_ELEVATION*>(info)->TokenIsElevated = object->elevated ? 1 : 0;
    return TRUE;
  }
  if (info_class != TokenGroups) return fail(ERROR_INVALID_PARAMETER);

  // The record, its entries, then the SIDs they point at, all in the caller's buffer.
  const size_t count = object->groups.size();
  // On a 64-bit build the entries start at 8 and take 16 bytes apiece, so two groups with SIDs of
  // 12 and 16 bytes need 8 + 32 + 28 = 68 bytes.
  size_t needed = offsetof(TOKEN_GROUPS, Groups) + count * sizeof(SID_AND_ATTRIBUTES);
  for (const auto& group : object->groups) needed += group.sid.size();
  *return_length = static_cast<DWORD>(needed);
  if (length < needed) return take_succeed_without_buffer() ? TRUE : fail(ERROR_INSUFFICIENT_BUFFER);
  if (!info) return fail(ERROR_NOACCESS);
  auto* bytes = static_cast<uint8_t*>(info);
  auto* record = static_cast<TOKEN_GROUPS*>(info);
  record->GroupCount = static_cast<DWORD>(count);
  SID_AND_ATTRIBUTES* entries = record->Groups;
  // SIDs begin right after the entry array, at 40 in that example, and the second one follows at
  // 52. The Sid pointers lead into the caller's own buffer, so they are good only as long as it
  // stays in place.
  size_t sid_offset = offsetof(TOKEN_GROUPS, Groups) + count * sizeof(SID_AND_ATTRIBUTES);
  for (size_t i = 0; i < count; ++i) {
    const auto& group = object->groups[i];
    std::memcpy(bytes + sid_offset, group.sid.data(), group.sid.size());
    entries[i].Sid = bytes + sid_offset;
    entries[i].Attributes = group.attributes;
    sid_offset += group.sid.size();
  }
  return TRUE;
}

BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* size) {
  if (auto code = winsim::detail::take_failure("CreateWellKnownSid")) return fail(*code);
  if (!size) return fail(ERROR_INVALID_PARAMETER);
  auto bytes = well_known_sid(type);
  if (!bytes) return fail(ERROR_INVALID_PARAMETER);
  // Checked before sid, so a call with a null sid and a size of 0 learns the needed size.
  if (*size < bytes->size()) {
    *size = static_cast<DWORD>(bytes->size());
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (!sid) return fail(ERROR_INVALID_PARAMETER);
  std::memcpy(sid, bytes->data(), bytes->size());
  *size = static_cast<DWORD>(bytes->size());
  return TRUE;
}

BOOL WINAPI EqualSid(PSID a, PSID b) {
  if (auto code = winsim::detail::take_failure("EqualSid")) return fail(*code);
  // Clears the last error, so a FALSE for unequal SIDs doesn't carry a code left by an earlier
  // call.
  SetLastError(ERROR_SUCCESS);
  auto left = read_sid(a);
  auto right = read_sid(b);
  return left && right && *left == *right;
}

BOOL WINAPI IsValidSid(PSID sid) { return read_sid(sid).has_value(); }

DWORD WINAPI GetLengthSid(PSID sid) {
  auto bytes = read_sid(sid);
  return bytes ? static_cast<DWORD>(bytes->size()) : 0;
}

BOOL WINAPI CheckTokenMembership(HANDLE token, PSID sid, PBOOL is_member) {
  if (auto code = winsim::detail::take_failure("CheckTokenMembership")) return fail(*code);
  // A null handle asks about the process's current token. OpenProcessToken's handles aren't
  // impersonation tokens, so even a valid one is refused here.
  if (token) return fail(winsim::detail::handle_object(token, kTokenKind) ? ERROR_NO_IMPERSONATION_TOKEN
                                                                          : ERROR_INVALID_HANDLE);
  if (!is_member) return fail(ERROR_NOACCESS);
  auto wanted = read_sid(sid);
  if (!wanted) return fail(ERROR_INVALID_SID);
  const TokenObject current = current_token();
  // The user's own SID counts without an attribute check; a group must be enabled and not
  // deny-only.
  bool member = current.user == *wanted;
  for (const auto& group : current.groups)
    if (group.sid == *wanted && (group.attributes & SE_GROUP_ENABLED) && !(group.attributes & SE_GROUP_USE_FOR_DENY_ONLY))
      member = true;
  *is_member = member ? TRUE : FALSE;
  return TRUE;
}

}  // extern "C"
