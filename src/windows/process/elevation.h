// Process elevation: whether the process runs elevated, whether its user belongs to the built-in
// Administrators group, and launching a file elevated through the shell. Every routine reports its
// progress and failures as "[process] ..." lines through a LineSink and returns its failures as
// GenericFailure errors; the JavaScript handlers only convert arguments and results.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "module/binding.h"
#include "platform/win32.h"

namespace process {

// Receives one diagnostic line without its line feed.
using LineSink = std::function<void(const std::string& line)>;
// The sink of the JavaScript entry points: standard error, one write per line.
void write_stderr_line(const std::string& line);

// HRESULT_FROM_WIN32: zero and codes negative as signed 32-bit values stay as they are, any other
// code becomes 0x8007xxxx.
uint32_t hresult_from_win32(uint32_t code);
// "0x0000007A (122)": eight upper-case hex digits, then the value in unsigned decimal.
std::string code_text(uint32_t value);

// How the system's message for an HRESULT is looked up: NT status codes (0x10000000 set) come from
// ntdll.dll with the bit cleared, all others from the system table.
struct MessageLookup {
  DWORD flags;
  DWORD message_id;
  bool from_ntdll;
};
MessageLookup message_lookup(uint32_t hresult);
// The system's text for the HRESULT without trailing white space, then " (0x........)"; just
// "0x........" when the system has no text for it or only white space.
std::string error_text(uint32_t hresult);

// The two failure forms. Each writes its line first, then builds the error.
// "[process] {op} failed, code=0x{c:08X} ({c})" / "{op} failed: win32_code=0x{c:08X} ({c}), error={text}"
binding::BindingError process_win32_error(std::string_view op, uint32_t code, const LineSink& log);
// "[process] {op} failed, code=0x{h:08X} ({h})" / "{op} failed: code=0x{h:08X} ({h}), error={text}"
binding::BindingError process_hresult_error(std::string_view op, uint32_t hresult, const LineSink& log);

// Launch parameters are never shown: they often carry tokens or passwords. A parameter text that is
// absent or empty shows as nothing, any other as "<redacted>".
std::string shown_parameter(const std::optional<std::string>& param);

// The SID of the built-in Administrators group in a buffer of the largest size a SID can have.
struct AdministratorsSid {
  alignas(8) std::array<BYTE, SECURITY_MAX_SID_SIZE> bytes{};
  DWORD length = 0;
  PSID sid() { return bytes.data(); }
};
binding::Result<AdministratorsSid> create_administrators_sid(const LineSink& log);

// Closes a handle the caller owns, unless it is 0 or -1; a failed close is ignored.
void close_owned_handle(HANDLE handle);
class OwnedHandle {
 public:
  OwnedHandle() = default;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close_owned_handle(handle_); }
  HANDLE* out() { return &handle_; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// Whether the token in force counts as a member of the Administrators group (the process runs
// elevated).
binding::Result<bool> is_admin(const LineSink& log);
// Whether the Administrators group is among the process token's groups, whatever its attributes
// (the user is an administrator even when the process is not elevated).
binding::Result<bool> is_admin_user(const LineSink& log);
// Starts `file` with the verb "runas" and returns true, or the launch's failure. A file or parameter
// text holding U+0000 is refused before anything is written or launched.
binding::Result<bool> run_as_admin(const std::string& file, const std::optional<std::string>& param,
                                   const LineSink& log);

}  // namespace process
