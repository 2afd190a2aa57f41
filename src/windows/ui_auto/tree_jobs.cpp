// getTree, getTree2 and isEditBoxFocused: their blocking jobs over the element access layer, and
// their call handlers. Each job has its own automation object on its pool thread; every element it
// takes is released by its owner on every path, the control-type fault included.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module/binding.h"
#include "module/handlers.h"
#include "windows/ui_auto/element_access.h"
#include "windows/ui_auto/options.h"
#include "windows/ui_auto/tree_node.h"
#include "windows/ui_auto/tree_jobs.h"
#include "windows/ui_auto/tree_walk.h"
#include "windows/ui_auto/ui_road.h"

namespace ui_auto {

TreeNodeList get_tree_job() {
  std::optional<UiAutomation> automation = automation_or_report();
  if (!automation) return std::nullopt;
  UiResult<Element> root = automation->root_element();
  if (!root) return std::nullopt;
  UiResult<Element> focused = automation->focused_element();
  if (!focused) return std::nullopt;
  UiResult<Walker> walker = automation->control_view_walker();
  if (!walker) return std::nullopt;
  WalkerSource source(walker->get());
  // getTree has no time budget: a repeated identifier or the count of parents ends a climb that loops.
  const std::optional<Element> window =
      find_top_level_window(source, *root, std::move(*focused), [] { return false; });
  if (!window) return std::nullopt;
  UiResult<Element> first = source.first_child(*window);
  if (!first) {
    write_stderr_line("get children from root error: " + format_failure(first.failure()));
    return std::vector<TreeNode>();
  }
  return dump_subtree(source, std::move(*first));
}

TreeNodeList get_tree2_job(const TreeWalkLimits& limits) {
  std::optional<UiAutomation> automation = automation_or_report();
  if (!automation) return std::nullopt;
  std::optional<Element> window;
  {
    UiResult<Element> focused = automation->focused_element();
    if (!focused) return std::nullopt;
    UiResult<Element> root = automation->root_element();
    if (!root) return std::nullopt;
    UiResult<Walker> walker = automation->control_view_walker();
    if (!walker) return std::nullopt;
    WalkerSource climb(walker->get());
    // The climb has a clock of its own: the walk's budget starts when the window is found.
    const std::chrono::nanoseconds started = performance_counter_now();
    window = find_top_level_window(climb, *root, std::move(*focused),
                                   [&] { return performance_counter_now() - started >= limits.timeout; });
    if (!window) return std::nullopt;
  }  // the root and this first walker go here
  UiResult<Walker> walker = automation->control_view_walker();
  if (!walker) return std::nullopt;
  WalkerSource source(walker->get());
  return walk_tree(source, *window, limits, performance_counter_now);
}

bool is_edit_box_focused_job() {
  std::optional<UiAutomation> automation = automation_or_report();
  if (!automation) return false;
  UiResult<Element> focused = automation->focused_element();
  if (!focused) return false;
  const UiResult<int32_t> control_type = element_control_type(focused->get());
  write_stderr_line(control_type_line(control_type ? std::optional<int32_t>(*control_type) : std::nullopt));
  return control_type && is_edit_like_control_type(*control_type);
}

napi_value get_tree(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 0));
    (void)call;
    return start_ui_query<TreeNodeList, convert_tree_nodes>(env, get_tree_job, std::nullopt);
  });
}

napi_value get_tree2(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::optional<TreeOptions> options, js_value_to_tree_options(env, call.args[0]));
    return start_ui_query<TreeNodeList, convert_tree_nodes>(
        env, [options = std::move(options)] { return get_tree2_job(tree_walk_limits(options)); }, std::nullopt);
  });
}

napi_value is_edit_box_focused(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 0));
    (void)call;
    return start_ui_query<bool, binding::convert_bool>(env, is_edit_box_focused_job, false);
  });
}

}  // namespace ui_auto
