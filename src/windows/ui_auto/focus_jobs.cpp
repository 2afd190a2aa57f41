// getFocusWindow and getFocusTextContext: their blocking jobs over the element access layer, and
// their call handlers.
//
// mingw-w64's GCC 12 at -O3 warns that the settled optional text "may be used uninitialized" where
// the join result is destroyed inside the standard library's variant; the value is always set
// there. The warning is silenced for this file alone, before the headers that hold the code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "windows/ui_auto/focus_jobs.h"

#include <chrono>
#include <utility>

#include "module/binding.h"
#include "module/handlers.h"
#include "windows/ui_auto/element_access.h"
#include "windows/ui_auto/focus_text_context.h"
#include "windows/ui_auto/process_name.h"
#include "windows/ui_auto/ui_road.h"

namespace ui_auto {

namespace {

template <class T>
std::optional<T> value_of(UiResult<T> result) {
  return result.take();
}

uint64_t milliseconds_now() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(performance_counter_now()).count());
}

// The element access of the focus text gathering over one automation object. The walker is taken
// when the greedy phase begins; the clock of the climb and the walk starts there too.
class ContextSource {
 public:
  using Element = ui_auto::Element;
  explicit ContextSource(const UiAutomation& automation) : automation_(automation) {}

  bool open_walker() {
    UiResult<Walker> walker = automation_.control_view_walker();
    if (!walker) return false;
    walker_ = walker.take();
    started_ms_ = milliseconds_now();
    return true;
  }

  std::optional<Element> root() { return value_of(automation_.root_element()); }
  std::optional<Element> parent(const Element& e) { return value_of(element_parent(walker_->get(), e.get())); }
  std::optional<Element> last_child(const Element& e) { return value_of(element_last_child(walker_->get(), e.get())); }
  std::optional<Element> previous_sibling(const Element& e) {
    return value_of(element_previous_sibling(walker_->get(), e.get()));
  }
  std::optional<std::string> value(const Element& e) {
    UiResult<ValuePattern> pattern = element_value_pattern(e.get());
    if (!pattern) return std::nullopt;
    return value_of(value_pattern_current_value(pattern->get()));
  }
  std::optional<std::string> name(const Element& e) { return value_of(element_name(e.get())); }
  std::optional<std::string> help_text(const Element& e) { return value_of(element_help_text(e.get())); }
  std::optional<int32_t> control_type(const Element& e) { return value_of(element_control_type(e.get())); }
  std::optional<std::vector<int32_t>> runtime_id(const Element& e) { return value_of(element_runtime_id(e.get())); }
  bool out_of_time() { return milliseconds_now() - started_ms_ >= kGreedyWalkTimeoutMs; }

 private:
  const UiAutomation& automation_;
  std::optional<Walker> walker_;
  uint64_t started_ms_ = 0;
};

}  // namespace

std::optional<std::string> get_focus_window_job() {
  std::optional<UiAutomation> automation = automation_or_report();
  if (!automation) return std::nullopt;
  std::optional<int32_t> pid;
  {
    UiResult<Element> focused = automation->focused_element();
    if (!focused) return std::nullopt;
    pid = value_of(element_process_id(focused->get()));
  }  // the element goes before the process is asked about
  if (!pid) return std::nullopt;
  return process_name_for_pid(static_cast<uint32_t>(*pid));
}

std::optional<std::string> get_focus_text_context_job(const FocusTextContextOptions& options) {
  std::optional<UiAutomation> automation = automation_or_report();
  if (!automation) return std::nullopt;
  UiResult<Element> focused = automation->focused_element();
  if (!focused) return std::nullopt;
  ContextSource source(*automation);
  return gather_focus_text_context(source, std::move(*focused), focus_text_settings(options),
                                   [&] { return source.open_walker(); });
}

napi_value get_focus_window(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 0));
    (void)call;
    return start_ui_query<std::optional<std::string>, binding::convert_optional_string>(env, get_focus_window_job,
                                                                                        std::nullopt);
  });
}

napi_value get_focus_text_context(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::optional<FocusTextContextOptions> options,
                js_value_to_focus_text_context_options(env, call.args[0]));
    // A call without options takes a record with every field at its default.
    FocusTextContextOptions complete = options ? *std::move(options) : default_focus_text_context_options();
    return start_ui_query<std::optional<std::string>, binding::convert_optional_string>(
        env, [complete = std::move(complete)] { return get_focus_text_context_job(complete); }, std::nullopt);
  });
}

}  // namespace ui_auto
