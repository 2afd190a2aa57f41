// winsim's thread-message controls for JavaScript tests: what PostThreadMessageW accepted.
#include "control.h"
#include "winsim/control_messages.h"

using namespace binding;

// postedMessages() -> [{ thread, message, wParam, lParam }] in the order they were posted.
WINSIM_CONTROL_FUNCTION("postedMessages", control_posted_messages) {
  return vec_to_js_array(env, winsim::posted_messages(), [](napi_env e, const winsim::PostedMessage& posted) -> Result<napi_value> {
    BINDING_TRY(napi_value thread, f64_to_js_value(e, posted.thread_id));
    BINDING_TRY(napi_value message, f64_to_js_value(e, posted.message));
    BINDING_TRY(napi_value wparam, f64_to_js_value(e, static_cast<double>(posted.wparam)));
    BINDING_TRY(napi_value lparam, f64_to_js_value(e, static_cast<double>(posted.lparam)));
    return create_js_object_with_properties(
        e, {{"thread", thread}, {"message", message}, {"wParam", wparam}, {"lParam", lparam}});
  });
}

WINSIM_CONTROL_FUNCTION("clearPostedMessages", control_clear_posted_messages) {
  winsim::clear_posted_messages();
  return undefined_js_value(env);
}
