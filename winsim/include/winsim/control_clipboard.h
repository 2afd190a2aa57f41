// The control side of winsim's clipboard and global memory: what another program puts on the
// clipboard or does with it, and what the process under test did with its memory blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "winsim/clipboard.h"
#include "winsim/types.h"

namespace winsim {

// The window another process uses as owner and open window.
HWND foreign_clipboard_window();

// Replaces the clipboard's contents as another process would: empties it (freeing the blocks it
// held), makes the foreign window the owner and puts each format's bytes exactly as given (no NUL is
// added). Counts one change per step, as EmptyClipboard and SetClipboardData do.
// The GDI formats hold an object made from the bytes instead of a block: CF_BITMAP and
// CF_DSPBITMAP a bitmap of those bits, CF_PALETTE a palette of four bytes per entry,
// CF_ENHMETAFILE and CF_DSPENHMETAFILE an enhanced metafile. CF_METAFILEPICT and
// CF_DSPMETAFILEPICT hold a block with a METAFILEPICT: the first 12 bytes are its mm, xExt and yExt
// (little-endian), the rest the records of the metafile it names.
void set_clipboard_from_elsewhere(const std::vector<std::pair<UINT, std::vector<uint8_t>>>& formats);
// The same with one CF_UNICODETEXT block holding exactly these units (little-endian).
void set_clipboard_units_from_elsewhere(const std::u16string& units);
// Empties the clipboard as another process would.
void empty_clipboard_from_elsewhere();

// Another process holds the clipboard open: the next `tries` OpenClipboard calls of this process fail
// with ERROR_ACCESS_DENIED, then it closes the clipboard. tries < 0 holds it until released.
void hold_clipboard_elsewhere(int tries);
void release_clipboard_elsewhere();

// The formats on the clipboard, in the order they were set.
std::vector<UINT> clipboard_formats();
// The bytes of the format's block (its whole size), or nullopt when the format is absent or has no
// block. For the GDI formats, the bytes as set_clipboard_from_elsewhere takes them.
std::optional<std::vector<uint8_t>> clipboard_format_bytes(UINT format);
// The format's block read as UTF-16 units (its whole size, a final NUL included when present).
std::optional<std::u16string> clipboard_format_units(UINT format);
// The thread of this process that has the clipboard open, or 0.
DWORD clipboard_open_thread();
uint32_t clipboard_sequence_number();
HWND clipboard_owner();

// Accounting of the global memory blocks.
struct GlobalMemoryStats {
  uint64_t allocated = 0;           // blocks made by GlobalAlloc
  uint64_t caller_owned = 0;        // live blocks still owned by their allocator
  uint64_t clipboard_owned = 0;     // live blocks owned by the clipboard
  uint64_t taken_by_clipboard = 0;  // blocks SetClipboardData accepted
  uint64_t freed_by_caller = 0;     // blocks released with GlobalFree
  uint64_t freed_by_clipboard = 0;  // blocks the clipboard released (replaced or emptied)
  uint64_t locked = 0;              // live blocks with a lock count above 0
  uint64_t misuse = 0;              // calls on a handle that is no live block, GlobalFree of a block
                                    // the clipboard owns, SetClipboardData of a block not the caller's
};
GlobalMemoryStats global_memory_stats();

// Accounting of the GDI objects (bitmaps, palettes, metafiles).
struct GdiStats {
  uint64_t caller_owned = 0;     // live objects this process made and still owns
  uint64_t clipboard_owned = 0;  // live objects the clipboard owns
  uint64_t misuse = 0;           // calls on a handle that is no live object of their kind,
                                 // deletions of one the clipboard owns, SetClipboardData of one
                                 // that is not the caller's
};
GdiStats gdi_stats();

enum class BlockOwner { None, Caller, Clipboard };  // None: no live block has this handle
BlockOwner global_block_owner(HGLOBAL mem);
// The live block's lock count, or -1.
int global_lock_count(HGLOBAL mem);

}  // namespace winsim
