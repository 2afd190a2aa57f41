// The mixer's signal path on one core: one second of 48 kHz stereo float loopback and 44.1 kHz
// mono 16-bit microphone, in 10 ms packets, converted, resampled to 16 kHz mono, aligned, balanced,
// mixed and cut into 20 ms blocks. The counter x_realtime is seconds of audio per second of time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include "windows/audio_mixer/mixer_core.h"
#include "windows/audio_mixer/sample_format.h"

namespace {

using namespace audio_mixer;

void BM_MixOneSecond(benchmark::State& state) {
  std::vector<float> loopback(960);
  for (size_t i = 0; i < 480; ++i) loopback[2 * i] = loopback[2 * i + 1] = 0.3f * std::sin(0.05f * i);
  std::vector<uint8_t> mic(441 * 2);
  for (size_t i = 0; i < 441; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(0.03 * i));
    mic[2 * i] = static_cast<uint8_t>(v & 0xFF);
    mic[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  const MixSettings settings;
  const BlockSize size = mixer_block_size(settings.blockMs, settings.targetSampleRate, settings.targetChannels);
  const SourceFlags both{true, true};
  double t = 0;
  MixerCore core(settings, size, both, 0);
  MixedBlock block;
  size_t blocks = 0;
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k, t += 0.01) {
      auto lb = pcm_to_f32(reinterpret_cast<const uint8_t*>(loopback.data()), 960, 4, true);
      auto mb = pcm_to_f32(mic.data(), 441, 2, false);
      core.push_packet(CapturePacket{std::get<std::vector<float>>(std::move(lb)), t, 48000, 2, CaptureSource::Loopback},
                       both, t);
      core.push_packet(CapturePacket{std::get<std::vector<float>>(std::move(mb)), t, 44100, 1, CaptureSource::Microphone},
                       both, t);
      core.fill_idle(both, t);
      while (core.mix_one(both, block)) {
        benchmark::DoNotOptimize(block.data());
        ++blocks;
      }
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["blocks_per_second_of_audio"] =
      static_cast<double>(blocks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MixOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
