#include "windows/process/elevation.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "module/line_text.h"
#include "platform/utf16.h"

namespace process {

namespace {

std::string hex_code(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

void log_failure(const LineSink& log, std::string_view op, uint32_t shown_code) {
  log("[process] " + std::string(op) + " failed, code=" + code_text(shown_code));
}

void log_result(const LineSink& log, const char* function, bool result) {
  log(std::string("[process] ") + function + ": result=" + (result ? "true" : "false"));
}

uint32_t last_error_hresult() { return hresult_from_win32(GetLastError()); }

}  // namespace

void write_stderr_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

uint32_t hresult_from_win32(uint32_t code) {
  return static_cast<int32_t>(code) <= 0 ? code : (0x80070000u | (code & 0xFFFFu));
}

std::string code_text(uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X (%u)", value, value);
  return text;
}

MessageLookup message_lookup(uint32_t hresult) {
  constexpr uint32_t kNtStatusBit = 0x10000000u;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (hresult & kNtStatusBit) return {flags | FORMAT_MESSAGE_FROM_HMODULE, hresult & ~kNtStatusBit, true};
  return {flags, hresult, false};
}

std::string error_text(uint32_t hresult) {
  const MessageLookup lookup = message_lookup(hresult);
  LPCVOID source = nullptr;
  if (lookup.from_ntdll) source = GetModuleHandleW(WSTR("ntdll.dll"));
  WCHAR* buffer = nullptr;
  const DWORD length =
      FormatMessageW(lookup.flags, source, lookup.message_id, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer) text = platform::utf16_to_utf8(platform::wide_view(buffer, length));
  if (buffer) LocalFree(buffer);
  const size_t end = text.find_last_not_of(" \t\n\v\f\r");
  text.erase(end == std::string::npos ? 0 : end + 1);
  if (text.empty()) return hex_code(hresult);
  return text + " (" + hex_code(hresult) + ")";
}

binding::BindingError process_win32_error(std::string_view op, uint32_t code, const LineSink& log) {
  log_failure(log, op, code);
  return binding::generic_failure(std::string(op) + " failed: win32_code=" + code_text(code) +
                                  ", error=" + error_text(hresult_from_win32(code)));
}

binding::BindingError process_hresult_error(std::string_view op, uint32_t hresult, const LineSink& log) {
  log_failure(log, op, hresult);
  return binding::generic_failure(std::string(op) + " failed: code=" + code_text(hresult) +
                                  ", error=" + error_text(hresult));
}

std::string shown_parameter(const std::optional<std::string>& param) {
  return param && !param->empty() ? "<redacted>" : "";
}

binding::Result<AdministratorsSid> create_administrators_sid(const LineSink& log) {
  AdministratorsSid sid;
  DWORD size = SECURITY_MAX_SID_SIZE;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid.sid(), &size))
    return process_hresult_error("CreateWellKnownSid", last_error_hresult(), log);
  sid.length = std::min<DWORD>(size, SECURITY_MAX_SID_SIZE);
  return sid;
}

void close_owned_handle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  CloseHandle(handle);
}

binding::Result<bool> is_admin(const LineSink& log) {
  log("[process] ProcessIsAdmin: begin");
  BINDING_TRY(AdministratorsSid administrators, create_administrators_sid(log));
  // A NULL token: the thread's impersonation token, or the process's primary token without one.
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators.sid(), &member))
    return process_hresult_error("CheckTokenMembership", last_error_hresult(), log);
  const bool result = member != FALSE;
  log_result(log, "ProcessIsAdmin", result);
  return result;
}

binding::Result<bool> is_admin_user(const LineSink& log) {
  log("[process] ProcessIsAdminUser: begin");
  BINDING_TRY(AdministratorsSid administrators, create_administrators_sid(log));
  OwnedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()))
    return process_win32_error("OpenProcessToken", GetLastError(), log);

  DWORD needed = 0;
  if (GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &needed))
    return binding::generic_failure("GetTokenInformation(TokenGroups) failed: unexpected success with empty buffer");
  const DWORD sizing_error = GetLastError();
  if (sizing_error != ERROR_INSUFFICIENT_BUFFER)
    return process_win32_error("GetTokenInformation(TokenGroups) sizing", sizing_error, log);

  // Zero-filled, 8-byte aligned for the record's pointers, and never shorter than the record's head.
  const size_t allocated = std::max<size_t>(needed, sizeof(TOKEN_GROUPS));
  std::vector<uint64_t> buffer((allocated + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
  if (!GetTokenInformation(token.get(), TokenGroups, buffer.data(), needed, &needed))
    return process_hresult_error("GetTokenInformation(TokenGroups)", last_error_hresult(), log);

  // Every group counts, whatever its attributes: the filtered token of an administrator who is not
  // elevated holds the Administrators group for deny only.
  const auto* record = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  const size_t fitting = (allocated - offsetof(TOKEN_GROUPS, Groups)) / sizeof(SID_AND_ATTRIBUTES);
  const size_t count = std::min<size_t>(record->GroupCount, fitting);
  const SID_AND_ATTRIBUTES* groups = record->Groups;
  bool result = false;
  for (size_t i = 0; i < count && !result; ++i) result = EqualSid(groups[i].Sid, administrators.sid()) != FALSE;
  log_result(log, "ProcessIsAdminUser", result);
  return result;
}

binding::Result<bool> run_as_admin(const std::string& file, const std::optional<std::string>& param,
                                   const LineSink& log) {
  // The shell would end the texts at the first NUL and launch something else than was asked.
  if (file.find('\0') != std::string::npos)
    return binding::generic_failure("ProcessRunAsAdmin: the file name contains a NUL character");
  if (param && param->find('\0') != std::string::npos)
    return binding::generic_failure("ProcessRunAsAdmin: the parameters contain a NUL character");

  // The line doubles the file's backslashes; the thrown message keeps the path as it reads.
  const std::string param_text = ", param=" + shown_parameter(param);
  log("[process] ProcessRunAsAdmin: file=" + binding::escape_line_text(file) + param_text);
  const std::string shown = "file=" + binding::escape_control_characters(file) + param_text;

  const std::u16string verb = u"runas";
  const std::u16string wide_file = platform::utf8_to_utf16(file);
  std::optional<std::u16string> wide_param;
  if (param) wide_param = platform::utf8_to_utf16(*param);

  SHELLEXECUTEINFOW info{};
  static_assert(sizeof(info) == 112, "the x64 SHELLEXECUTEINFOW");
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_INVOKEIDLIST;  // no SEE_MASK_NOCLOSEPROCESS: no process handle to close
  info.hwnd = nullptr;
  info.lpVerb = platform::wide_ptr(verb);
  info.lpFile = platform::wide_ptr(wide_file);
  info.lpParameters = wide_param ? platform::wide_ptr(*wide_param) : nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const uint32_t hresult = last_error_hresult();
    log_failure(log, "ShellExecuteExW(runas)", hresult);
    return binding::generic_failure("ShellExecuteExW(runas) failed: " + shown + ", code=" + code_text(hresult) +
                                    ", error=" + error_text(hresult));
  }
  log("[process] ProcessRunAsAdmin: result=true");
  return true;
}

}  // namespace process
