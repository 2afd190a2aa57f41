#include "windows/ui_auto/ui_values.h"

#include <array>

#include "module/line_text.h"
#include "windows/keyboard/key_names.h"

namespace ui_auto {

namespace {

// By identifier from kFirstControlType: the standard's names without "UIA_" and "ControlTypeId".
constexpr std::array<std::string_view, kLastControlType - kFirstControlType + 1> kControlTypeNames = {
    "Button",    "Calendar",   "CheckBox",   "ComboBox",     "Edit",      "Hyperlink", "Image",
    "ListItem",  "List",       "Menu",       "MenuBar",      "MenuItem",  "ProgressBar", "RadioButton",
    "ScrollBar", "Slider",     "Spinner",    "StatusBar",    "Tab",       "TabItem",   "Text",
    "ToolBar",   "ToolTip",    "Tree",       "TreeItem",     "Custom",    "Group",     "Thumb",
    "DataGrid",  "DataItem",   "Document",   "SplitButton",  "Window",    "Pane",      "Header",
    "HeaderItem", "Table",     "TitleBar",   "Separator",    "SemanticZoom", "AppBar",
};

}  // namespace

std::string format_failure(const Failure& failure) {
  std::string out = "Error { code: " + std::to_string(failure.code) + ", message: ";
  binding::append_debug_quoted(out, failure.message);
  out += " }";
  return out;
}

int32_t checked_control_type(int32_t id) {
  if (id < kFirstControlType || id > kLastControlType) throw ControlTypeOutOfRange(id);
  return id;
}

std::string_view control_type_name(int32_t id) {
  if (id < kFirstControlType || id > kLastControlType) return {};
  return kControlTypeNames[static_cast<size_t>(id - kFirstControlType)];
}

bool is_edit_like_control_type(int32_t id) {
  return id == kComboBoxControlType || id == kEditControlType || id == kTextControlType ||
         id == kDocumentControlType;
}

std::string control_type_line(const std::optional<int32_t>& control_type) {
  if (!control_type) return "type is: None";
  return "type is: Some(" + std::string(control_type_name(*control_type)) + ")";
}

std::string trimmed(std::string_view text) { return std::string(keyboard::trim_unicode_whitespace(text)); }

std::string runtime_id_text(const std::vector<int32_t>& runtime_id) {
  std::string out = "[";
  for (size_t i = 0; i < runtime_id.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(runtime_id[i]);
  }
  out += "]";
  return out;
}

std::string join_text_pieces(const std::optional<std::string>& document,
                             const std::vector<std::optional<std::string>>& visible) {
  std::vector<std::string> pieces;
  if (document) {
    std::string piece = trimmed(*document);
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  for (const std::optional<std::string>& text : visible) {
    if (!text) continue;
    std::string piece = trimmed(*text);
    if (piece.empty()) continue;
    bool repeated = false;
    for (const std::string& earlier : pieces) repeated = repeated || earlier == piece;
    if (!repeated) pieces.push_back(std::move(piece));
  }
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += pieces[i];
  }
  return joined;
}

}  // namespace ui_auto
