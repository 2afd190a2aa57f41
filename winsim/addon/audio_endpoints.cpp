// Controls of winsim's Core Audio endpoint states for JavaScript tests.
#include <string>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control_audio.h"

using namespace binding;

// setAudioEndpointState(id, state)
WINSIM_CONTROL_FUNCTION("setAudioEndpointState", control_set_audio_endpoint_state) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  BINDING_TRY(uint32_t state, js_value_to_u32(env, call.args[1]));
  winsim::set_audio_endpoint_state(platform::utf8_to_utf16(id), state);
  return undefined_js_value(env);
}

