#include "windows/clipboard/clipboard.h"

#include <cstring>

#include "platform/utf16.h"

namespace clipboard {

namespace {

bool valid_handle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Closes the clipboard that this thread opened, on every path out of a routine.
struct OpenClipboardGuard {
  OpenClipboardGuard() = default;
  OpenClipboardGuard(const OpenClipboardGuard&) = delete;
  OpenClipboardGuard& operator=(const OpenClipboardGuard&) = delete;
  ~OpenClipboardGuard() { CloseClipboard(); }
};

// Unlocks a locked block on every path out of a read.
struct BlockLock {
  explicit BlockLock(HGLOBAL mem) : mem(mem), data(GlobalLock(mem)) {}
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  ~BlockLock() {
    if (data) GlobalUnlock(mem);
  }
  HGLOBAL mem;
  void* data;
};

}  // namespace

std::optional<size_t> find_text_end(const WCHAR* units, size_t available) {
  const size_t limit = available < kMaxTextUnits + 1 ? available : kMaxTextUnits + 1;
  for (size_t i = 0; i < limit; ++i)
    if (units[i] == 0) return i;
  return std::nullopt;
}

bool open_clipboard_with_retry() {
  return retry_open([] { return OpenClipboard(nullptr) != FALSE; }, [](DWORD ms) { Sleep(ms); });
}

std::optional<std::string> clipboard_get_text() {
  if (!open_clipboard_with_retry()) return std::nullopt;
  OpenClipboardGuard open;
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!valid_handle(data)) return std::nullopt;
  BlockLock lock(data);
  if (!lock.data) return std::nullopt;
  // The block may be shorter than the search bound; its real size keeps the search inside it.
  const size_t available = GlobalSize(data) / sizeof(WCHAR);
  const auto* units = static_cast<const WCHAR*>(lock.data);
  const std::optional<size_t> end = find_text_end(units, available);
  if (!end) return std::nullopt;
  return platform::utf16_to_utf8(platform::wide_view(units, *end));
}

bool clipboard_set_text(std::string_view text) {
  std::u16string units = platform::utf8_to_utf16(text);
  units.push_back(u'\0');
  const size_t bytes = units.size() * sizeof(char16_t);

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!valid_handle(block)) return false;
  void* dest = GlobalLock(block);
  if (!dest) {
    GlobalFree(block);
    return false;
  }
  std::memcpy(dest, units.data(), bytes);
  GlobalUnlock(block);

  if (!open_clipboard_with_retry()) {
    GlobalFree(block);
    return false;
  }
  OpenClipboardGuard open;
  if (!EmptyClipboard() || !valid_handle(SetClipboardData(CF_UNICODETEXT, block))) {
    GlobalFree(block);
    return false;
  }
  // The block belongs to the clipboard now.
  return true;
}

}  // namespace clipboard
