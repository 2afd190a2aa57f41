#include "windows/clipboard/snapshot.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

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

bool one_of(UINT format, std::initializer_list<UINT> formats) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// The formats that the system makes from each other: only the first of each group is copied.
const std::initializer_list<UINT> kSynthesisGroups[] = {
    {CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT},
    {CF_DIB, CF_DIBV5, CF_BITMAP},
    {CF_ENHMETAFILE, CF_METAFILEPICT},
};

enum class DataKind { Memory, Bitmap, EnhMetafile, MetafilePict, Palette };

DataKind data_kind(UINT format) {
  switch (format) {
    case CF_BITMAP:
    case CF_DSPBITMAP:
      return DataKind::Bitmap;
    case CF_ENHMETAFILE:
    case CF_DSPENHMETAFILE:
      return DataKind::EnhMetafile;
    case CF_METAFILEPICT:
    case CF_DSPMETAFILEPICT:
      return DataKind::MetafilePict;
    case CF_PALETTE:
      return DataKind::Palette;
    default:
      return DataKind::Memory;
  }
}

// Copies a memory block of at most `budget` bytes.
bool save_memory(HANDLE data, size_t budget, MemoryData& saved) {
  const SIZE_T size = GlobalSize(data);
  if (size > budget) return false;
  saved.bytes.resize(size);
  if (size == 0) return true;
  const void* bytes = GlobalLock(data);
  if (bytes == nullptr) return false;
  std::memcpy(saved.bytes.data(), bytes, size);
  GlobalUnlock(data);
  return true;
}

bool save_metafile_pict(HANDLE data, MetafilePictData& saved) {
  if (GlobalSize(data) < sizeof(METAFILEPICT)) return false;
  const void* locked = GlobalLock(data);
  if (locked == nullptr) return false;
  METAFILEPICT pict;
  std::memcpy(&pict, locked, sizeof pict);
  GlobalUnlock(data);
  saved.mm = pict.mm;
  saved.x_ext = pict.xExt;
  saved.y_ext = pict.yExt;
  saved.metafile.reset(CopyMetaFileW(pict.hMF, nullptr));
  return saved.metafile != nullptr;
}

// The entries of a palette of at most `budget` bytes.
bool save_palette(HANDLE data, size_t budget, PaletteData& saved) {
  auto* palette = static_cast<HPALETTE>(data);
  WORD count = 0;
  if (GetObjectW(palette, static_cast<int>(sizeof count), &count) != static_cast<int>(sizeof count) || count == 0)
    return false;
  if (count * sizeof(PALETTEENTRY) > budget) return false;
  saved.entries.resize(count);
  return GetPaletteEntries(palette, 0, count, saved.entries.data()) == count;
}

// Copies the format's data into `saved`; false when it cannot be copied. `budget` is what the byte
// cap leaves.
bool save_format(UINT format, HANDLE data, size_t budget, SavedFormat& saved) {
  saved.format = format;
  switch (data_kind(format)) {
    case DataKind::Memory:
      return save_memory(data, budget, saved.data.emplace<MemoryData>());
    case DataKind::Bitmap: {
      OwnedBitmap& copy = saved.data.emplace<BitmapData>().bitmap;
      copy.reset(static_cast<HBITMAP>(CopyImage(data, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
      return copy != nullptr;
    }
    case DataKind::EnhMetafile: {
      OwnedEnhMetafile& copy = saved.data.emplace<EnhMetafileData>().metafile;
      copy.reset(CopyEnhMetaFileW(static_cast<HENHMETAFILE>(data), nullptr));
      return copy != nullptr;
    }
    case DataKind::MetafilePict:
      return save_metafile_pict(data, saved.data.emplace<MetafilePictData>());
    case DataKind::Palette:
      return save_palette(data, budget, saved.data.emplace<PaletteData>());
  }
  return false;
}

size_t counted_bytes(const SavedFormat& saved) {
  if (const auto* memory = std::get_if<MemoryData>(&saved.data)) return memory->bytes.size();
  if (const auto* palette = std::get_if<PaletteData>(&saved.data)) return palette->entries.size() * sizeof(PALETTEENTRY);
  return 0;
}

// A new moveable block holding `size` bytes from `bytes`; NULL when it cannot be made.
HGLOBAL new_block(const void* bytes, size_t size) {
  // A block of no bytes cannot be locked; one byte stands for it.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size == 0 ? 1 : size);
  if (!valid_handle(block)) return nullptr;
  void* dest = GlobalLock(block);
  if (dest == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  if (size > 0) std::memcpy(dest, bytes, size);
  GlobalUnlock(block);
  return block;
}

// Hands `handle` to the clipboard; when the clipboard refuses it, `free` gets it back.
template <class Free>
bool put_or_free(UINT format, HANDLE handle, Free&& free) {
  if (valid_handle(SetClipboardData(format, handle))) return true;
  free();
  return false;
}

// Puts a fresh copy of one saved format on the open clipboard.
bool put_format(const SavedFormat& saved) {
  const UINT format = saved.format;
  if (const auto* memory = std::get_if<MemoryData>(&saved.data)) {
    HGLOBAL block = new_block(memory->bytes.data(), memory->bytes.size());
    return block && put_or_free(format, block, [&] { GlobalFree(block); });
  }
  if (const auto* bitmap = std::get_if<BitmapData>(&saved.data)) {
    HANDLE copy = CopyImage(bitmap->bitmap.get(), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
    return copy && put_or_free(format, copy, [&] { DeleteObject(copy); });
  }
  if (const auto* emf = std::get_if<EnhMetafileData>(&saved.data)) {
    HENHMETAFILE copy = CopyEnhMetaFileW(emf->metafile.get(), nullptr);
    return copy && put_or_free(format, copy, [&] { DeleteEnhMetaFile(copy); });
  }
  if (const auto* pict = std::get_if<MetafilePictData>(&saved.data)) {
    HMETAFILE copy = CopyMetaFileW(pict->metafile.get(), nullptr);
    if (!copy) return false;
    METAFILEPICT fresh{pict->mm, pict->x_ext, pict->y_ext, copy};
    HGLOBAL block = new_block(&fresh, sizeof fresh);
    if (!block) {
      DeleteMetaFile(copy);
      return false;
    }
    return put_or_free(format, block, [&] {
      GlobalFree(block);
      DeleteMetaFile(copy);
    });
  }
  const auto& palette = std::get<PaletteData>(saved.data);
  // LOGPALETTE ends in its first entry; the others follow it.
  std::vector<uint8_t> storage(sizeof(LOGPALETTE) + (palette.entries.size() - 1) * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = static_cast<WORD>(palette.entries.size());
  std::memcpy(logical->palPalEntry, palette.entries.data(), palette.entries.size() * sizeof(PALETTEENTRY));
  HPALETTE copy = CreatePalette(logical);
  return copy && put_or_free(format, copy, [&] { DeleteObject(copy); });
}

}  // namespace

FormatRule snapshot_rule(UINT format, const std::vector<UINT>& earlier) {
  if (format == 0) return FormatRule::Skip;
  if (format == CF_OWNERDISPLAY || (format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST) ||
      (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST))
    return FormatRule::Refuse;
  auto listed_before = [&](std::initializer_list<UINT> group) {
    return std::any_of(earlier.begin(), earlier.end(), [&](UINT f) { return one_of(f, group); });
  };
  for (const std::initializer_list<UINT>& group : kSynthesisGroups)
    if (one_of(format, group)) return listed_before(group) ? FormatRule::Skip : FormatRule::Take;
  if (format == CF_PALETTE) return listed_before({CF_DIB, CF_DIBV5}) ? FormatRule::Skip : FormatRule::Take;
  return FormatRule::Take;
}

std::optional<ClipboardSnapshot> take_clipboard_snapshot(size_t max_bytes) {
  if (!open_clipboard_with_retry()) return std::nullopt;
  OpenClipboardGuard open;
  ClipboardSnapshot snapshot;
  std::vector<UINT> listed;
  size_t total = 0;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    const FormatRule rule = snapshot_rule(format, listed);
    listed.push_back(format);
    if (rule == FormatRule::Refuse) return std::nullopt;
    if (rule == FormatRule::Skip) continue;
    HANDLE data = GetClipboardData(format);
    if (!valid_handle(data)) continue;  // announced without data
    SavedFormat& saved = snapshot.formats.emplace_back();
    if (!save_format(format, data, max_bytes - total, saved)) return std::nullopt;
    total += counted_bytes(saved);
  }
  // EnumClipboardFormats ends with 0 and NO_ERROR; any other last error means the list was cut.
  if (GetLastError() != NO_ERROR) return std::nullopt;
  return snapshot;
}

RestoreResult restore_clipboard_snapshot(const ClipboardSnapshot& snapshot) {
  if (!open_clipboard_with_retry()) return RestoreResult::Busy;
  OpenClipboardGuard open;
  if (!EmptyClipboard()) return RestoreResult::Incomplete;
  bool all = true;
  for (const SavedFormat& saved : snapshot.formats) all = put_format(saved) && all;
  return all ? RestoreResult::Restored : RestoreResult::Incomplete;
}

void CopyLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  released_.wait(guard, [this] { return !held_; });
  held_ = true;
}

void CopyLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    held_ = false;
  }
  released_.notify_one();
}

CopyLock& copy_lock() {
  static CopyLock* lock = new CopyLock();  // never destroyed: a pool thread may hold it at exit
  return *lock;
}

}  // namespace clipboard
