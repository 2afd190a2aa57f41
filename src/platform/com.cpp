#include "platform/com.h"

#include <cstdio>

#include "platform/utf16.h"

namespace platform {

namespace {

void trim_trailing_white_space(std::string& text) {
  const size_t end = text.find_last_not_of(" \t\n\v\f\r");
  text.erase(end == std::string::npos ? 0 : end + 1);
}

// The description of the thread's error information, taking it; empty when there is none.
std::string error_info_description() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  ComRef<IErrorInfo> owned(info);
  BSTR description = nullptr;
  std::string text;
  if (SUCCEEDED(owned->GetDescription(&description)) && description)
    text = utf16_to_utf8(wide_view(description, SysStringLen(description)));
  SysFreeString(description);
  trim_trailing_white_space(text);
  return text;
}

std::string system_message(HRESULT hr) {
  WCHAR* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer) text = utf16_to_utf8(wide_view(buffer, length));
  if (buffer) LocalFree(buffer);
  trim_trailing_white_space(text);
  return text;
}

}  // namespace

binding::Result<ComApartmentGuard> ComApartmentGuard::enter(DWORD coinit) {
  const HRESULT hr = CoInitializeEx(nullptr, coinit);
  if (SUCCEEDED(hr)) return ComApartmentGuard(true);
  if (hr == RPC_E_CHANGED_MODE) return ComApartmentGuard(false);
  return binding::generic_failure("CoInitializeEx failed: HRESULT(" + hresult_hex(hr) + ")");
}

ComApartmentGuard::~ComApartmentGuard() {
  if (uninitialize_) CoUninitialize();
}

std::string hresult_hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string windows_error_text(HRESULT hr) {
  if (hr == S_OK) return hresult_hex(hr);
  std::string description = error_info_description();
  if (description.empty()) description = system_message(hr);
  if (description.empty()) return hresult_hex(hr);
  return description + " (" + hresult_hex(hr) + ")";
}

void discard_error_info() { SetErrorInfo(0, nullptr); }

binding::Result<std::string> pwstr_to_string(const WCHAR* text) {
  if (text == nullptr) return std::string();
  size_t length = 0;
  while (text[length] != 0) ++length;
  std::optional<std::string> converted = utf16_to_utf8_strict(wide_view(text, length));
  if (!converted) return binding::generic_failure("PWSTR to_string failed: invalid utf-16: lone surrogate found");
  return std::move(*converted);
}

}  // namespace platform
