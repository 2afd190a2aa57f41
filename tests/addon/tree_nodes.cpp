// The TreeNode list conversion of getTree and getTree2, reached before their jobs exist.
#include "addon.h"
#include "module/binding.h"
#include "windows/ui_auto/tree_node.h"

namespace binding_test {

namespace {

using namespace binding;

// treeNodes(records | null): converts [{ name, depth, text? }] into native records, then back through
// the conversion the promise settle routine uses.
napi_value tree_nodes(napi_env env, napi_callback_info info) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
    BINDING_TRY(bool absent, is_nullish(env, call.args[0]));
    ui_auto::TreeNodeList nodes;
    if (!absent) {
      nodes.emplace();
      uint32_t length = 0;
      napi_get_array_length(env, call.args[0], &length);
      for (uint32_t i = 0; i < length; ++i) {
        napi_value record;
        napi_get_element(env, call.args[0], i, &record);
        ui_auto::TreeNode node;
        BINDING_TRY(auto name, optional_string_field(env, record, "name"));
        BINDING_TRY(auto depth, optional_u32_field(env, record, "depth"));
        BINDING_TRY(node.text, optional_string_field(env, record, "text"));
        node.name = name.value_or("");
        node.depth = depth.value_or(0);
        nodes->push_back(std::move(node));
      }
    }
    return ui_auto::convert_tree_nodes(env, nodes);
  });
}

}  // namespace

std::vector<Function> tree_node_functions() { return {{"treeNodes", tree_nodes}}; }

}  // namespace binding_test
