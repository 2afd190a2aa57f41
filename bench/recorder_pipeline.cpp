// The recorder's chunk pipeline on 10 ms blocks of 48 kHz stereo float, converted to 16 kHz mono
// 16-bit (pcm, and wav with its per-chunk header). The counter realtime_x is seconds of audio
// converted per second of processing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "windows/recorder/chunk_pipeline.h"

namespace {

using namespace recorder;

void run(benchmark::State& bench, RecorderFormat format) {
  constexpr size_t kFrames = 480;  // 10 ms at 48 kHz
  std::vector<float> block(kFrames * 2);
  for (size_t i = 0; i < kFrames; ++i) {
    block[2 * i] = 0.5f * std::sin(0.0571f * i);
    block[2 * i + 1] = 0.25f * std::cos(0.0311f * i);
  }
  ChunkPipeline pipeline({2, 48000, 16000, 1, format});
  for (auto _ : bench) {
    auto result = pipeline.convert(block);
    EncodedChunk& chunk = std::get<EncodedChunk>(result);
    if (format == RecorderFormat::WavS16le) {
      WavHeader header = build_wav_header(1, 16000, chunk.bytes.size());
      benchmark::DoNotOptimize(header);
    }
    benchmark::DoNotOptimize(chunk.bytes.data());
  }
  bench.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(bench.iterations()) * 0.010, benchmark::Counter::kIsRate);
}

void BM_Pcm48kStereoTo16kMono(benchmark::State& bench) { run(bench, RecorderFormat::PcmS16le); }
void BM_Wav48kStereoTo16kMono(benchmark::State& bench) { run(bench, RecorderFormat::WavS16le); }

BENCHMARK(BM_Pcm48kStereoTo16kMono);
BENCHMARK(BM_Wav48kStereoTo16kMono);

}  // namespace

BENCHMARK_MAIN();
