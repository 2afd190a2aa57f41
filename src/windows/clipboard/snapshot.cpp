#include "windows/clipboard/snapshot.h"

#include <algorithm>
#include <cstring>

#include "windows/clipboard/clipboard.h"

namespace clipboard {

namespace {

bool valid_handle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

struct OpenClipboardGuard {
  OpenClipboardGuard() = default;
  OpenClipboardGuard(const OpenClipboardGuard&) = delete;
  OpenClipboardGuard& operator=(const OpenClipboardGuard&) = delete;
  ~OpenClipboardGuard() { CloseClipboard(); }
};

bool is_text_format(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT; }
bool is_dib_format(UINT format) { return format == CF_DIB || format == CF_DIBV5; }

// Formats whose data is a GDI object or no memory block of the owner's.
bool is_handle_format(UINT format) {
  switch (format) {
    case CF_BITMAP:
    case CF_METAFILEPICT:
    case CF_PALETTE:
    case CF_ENHMETAFILE:
    case CF_OWNERDISPLAY:
    case CF_DSPBITMAP:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
      return true;
    default:
      return (format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST) ||
             (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST);
  }
}

}  // namespace

bool snapshot_keeps(UINT format, const std::vector<UINT>& earlier) {
  if (format == 0 || is_handle_format(format)) return false;
  if (is_text_format(format)) return std::none_of(earlier.begin(), earlier.end(), is_text_format);
  if (is_dib_format(format)) return std::none_of(earlier.begin(), earlier.end(), is_dib_format);
  if (format == CF_LOCALE) return std::none_of(earlier.begin(), earlier.end(), is_text_format);
  return true;
}

std::optional<ClipboardSnapshot> take_clipboard_snapshot(size_t max_bytes) {
  if (!open_clipboard_with_retry()) return std::nullopt;
  OpenClipboardGuard open;
  ClipboardSnapshot snapshot;
  std::vector<UINT> listed;
  size_t total = 0;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    const bool keep = snapshot_keeps(format, listed);
    listed.push_back(format);
    if (!keep) continue;
    HANDLE data = GetClipboardData(format);
    if (!valid_handle(data)) continue;  // announced without data
    const SIZE_T size = GlobalSize(data);
    if (size > max_bytes - total) return std::nullopt;
    SavedFormat saved{format, std::vector<uint8_t>(size)};
    if (size > 0) {
      void* bytes = GlobalLock(data);
      if (bytes == nullptr) return std::nullopt;
      std::memcpy(saved.bytes.data(), bytes, size);
      GlobalUnlock(data);
    }
    total += size;
    snapshot.formats.push_back(std::move(saved));
  }
  // EnumClipboardFormats ends with 0 and NO_ERROR; any other last error means the list was cut.
  if (GetLastError() != NO_ERROR) return std::nullopt;
  return snapshot;
}

bool restore_clipboard_snapshot(const ClipboardSnapshot& snapshot) {
  if (!open_clipboard_with_retry()) return false;
  OpenClipboardGuard open;
  if (!EmptyClipboard()) return false;
  bool all = true;
  for (const SavedFormat& saved : snapshot.formats) {
    // A block of no bytes cannot be locked; one byte stands for it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, saved.bytes.empty() ? 1 : saved.bytes.size());
    if (!valid_handle(block)) {
      all = false;
      continue;
    }
    void* dest = GlobalLock(block);
    if (dest == nullptr) {
      GlobalFree(block);
      all = false;
      continue;
    }
    if (!saved.bytes.empty()) std::memcpy(dest, saved.bytes.data(), saved.bytes.size());
    GlobalUnlock(block);
    if (!valid_handle(SetClipboardData(saved.format, block))) {
      GlobalFree(block);
      all = false;
    }
  }
  return all;
}

std::mutex& copy_mutex() {
  static std::mutex* mutex = new std::mutex();  // never destroyed: a pool thread may hold it at exit
  return *mutex;
}

}  // namespace clipboard
