// One element record of getTree and getTree2, and the conversion of a record list to JavaScript.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/binding.h"

namespace ui_auto {

struct TreeNode {
  std::string name;                 // trimmed; may be empty
  uint32_t depth = 0;               // 0 for the children of the focused top-level window
  std::optional<std::string> text;  // the property is left out when absent
  bool operator==(const TreeNode&) const = default;
};

// A job's records, or none (the promise resolves null).
using TreeNodeList = std::optional<std::vector<TreeNode>>;

// { name, depth } defined at once (writable, enumerable, configurable), then `text` assigned when
// the record has one.
binding::Result<napi_value> tree_node_to_js_value(napi_env env, const TreeNode& node);
// An array of the records in order, or null for none. The first failing step ends the conversion.
binding::Result<napi_value> convert_tree_nodes(napi_env env, TreeNodeList& nodes);

}  // namespace ui_auto
