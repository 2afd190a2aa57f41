// Foreground application controls for JavaScript tests.
#include <string>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control.h"
#include "winsim/control_foreground.h"

using namespace binding;

// setCopyResponse({ delayMs = 0, text, holdTries = 0 } | null): how the focused application answers
// Ctrl+C: after delayMs it puts `text` (when given) on the clipboard as Unicode text, then keeps the
// clipboard open for holdTries opens. null: no application answers.
WINSIM_CONTROL_FUNCTION("setCopyResponse", control_set_copy_response) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(bool none, is_nullish(env, call.args[0]));
  if (none) {
    winsim::set_copy_response(std::nullopt);
    return undefined_js_value(env);
  }
  winsim::CopyResponse response;
  BINDING_TRY(std::optional<napi_value> delay, get_optional_property(env, call.args[0], "delayMs"));
  if (delay) {
    BINDING_TRY(uint32_t ms, js_value_to_u32(env, *delay));
    response.delay_ms = ms;
  }
  BINDING_TRY(std::optional<napi_value> text, get_optional_property(env, call.args[0], "text"));
  if (text) {
    BINDING_TRY(std::string utf8, js_value_to_string(env, *text));
    response.formats = winsim::ClipboardFormats{winsim::unicode_text_format(platform::utf8_to_utf16(utf8))};
  }
  BINDING_TRY(std::optional<napi_value> hold, get_optional_property(env, call.args[0], "holdTries"));
  if (hold) {
    BINDING_TRY(int32_t tries, js_value_to_i32(env, *hold));
    response.hold_tries = tries;
  }
  winsim::set_copy_response(std::move(response));
  return undefined_js_value(env);
}

// copiesSeen(): the copies the focused application has seen since the last reset.
WINSIM_CONTROL_FUNCTION("copiesSeen", control_copies_seen) {
  return u32_to_js_value(env, static_cast<uint32_t>(winsim::copies_seen()));
}

// copiesPending(): answers of the focused application still waiting for their time.
WINSIM_CONTROL_FUNCTION("copiesPending", control_copies_pending) {
  return u32_to_js_value(env, static_cast<uint32_t>(winsim::copies_pending()));
}
