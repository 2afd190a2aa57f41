/*
 * Simulates GDI bitmaps, palettes and metafiles as plain bytes behind made-up handles, held in one
 * table under one mutex. Each object belongs either to the caller, and is then tracked as live
 * until deleted, or to the clipboard, and is then untracked and closed to the caller's delete
 * calls. The exported functions serve the caller, while the gdi_ functions let the clipboard
 * create, take over, read and delete objects. Handles that an operation refuses are mostly counted
 * as misuse, which gdi_stats reports.
 */
#include "gdi.h"

#include <cstring>
#include <map>
#include <mutex>

#include "winsim/control.h"
#include "winsim/control_clipboard.h"
#include "winsim/windows.h"

namespace {

using winsim::detail::GdiKind;

constexpr const char* kObjectKind = "GDI object";

struct Object {
  GdiKind kind;
  std::vector<uint8_t> bytes;
  // Changes only from false to true: nothing hands an object back to the caller.
  bool clipboard_owned = false;
};

// Taken after the clipboard's lock, never before it.
struct State {
  std::mutex mutex;
  std::map<void*, Object> objects;
  uintptr_t next_handle = 0x7000;
  uint64_t misuse = 0;
};

State& state() {
  static State* s = [] {
    auto* fresh = new State();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      // No untrack is needed, as winsim's reset has emptied the live-object accounting before it
      // runs the hooks. next_handle keeps its value, so a handle from before the reset cannot
      // match a newer object.
      fresh->objects.clear();
      fresh->misuse = 0;
    });
    return fresh;
  }();
  return *s;
}

// The caller holds s.mutex. track takes the control state's mutex inside it, so that one comes
// last in the lock order.
void* new_object_locked(State& s, GdiKind kind, std::vector<uint8_t> bytes, bool clipboard_owned) {
  void* handle = reinterpret_cast<void*>(s.next_handle);
  s.next_handle += 0x10;  // never reused, so a stale handle is always recognised
  s.objects.emplace(handle, Object{kind, std::move(bytes), clipboard_owned});
  if (!clipboard_owned) winsim::detail::track(kObjectKind, handle);
  return handle;
}

// The live object of `kind` behind `handle`, or nullptr.
Object* find_locked(State& s, void* handle, GdiKind kind) {
  auto it = s.objects.find(handle);
  // A live object of another kind looks the same as a dead handle. The pointer is good only while
  // the lock is held and the object is not erased.
  return it != s.objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// A copy of this process's own, or NULL with ERROR_INVALID_HANDLE (counted as misuse).
void* copy_object(void* source, GdiKind kind) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Object* object = find_locked(s, source, kind);
  if (!object) {
    ++s.misuse;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The copy belongs to the caller even when the source is the clipboard's, so it must be deleted
  // separately.
  return new_object_locked(s, kind, object->bytes, false);
}

// Deletes an object of this process's own. Any other handle (none, another kind, one the clipboard
// owns) is refused and counted as misuse.
BOOL delete_object(void* handle, GdiKind first, GdiKind second) {
  // Two kinds are accepted because DeleteObject serves both bitmaps and palettes; the metafile
  // functions pass their one kind twice.
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.objects.find(handle);
  if (it == s.objects.end() || (it->second.kind != first && it->second.kind != second) ||
      it->second.clipboard_owned) {
    ++s.misuse;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  winsim::detail::untrack(kObjectKind, handle);
  s.objects.erase(it);
  return TRUE;
}

}  // namespace

namespace winsim {

GdiStats gdi_stats() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  GdiStats out;
  // The conditional picks which of the two counters to increment.
  for (const auto& [handle, object] : s.objects) ++(object.clipboard_owned ? out.clipboard_owned : out.caller_owned);
  out.misuse = s.misuse;
  return out;
}

namespace detail {

void* gdi_new_for_clipboard(GdiKind kind, std::vector<uint8_t> bytes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return new_object_locked(s, kind, std::move(bytes), true);
}

bool gdi_give_to_clipboard(void* object, GdiKind kind) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Object* found = find_locked(s, object, kind);
  // Giving the same object twice is refused, since the first time already made it the clipboard's.
  // Unlike the exported functions, this sets no last error.
  if (!found || found->clipboard_owned) {
    ++s.misuse;
    return false;
  }
  found->clipboard_owned = true;
  // The caller no longer has to delete it, so it must stop counting as a live object. The handle
  // itself stays valid for reading and copying.
  untrack(kObjectKind, object);
  return true;
}

void gdi_delete_for_clipboard(void* object) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.objects.find(object);
  // Nothing to untrack: a clipboard-owned object was either never tracked or untracked when it was
  // given.
  if (it != s.objects.end() && it->second.clipboard_owned) s.objects.erase(it);
}

// Reads an object of any kind and either owner. The bytes are a copy, usable after the object is
// deleted, and an unknown handle is not counted as misuse.
std::optional<std::vector<uint8_t>> gdi_object_bytes(void* object) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.objects.find(object);
  if (it == s.objects.end()) return std::nullopt;
  return it->second.bytes;
}

}  // namespace detail

}  // namespace winsim

extern "C" {

HANDLE WINAPI CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags) {
  WINSIM_FAIL_IF_INJECTED("CopyImage", nullptr);
  // Only a plain bitmap copy at the original size is simulated; resizing, other image types and
  // other flags are refused before the handle is looked at.
  if (type != IMAGE_BITMAP || cx != 0 || cy != 0 || flags != LR_DEFAULTCOLOR) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return copy_object(image, GdiKind::Bitmap);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  WINSIM_FAIL_IF_INJECTED("DeleteObject", FALSE);
  return delete_object(object, GdiKind::Bitmap, GdiKind::Palette);
}

int WINAPI GetObjectW(HANDLE object, int size, LPVOID out) {
  WINSIM_FAIL_IF_INJECTED("GetObjectW", 0);
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Object* palette = find_locked(s, object, GdiKind::Palette);
  if (!palette) {
    // A live object of another kind is merely unsupported here; only a handle with no object
    // behind it is misuse.
    if (!s.objects.count(object)) ++s.misuse;
    SetLastError(s.objects.count(object) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return 0;
  }
  // With no buffer the answer is the size needed, a single WORD, because a palette is described by
  // its entry count alone.
  if (out == nullptr) return sizeof(WORD);
  if (size < static_cast<int>(sizeof(WORD))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // 1024 stored bytes at four per entry give a count of 256.
  const WORD count = static_cast<WORD>(palette->bytes.size() / sizeof(PALETTEENTRY));
  std::memcpy(out, &count, sizeof count);
  return sizeof(WORD);
}

UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  WINSIM_FAIL_IF_INJECTED("GetPaletteEntries", 0);
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Object* found = find_locked(s, palette, GdiKind::Palette);
  if (!found) {
    ++s.misuse;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const UINT size = static_cast<UINT>(found->bytes.size() / sizeof(PALETTEENTRY));
  // Without a buffer the call only reports how many entries there are, whatever start and count
  // say.
  if (entries == nullptr) return size;
  if (start >= size) return 0;
  // start is below size here, so the subtraction cannot wrap, and start + count, which could
  // overflow, is never formed. With 256 entries, start 250 and count 10, it copies 6.
  const UINT copied = count < size - start ? count : size - start;
  std::memcpy(entries, found->bytes.data() + start * sizeof(PALETTEENTRY), copied * sizeof(PALETTEENTRY));
  return copied;
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette) {
  WINSIM_FAIL_IF_INJECTED("CreatePalette", nullptr);
  if (palette == nullptr || palette->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto* first = reinterpret_cast<const uint8_t*>(palette->palPalEntry);
  // LOGPALETTE declares a one-element array, but palNumEntries entries follow in the caller's
  // memory, so the caller must have allocated them all.
  std::vector<uint8_t> bytes(first, first + palette->palNumEntries * sizeof(PALETTEENTRY));
  State& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<HPALETTE>(new_object_locked(s, GdiKind::Palette, std::move(bytes), false));
}

HENHMETAFILE WINAPI CopyEnhMetaFileW(HENHMETAFILE source, LPCWSTR file) {
  WINSIM_FAIL_IF_INJECTED("CopyEnhMetaFileW", nullptr);
  // A file name would ask for a copy on disk; only copies in memory are simulated.
  if (file != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return static_cast<HENHMETAFILE>(copy_object(source, GdiKind::EnhMetafile));
}

BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE metafile) {
  WINSIM_FAIL_IF_INJECTED("DeleteEnhMetaFile", FALSE);
  return delete_object(metafile, GdiKind::EnhMetafile, GdiKind::EnhMetafile);
}

HMETAFILE WINAPI CopyMetaFileW(HMETAFILE source, LPCWSTR file) {
  WINSIM_FAIL_IF_INJECTED("CopyMetaFileW", nullptr);
  if (file != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return static_cast<HMETAFILE>(copy_object(source, GdiKind::Metafile));
}

BOOL WINAPI DeleteMetaFile(HMETAFILE metafile) {
  WINSIM_FAIL_IF_INJECTED("DeleteMetaFile", FALSE);
  return delete_object(metafile, GdiKind::Metafile, GdiKind::Metafile);
}

}  // extern "C"
