#include "windows/ui_auto/tree_node.h"

#include <type_traits>

#include "module/promise.h"

namespace ui_auto {

binding::Result<napi_value> tree_node_to_js_value(napi_env env, const TreeNode& node) {
  BINDING_TRY(napi_value name, binding::str_to_js_value(env, node.name));
  BINDING_TRY(napi_value depth, binding::u32_to_js_value(env, node.depth));
  BINDING_TRY(napi_value object, binding::create_js_object_with_properties(env, {{"name", name}, {"depth", depth}}));
  if (node.text) {
    BINDING_TRY(napi_value text, binding::str_to_js_value(env, *node.text));
    BINDING_CHECK(binding::set_property(env, object, "text", text));
  }
  return object;
}

binding::Result<napi_value> convert_tree_nodes(napi_env env, TreeNodeList& nodes) {
  if (!nodes) return binding::null_js_value(env);
  return binding::vec_to_js_array(env, *nodes, tree_node_to_js_value);
}

// getTree and getTree2 settle their promises with this conversion.
static_assert(std::is_same_v<decltype(&convert_tree_nodes), binding::ValueConverter<TreeNodeList>>);

}  // namespace ui_auto
