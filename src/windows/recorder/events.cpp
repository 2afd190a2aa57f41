#include "windows/recorder/events.h"

namespace recorder {

namespace {

using binding::Result;

// Assigns the header, when there is one, as an ordinary property after the fixed ones.
Result<napi_value> with_wav_header(napi_env env, napi_value object, const std::optional<WavHeader>& header) {
  if (header) {
    BINDING_TRY(napi_value bytes, binding::buffer_to_js_value(env, std::vector<uint8_t>(header->begin(), header->end())));
    BINDING_CHECK(binding::set_property(env, object, "wavHeader", bytes));
  }
  return object;
}

}  // namespace

Result<napi_value> recorder_start_event_to_js(napi_env env, RecorderStartEvent& event) {
  BINDING_TRY(napi_value device, binding::str_to_js_value(env, event.device));
  BINDING_TRY(napi_value sample_rate, binding::u32_to_js_value(env, event.sample_rate));
  BINDING_TRY(napi_value channels, binding::u16_to_js_value(env, event.channels));
  BINDING_TRY(napi_value format, binding::str_to_js_value(env, event.format));
  BINDING_TRY(napi_value started_at_ms, binding::i64_to_js_value(env, event.started_at_ms));
  BINDING_TRY(napi_value object, binding::create_js_object_with_properties(env, {{"device", device},
                                                                                 {"sampleRate", sample_rate},
                                                                                 {"channels", channels},
                                                                                 {"format", format},
                                                                                 {"startedAtMs", started_at_ms}}));
  return with_wav_header(env, object, event.wav_header);
}

Result<void> RecorderDataEventShape::values(napi_env env, RecorderDataEvent& event,
                                            binding::listener_detail::TextTable& texts, napi_value* out) {
  BINDING_TRY(out[0], binding::buffer_to_js_value(env, std::move(event.data)));
  BINDING_TRY(out[1], binding::i64_to_js_value(env, event.frames));
  BINDING_TRY(out[2], binding::u32_to_js_value(env, event.sample_rate));
  BINDING_TRY(out[3], binding::u16_to_js_value(env, event.channels));
  BINDING_TRY(out[4], binding::u32_to_js_value(env, event.input_sample_rate));
  BINDING_TRY(out[5], binding::u32_to_js_value(env, event.output_sample_rate));
  BINDING_TRY(out[6], binding::u16_to_js_value(env, event.input_channels));
  BINDING_TRY(out[7], binding::u16_to_js_value(env, event.output_channels));
  BINDING_TRY(out[8], texts.get(env, event.format, 8));
  BINDING_TRY(out[9], binding::i64_to_js_value(env, event.timestamp_ms));
  BINDING_TRY(out[10], binding::i64_to_js_value(env, event.sequence));
  if (event.wav_header) {
    BINDING_TRY(out[11], binding::buffer_to_js_value(env, std::vector<uint8_t>(event.wav_header->begin(), event.wav_header->end())));
  } else {
    BINDING_TRY(out[11], binding::undefined_js_value(env));
  }
  return {};
}

Result<napi_value> recorder_end_event_to_js(napi_env env, RecorderEndEvent& event) {
  BINDING_TRY(napi_value duration_ms, binding::i64_to_js_value(env, event.duration_ms));
  BINDING_TRY(napi_value total_frames, binding::i64_to_js_value(env, event.total_frames));
  BINDING_TRY(napi_value total_bytes, binding::i64_to_js_value(env, event.total_bytes));
  BINDING_TRY(napi_value sample_rate, binding::u32_to_js_value(env, event.sample_rate));
  BINDING_TRY(napi_value channels, binding::u16_to_js_value(env, event.channels));
  BINDING_TRY(napi_value format, binding::str_to_js_value(env, event.format));
  BINDING_TRY(napi_value object, binding::create_js_object_with_properties(env, {{"durationMs", duration_ms},
                                                                                 {"totalFrames", total_frames},
                                                                                 {"totalBytes", total_bytes},
                                                                                 {"sampleRate", sample_rate},
                                                                                 {"channels", channels},
                                                                                 {"format", format}}));
  return with_wav_header(env, object, event.wav_header);
}

Result<napi_value> recorder_error_event_to_js(napi_env env, RecorderErrorEvent& event) {
  BINDING_TRY(napi_value message, binding::str_to_js_value(env, event.message));
  return binding::create_js_object_with_properties(env, {{"message", message}});
}

}  // namespace recorder
