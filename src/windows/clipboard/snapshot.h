// The whole clipboard, saved and put back: what a simulated copy uses so that the user's clipboard
// (an image, rich text, files, a metafile, not only its text) survives the copy.
//
// A snapshot holds a copy of every format it can take: the memory formats and registered ones as
// bytes, a bitmap (CF_BITMAP, CF_DSPBITMAP) or enhanced metafile (CF_ENHMETAFILE,
// CF_DSPENHMETAFILE) as a copy of the object, a metafile picture (CF_METAFILEPICT,
// CF_DSPMETAFILEPICT) as its extents and a copy of its metafile, a palette as its entries.
// It leaves out the formats the system synthesises from another one, since the system makes those
// again: of CF_TEXT, CF_OEMTEXT and CF_UNICODETEXT only the first listed is kept, the same for
// CF_DIB, CF_DIBV5 and CF_BITMAP, and for CF_ENHMETAFILE and CF_METAFILEPICT; CF_PALETTE only when no
// CF_DIB or CF_DIBV5 comes before it. CF_LOCALE is always kept: put back with the text, it is the
// same as the one the system would make, and an application's own survives. A format announced
// without data (delayed rendering that gives nothing) is left out too.
// What it cannot copy (the owner-display format, whose data lives in its owner, and the private and
// GDI-object ranges, whose handles only their owner understands) makes it refuse: no snapshot is
// taken of such a clipboard.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/win32.h"

namespace clipboard {

// The most bytes a snapshot copies: the memory formats and palettes together. (The copies of
// bitmaps and metafiles are the system's objects and are not counted.)
inline constexpr size_t kMaxSnapshotBytes = 64u * 1024u * 1024u;

// How a snapshot treats a format, given the formats listed before it.
enum class FormatRule {
  Take,    // copied
  Skip,    // left out: the system synthesises it from one taken earlier
  Refuse,  // cannot be copied: no snapshot is taken
};
FormatRule snapshot_rule(UINT format, const std::vector<UINT>& earlier);

struct DeleteBitmap {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
struct DeleteEnhMetafile {
  void operator()(HENHMETAFILE metafile) const { DeleteEnhMetaFile(metafile); }
};
struct DeleteMetafile {
  void operator()(HMETAFILE metafile) const { DeleteMetaFile(metafile); }
};
using OwnedBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, DeleteBitmap>;
using OwnedEnhMetafile = std::unique_ptr<std::remove_pointer_t<HENHMETAFILE>, DeleteEnhMetafile>;
using OwnedMetafile = std::unique_ptr<std::remove_pointer_t<HMETAFILE>, DeleteMetafile>;

struct MemoryData {
  std::vector<uint8_t> bytes;
};
struct BitmapData {
  OwnedBitmap bitmap;
};
struct EnhMetafileData {
  OwnedEnhMetafile metafile;
};
struct MetafilePictData {
  LONG mm = 0;
  LONG x_ext = 0;
  LONG y_ext = 0;
  OwnedMetafile metafile;
};
struct PaletteData {
  std::vector<PALETTEENTRY> entries;
};

// One saved format. The snapshot owns its copies for its whole life and gives the clipboard a fresh
// copy each time it is put back, so a restore can be tried again.
struct SavedFormat {
  UINT format = 0;
  std::variant<MemoryData, BitmapData, EnhMetafileData, MetafilePictData, PaletteData> data;
};
struct ClipboardSnapshot {
  std::vector<SavedFormat> formats;  // in the clipboard's order; empty for an empty clipboard
};

// Copies the clipboard; nullopt when it cannot be opened (after the usual retries), it holds a
// format the snapshot refuses, a kept format cannot be read or copied, or the formats together
// exceed `max_bytes`.
std::optional<ClipboardSnapshot> take_clipboard_snapshot(size_t max_bytes = kMaxSnapshotBytes);

enum class RestoreResult {
  Restored,    // every saved format was put back
  Busy,        // the clipboard could not be opened (after the usual retries): nothing was changed
  Incomplete,  // the clipboard was emptied, but it did not take every format back
};
// Empties the clipboard and puts every saved format back in its order. Whatever the clipboard does
// not take is freed.
RestoreResult restore_clipboard_snapshot(const ClipboardSnapshot& snapshot);

// The process-wide lock of a simulated copy: held from the copy's snapshot until the user's
// clipboard is back (or the copy stops watching for it), and by every write of this module's
// clipboard text, so that no write lands between a copy's snapshot and its restore. Unlike a mutex
// it may be released on another thread than the one that took it: a copy that may still land is
// watched by a job of its own.
class CopyLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};
CopyLock& copy_lock();

}  // namespace clipboard
