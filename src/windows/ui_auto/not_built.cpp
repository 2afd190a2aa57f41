// Placeholders for the entry points of this subsystem until it is built: each throws a
// GenericFailure that names it.
#include "module/class_tags.h"
#include "module/handlers.h"
#include "module/not_built.h"

namespace ui_auto {

NOT_BUILT_FUNCTION(get_tree, "getTree")
NOT_BUILT_FUNCTION(get_tree2, "getTree2")
NOT_BUILT_FUNCTION(get_selection, "getSelection")
NOT_BUILT_FUNCTION(get_focus_window, "getFocusWindow")
NOT_BUILT_FUNCTION(is_edit_box_focused, "isEditBoxFocused")
NOT_BUILT_FUNCTION(read_clipboard_text, "readClipboardText")
NOT_BUILT_FUNCTION(is_edit_box_focused2, "isEditBoxFocused2")
NOT_BUILT_FUNCTION(write_clipboard_text, "writeClipboardText")
NOT_BUILT_FUNCTION(get_focus_text_context, "getFocusTextContext")

}  // namespace ui_auto
