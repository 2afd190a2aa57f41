// The AudioMixer class: its native object (a counted reference to the instance's MixerShared),
// setConfig, on, start and end, and the listeners' forwarders and JavaScript-thread builders. The
// session itself lives in mixer_session.cpp.
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "module/binding.h"
#include "module/class_tags.h"
#include "module/env_teardown.h"
#include "module/handlers.h"
#include "module/instance.h"
#include "module/listener.h"
#include "windows/audio_mixer/mixer_session.h"

namespace audio_mixer {

namespace {

using binding::CallInfo;
using binding::Result;

struct JsAudioMixer {
  static constexpr const char* kNativeName = "JsAudioMixer";
  static constexpr napi_type_tag kTypeTag = binding::tags::kAudioMixer;
  // Collecting the instance releases only this reference: a running session's pumps keep theirs.
  std::shared_ptr<MixerShared> shared = std::make_shared<MixerShared>();
};

// ---- Payloads and their JavaScript objects ------------------------------------------------------

struct StartPayload {
  bool recordLoopback, recordMic;
  uint32_t targetSampleRate;
  uint16_t targetChannels;
  uint32_t blockMs;
  double micMixRatio, loopbackMixRatio;
  bool enableAutoBalance;
  double maxBalanceGain, silenceThreshold;
};

struct PcmPayload {
  std::vector<uint8_t> data;  // 16-bit little-endian samples
  int64_t frames = 0;
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
};

struct ErrorPayload {
  std::string message;
};

Result<napi_value> audio_mixer_start_event_to_js(napi_env env, StartPayload& p) {
  BINDING_TRY(napi_value record_loopback, binding::bool_to_js_value(env, p.recordLoopback));
  BINDING_TRY(napi_value record_mic, binding::bool_to_js_value(env, p.recordMic));
  BINDING_TRY(napi_value rate, binding::u32_to_js_value(env, p.targetSampleRate));
  BINDING_TRY(napi_value channels, binding::u32_to_js_value(env, p.targetChannels));
  BINDING_TRY(napi_value block_ms, binding::u32_to_js_value(env, p.blockMs));
  BINDING_TRY(napi_value mic_ratio, binding::f64_to_js_value(env, p.micMixRatio));
  BINDING_TRY(napi_value loopback_ratio, binding::f64_to_js_value(env, p.loopbackMixRatio));
  BINDING_TRY(napi_value auto_balance, binding::bool_to_js_value(env, p.enableAutoBalance));
  BINDING_TRY(napi_value max_gain, binding::f64_to_js_value(env, p.maxBalanceGain));
  BINDING_TRY(napi_value threshold, binding::f64_to_js_value(env, p.silenceThreshold));
  return binding::create_js_object_with_properties(env, {{"recordLoopback", record_loopback},
                                                         {"recordMic", record_mic},
                                                         {"targetSampleRate", rate},
                                                         {"targetChannels", channels},
                                                         {"blockMs", block_ms},
                                                         {"micMixRatio", mic_ratio},
                                                         {"loopbackMixRatio", loopback_ratio},
                                                         {"enableAutoBalance", auto_balance},
                                                         {"maxBalanceGain", max_gain},
                                                         {"silenceThreshold", threshold}});
}

Result<napi_value> mixer_pcm_event_to_js(napi_env env, PcmPayload& p) {
  BINDING_TRY(napi_value data, binding::buffer_to_js_value(env, std::move(p.data)));
  BINDING_TRY(napi_value rate, binding::u32_to_js_value(env, p.sampleRate));
  BINDING_TRY(napi_value channels, binding::u32_to_js_value(env, p.channels));
  BINDING_TRY(napi_value frames, binding::i64_to_js_value(env, p.frames));
  return binding::create_js_object_with_properties(
      env, {{"data", data}, {"sampleRate", rate}, {"channels", channels}, {"frames", frames}});
}

Result<napi_value> audio_mixer_pcm_event_to_js(napi_env env, PcmPayload& p) { return mixer_pcm_event_to_js(env, p); }

Result<napi_value> audio_mixer_error_event_to_js(napi_env env, ErrorPayload& p) {
  BINDING_TRY(napi_value message, binding::str_to_js_value(env, p.message));
  return binding::create_js_object_with_properties(env, {{"message", message}});
}

// ---- Forwarders: run on the emitting thread, queue without waiting --------------------------------

template <class Payload>
class JsForwarder : public MixerForwarder {
 public:
  JsForwarder(MixerEventKind kind, binding::Listener<Payload> listener) : kind_(kind), listener_(std::move(listener)) {}
  void forward(MixerEventKind kind, const MixerEvent& event) override {
    if (kind != kind_) return;
    if (auto payload = payload_of(event)) (void)listener_->emit(std::move(*payload));  // dropped when finalized
  }

 private:
  static std::optional<Payload> payload_of(const MixerEvent& event);
  MixerEventKind kind_;
  binding::Listener<Payload> listener_;
};

template <>
std::optional<StartPayload> JsForwarder<StartPayload>::payload_of(const MixerEvent& event) {
  const auto* c = std::get_if<AudioMixerConfig>(&event);
  if (!c) return std::nullopt;
  return StartPayload{c->recordLoopback, c->recordMic,         c->targetSampleRate,
                      c->targetChannels, c->blockMs,           c->micMixRatio,
                      c->loopbackMixRatio, c->enableAutoBalance, c->maxBalanceGain,
                      c->silenceThreshold};
}

template <>
std::optional<PcmPayload> JsForwarder<PcmPayload>::payload_of(const MixerEvent& event) {
  const auto* pcm = std::get_if<MixerPcm>(&event);
  if (!pcm) return std::nullopt;
  PcmPayload p;
  p.data.resize(pcm->samples.size() * 2);
  for (size_t i = 0; i < pcm->samples.size(); ++i) {
    const auto bits = static_cast<uint16_t>(pcm->samples[i]);
    p.data[2 * i] = static_cast<uint8_t>(bits & 0xFF);
    p.data[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
  }
  p.frames = pcm->channels == 0 ? 0 : static_cast<int64_t>(pcm->samples.size() / pcm->channels);
  p.sampleRate = pcm->sampleRate;
  p.channels = pcm->channels;
  return p;
}

template <>
std::optional<ErrorPayload> JsForwarder<ErrorPayload>::payload_of(const MixerEvent& event) {
  const auto* text = std::get_if<std::string>(&event);
  if (!text) return std::nullopt;
  return ErrorPayload{*text};
}

template <class Payload, binding::EventBuilder<Payload> Build>
Result<std::shared_ptr<MixerForwarder>> make_forwarder(napi_env env, MixerEventKind kind, napi_value function) {
  BINDING_TRY(binding::Listener<Payload> listener, (binding::create_listener<Payload, Build>(env, function)));
  return std::shared_ptr<MixerForwarder>(std::make_shared<JsForwarder<Payload>>(kind, std::move(listener)));
}

// ---- Methods ------------------------------------------------------------------------------------

constexpr const char kConfigType[] = "AudioMixerConfig";

template <class T>
Result<std::optional<T>> field(Result<std::optional<T>> (*read)(napi_env, napi_value, const char*), napi_env env,
                               napi_value object, const char* name) {
  return binding::on_field(read(env, object, name), kConfigType, name);
}

std::optional<float> narrowed(std::optional<double> value) {
  if (!value) return std::nullopt;
  return static_cast<float>(*value);
}

Result<napi_value> set_config(napi_env env, JsAudioMixer& mixer, const CallInfo& call) {
  const napi_value object = call.args[0];
  AudioMixerConfigUpdate u;
  BINDING_TRY(u.recordLoopback, field(binding::optional_bool_field, env, object, "recordLoopback"));
  BINDING_TRY(u.recordMic, field(binding::optional_bool_field, env, object, "recordMic"));
  BINDING_TRY(u.targetSampleRate, field(binding::optional_u32_field, env, object, "targetSampleRate"));
  BINDING_TRY(u.targetChannels, field(binding::optional_u16_field, env, object, "targetChannels"));
  BINDING_TRY(u.blockMs, field(binding::optional_u32_field, env, object, "blockMs"));
  BINDING_TRY(std::optional<double> mic_ratio, field(binding::optional_f64_field, env, object, "micMixRatio"));
  BINDING_TRY(std::optional<double> loopback_ratio, field(binding::optional_f64_field, env, object, "loopbackMixRatio"));
  BINDING_TRY(u.enableAutoBalance, field(binding::optional_bool_field, env, object, "enableAutoBalance"));
  BINDING_TRY(std::optional<double> max_gain, field(binding::optional_f64_field, env, object, "maxBalanceGain"));
  BINDING_TRY(std::optional<double> threshold, field(binding::optional_f64_field, env, object, "silenceThreshold"));
  u.micMixRatio = narrowed(mic_ratio);
  u.loopbackMixRatio = narrowed(loopback_ratio);
  u.maxBalanceGain = narrowed(max_gain);
  u.silenceThreshold = narrowed(threshold);
  apply_mixer_config(*mixer.shared, u);
  return binding::undefined_js_value(env);
}

// Every code point that lower-cases into one of the four names is ASCII (no other character maps
// onto their letters), so ASCII lower-casing decides the same.
std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Result<napi_value> add_listener(napi_env env, JsAudioMixer& mixer, const CallInfo& call) {
  BINDING_TRY(std::string name, binding::js_value_to_string(env, call.args[0]));
  name = lower_ascii(std::move(name));
  Result<std::shared_ptr<MixerForwarder>> forwarder = binding::generic_failure("");
  MixerEventKind kind;
  if (name == "start") {
    kind = MixerEventKind::Start;
    forwarder = make_forwarder<StartPayload, audio_mixer_start_event_to_js>(env, kind, call.args[1]);
  } else if (name == "data" || name == "end") {
    kind = name == "data" ? MixerEventKind::Data : MixerEventKind::End;
    forwarder = make_forwarder<PcmPayload, audio_mixer_pcm_event_to_js>(env, kind, call.args[1]);
  } else if (name == "error") {
    kind = MixerEventKind::Error;
    forwarder = make_forwarder<ErrorPayload, audio_mixer_error_event_to_js>(env, kind, call.args[1]);
  } else {
    return binding::generic_failure("Unsupported event. Supported: start | data | end | error");
  }
  if (!forwarder.ok()) return std::move(forwarder.error());
  add_mixer_listener(*mixer.shared, kind, std::move(forwarder.value()));
  return binding::undefined_js_value(env);
}

napi_value audio_mixer_set_config(napi_env env, napi_callback_info info) {
  return binding::run_method<JsAudioMixer, 1>(env, info, set_config);
}

napi_value audio_mixer_on(napi_env env, napi_callback_info info) {
  return binding::run_method<JsAudioMixer, 2>(env, info, add_listener);
}

napi_value audio_mixer_start(napi_env env, napi_callback_info info) {
  return binding::run_method<JsAudioMixer, 0>(env, info, [](napi_env env, JsAudioMixer& mixer, const CallInfo&) {
    start_mixer_session(mixer.shared);
    // A session outlives its collected instance, but not the environment whose listeners it feeds.
    binding::end_with_environment(env, mixer.shared, [](const std::shared_ptr<void>& owner) {
      discard_mixer_session(*static_cast<MixerShared*>(owner.get()));
    });
    return binding::undefined_js_value(env);
  });
}

napi_value audio_mixer_end(napi_env env, napi_callback_info info) {
  return binding::run_method<JsAudioMixer, 0>(env, info, [](napi_env env, JsAudioMixer& mixer, const CallInfo&) {
    end_mixer_session(*mixer.shared);
    return binding::undefined_js_value(env);
  });
}

}  // namespace

std::vector<binding::PropertyRecord> audio_mixer_properties() {
  return {binding::constructor(binding::construct_instance<JsAudioMixer>),
          binding::method("end", audio_mixer_end),
          binding::method("on", audio_mixer_on),
          binding::method("setConfig", audio_mixer_set_config),
          binding::method("start", audio_mixer_start)};
}

}  // namespace audio_mixer
