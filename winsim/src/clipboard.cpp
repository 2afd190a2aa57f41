/*
 * Simulates the Windows clipboard together with the movable global memory blocks that carry its
 * data. A caller allocates and fills a block, opens the clipboard and hands the block over; from
 * then on the clipboard frees it when the format is replaced or emptied. The control functions act
 * as another process that fills or holds the clipboard, and let a test inspect formats, ownership
 * and counters. All of this shares one State behind a non-recursive mutex: functions ending in
 * _locked expect it to be held, and the others take it themselves.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "foreground.h"
#include "gdi.h"
#include "winsim/control.h"
#include "winsim/control_clipboard.h"
#include "winsim/windows.h"

namespace {

using winsim::BlockOwner;

constexpr const char* kBlockKind = "GlobalAlloc";

struct Block {
  BYTE* data = nullptr;  // nullptr for a discarded (0-byte) block
  SIZE_T size = 0;
  // GlobalLock calls not yet matched by GlobalUnlock.
  int locks = 0;
  // Decides who may free the block: GlobalFree accepts only Caller blocks, while Clipboard blocks
  // go when their format is released.
  BlockOwner owner = BlockOwner::Caller;
};

struct Format {
  UINT format;
  HGLOBAL mem;  // owned by the clipboard; nullptr when announced without data
};

// One lock for the clipboard and the blocks: SetClipboardData moves a block between them.
struct State {
  std::mutex mutex;
  std::map<HGLOBAL, Block> blocks;
  uintptr_t next_handle = 0x4000;
  winsim::GlobalMemoryStats stats;

  // In the order the formats were added, with at most one entry per format; enumeration follows
  // this order.
  std::vector<Format> formats;
  // The window that last emptied the clipboard, which need not be the one that has it open.
  HWND owner = nullptr;
  // Zero while no simulated thread has the clipboard open. A null open_window does not mean
  // closed, as OpenClipboard accepts a null window.
  DWORD open_thread = 0;
  HWND open_window = nullptr;
  int elsewhere_tries = 0;  // > 0: that many more refused opens; < 0: held until released
  uint32_t sequence = 1;
};

HWND const kForeignWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2A0C4));

// Only a caller's block is untracked: SetClipboardData has already untracked those it took, and
// blocks made for the clipboard were not tracked at all. The iterator is invalid afterwards.
void free_block_locked(State& s, std::map<HGLOBAL, Block>::iterator it) {
  std::free(it->second.data);
  if (it->second.owner == BlockOwner::Caller) {
    winsim::detail::untrack(kBlockKind, it->first);
    ++s.stats.freed_by_caller;
  } else {
    ++s.stats.freed_by_clipboard;
  }
  s.blocks.erase(it);
}

using winsim::detail::GdiKind;

// The kind of GDI object a format's handle is, for the formats whose data is one.
std::optional<GdiKind> gdi_kind(UINT format) {
  switch (format) {
    case CF_BITMAP:
    case CF_DSPBITMAP:
      return GdiKind::Bitmap;
    case CF_PALETTE:
      return GdiKind::Palette;
    case CF_ENHMETAFILE:
    case CF_DSPENHMETAFILE:
      return GdiKind::EnhMetafile;
    default:
      return std::nullopt;
  }
}

bool is_metafile_pict(UINT format) { return format == CF_METAFILEPICT || format == CF_DSPMETAFILEPICT; }

// The metafile a METAFILEPICT block names, or nullptr when the block is too short for one.
HMETAFILE named_metafile(const Block& block) {
  if (block.data == nullptr || block.size < sizeof(METAFILEPICT)) return nullptr;
  METAFILEPICT pict;
  // Copied out rather than cast, so the read does not depend on how the byte buffer is aligned or
  // typed.
  std::memcpy(&pict, block.data, sizeof pict);
  return pict.hMF;
}

// What the clipboard does with a format's data when the format is replaced or emptied: deletes a
// GDI object, deletes the metafile of a metafile picture, frees the block.
void release_format_data_locked(State& s, UINT format, HANDLE mem) {
  // GDI handles are not in the block table, so the format has to be checked before the lookup.
  if (gdi_kind(format)) {
    winsim::detail::gdi_delete_for_clipboard(mem);
    return;
  }
  auto it = s.blocks.find(mem);
  // Also the way out for a format announced without data, whose handle is nullptr.
  if (it == s.blocks.end()) return;
  if (is_metafile_pict(format))
    if (HMETAFILE metafile = named_metafile(it->second)) winsim::detail::gdi_delete_for_clipboard(metafile);
  // The block goes last, because the metafile's handle is stored inside it.
  free_block_locked(s, it);
}

void clear_formats_locked(State& s) {
  for (const Format& f : s.formats) release_format_data_locked(s, f.format, f.mem);
  s.formats.clear();
}

// Returns nullptr only when malloc fails, before anything in the state has changed. Zero bytes
// still give a real handle, with null data. The contents are left uninitialised for the caller to
// fill.
HGLOBAL new_block_locked(State& s, SIZE_T bytes, BlockOwner owner) {
  Block block;
  block.size = bytes;
  block.owner = owner;
  if (bytes > 0) {
    block.data = static_cast<BYTE*>(std::malloc(bytes));
    if (!block.data) return nullptr;
  }
  HGLOBAL handle = reinterpret_cast<HGLOBAL>(s.next_handle);
  s.next_handle += 0x10;  // handle values are never reused, so a stale one is always recognised
  s.blocks.emplace(handle, block);
  return handle;
}

State& state() {
  static State* s = [] {
    auto* fresh = new State();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      // Freed directly instead of through free_block_locked, since the counters are cleared as a
      // whole just below. next_handle is kept, so handles from before the reset stay unknown.
      for (auto& [handle, block] : fresh->blocks) std::free(block.data);
      fresh->blocks.clear();
      fresh->stats = {};
      fresh->formats.clear();
      fresh->owner = nullptr;
      fresh->open_thread = 0;
      fresh->open_window = nullptr;
      fresh->elsewhere_tries = 0;
      fresh->sequence = 1;
    });
    return fresh;
  }();
  return *s;
}

// The live block of `mem`, or blocks.end(): a call on a handle that is no live block is misuse.
std::map<HGLOBAL, Block>::iterator find_block_locked(State& s, HGLOBAL mem) {
  // The control functions search the table themselves, so inspecting a dead handle does not count
  // as misuse.
  auto it = s.blocks.find(mem);
  if (it == s.blocks.end()) ++s.stats.misuse;
  return it;
}

// The pointer leads into the vector, so adding or clearing formats invalidates it.
Format* find_format_locked(State& s, UINT format) {
  for (Format& f : s.formats)
    if (f.format == format) return &f;
  return nullptr;
}

// CF_UNICODETEXT as the system synthesises it from CF_TEXT: when only the ANSI text is there, it
// reads as available, and the first request converts the text (up to its NUL, each byte one
// character, enough for the ASCII the tests put there) into a block the clipboard owns.
bool unicode_text_synthesisable_locked(State& s) {
  return find_format_locked(s, CF_UNICODETEXT) == nullptr && find_format_locked(s, CF_TEXT) != nullptr;
}

// CF_TEXT must be present, as unicode_text_synthesisable_locked checks. The text bytes "Hi" and a
// NUL become three units, 6 bytes. If CF_TEXT was announced without data, the result is just the
// terminator.
Format* synthesise_unicode_text_locked(State& s) {
  const Format* ansi = find_format_locked(s, CF_TEXT);
  auto source = s.blocks.find(ansi->mem);
  std::u16string units;
  if (source != s.blocks.end())
    for (SIZE_T i = 0; i < source->second.size && source->second.data[i] != 0; ++i) units.push_back(source->second.data[i]);
  units.push_back(0);
  HGLOBAL mem = new_block_locked(s, units.size() * sizeof(char16_t), BlockOwner::Clipboard);
  if (!mem) return nullptr;
  std::memcpy(s.blocks[mem].data, units.data(), units.size() * sizeof(char16_t));
  // Stored as an ordinary format, so the next request returns the same block. The sequence number
  // stays as it is, because the content has not changed.
  s.formats.push_back({CF_UNICODETEXT, mem});
  return &s.formats.back();
}

bool opened_by_caller_locked(const State& s) { return s.open_thread != 0 && s.open_thread == GetCurrentThreadId(); }

// The first 12 bytes of a metafile picture as the control API gives it: mm, xExt, yExt.
constexpr size_t kPictHeaderBytes = 12;

// The data another process puts for a format: a GDI object, a METAFILEPICT block naming a metafile,
// or a block holding the bytes. Owned by the clipboard.
HANDLE new_format_data_locked(State& s, UINT format, const std::vector<uint8_t>& bytes) {
  if (std::optional<GdiKind> kind = gdi_kind(format)) return winsim::detail::gdi_new_for_clipboard(*kind, bytes);
  // Input shorter than the header falls through to the plain block below. That block is too short
  // for named_metafile, so no metafile is looked for in it.
  if (is_metafile_pict(format) && bytes.size() >= kPictHeaderBytes) {
    METAFILEPICT pict{};
    std::memcpy(&pict.mm, bytes.data(), 4);
    std::memcpy(&pict.xExt, bytes.data() + 4, 4);
    std::memcpy(&pict.yExt, bytes.data() + 8, 4);
    // What follows the header becomes the metafile: of 32 bytes, 12 fill the fields and 20 go into
    // the metafile. Its handle is then stored in the block, which is how
    // release_format_data_locked finds it again.
    pict.hMF = static_cast<HMETAFILE>(winsim::detail::gdi_new_for_clipboard(
        GdiKind::Metafile, std::vector<uint8_t>(bytes.begin() + kPictHeaderBytes, bytes.end())));
    HGLOBAL mem = new_block_locked(s, sizeof pict, BlockOwner::Clipboard);
    if (mem) std::memcpy(s.blocks[mem].data, &pict, sizeof pict);
    return mem;
  }
  HGLOBAL mem = new_block_locked(s, bytes.size(), BlockOwner::Clipboard);
  if (mem && !bytes.empty()) std::memcpy(s.blocks[mem].data, bytes.data(), bytes.size());
  return mem;
}

// Applies even while a thread has the clipboard open. The sequence number rises once for the
// emptying and once per stored entry, so two formats take it from 1 to 4.
void set_formats_from_elsewhere_locked(State& s, const std::vector<std::pair<UINT, std::vector<uint8_t>>>& formats) {
  clear_formats_locked(s);
  s.owner = kForeignWindow;
  ++s.sequence;
  for (const auto& [format, bytes] : formats) {
    HANDLE mem = new_format_data_locked(s, format, bytes);
    if (!mem) continue;
    // A format listed twice keeps the later data; the earlier data is released so that the entry
    // stays unique.
    if (Format* existing = find_format_locked(s, format)) {
      release_format_data_locked(s, format, existing->mem);
      existing->mem = mem;
    } else {
      s.formats.push_back({format, mem});
    }
    ++s.sequence;
  }
}

}  // namespace

namespace winsim {

HWND foreign_clipboard_window() { return kForeignWindow; }

void set_clipboard_from_elsewhere(const std::vector<std::pair<UINT, std::vector<uint8_t>>>& formats) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  set_formats_from_elsewhere_locked(s, formats);
}

// Each unit is written low byte first, so 0x20AC becomes AC 20. No terminator is added: the units
// must include one if the reader expects it.
void set_clipboard_units_from_elsewhere(const std::u16string& units) {
  std::vector<uint8_t> bytes(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  set_clipboard_from_elsewhere({{CF_UNICODETEXT, std::move(bytes)}});
}

// An empty list still clears the formats, makes the foreign window the owner and raises the
// sequence number by one.
void empty_clipboard_from_elsewhere() { set_clipboard_from_elsewhere({}); }

// Affects later opens only: a thread that already has the clipboard open keeps it. A positive
// count runs down with each refused open, a negative one lasts until the release.
void hold_clipboard_elsewhere(int tries) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.elsewhere_tries = tries;
}

void release_clipboard_elsewhere() { hold_clipboard_elsewhere(0); }

std::vector<UINT> clipboard_formats() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<UINT> out;
  for (const Format& f : s.formats) out.push_back(f.format);
  return out;
}

// No value means the format is absent or was announced without a block, while a zero-byte block
// gives an empty vector.
std::optional<std::vector<uint8_t>> clipboard_format_bytes(UINT format) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Format* f = find_format_locked(s, format);
  if (!f) return std::nullopt;
  if (gdi_kind(format)) return detail::gdi_object_bytes(f->mem);
  auto it = s.blocks.find(f->mem);
  if (it == s.blocks.end()) return std::nullopt;
  const Block& b = it->second;
  if (is_metafile_pict(format)) {
    std::optional<std::vector<uint8_t>> records = detail::gdi_object_bytes(named_metafile(b));
    if (!records) return std::nullopt;
    // The metafile's handle is left out: the result is the 12 header bytes followed by the
    // metafile's bytes, the same layout new_format_data_locked accepts.
    std::vector<uint8_t> out(b.data, b.data + kPictHeaderBytes);
    out.insert(out.end(), records->begin(), records->end());
    return out;
  }
  return b.data ? std::vector<uint8_t>(b.data, b.data + b.size) : std::vector<uint8_t>();
}

std::optional<std::u16string> clipboard_format_units(UINT format) {
  auto bytes = clipboard_format_bytes(format);
  if (!bytes) return std::nullopt;
  // An odd last byte is dropped, so 5 bytes give 2 units. A terminator in the data is kept as a
  // unit.
  std::u16string units(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  return units;
}

DWORD clipboard_open_thread() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.open_thread;
}

uint32_t clipboard_sequence_number() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.sequence;
}

HWND clipboard_owner() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.owner;
}

GlobalMemoryStats global_memory_stats() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  GlobalMemoryStats out = s.stats;
  // These three describe the present and are counted afresh from the live blocks; the other
  // counters are running totals since the last reset.
  out.caller_owned = out.clipboard_owned = out.locked = 0;
  for (const auto& [handle, block] : s.blocks) {
    ++(block.owner == BlockOwner::Caller ? out.caller_owned : out.clipboard_owned);
    if (block.locks > 0) ++out.locked;
  }
  return out;
}

BlockOwner global_block_owner(HGLOBAL mem) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.blocks.find(mem);
  return it == s.blocks.end() ? BlockOwner::None : it->second.owner;
}

// Returns -1 for a handle that is no live block, to tell it from a live block with no locks.
int global_lock_count(HGLOBAL mem) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.blocks.find(mem);
  return it == s.blocks.end() ? -1 : it->second.locks;
}

}  // namespace winsim

extern "C" {

BOOL WINAPI OpenClipboard(HWND new_owner) {
  WINSIM_FAIL_IF_INJECTED("OpenClipboard", FALSE);
  // Called before the mutex is taken: if the tick touched the clipboard while this thread held the
  // lock, it would deadlock.
  winsim::detail::foreground_tick();
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Opening again on the same thread succeeds and only replaces the window. Opens are not counted,
  // so a single CloseClipboard closes it.
  if (opened_by_caller_locked(s)) {
    s.open_window = new_owner;
    return TRUE;
  }
  if (s.open_thread != 0 || s.elsewhere_tries != 0) {
    // With a hold of 2, the first two opens are refused and the third succeeds. Refusals caused by
    // another simulated thread do not use up the count.
    if (s.open_thread == 0 && s.elsewhere_tries > 0) --s.elsewhere_tries;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open_thread = GetCurrentThreadId();
  s.open_window = new_owner;
  return TRUE;
}

BOOL WINAPI CloseClipboard(void) {
  WINSIM_FAIL_IF_INJECTED("CloseClipboard", FALSE);
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller_locked(s)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  // Only the open state ends here; the formats and the owner remain.
  s.open_thread = 0;
  s.open_window = nullptr;
  return TRUE;
}

BOOL WINAPI EmptyClipboard(void) {
  WINSIM_FAIL_IF_INJECTED("EmptyClipboard", FALSE);
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller_locked(s)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  clear_formats_locked(s);
  // Ownership passes to the window given to OpenClipboard, which may be null. SetClipboardData
  // leaves the owner alone, so it changes only through emptying.
  s.owner = s.open_window;
  ++s.sequence;
  return TRUE;
}

BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  WINSIM_FAIL_IF_INJECTED("IsClipboardFormatAvailable", FALSE);
  winsim::detail::foreground_tick();
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Answers without converting anything; the conversion waits for GetClipboardData.
  if (format == CF_UNICODETEXT && unicode_text_synthesisable_locked(s)) return TRUE;
  return find_format_locked(s, format) != nullptr ? TRUE : FALSE;
}

HANDLE WINAPI GetClipboardData(UINT format) {
  WINSIM_FAIL_IF_INJECTED("GetClipboardData", nullptr);
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller_locked(s)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  const Format* f = find_format_locked(s, format);
  // The conversion adds an entry to the formats, so CountClipboardFormats goes up by one after the
  // first such request.
  if (!f && format == CF_UNICODETEXT && unicode_text_synthesisable_locked(s)) f = synthesise_unicode_text_locked(s);
  // The handle still belongs to the clipboard and GlobalFree refuses it. The result is also
  // nullptr for a format announced without data.
  return f ? f->mem : nullptr;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE mem) {
  WINSIM_FAIL_IF_INJECTED("SetClipboardData", nullptr);
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller_locked(s)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  // A null handle skips both branches and merely announces the format, without data.
  if (mem != nullptr && gdi_kind(format)) {
    // The GDI formats take an object of the caller's instead of a block.
    if (!winsim::detail::gdi_give_to_clipboard(mem, *gdi_kind(format))) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  } else if (mem != nullptr) {
    auto it = find_block_locked(s, mem);
    if (it == s.blocks.end() || it->second.owner != BlockOwner::Caller) {
      // Counts only a live block the clipboard already owns; find_block_locked has already counted
      // an unknown handle, which would otherwise count twice.
      if (it != s.blocks.end()) ++s.stats.misuse;
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // The memory stays where it is and only the right to free it moves. Untracking ends the
    // caller's responsibility for the block.
    it->second.owner = BlockOwner::Clipboard;
    winsim::detail::untrack(kBlockKind, mem);
    ++s.stats.taken_by_clipboard;
    // A metafile picture hands over the metafile it names with it.
    if (is_metafile_pict(format))
      if (HMETAFILE metafile = named_metafile(it->second))
        winsim::detail::gdi_give_to_clipboard(metafile, GdiKind::Metafile);
  }
  if (Format* existing = find_format_locked(s, format)) {
    // The handles are equal when a format is announced twice without data, for instance; there is
    // nothing old to release then.
    if (existing->mem != mem) release_format_data_locked(s, format, existing->mem);
    existing->mem = mem;
  } else {
    s.formats.push_back({format, mem});
  }
  ++s.sequence;
  return mem;
}

DWORD WINAPI GetClipboardSequenceNumber(void) {
  WINSIM_FAIL_IF_INJECTED("GetClipboardSequenceNumber", 0);
  winsim::detail::foreground_tick();
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.sequence;
}

HWND WINAPI GetClipboardOwner(void) {
  WINSIM_FAIL_IF_INJECTED("GetClipboardOwner", nullptr);
  winsim::detail::foreground_tick();
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.owner;
}

HWND WINAPI GetOpenClipboardWindow(void) {
  WINSIM_FAIL_IF_INJECTED("GetOpenClipboardWindow", nullptr);
  winsim::detail::foreground_tick();
  State& s = state();
  std::lock_guard lock(s.mutex);
  // A simulated thread takes precedence over a hold from elsewhere, and its window may be null
  // although the clipboard is open.
  if (s.open_thread != 0) return s.open_window;
  return s.elsewhere_tries != 0 ? kForeignWindow : nullptr;
}

int WINAPI CountClipboardFormats(void) {
  WINSIM_FAIL_IF_INJECTED("CountClipboardFormats", 0);
  winsim::detail::foreground_tick();
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Counts stored entries only, so Unicode text that could still be synthesised is not included,
  // although EnumClipboardFormats lists it.
  return static_cast<int>(s.formats.size());
}

UINT WINAPI EnumClipboardFormats(UINT format) {
  WINSIM_FAIL_IF_INJECTED("EnumClipboardFormats", 0);
  winsim::detail::foreground_tick();
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!opened_by_caller_locked(s)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return 0;
  }
  std::vector<UINT> listed;
  for (const Format& f : s.formats) listed.push_back(f.format);
  // Listed last, after the stored formats. With only CF_TEXT stored, passing 0 gives CF_TEXT,
  // passing that gives CF_UNICODETEXT, and passing that gives 0.
  if (unicode_text_synthesisable_locked(s)) listed.push_back(CF_UNICODETEXT);
  size_t next = 0;
  if (format != 0) {
    auto it = std::find(listed.begin(), listed.end(), format);
    // A format that is not listed ends the enumeration instead of restarting it.
    next = it == listed.end() ? listed.size() : static_cast<size_t>(it - listed.begin()) + 1;
  }
  // Zero means both end of list and failure, so the last error is cleared to let the caller tell
  // them apart.
  SetLastError(NO_ERROR);
  return next < listed.size() ? listed[next] : 0;
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  WINSIM_FAIL_IF_INJECTED("GlobalAlloc", nullptr);
  // Fixed memory is refused because the handles here are table keys, not pointers to the data.
  // Flags other than these two are refused as well.
  if ((flags & GMEM_MOVEABLE) == 0 || (flags & ~static_cast<UINT>(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  HGLOBAL mem = new_block_locked(s, bytes, BlockOwner::Caller);
  if (!mem) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Block& block = s.blocks[mem];
  // Fresh memory is not zero unless asked for, so a reader that relies on bytes it never wrote
  // sees garbage.
  if (block.data) std::memset(block.data, (flags & GMEM_ZEROINIT) ? 0x00 : 0xCD, bytes);
  winsim::detail::track(kBlockKind, mem);
  ++s.stats.allocated;
  return mem;
}

LPVOID WINAPI GlobalLock(HGLOBAL mem) {
  WINSIM_FAIL_IF_INJECTED("GlobalLock", nullptr);
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = find_block_locked(s, mem);
  if (it == s.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A zero-byte block has a valid handle but no memory to point to.
  if (!it->second.data) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  // Ownership is not checked, so a reader can lock a block it got from GetClipboardData. Each
  // successful call needs its own GlobalUnlock.
  ++it->second.locks;
  return it->second.data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
  WINSIM_FAIL_IF_INJECTED("GlobalUnlock", FALSE);
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = find_block_locked(s, mem);
  if (it == s.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second.locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // TRUE means still locked. After two locks, the first unlock returns TRUE and the second returns
  // FALSE with NO_ERROR, which is success; a third returns FALSE with ERROR_NOT_LOCKED.
  if (--it->second.locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  WINSIM_FAIL_IF_INJECTED("GlobalSize", 0);
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = find_block_locked(s, mem);
  if (it == s.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The size exactly as requested, without rounding. A zero-byte block also gives 0, and the last
  // error is not cleared in that case.
  return it->second.size;
}

// Success is nullptr and failure is the handle itself, so the caller still has the block when the
// call is refused.
HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  WINSIM_FAIL_IF_INJECTED("GlobalFree", mem);
  if (mem == nullptr) return nullptr;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = find_block_locked(s, mem);
  if (it == s.blocks.end() || it->second.owner != BlockOwner::Caller) {
    // Freeing a block the clipboard owns would leave the clipboard holding freed memory: refused
    // here, and counted.
    if (it != s.blocks.end()) ++s.stats.misuse;
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  free_block_locked(s, it);
  return nullptr;
}

}  // extern "C"
