// The whole clipboard, saved and put back: what a simulated copy uses so that the user's clipboard
// (an image, rich text, files, not only its text) survives the copy.
//
// A snapshot holds a copy of every format whose data is a global memory block: the standard
// memory formats and registered ones. It leaves out what cannot be copied as bytes or is not the
// owner's own: GDI-handle formats (bitmaps, metafiles, palettes, the private GDI range), the
// owner-display and private formats, and the formats the system synthesises from another one
// (of CF_TEXT, CF_OEMTEXT and CF_UNICODETEXT only the first listed is kept, the same for CF_DIB
// and CF_DIBV5, and CF_LOCALE only when it comes before them), since the system makes those again.
// A format announced without data (delayed rendering that gives nothing) is left out too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win32.h"

namespace clipboard {

// The most bytes a snapshot copies, all formats together.
inline constexpr size_t kMaxSnapshotBytes = 64u * 1024u * 1024u;

struct SavedFormat {
  UINT format = 0;
  std::vector<uint8_t> bytes;
};
struct ClipboardSnapshot {
  std::vector<SavedFormat> formats;  // in the clipboard's order; empty for an empty clipboard
};

// Whether a format listed after `earlier` (the formats listed before it) is kept in a snapshot.
bool snapshot_keeps(UINT format, const std::vector<UINT>& earlier);

// Copies the clipboard; nullopt when it cannot be opened (after the usual retries), a kept
// format's block cannot be read, or the formats together exceed `max_bytes`.
std::optional<ClipboardSnapshot> take_clipboard_snapshot(size_t max_bytes = kMaxSnapshotBytes);

// Empties the clipboard and puts every saved format back in its order. True when each was
// accepted; a block the clipboard did not take is freed.
bool restore_clipboard_snapshot(const ClipboardSnapshot& snapshot);

// The process-wide lock of a simulated copy: held for the whole copy, and by every write of this
// module's clipboard text, so that no write lands between a copy's snapshot and its restore.
std::mutex& copy_mutex();

}  // namespace clipboard
