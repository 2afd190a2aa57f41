// getSelection and isEditBoxFocused2: the Text pattern search, their blocking jobs and call
// handlers.
#include "windows/ui_auto/selection_jobs.h"

#include <deque>
#include <memory>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "module/binding.h"
#include "module/handlers.h"
#include "module/registration.h"
#include "windows/ui_auto/copy_fallback.h"
#include "windows/ui_auto/ui_road.h"

namespace ui_auto {

std::optional<TextPattern> find_text_pattern(const UiAutomation& automation, IUIAutomationElement* start,
                                             const std::optional<TextSearchOptions>& options,
                                             const MonotonicClock& now) {
  const std::chrono::milliseconds budget(
      options && options->timeout_ms ? *options->timeout_ms : kDefaultSearchTimeoutMs);
  const uint64_t max_nodes = options && options->max_nodes ? *options->max_nodes : kDefaultSearchMaxNodes;

  if (UiResult<TextPattern> own = element_text_pattern(start)) return std::move(*own);
  UiResult<Walker> walker = automation.control_view_walker();
  if (!walker) return std::nullopt;
  IUIAutomationTreeWalker* steps = walker->get();
  const std::chrono::nanoseconds started = now();
  // Equal to the budget still goes on.
  auto expired = [&] { return now() - started > budget; };

  UiResult<Element> first = element_first_child(steps, start);
  if (!first) return std::nullopt;
  // Each examination takes the top of the stack, so of all the children pushed only the last
  // (budget left) can ever be examined: an expansion reads just those, from the end, and the stack
  // keeps no more entries than the budget has examinations left.
  std::deque<Element> stack;  // the top is the back
  stack.push_back(std::move(*first));
  uint64_t examined = 0;
  while (!stack.empty()) {
    Element element = std::move(stack.back());
    stack.pop_back();
    if (expired()) return std::nullopt;
    if (++examined > max_nodes) return std::nullopt;
    if (UiResult<TextPattern> own = element_text_pattern(element.get())) {
      own->reset();  // an examined element's own pattern is never the result
      if (UiResult<Element> parent = element_parent(steps, element.get())) {
        if (UiResult<TextPattern> found = element_text_pattern(parent->get())) return std::move(*found);
      }
    }
    const uint64_t room = max_nodes - examined;
    std::vector<Element> children;  // the last child first
    // A sibling chain that comes back to a runtime identifier it met ends there.
    std::set<std::vector<int32_t>> seen;
    UiResult<Element> child = room > 0 ? element_last_child(steps, element.get()) : UiResult<Element>(Failure{});
    while (child && children.size() < room) {
      if (expired()) return std::nullopt;
      UiResult<std::vector<int32_t>> id = element_runtime_id(child->get());
      if (id && !seen.insert(std::move(*id)).second) break;
      UiResult<Element> previous =
          children.size() + 1 < room ? element_previous_sibling(steps, child->get()) : UiResult<Element>(Failure{});
      children.push_back(std::move(*child));
      child = std::move(previous);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    while (stack.size() > room) stack.pop_front();
  }
  return std::nullopt;
}

std::optional<std::string> get_selection_job(const std::optional<TextSearchOptions>& options) {
  std::optional<UiAutomation> automation = automation_or_report();
  if (!automation) return std::nullopt;
  UiResult<Element> focused = automation->focused_element();
  if (!focused) return std::nullopt;
  std::optional<TextPattern> pattern = find_text_pattern(*automation, focused->get(), options);
  if (!pattern) return std::nullopt;
  UiResult<TextRangeArray> selection = text_pattern_selection(pattern->get());
  if (!selection) return std::nullopt;
  UiResult<std::vector<TextRange>> ranges = com_array_to_vec(selection->get());
  if (!ranges) return std::nullopt;
  std::string joined;
  bool any = false;
  for (TextRange& range : *ranges) {
    UiResult<std::string> text = text_range_get_text(range.get(), -1);
    range.reset();
    if (!text) continue;
    std::string piece = trimmed(*text);
    if (piece.empty()) continue;
    if (any) joined += '\n';
    joined += piece;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

namespace {

// Runs a copy's late watch on a blocking-pool thread of its own; here, before the text is given,
// only when there is no runtime or it can start no thread.
void run_late_watch_apart(const std::function<void()>& watch) {
  if (std::shared_ptr<taskrt::Runtime> runtime = binding::task_runtime()) {
    try {
      runtime->spawn_blocking(watch);
      return;
    } catch (const std::system_error&) {
    }
  }
  watch();
}

}  // namespace

std::string get_selection_with_fallback(const std::optional<TextSearchOptions>& options) {
  std::optional<std::string> selected;
  try {
    selected = get_selection_job(options);
  } catch (...) {
    // The job's fault counts as no text: the copy is tried.
  }
  if (selected) return std::move(*selected);
  CopyOutcome copy = copy_selection_via_clipboard();
  if (copy.late_watch) run_late_watch_apart(copy.late_watch);
  return std::move(copy.text);
}

bool is_edit_box_focused2_job(const std::optional<TextSearchOptions>& options) {
  std::optional<UiAutomation> automation = automation_or_report();
  if (!automation) return false;
  UiResult<Element> focused = automation->focused_element();
  if (!focused) return false;
  if (const UiResult<int32_t> type = element_control_type(focused->get()); type && is_edit_like_control_type(*type))
    return true;
  if (const UiResult<int32_t> type = element_control_type(focused->get()); type && *type == kWindowControlType)
    return false;
  return find_text_pattern(*automation, focused->get(), options).has_value();
}

napi_value get_selection(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::optional<TextSearchOptions> options, js_value_to_text_search_options(env, call.args[0]));
    // The copy fallback runs inside the job, on the blocking pool, so that waiting copies never
    // hold the runtime's workers.
    return start_ui_query<std::string, binding::convert_string>(
        env, [options = std::move(options)] { return get_selection_with_fallback(options); }, std::string());
  });
}

napi_value is_edit_box_focused2(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::optional<TextSearchOptions> options, js_value_to_text_search_options(env, call.args[0]));
    return start_ui_query<bool, binding::convert_bool>(
        env, [options = std::move(options)] { return is_edit_box_focused2_job(options); }, false);
  });
}

}  // namespace ui_auto
