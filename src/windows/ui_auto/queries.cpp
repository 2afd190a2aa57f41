// The call handlers of the UI Automation queries not built yet. Each reads its arguments and converts
// them before anything else, so a bad argument throws at once and no promise is made; after a
// successful conversion it throws GenericFailure "`<name>` is not built yet". getTree, getTree2 and
// isEditBoxFocused are in tree_jobs.cpp, getSelection and isEditBoxFocused2 in selection_jobs.cpp.
#include <string>

#include "module/binding.h"
#include "module/handlers.h"
#include "windows/ui_auto/options.h"

namespace ui_auto {

namespace {

binding::Result<napi_value> not_built_yet(const char* js_name) {
  return binding::generic_failure(std::string("`") + js_name + "` is not built yet");
}

// A handler that reads no argument.
template <const char* JsName>
napi_value query_without_arguments(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 0));
    (void)call;
    return not_built_yet(JsName);
  });
}

// A handler that reads one optional options object with `Convert`.
template <const char* JsName, class Options, binding::Result<std::optional<Options>> (*Convert)(napi_env, napi_value)>
napi_value query_with_options(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::optional<Options> options, Convert(env, call.args[0]));
    (void)options;
    return not_built_yet(JsName);
  });
}

constexpr char kGetFocusWindow[] = "getFocusWindow";
constexpr char kGetFocusTextContext[] = "getFocusTextContext";

}  // namespace

napi_value get_focus_window(napi_env env, napi_callback_info info) {
  return query_without_arguments<kGetFocusWindow>(env, info);
}

napi_value get_focus_text_context(napi_env env, napi_callback_info info) {
  return query_with_options<kGetFocusTextContext, FocusTextContextOptions, js_value_to_focus_text_context_options>(
      env, info);
}

}  // namespace ui_auto
