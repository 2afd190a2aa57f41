// Placeholders for the entry points of this subsystem until it is built: each throws a
// GenericFailure that names it.
#include "module/class_tags.h"
#include "module/handlers.h"
#include "module/not_built.h"

namespace ui_auto {

NOT_BUILT_FUNCTION(read_clipboard_text, "readClipboardText")
NOT_BUILT_FUNCTION(write_clipboard_text, "writeClipboardText")

}  // namespace ui_auto
