// The recorder's chunk pipeline as plain functions: format words, encoding, the WAV header,
// channel mapping, the stream resampler and the per-stream pipeline with its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "windows/recorder/chunk_pipeline.h"

namespace {

using namespace recorder;

TEST(RecorderFormatText, AcceptsTheFormatWordsInAnyCaseAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<RecorderFormat> format;
  };
  const Case cases[] = {
      {"pcm", RecorderFormat::PcmS16le},       {"s16le", RecorderFormat::PcmS16le},
      {"PCM_S16LE", RecorderFormat::PcmS16le}, {"wav", RecorderFormat::WavS16le},
      {"WAV", RecorderFormat::WavS16le},       {"Wav_S16le", RecorderFormat::WavS16le},
      {"f32", RecorderFormat::PcmF32le},       {"pcm_f32", RecorderFormat::PcmF32le},
      {"PCM_F32LE", RecorderFormat::PcmF32le}, {"wav_f32", std::nullopt},
      {"s16", std::nullopt},                   {"float", std::nullopt},
      {"mp3", std::nullopt},                   {" pcm", std::nullopt},
      {"pcm ", std::nullopt},                  {"", std::nullopt},
      {"\xEF\xBC\xB0\xEF\xBC\xA3\xEF\xBC\xAD", std::nullopt},  // full-width PCM
  };
  for (const Case& c : cases) EXPECT_EQ(format_from_text(c.text), c.format) << c.text;
}

TEST(RecorderFormatText, LabelsAndTheRefusalText) {
  EXPECT_STREQ(format_label(RecorderFormat::PcmS16le), "pcm_s16le");
  EXPECT_STREQ(format_label(RecorderFormat::WavS16le), "wav_s16le");
  EXPECT_STREQ(format_label(RecorderFormat::PcmF32le), "pcm_f32le");
  EXPECT_EQ(unsupported_format_message("Mp3"), "Unsupported format: Mp3. Supported: pcm | wav | f32");
}

TEST(RecorderEncoding, SixteenBitClampsScalesBy32767AndTruncates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int16_t out;
  };
  const Case cases[] = {{1.0f, 32767},      {-1.0f, -32767},   {0.5f, 16383},         {-0.5f, -16383},
                        {1.5f, 32767},      {-1.5f, -32767},   {0.99999f, 32766},     {nan, 0},
                        {-0.0f, 0},         {inf, 32767},      {-inf, -32767},        {-32768.0f / 32767.0f, -32767},
                        {1.0f / 32767, 1},  {-0.9f / 32767, 0}};
  for (const Case& c : cases) EXPECT_EQ(encode_s16(c.in), c.out) << c.in;

  std::vector<uint8_t> bytes;
  encode_recorder_chunk(std::vector<float>{1.0f, -1.0f, 0.5f}, RecorderFormat::WavS16le, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x3F}));

  // A whole chunk of the cases, twice over: each case at more than one place in the run.
  std::vector<float> run;
  for (int copy = 0; copy < 2; ++copy)
    for (const Case& c : cases) run.push_back(c.in);
  bytes.clear();
  encode_recorder_chunk(run, RecorderFormat::PcmS16le, bytes);
  ASSERT_EQ(bytes.size(), run.size() * 2);
  for (size_t i = 0; i < run.size(); ++i) {
    int16_t v;
    std::memcpy(&v, bytes.data() + 2 * i, 2);
    EXPECT_EQ(v, cases[i % std::size(cases)].out) << i << ": " << run[i];
  }
}

TEST(RecorderEncoding, FloatPassesEveryValueUnchanged) {
  const std::vector<float> in = {1.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
  std::vector<uint8_t> bytes;
  encode_recorder_chunk(in, RecorderFormat::PcmF32le, bytes);
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(std::memcmp(bytes.data(), in.data(), 16), 0);
  const uint8_t one_and_a_half[] = {0x00, 0x00, 0xC0, 0x3F};
  EXPECT_EQ(std::memcmp(bytes.data(), one_and_a_half, 4), 0);
}

std::vector<uint8_t> header_bytes(const WavHeader& h) { return {h.begin(), h.end()}; }
uint32_t u32_at(const WavHeader& h, size_t offset) {
  uint32_t v;
  std::memcpy(&v, h.data() + offset, 4);
  return v;
}
uint16_t u16_at(const WavHeader& h, size_t offset) {
  uint16_t v;
  std::memcpy(&v, h.data() + offset, 2);
  return v;
}

TEST(RecorderWavHeader, ExactBytesForStereo48kHz) {
  const std::vector<uint8_t> expected = {
      'R', 'I', 'F', 'F', 0xA4, 0x07, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f', 'm', 't', ' ',
      16,  0,   0,   0,   1,    0,    2,    0,    0x80, 0xBB, 0x00, 0x00, 0x00, 0xEE, 0x02, 0x00,
      4,   0,   16,  0,   'd',  'a',  't',  'a',  0x80, 0x07, 0x00, 0x00};
  EXPECT_EQ(header_bytes(build_wav_header(2, 48000, 1920)), expected);  // RIFF 1956, 192000 B/s
}

TEST(RecorderWavHeader, SizesSaturateInsteadOfWrapping) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint64_t data;
    uint32_t riff, byte_rate, data_field;
    uint16_t block_align;
  };
  const Case cases[] = {
      {1, 16000, 0, 36, 32000, 0, 2},
      {2, 48000, 0xFFFFFFFFull - 36, 0xFFFFFFFF, 192000, 0xFFFFFFDB, 4},
      {2, 48000, 0xFFFFFFFFull - 35, 0xFFFFFFFF, 192000, 0xFFFFFFDC, 4},
      {2, 48000, 0xFFFFFFFFull, 0xFFFFFFFF, 192000, 0xFFFFFFFF, 4},
      {2, 48000, 5ull << 30, 0xFFFFFFFF, 192000, 0xFFFFFFFF, 4},
      {2, 48000, UINT64_MAX, 0xFFFFFFFF, 192000, 0xFFFFFFFF, 4},
      {256, 768000, 0, 36, 393216000, 0, 512},
      {40000, 768000, 0, 36, 0xFFFFFFFF, 0, 0xFFFF},
      {65535, 0xFFFFFFFF, 0, 36, 0xFFFFFFFF, 0, 0xFFFF},
  };
  for (const Case& c : cases) {
    const WavHeader h = build_wav_header(c.channels, c.rate, c.data);
    SCOPED_TRACE(std::to_string(c.channels) + " ch, " + std::to_string(c.data) + " bytes");
    EXPECT_EQ(u32_at(h, 4), c.riff);
    EXPECT_EQ(u16_at(h, 22), c.channels);
    EXPECT_EQ(u32_at(h, 24), c.rate);
    EXPECT_EQ(u32_at(h, 28), c.byte_rate);
    EXPECT_EQ(u16_at(h, 32), c.block_align);
    EXPECT_EQ(u32_at(h, 40), c.data_field);
  }
}

TEST(RecorderChannelMap, MeansWholeFramesAndReplicatesThem) {
  struct Case {
    std::vector<float> in;
    uint16_t device, target;
    std::vector<float> out;
  };
  const Case cases[] = {
      {{0.2f, 0.4f, -1.0f, 0.0f}, 2, 1, {0.3f, -0.5f}},
      {{0.2f, 0.4f, -1.0f, 0.0f, 0.1f, 0.3f, 0.5f, -0.5f, 0.7f, 0.1f, -0.6f, -0.2f}, 2, 1, {0.3f, -0.5f, 0.2f, 0.0f, 0.4f, -0.4f}},
      {{0.25f, -0.5f}, 1, 2, {0.25f, 0.25f, -0.5f, -0.5f}},
      {{0.2f, 0.4f}, 2, 4, {0.3f, 0.3f, 0.3f, 0.3f}},
      {{0.3f, 0.6f, 0.9f, 0.1f}, 3, 1, {0.6f}},        // trailing partial frame ignored
      {{0.1f, 0.2f}, 3, 1, {}},                        // no whole frame
      {{0.1f, 0.2f, 0.3f}, 3, 3, {0.1f, 0.2f, 0.3f}},  // equal counts: unchanged, partial kept
      {{0.1f, 0.2f}, 2, 0, {}},
      {{0.1f, 0.2f}, 0, 2, {}},
      {{}, 2, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<float> out;
    downmix_and_replicate(c.in, c.device, c.target, out);
    ASSERT_EQ(out.size(), c.out.size()) << c.device << "->" << c.target;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.out[i]) << i;
  }
}

// Runs a stream through the resampler in blocks of the given frame counts (cycled).
std::vector<float> resample_in_blocks(const std::vector<float>& in, uint16_t channels, uint32_t from,
                                      uint32_t to, const std::vector<size_t>& blocks) {
  StreamResampler r(channels, from, to);
  std::vector<float> out;
  size_t at = 0;
  for (size_t b = 0; at < in.size(); ++b) {
    const size_t n = std::min(blocks[b % blocks.size()] * channels, in.size() - at);
    r.process(std::span<const float>(in).subspan(at, n), out);
    at += n;
  }
  return out;
}

std::vector<float> noise(size_t samples) {
  std::vector<float> v(samples);
  uint32_t x = 12345;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(x >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
  }
  return v;
}

TEST(RecorderResampler, BlocksGiveTheSameStreamAsOneBlock) {
  // 9600 input frames: an output frame is made for every position before the last input frame,
  // frame 9599, so out_frames = the number of k with k x from / to < 9599 (9599 x to / from,
  // rounded up), worked out once per rate pair.
  struct Case {
    uint16_t channels;
    uint32_t from, to;
    std::vector<size_t> blocks;
    uint64_t out_frames;
  };
  const Case cases[] = {
      {2, 48000, 44100, {480}, 8820},   {2, 48000, 16000, {480, 7, 1, 1000}, 3200},
      {1, 44100, 16000, {441}, 3483},   {1, 16000, 48000, {160}, 28797},
      {3, 22050, 48000, {1, 2, 3}, 20896}, {2, 8000, 768000, {80}, 921504},
  };
  for (const Case& c : cases) {
    const std::vector<float> in = noise(size_t{c.channels} * 9600);
    const std::vector<float> whole = resample_in_blocks(in, c.channels, c.from, c.to, {in.size()});
    const std::vector<float> pieces = resample_in_blocks(in, c.channels, c.from, c.to, c.blocks);
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(whole.size(), c.out_frames * c.channels);
  }
}

TEST(RecorderResampler, KeepsTheRateAcrossTenMillisecondBlocks) {
  // 48 kHz to 44.1 kHz in 480-frame blocks: 440 or 441 frames a block, 441 on average.
  StreamResampler r(1, 48000, 44100);
  const std::vector<float> block(480, 0.0f);
  size_t total = 0;
  for (int i = 0; i < 100; ++i) {
    std::vector<float> out;
    r.process(block, out);
    EXPECT_TRUE(out.size() == 440 || out.size() == 441) << out.size();
    total += out.size();
  }
  EXPECT_EQ(total, 44100u);  // one second in, one second out (less the one-frame lag)
}

TEST(RecorderResampler, InterpolatesLinearlyAtExactPositions) {
  // A ramp x[i] = i resamples to n * from / to; the right channel is the ramp negated.
  std::vector<float> ramp;
  for (int i = 0; i < 64; ++i) ramp.insert(ramp.end(), {float(i), -float(i)});
  const std::vector<float> out = resample_in_blocks(ramp, 2, 3, 2, {5, 1, 7});
  ASSERT_EQ(out.size() % 2, 0u);
  ASSERT_GE(out.size(), 80u);
  for (size_t n = 0; n < out.size() / 2; ++n) {
    EXPECT_FLOAT_EQ(out[2 * n], n * 1.5f) << n;
    EXPECT_FLOAT_EQ(out[2 * n + 1], -(n * 1.5f)) << n;
  }
}

TEST(RecorderResampler, ResetStartsAgainAtFrameZero) {
  const std::vector<float> in = noise(1000);
  StreamResampler r(1, 48000, 16000);
  std::vector<float> first, again;
  r.process(std::span<const float>(in).first(333), first);
  r.reset();
  first.clear();
  r.process(in, first);
  StreamResampler fresh(1, 48000, 16000);
  fresh.process(in, again);
  EXPECT_EQ(first, again);
}

TEST(RecorderStreamShape, RefusesRatesAndChannelCountsOutsideTheBounds) {
  struct Case {
    uint32_t rate, channels;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {48000, 2, nullptr},
      {1, 1, nullptr},
      {768000, 256, nullptr},
      {0, 2, "Unsupported target sample rate: 0 Hz (supported: 1 to 768000)"},
      {768001, 2, "Unsupported target sample rate: 768001 Hz (supported: 1 to 768000)"},
      {48000, 0, "Unsupported target channel count: 0 (supported: 1 to 256)"},
      {48000, 65535, "Unsupported target channel count: 65535 (supported: 1 to 256)"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> error = check_stream_shape(c.rate, c.channels, "target");
    if (c.error == nullptr) {
      EXPECT_FALSE(error.has_value()) << *error;
    } else {
      EXPECT_EQ(error.value_or("accepted"), c.error);
    }
  }
}

TEST(RecorderChunkPipeline, ConvertsStereoFloatToMonoSixteenBitAtAThirdOfTheRate) {
  ChunkPipeline p({2, 48000, 16000, 1, RecorderFormat::PcmS16le});
  // Left 0.5, right -0.25 throughout: the mean 0.125 in every output sample.
  std::vector<float> block;
  for (int i = 0; i < 480; ++i) block.insert(block.end(), {0.5f, -0.25f});
  uint64_t frames = 0;
  for (int i = 0; i < 3; ++i) {
    auto result = p.convert(block);
    ASSERT_EQ(result.index(), 0u);
    EncodedChunk& chunk = std::get<0>(result);
    EXPECT_EQ(chunk.bytes.size(), chunk.frames * 2);
    for (size_t s = 0; s < chunk.frames; ++s) {
      int16_t v;
      std::memcpy(&v, chunk.bytes.data() + 2 * s, 2);
      EXPECT_EQ(v, 4095);  // 0.125 x 32767, truncated
    }
    frames += chunk.frames;
  }
  EXPECT_EQ(frames, 480u);  // 1440 frames in: every output before the last input frame
}

TEST(RecorderChunkPipeline, EqualShapesPassSamplesStraightToTheEncoder) {
  ChunkPipeline p({2, 44100, 44100, 2, RecorderFormat::PcmF32le});
  const std::vector<float> block = {0.1f, 0.2f, 1.5f, -3.0f, 0.7f};  // the partial frame goes through too
  auto result = p.convert(block);
  ASSERT_EQ(result.index(), 0u);
  EXPECT_EQ(std::get<0>(result).frames, 2u);
  ASSERT_EQ(std::get<0>(result).bytes.size(), 20u);
  EXPECT_EQ(std::memcmp(std::get<0>(result).bytes.data(), block.data(), 20), 0);
}

TEST(RecorderChunkPipeline, BlocksWithoutAWholeFrameGiveEmptyChunks) {
  ChunkPipeline p({2, 48000, 16000, 1, RecorderFormat::WavS16le});
  auto result = p.convert(std::vector<float>{0.5f});
  ASSERT_EQ(result.index(), 0u);
  EXPECT_EQ(std::get<0>(result).frames, 0u);
  EXPECT_TRUE(std::get<0>(result).bytes.empty());
}

TEST(RecorderChunkPipeline, SkipsAChunkTooLargeToConvert) {
  // 8 kHz to 768 kHz with 256 channels: 96 times the frames, in 256 channels.
  ChunkPipeline p({1, 8000, 768000, 256, RecorderFormat::PcmS16le});
  auto small = p.convert(std::vector<float>(100, 0.0f));
  ASSERT_EQ(small.index(), 0u);
  auto big = p.convert(std::vector<float>(1000, 0.0f));
  ASSERT_EQ(big.index(), 1u);
  EXPECT_EQ(std::get<1>(big),
            "Audio chunk of 1000 frames skipped: converting it would need more than 16777216 samples");
}

TEST(RecorderClock, TicksToWholeMilliseconds) {
  struct Case {
    int64_t ticks, frequency, ms;
  };
  const Case cases[] = {{0, 10000000, 0},          {9999, 10000000, 0},           {10000, 10000000, 1},
                        {25000000, 10000000, 2500}, {INT64_MAX, 10000000, 922337203685477},
                        {-5, 10000000, 0},          {1000, 3, 333333},            {5, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(ticks_to_ms(c.ticks, c.frequency), c.ms) << c.ticks;
}

}  // namespace
