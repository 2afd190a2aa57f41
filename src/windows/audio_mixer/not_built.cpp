// Placeholders for the entry points of this subsystem until it is built: each throws a
// GenericFailure that names it.
#include "module/class_tags.h"
#include "module/handlers.h"
#include "module/not_built.h"

namespace audio_mixer {

namespace {

struct PendingAudioMixer {
  static constexpr const char* kNativeName = "JsAudioMixer";
  static constexpr napi_type_tag kTypeTag = binding::tags::kAudioMixer;
};

NOT_BUILT_METHOD(PendingAudioMixer, pendingaudiomixer_end, "AudioMixer.end")
NOT_BUILT_METHOD(PendingAudioMixer, pendingaudiomixer_on, "AudioMixer.on")
NOT_BUILT_METHOD(PendingAudioMixer, pendingaudiomixer_setConfig, "AudioMixer.setConfig")
NOT_BUILT_METHOD(PendingAudioMixer, pendingaudiomixer_start, "AudioMixer.start")
}  // namespace

std::vector<binding::PropertyRecord> audio_mixer_properties() {
  return {binding::constructor(binding::construct_instance<PendingAudioMixer>),
          binding::method("end", pendingaudiomixer_end),
          binding::method("on", pendingaudiomixer_on),
          binding::method("setConfig", pendingaudiomixer_setConfig),
          binding::method("start", pendingaudiomixer_start)};
}

}  // namespace audio_mixer
