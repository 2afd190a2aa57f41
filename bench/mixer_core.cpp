// The mixer's signal path on one core: one second of 48 kHz stereo float loopback and 44.1 kHz
// mono 16-bit microphone, in 10 ms packets, converted, resampled to 16 kHz mono, aligned, balanced,
// mixed and cut into 20 ms blocks.
//
// Beside it, in the same run, a plain implementation of the same work: conversion into a vector of
// its own per packet, linear interpolation whose position runs on from packet to packet, the mean
// of the channels, a queue per source, the balance and the mix, each a straightforward loop. Before
// timing, both are run over the same two seconds and must give the same blocks bit for bit. Each
// iteration then times one second of each, in alternating order.
// Counters: x_realtime (the mixer core, seconds of audio per second of time), reference_x_realtime
// (the plain implementation), ratio_to_reference (reference time / mixer core time: above 1 the
// mixer core is the faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

#include "windows/audio_mixer/mixer_core.h"
#include "windows/audio_mixer/sample_format.h"

namespace {

using namespace audio_mixer;

// ---- The plain implementation ---------------------------------------------------------------------

namespace plain {

std::vector<float> float_samples(const uint8_t* data, size_t n) {
  std::vector<float> out(n);
  std::memcpy(out.data(), data, n * sizeof(float));
  return out;
}

std::vector<float> s16_samples(const uint8_t* data, size_t n) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    int16_t v;
    std::memcpy(&v, data + 2 * i, 2);
    out[i] = static_cast<float>(v) / 32768.0f;
  }
  return out;
}

// One source: the interpolation's position, the previous packet's last frame, and the samples at
// the target rate and channel count that wait to be mixed.
struct Source {
  Source(uint32_t source_rate, uint32_t target_rate, uint16_t channels)
      : ratio(static_cast<double>(source_rate) / target_rate), channels(channels), last(channels, 0.0f) {}

  void push(const std::vector<float>& in) {
    const size_t frames = in.size() / channels;
    // Output frame n lies at input position n x ratio; frame -1 is the previous packet's last. An
    // output frame is made once the input frame after its position is there, and queued as the
    // mean of its channels.
    size_t queued = queue.size();
    queue.resize(queued + static_cast<size_t>(static_cast<double>(frames) / ratio) + 2);
    for (;; ++produced) {
      const double pos = static_cast<double>(produced) * ratio - static_cast<double>(consumed);
      const int64_t i0 = pos < 0 ? -1 : static_cast<int64_t>(pos);
      if (i0 + 1 >= static_cast<int64_t>(frames)) break;
      const float f = static_cast<float>(pos - static_cast<double>(i0));
      const float* x0 = i0 < 0 ? last.data() : &in[static_cast<size_t>(i0) * channels];
      const float* x1 = &in[static_cast<size_t>(i0 + 1) * channels];
      float sum = 0.0f;
      for (size_t c = 0; c < channels; ++c) sum += x1[c] * f + (1.0f - f) * x0[c];
      queue[queued++] = sum / static_cast<float>(channels);
    }
    queue.resize(queued);
    consumed += static_cast<int64_t>(frames);
    std::copy(in.end() - static_cast<std::ptrdiff_t>(channels), in.end(), last.begin());
  }

  double ratio;
  size_t channels;
  int64_t produced = 0;  // output frames made
  int64_t consumed = 0;  // input frames of earlier packets
  std::vector<float> last;
  std::vector<float> queue;
};

float rms(const float* x, size_t n) {
  float sum = 0.0f;
  for (size_t k = 0; k < n; ++k) sum += x[k] * x[k];
  return std::sqrt(sum / static_cast<float>(n));
}

// Mixes one block of both sources when both have one queued.
bool mix(Source& loopback, Source& mic, const MixSettings& s, size_t n, std::vector<int16_t>& out) {
  if (loopback.queue.size() < n || mic.queue.size() < n) return false;
  const float* l = loopback.queue.data();
  const float* m = mic.queue.data();
  float gl = s.loopbackMixRatio, gm = s.micMixRatio;
  const float rms_l = rms(l, n);
  if (rms_l > s.silenceThreshold) {
    const float rms_m = rms(m, n);
    if (rms_m > s.silenceThreshold) {
      const float g = std::max(s.maxBalanceGain, 1.0f);
      const float t = (rms_l + rms_m) * 0.5f;
      gl = s.loopbackMixRatio * std::clamp(t / rms_l, 1.0f / g, g);
      gm = s.micMixRatio * std::clamp(t / rms_m, 1.0f / g, g);
    }
  }
  out.resize(n);
  for (size_t k = 0; k < n; ++k) {
    float v = l[k] * gl + m[k] * gm;
    if (std::isnan(v)) v = 0.0f;
    out[k] = static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
  }
  loopback.queue.erase(loopback.queue.begin(), loopback.queue.begin() + static_cast<std::ptrdiff_t>(n));
  mic.queue.erase(mic.queue.begin(), mic.queue.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

}  // namespace plain

// ---- The two, over the same packets ---------------------------------------------------------------

struct Input {
  std::vector<float> loopback = std::vector<float>(960);  // 10 ms of 48 kHz stereo float
  std::vector<uint8_t> mic = std::vector<uint8_t>(441 * 2);  // 10 ms of 44.1 kHz mono 16-bit
  Input() {
    for (size_t i = 0; i < 480; ++i) loopback[2 * i] = loopback[2 * i + 1] = 0.3f * std::sin(0.05f * i);
    for (size_t i = 0; i < 441; ++i) {
      const auto v = static_cast<int16_t>(8000 * std::sin(0.03 * i));
      mic[2 * i] = static_cast<uint8_t>(v & 0xFF);
      mic[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
  }
  const uint8_t* loopback_bytes() const { return reinterpret_cast<const uint8_t*>(loopback.data()); }
};

const SourceFlags kBoth{true, true};

struct CoreRun {
  explicit CoreRun(const MixSettings& settings)
      : core(settings, mixer_block_size(settings.blockMs, settings.targetSampleRate, settings.targetChannels), kBoth,
             0) {}
  // `packets` 10 ms packets of each source; `sink` sees every block.
  template <class Sink>
  void run(const Input& in, int packets, Sink&& sink) {
    for (int k = 0; k < packets; ++k, t += 0.01) {
      auto lb = pcm_to_f32(in.loopback_bytes(), 960, 4, true);
      auto mb = pcm_to_f32(in.mic.data(), 441, 2, false);
      core.push_packet(CapturePacket{std::get<std::vector<float>>(std::move(lb)), t, 48000, 2, CaptureSource::Loopback},
                       kBoth, t);
      core.push_packet(CapturePacket{std::get<std::vector<float>>(std::move(mb)), t, 44100, 1, CaptureSource::Microphone},
                       kBoth, t);
      core.fill_idle(kBoth, t);
      while (core.mix_one(kBoth, block)) sink(block);
    }
  }
  MixerCore core;
  MixedBlock block;
  double t = 0;
};

struct PlainRun {
  explicit PlainRun(const MixSettings& settings)
      : settings(settings),
        block_samples(mixer_block_size(settings.blockMs, settings.targetSampleRate, settings.targetChannels).samples) {}
  template <class Sink>
  void run(const Input& in, int packets, Sink&& sink) {
    for (int k = 0; k < packets; ++k) {
      loopback.push(plain::float_samples(in.loopback_bytes(), 960));
      mic.push(plain::s16_samples(in.mic.data(), 441));
      while (plain::mix(loopback, mic, settings, block_samples, block)) sink(block);
    }
  }
  MixSettings settings;
  size_t block_samples;
  plain::Source loopback{48000, 16000, 2};
  plain::Source mic{44100, 16000, 1};
  std::vector<int16_t> block;
};

void BM_MixOneSecond(benchmark::State& state) {
  const Input input;
  const MixSettings settings;
  {
    std::vector<int16_t> core_pcm, plain_pcm;
    CoreRun core(settings);
    PlainRun reference(settings);
    core.run(input, 200, [&](const MixedBlock& b) { core_pcm.insert(core_pcm.end(), b.begin(), b.end()); });
    reference.run(input, 200, [&](const std::vector<int16_t>& b) { plain_pcm.insert(plain_pcm.end(), b.begin(), b.end()); });
    if (core_pcm.empty() || core_pcm != plain_pcm) {
      state.SkipWithError("the plain implementation's blocks differ from the mixer core's");
      return;
    }
  }

  CoreRun core(settings);
  PlainRun reference(settings);
  using Clock = std::chrono::steady_clock;
  Clock::duration core_time{}, reference_time{};
  size_t blocks = 0;
  bool core_first = true;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const auto began = Clock::now();
      if (core_first == (pass == 0)) {
        core.run(input, 100, [&](const MixedBlock& b) {
          benchmark::DoNotOptimize(b.data());
          ++blocks;
        });
        const auto spent = Clock::now() - began;
        core_time += spent;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
      } else {
        reference.run(input, 100, [](const std::vector<int16_t>& b) { benchmark::DoNotOptimize(b.data()); });
        reference_time += Clock::now() - began;
      }
    }
    core_first = !core_first;
  }
  const double core_s = std::chrono::duration<double>(core_time).count();
  const double reference_s = std::chrono::duration<double>(reference_time).count();
  const auto seconds = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = seconds / core_s;
  state.counters["reference_x_realtime"] = seconds / reference_s;
  state.counters["ratio_to_reference"] = reference_s / core_s;
  state.counters["blocks_per_second_of_audio"] = static_cast<double>(blocks) / seconds;
}
// The time shown is the mixer core's alone.
BENCHMARK(BM_MixOneSecond)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
