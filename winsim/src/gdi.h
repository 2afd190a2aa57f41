// winsim's GDI objects, as the clipboard reaches them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace winsim::detail {

enum class GdiKind { Bitmap, Palette, EnhMetafile, Metafile };

// A new object the clipboard owns, with these bytes (a palette's: four per entry).
void* gdi_new_for_clipboard(GdiKind kind, std::vector<uint8_t> bytes);
// The caller's live object of `kind` becomes the clipboard's. False, counted as misuse, for any
// other handle.
bool gdi_give_to_clipboard(void* object, GdiKind kind);
// The clipboard deletes an object it owns (its format was replaced or emptied); any other handle is
// left alone.
void gdi_delete_for_clipboard(void* object);
// The object's bytes, or nullopt when the handle is no live object.
std::optional<std::vector<uint8_t>> gdi_object_bytes(void* object);

}  // namespace winsim::detail
