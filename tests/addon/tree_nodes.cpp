// The TreeNode list conversion of getTree and getTree2, reached before their jobs exist.
#include "../shared/walk_budget_cases.h"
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

// walkBudgetCases(): the walk's shared budget table, as [{ label, maxNodes, traversal, timeoutMs,
// costMs, names }] with traversal "bfs" or "dfs".
napi_value walk_budget_cases(napi_env env, napi_callback_info) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(napi_value list, create_js_array(env, std::size(walk_budget::kCases)));
    uint32_t index = 0;
    for (const walk_budget::Case& c : walk_budget::kCases) {
      BINDING_TRY(napi_value label, str_to_js_value(env, c.label));
      BINDING_TRY(napi_value max_nodes, u32_to_js_value(env, c.max_nodes));
      BINDING_TRY(napi_value traversal, str_to_js_value(env, c.breadth_first ? "bfs" : "dfs"));
      BINDING_TRY(napi_value timeout, u32_to_js_value(env, c.timeout_ms));
      BINDING_TRY(napi_value cost, u32_to_js_value(env, c.cost_ms));
      BINDING_TRY(napi_value names, str_to_js_value(env, c.names));
      BINDING_TRY(napi_value row, create_js_object_with_properties(env, {{"label", label},
                                                                        {"maxNodes", max_nodes},
                                                                        {"traversal", traversal},
                                                                        {"timeoutMs", timeout},
                                                                        {"costMs", cost},
                                                                        {"names", names}}));
      BINDING_CHECK(set_element(env, list, index++, row));
    }
    return list;
  });
}

}  // namespace

std::vector<Function> tree_node_functions() { return {{"treeNodes", tree_nodes}, {"walkBudgetCases", walk_budget_cases}}; }

}  // namespace binding_test
