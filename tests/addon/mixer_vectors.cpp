// The mixer's signal path over fixed inputs, reduced to one digest per case, so that the Linux and
// the Windows builds can be compared bit for bit from JavaScript.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "addon.h"
#include "module/binding.h"
#include "windows/audio_mixer/mixer_core.h"
#include "windows/audio_mixer/sample_format.h"

namespace binding_test {

namespace {

using namespace audio_mixer;

// Inputs from integer arithmetic only, so that they are the same everywhere.
struct Lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  }
  // A float in [-scale, scale) with 24 significant bits.
  float sample(float scale) {
    return static_cast<float>(static_cast<int32_t>(next() >> 8) - (1 << 23)) / 8388608.0f * scale;
  }
};

struct Digest {
  uint64_t hash = 1469598103934665603ull;
  uint64_t count = 0;
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  }
  template <class T>
  void values(const std::vector<T>& v) {
    bytes(v.data(), v.size() * sizeof(T));
    count += v.size();
  }
  std::string text() const {
    char out[48];
    std::snprintf(out, sizeof out, "%016llx/%llu", static_cast<unsigned long long>(hash),
                  static_cast<unsigned long long>(count));
    return out;
  }
};

std::string conversions() {
  Digest d;
  Lcg rng{1};
  for (uint16_t width : {2, 3, 4}) {
    std::vector<uint8_t> raw(4096 * width);
    for (auto& b : raw) b = static_cast<uint8_t>(rng.next() >> 24);
    d.values(std::get<std::vector<float>>(pcm_to_f32(raw.data(), 4096, width, false)));
  }
  return d.text();
}

std::string resampling() {
  Digest d;
  Lcg rng{2};
  struct Case {
    uint32_t from, to;
    uint16_t channels;
    size_t frames;
  };
  for (const Case c : {Case{44100, 16000, 1, 448}, Case{48000, 16000, 2, 480}, Case{8000, 16000, 1, 80},
                       Case{22050, 48000, 2, 441}, Case{96000, 44100, 6, 960}}) {
    LinearResampler r;
    std::vector<float> out;
    for (int packet = 0; packet < 40; ++packet) {
      std::vector<float> in(c.frames * c.channels);
      for (auto& s : in) s = rng.sample(1.0f);
      r.process(in.data(), c.frames, c.channels, c.from, c.to, out);
    }
    d.values(out);
  }
  return d.text();
}

std::string channel_maps() {
  Digest d;
  Lcg rng{3};
  for (uint16_t n : {1, 2, 3, 5, 6, 8})
    for (uint16_t target : {1, 2}) {
      std::vector<float> in(512 * n), out;
      for (auto& s : in) s = rng.sample(1.0f);
      map_to_target_channels(in.data(), 512, n, target, out);
      d.values(out);
    }
  return d.text();
}

std::string mixes() {
  Digest d;
  Lcg rng{4};
  MixSettings s;
  for (int round = 0; round < 64; ++round) {
    std::vector<float> lb(320), mb(320);
    const float gl = static_cast<float>(round % 8 + 1) / 8.0f, gm = static_cast<float>(round / 8 + 1) / 4.0f;
    for (auto& v : lb) v = rng.sample(gl);
    for (auto& v : mb) v = rng.sample(gm);
    s.maxBalanceGain = 1.0f + static_cast<float>(round % 5) * 0.75f;
    std::vector<int16_t> out(320);
    mix_block(lb.data(), mb.data(), 320, {true, round % 7 != 3}, s, out.data());
    d.values(out);
  }
  return d.text();
}

// Two seconds of 10 ms packets: 48 kHz stereo float loopback starting 12.5 ms after a 44.1 kHz
// mono 16-bit microphone, to 16 kHz mono, balanced and mixed.
std::string session() {
  Digest d;
  Lcg rng{5};
  MixSettings s;
  const SourceFlags both{true, true};
  MixerCore core(s, mixer_block_size(s.blockMs, s.targetSampleRate, s.targetChannels), both, 0);
  MixedBlock block;
  for (int k = 0; k < 200; ++k) {
    std::vector<float> lb(960);
    for (auto& v : lb) v = rng.sample(0.3f);
    std::vector<uint8_t> mic(882);
    for (auto& b : mic) b = static_cast<uint8_t>(rng.next() >> 24);
    core.push_packet(CapturePacket{std::move(lb), 5.0125 + 0.01 * k, 48000, 2, CaptureSource::Loopback}, both, 0);
    auto mf = std::get<std::vector<float>>(pcm_to_f32(mic.data(), 441, 2, false));
    core.push_packet(CapturePacket{std::move(mf), 5.0 + 0.01 * k, 44100, 1, CaptureSource::Microphone}, both, 0);
    while (core.mix_one(both, block)) d.values(block);
  }
  return d.text();
}

napi_value mixer_vectors(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(napi_value out, binding::create_js_object_with_properties(env, {}));
    const std::pair<const char*, std::string> cases[] = {{"conversions", conversions()},
                                                         {"resampling", resampling()},
                                                         {"channelMaps", channel_maps()},
                                                         {"mixes", mixes()},
                                                         {"session", session()}};
    for (const auto& [name, digest] : cases) {
      BINDING_TRY(napi_value v, binding::str_to_js_value(env, digest));
      BINDING_CHECK(binding::set_property(env, out, name, v));
    }
    return out;
  });
}

}  // namespace

std::vector<Function> mixer_vector_functions() { return {{"mixerVectors", mixer_vectors}}; }

}  // namespace binding_test
