// The recorder's chunk pipeline on 10 ms blocks of 48 kHz stereo float, converted to 16 kHz mono
// 16-bit (pcm, and wav with its per-chunk header).
//
// Beside it, in the same run, a plain implementation of the same work: one loop over the output
// frames whose position (n x in / out) runs on from block to block, the linear blend of each
// channel, the mean of the channels and the 16-bit encoding, into a byte vector of
// its own per chunk (and the header built field by field). Before timing, both convert the same
// blocks and must give the same bytes. Each iteration then times one second of blocks of each, in
// alternating order.
// Counters: realtime_x (the pipeline, seconds of audio converted per second of time),
// reference_realtime_x (the plain implementation), ratio_to_reference (reference time / pipeline
// time: above 1 the pipeline is the faster).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

#include "windows/recorder/chunk_pipeline.h"

namespace {

using namespace recorder;

// ---- The plain implementation ---------------------------------------------------------------------

namespace plain {

struct Chunk {
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 44> header{};
};

void put(uint8_t* p, uint32_t v, size_t size) {
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, 44> wav_header(uint16_t channels, uint32_t rate, uint32_t bytes) {
  std::array<uint8_t, 44> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put(h.data() + 4, bytes + 36, 4);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put(h.data() + 16, 16, 4);
  put(h.data() + 20, 1, 2);
  put(h.data() + 22, channels, 2);
  put(h.data() + 24, rate, 4);
  put(h.data() + 28, rate * channels * 2, 4);
  put(h.data() + 32, channels * 2u, 2);
  put(h.data() + 34, 16, 2);
  std::memcpy(h.data() + 36, "data", 4);
  put(h.data() + 40, bytes, 4);
  return h;
}

int16_t s16(float v) {
  if (std::isnan(v)) return 0;
  if (v < -1.0f) v = -1.0f;
  if (v > 1.0f) v = 1.0f;
  return static_cast<int16_t>(v * 32767.0f);
}

struct Stream {
  Stream(uint16_t channels, uint32_t in_rate, uint32_t out_rate, uint16_t target, bool wav)
      : channels(channels),
        in_rate(in_rate),
        out_rate(out_rate),
        ratio(static_cast<double>(in_rate) / out_rate),
        target(target),
        wav(wav),
        last(channels, 0.0f) {}

  Chunk convert(std::span<const float> block) {
    const size_t frames = block.size() / channels;
    Chunk chunk;
    // Output frame n lies at input position n x in_rate / out_rate; frame -1 is the previous
    // block's last.
    chunk.bytes.resize((frames * out_rate / in_rate + 2) * target * 2);
    size_t at = 0;
    for (;; ++produced) {
      const double pos = static_cast<double>(produced) * ratio;
      const auto whole = static_cast<int64_t>(pos);
      const int64_t i0 = whole - consumed;
      if (i0 + 1 >= static_cast<int64_t>(frames)) break;
      const float frac = static_cast<float>(pos - static_cast<double>(whole));
      const float* x0 = i0 < 0 ? last.data() : &block[static_cast<size_t>(i0) * channels];
      const float* x1 = &block[static_cast<size_t>(i0 + 1) * channels];
      float sum = 0.0f;
      for (size_t c = 0; c < channels; ++c) sum += (x1[c] - x0[c]) * frac + x0[c];
      const int16_t v = s16(sum / static_cast<float>(channels));
      for (size_t c = 0; c < target; ++c, at += 2) std::memcpy(&chunk.bytes[at], &v, 2);
    }
    chunk.bytes.resize(at);
    consumed += static_cast<int64_t>(frames);
    std::memcpy(last.data(), &block[(frames - 1) * channels], channels * sizeof(float));
    if (wav) chunk.header = wav_header(target, out_rate, static_cast<uint32_t>(at));
    return chunk;
  }

  size_t channels;
  uint32_t in_rate, out_rate;
  double ratio;
  size_t target;
  bool wav;
  int64_t produced = 0, consumed = 0;  // output frames made, input frames of earlier blocks
  std::vector<float> last;
};

}  // namespace plain

// ---- The two, over the same blocks ----------------------------------------------------------------

constexpr size_t kFrames = 480;  // 10 ms at 48 kHz

std::vector<float> test_block() {
  std::vector<float> block(kFrames * 2);
  for (size_t i = 0; i < kFrames; ++i) {
    block[2 * i] = 0.5f * std::sin(0.0571f * i);
    block[2 * i + 1] = 0.25f * std::cos(0.0311f * i);
  }
  return block;
}

void run(benchmark::State& bench, RecorderFormat format) {
  const std::vector<float> block = test_block();
  const StreamShape shape{2, 48000, 16000, 1, format};
  const bool wav = format == RecorderFormat::WavS16le;
  {
    ChunkPipeline pipeline(shape);
    plain::Stream reference(2, 48000, 16000, 1, wav);
    for (int i = 0; i < 200; ++i) {
      auto result = pipeline.convert(block);
      const plain::Chunk expected = reference.convert(block);
      const EncodedChunk& chunk = std::get<EncodedChunk>(result);
      if (chunk.bytes.empty() || chunk.bytes != expected.bytes ||
          (wav && build_wav_header(1, 16000, chunk.bytes.size()) != expected.header)) {
        bench.SkipWithError("the plain implementation's chunks differ from the pipeline's");
        return;
      }
    }
  }

  ChunkPipeline pipeline(shape);
  plain::Stream reference(2, 48000, 16000, 1, wav);
  using Clock = std::chrono::steady_clock;
  Clock::duration pipeline_time{}, reference_time{};
  bool pipeline_first = true;
  for (auto _ : bench) {
    for (int pass = 0; pass < 2; ++pass) {
      const auto began = Clock::now();
      if (pipeline_first == (pass == 0)) {
        for (int i = 0; i < 100; ++i) {
          auto result = pipeline.convert(block);
          EncodedChunk& chunk = std::get<EncodedChunk>(result);
          if (wav) {
            WavHeader header = build_wav_header(1, 16000, chunk.bytes.size());
            benchmark::DoNotOptimize(header);
          }
          benchmark::DoNotOptimize(chunk.bytes.data());
        }
        const auto spent = Clock::now() - began;
        pipeline_time += spent;
        bench.SetIterationTime(std::chrono::duration<double>(spent).count());
      } else {
        for (int i = 0; i < 100; ++i) {
          plain::Chunk chunk = reference.convert(block);
          benchmark::DoNotOptimize(chunk.header);
          benchmark::DoNotOptimize(chunk.bytes.data());
        }
        reference_time += Clock::now() - began;
      }
    }
    pipeline_first = !pipeline_first;
  }
  const double pipeline_s = std::chrono::duration<double>(pipeline_time).count();
  const double reference_s = std::chrono::duration<double>(reference_time).count();
  const auto seconds = static_cast<double>(bench.iterations());
  bench.counters["realtime_x"] = seconds / pipeline_s;
  bench.counters["reference_realtime_x"] = seconds / reference_s;
  bench.counters["ratio_to_reference"] = reference_s / pipeline_s;
}

void BM_Pcm48kStereoTo16kMono(benchmark::State& bench) { run(bench, RecorderFormat::PcmS16le); }
void BM_Wav48kStereoTo16kMono(benchmark::State& bench) { run(bench, RecorderFormat::WavS16le); }

// Each iteration is one second of audio; the time shown is the pipeline's alone.
BENCHMARK(BM_Pcm48kStereoTo16kMono)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wav48kStereoTo16kMono)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
