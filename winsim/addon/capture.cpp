// Capture-stream controls for JavaScript tests: what an endpoint's capture or loopback streams
// deliver, and what the module did with them.
#include <cmath>
#include <cstring>
#include <string>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control_capture.h"

using namespace binding;

namespace {

// A sine tone on every channel, written in the stream's format (float32 or 16-bit PCM; other
// formats get silence).
winsim::SampleGenerator tone_generator(double frequency, double amplitude) {
  return [frequency, amplitude](uint64_t first_frame, uint32_t frames, const WAVEFORMATEX& format, uint8_t* out) {
    const unsigned channels = format.nChannels;
    const bool is_float = format.wBitsPerSample == 32 &&
                          (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT || format.wFormatTag == WAVE_FORMAT_EXTENSIBLE);
    const bool is_pcm16 = format.wBitsPerSample == 16;
    for (uint32_t f = 0; f < frames; ++f) {
      const double t = static_cast<double>(first_frame + f) / format.nSamplesPerSec;
      const double value = amplitude * std::sin(2 * M_PI * frequency * t);
      for (unsigned c = 0; c < channels; ++c) {
        uint8_t* sample = out + (static_cast<size_t>(f) * channels + c) * (format.wBitsPerSample / 8);
        if (is_float) {
          const float v = static_cast<float>(value);
          std::memcpy(sample, &v, 4);
        } else if (is_pcm16) {
          const auto v = static_cast<int16_t>(std::lround(value * 32767.0));
          std::memcpy(sample, &v, 2);
        } else {
          std::memset(sample, 0, format.wBitsPerSample / 8);
        }
      }
    }
  };
}

}  // namespace

// setCaptureScript(endpointId, loopback, { packetFrames, frequency, amplitude, flags, idle }): the
// script of the streams initialised on the endpoint from now on. Without a frequency the packets
// hold silence.
WINSIM_CONTROL_FUNCTION("setCaptureScript", control_set_capture_script) {
  size_t argc = 3;
  napi_value args[3];
  napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  if (argc < 3) return new_error(napi_invalid_arg, "setCaptureScript(endpointId, loopback, script)");
  BINDING_TRY(std::string id, js_value_to_string(env, args[0]));
  BINDING_TRY(bool loopback, js_value_to_bool(env, args[1]));
  winsim::CaptureScript script;
  BINDING_TRY(std::optional<uint32_t> frames, optional_u32_field(env, args[2], "packetFrames"));
  BINDING_TRY(std::optional<double> frequency, optional_f64_field(env, args[2], "frequency"));
  BINDING_TRY(std::optional<double> amplitude, optional_f64_field(env, args[2], "amplitude"));
  BINDING_TRY(std::optional<uint32_t> flags, optional_u32_field(env, args[2], "flags"));
  BINDING_TRY(std::optional<bool> idle, optional_bool_field(env, args[2], "idle"));
  script.packet_frames = frames.value_or(0);
  if (frequency) script.generator = tone_generator(*frequency, amplitude.value_or(0.5));
  script.flags = flags.value_or(0);
  script.idle = idle.value_or(false);
  winsim::set_capture_script(platform::utf8_to_utf16(id), loopback, std::move(script));
  return undefined_js_value(env);
}

// captureStreams(endpointId, loopback): [{ started, packetsQueued, packetsReleased }] of the
// endpoint's live streams of that kind, oldest first.
WINSIM_CONTROL_FUNCTION("captureStreams", control_capture_streams) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(std::string id, js_value_to_string(env, call.args[0]));
  BINDING_TRY(bool loopback, js_value_to_bool(env, call.args[1]));
  const auto streams = winsim::capture_streams(platform::utf8_to_utf16(id), loopback);
  return vec_to_js_array(env, streams, [](napi_env env, const winsim::CaptureStreamInfo& s) -> Result<napi_value> {
    BINDING_TRY(napi_value started, bool_to_js_value(env, s.started));
    BINDING_TRY(napi_value queued, f64_to_js_value(env, static_cast<double>(s.packets_queued)));
    BINDING_TRY(napi_value released, f64_to_js_value(env, static_cast<double>(s.packets_released)));
    return create_js_object_with_properties(
        env, {{"started", started}, {"packetsQueued", queued}, {"packetsReleased", released}});
  });
}
