// Controls of winsim's Core Audio endpoint states and capture streams for JavaScript tests.
#include <string>
#include <utility>
#include <vector>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control_audio.h"
#include "winsim/control_capture.h"

using namespace binding;

// setAudioEndpointState(id, state)
WINSIM_CONTROL_FUNCTION("setAudioEndpointState", control_set_audio_endpoint_state) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  BINDING_TRY(uint32_t state, js_value_to_u32(env, call.args[1]));
  winsim::set_audio_endpoint_state(platform::utf8_to_utf16(id), state);
  return undefined_js_value(env);
}

namespace {

Result<std::vector<uint8_t>> buffer_bytes(napi_env env, napi_value value) {
  void* data = nullptr;
  size_t length = 0;
  if (napi_get_buffer_info(env, value, &data, &length) != napi_ok) return generic_failure("expected a Buffer");
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + length);
}

}  // namespace

// pushCapturePacket(id, { frames, data?: Buffer, flags? }) -> how many capture streams took it
WINSIM_CONTROL_FUNCTION("pushCapturePacket", control_push_capture_packet) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  winsim::PushedPacket packet;
  BINDING_TRY(std::optional<uint32_t> frames, optional_u32_field(env, call.args[1], "frames"));
  packet.frames = frames.value_or(0);
  BINDING_TRY(std::optional<uint32_t> flags, optional_u32_field(env, call.args[1], "flags"));
  packet.flags = flags.value_or(0);
  BINDING_TRY(std::optional<napi_value> data, get_optional_property(env, call.args[1], "data"));
  if (data) {
    BINDING_TRY(packet.data, buffer_bytes(env, *data));
  }
  return u32_to_js_value(env, static_cast<uint32_t>(winsim::push_capture_packet(platform::utf8_to_utf16(id), false, packet)));
}

// waitForReleasedPackets(id, count, timeoutMs) -> whether the capture streams released that many
WINSIM_CONTROL_FUNCTION("waitForReleasedPackets", control_wait_for_released_packets) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  BINDING_TRY(uint32_t count, js_value_to_u32(env, call.args[1]));
  const bool released = winsim::wait_for_released_packets(platform::utf8_to_utf16(id), false, count, 10000);
  return bool_to_js_value(env, released);
}

// captureStreamCount(id) -> the endpoint's live capture streams
WINSIM_CONTROL_FUNCTION("captureStreamCount", control_capture_stream_count) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  return u32_to_js_value(env, static_cast<uint32_t>(winsim::capture_streams(platform::utf8_to_utf16(id), false).size()));
}
