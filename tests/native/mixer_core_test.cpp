// The mixer's signal path without threads: block sizes, resampling, channel maps, the mix, and
// alignment of the two sources by capture time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "windows/audio_mixer/mixer_core.h"
#include "windows/audio_mixer/sample_format.h"

namespace {

using namespace audio_mixer;

TEST(MixerBlockSize, FromMillisecondsRateAndChannels) {
  struct Row {
    uint32_t ms, rate;
    uint16_t channels;
    uint64_t frames, samples;
  };
  const Row rows[] = {
      {20, 16000, 1, 320, 320},  {20, 48000, 2, 960, 1920}, {9, 24000, 1, 215, 215},  // 215.99998 in float
      {0, 16000, 1, 0, 0},       {20, 16000, 0, 320, 0},    {20, 0, 1, 0, 0},
      {1, 999, 1, 0, 0},  // 0.999 frames
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.ms) + " ms " + std::to_string(r.rate) + " Hz");
    const BlockSize size = mixer_block_size(r.ms, r.rate, r.channels);
    EXPECT_EQ(size.frames, r.frames);
    EXPECT_EQ(size.samples, r.samples);
  }
  const BlockSize huge = mixer_block_size(UINT32_MAX, UINT32_MAX, 65535);
  EXPECT_EQ(huge.samples, std::numeric_limits<uint64_t>::max());
}

TEST(MixerBlockSize, SettingsRefusedBeforeAnyAllocation) {
  struct Row {
    uint32_t ms, rate;
    uint16_t channels;
    const char* error;  // nullptr: accepted
  };
  const Row rows[] = {
      {20, 16000, 1, nullptr},
      {20, 48000, 2, nullptr},
      {0, 16000, 1, kInvalidBlockSizeText},
      {20, 16000, 0, kInvalidBlockSizeText},
      {UINT32_MAX, UINT32_MAX, 1, kInvalidBlockSizeText},
      {1, 4000000000u, 1, kInvalidBlockSizeText},
      {20, 16000, 3, "Unsupported target channels: 3"},
      {20, 16000, 65535, "Unsupported target channels: 65535"},
      {20, 768000, 2, nullptr},
      {20000, 768000, 2, kInvalidBlockSizeText},
  };
  for (const Row& r : rows) {
    MixSettings settings;
    settings.blockMs = r.ms;
    settings.targetSampleRate = r.rate;
    settings.targetChannels = r.channels;
    const auto error = check_mix_settings(settings, mixer_block_size(r.ms, r.rate, r.channels));
    if (r.error) {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(*error, r.error);
    } else {
      EXPECT_FALSE(error.has_value()) << *error;
    }
  }
}

std::vector<float> ramp(size_t from, size_t n, float step) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(from + i) * step;
  return v;
}

TEST(LinearResampler, OnePacketAsOneSignal) {
  // 480 frames from 48 kHz to 16 kHz: 160 frames, each the input at three times its index.
  LinearResampler down;
  std::vector<float> out;
  const std::vector<float> in = ramp(0, 480, 0.001f);
  down.process(in.data(), 480, 1, 48000, 16000, out);
  ASSERT_EQ(out.size(), 160u);
  for (size_t i = 0; i < 160; ++i) EXPECT_EQ(out[i], in[3 * i]);

  // [0, 1] at 8 kHz to 16 kHz: [0, 0.5], and the position after the last frame waits for the next
  // packet, which continues the line.
  LinearResampler up;
  std::vector<float> y;
  const float a[] = {0.0f, 1.0f};
  up.process(a, 2, 1, 8000, 16000, y);
  EXPECT_EQ(y, (std::vector<float>{0.0f, 0.5f}));
  const float b[] = {2.0f, 3.0f};
  y.clear();
  up.process(b, 2, 1, 8000, 16000, y);
  EXPECT_EQ(y, (std::vector<float>{1.0f, 1.5f, 2.0f, 2.5f}));
}

TEST(LinearResampler, PhaseCarriesAcrossPacketsWithoutDrift) {
  // 448-frame packets at 44.1 kHz make 162.54 output frames each: over 100 packets the count stays
  // on the exact line, and a ramp stays a ramp across every packet edge (stereo: both channels).
  LinearResampler r;
  std::vector<float> out;
  const double ratio = 44100.0 / 16000.0;
  for (size_t p = 0; p < 100; ++p) {
    std::vector<float> packet(448 * 2);
    for (size_t i = 0; i < 448; ++i) {
      packet[2 * i] = static_cast<float>(p * 448 + i) * 1e-5f;
      packet[2 * i + 1] = -packet[2 * i];
    }
    r.process(packet.data(), 448, 2, 44100, 16000, out);
  }
  const size_t frames = out.size() / 2;
  EXPECT_EQ(frames, static_cast<size_t>(std::ceil((44800.0 - 1) / ratio)));  // 16254
  for (size_t k = 0; k < frames; ++k) {
    ASSERT_NEAR(out[2 * k], k * ratio * 1e-5, 2e-6) << k;
    ASSERT_NEAR(out[2 * k + 1], -(k * ratio * 1e-5), 2e-6) << k;
  }
  // A change of rate or channels starts a new stream.
  std::vector<float> again;
  const std::vector<float> in = ramp(0, 480, 0.001f);
  r.process(in.data(), 480, 1, 48000, 16000, again);
  EXPECT_EQ(again.size(), 160u);
  EXPECT_EQ(again[0], 0.0f);
}

TEST(ChannelMap, MonoAndStereoTargets) {
  struct Row {
    std::vector<float> frame;
    uint16_t target;
    std::vector<float> expected;
  };
  const Row rows[] = {
      {{1, 2, 3, 4, 5, 6}, 2, {(1 + 3 + 5) / 3.0f, (2 + 4 + 6) / 3.0f}},
      {{1, 2, 3}, 2, {(1 + 3) / 2.0f, 2}},
      {{0.25f, 0.5f}, 1, {0.375f}},
      {{0.25f, 0.5f, 1.0f}, 1, {1.75f / 3}},
      {{0.25f}, 2, {0.25f, 0.25f}},
      {{0.25f, -0.5f}, 2, {0.25f, -0.5f}},
      {{0.25f}, 1, {0.25f}},
  };
  for (const Row& r : rows) {
    std::vector<float> out;
    ASSERT_TRUE(map_to_target_channels(r.frame.data(), 1, static_cast<uint16_t>(r.frame.size()), r.target, out));
    EXPECT_EQ(out, r.expected) << r.frame.size() << " to " << r.target;
  }
  std::vector<float> out;
  const float frame[] = {1, 2};
  EXPECT_FALSE(map_to_target_channels(frame, 1, 2, 3, out));
  EXPECT_TRUE(out.empty());
}

// A block of 323 samples, forty groups of eight and a tail of three: the samples mixed eight at a
// time and those of the tail, mixed one by one, must all come out the same.
int16_t mix_one_value(float loopback, float mic, SourceFlags enabled, const MixSettings& s) {
  std::vector<float> lb(323, loopback), mb(323, mic);
  std::vector<int16_t> out(323);
  mix_block(lb.data(), mb.data(), 323, enabled, s, out.data());
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(out[i], out[0]) << "sample " << i << " of " << loopback << " + " << mic;
  return out[0];
}

TEST(MixBlock, BalanceGainsAndClipping) {
  const MixSettings defaults;
  // rmsL 0.125, rmsM 0.5: t 0.3125, gL 0.25 x 2 (2.5 clamped), gM 0.75 x 0.625.
  EXPECT_EQ(mix_one_value(0.125f, 0.5f, {true, true}, defaults), 9727);
  // rmsL 0.1, rmsM 0.4: gL 0.5, gM 0.46875; (0.05 + 0.1875) x 32767.
  EXPECT_EQ(mix_one_value(0.1f, 0.4f, {true, true}, defaults), 7782);
  // A silent or disabled source: no balance, the ratios as they are.
  EXPECT_EQ(mix_one_value(0.1f, 0.0f, {true, true}, defaults), 819);
  EXPECT_EQ(mix_one_value(0.1f, 0.0f, {true, false}, defaults), 819);
  MixSettings off = defaults;
  off.enableAutoBalance = false;
  // Without balance: 0.125 x 0.25 + 0.5 x 0.75 = 0.40625, 13311.59375 at full scale, cut to 13311.
  EXPECT_EQ(mix_one_value(0.125f, 0.5f, {true, true}, off), 13311);
  // A NaN gain bound counts as 1: no balance at all, the same 0.40625.
  MixSettings nan_gain = defaults;
  nan_gain.maxBalanceGain = std::nanf("");
  EXPECT_EQ(mix_one_value(0.125f, 0.5f, {true, true}, nan_gain), 13311);

  MixSettings unity = off;
  unity.loopbackMixRatio = 1.0f;
  unity.micMixRatio = 1.0f;
  struct Row {
    float value;
    int16_t expected;
  };
  const Row rows[] = {{1.5f, 32767}, {-1.0f, -32767}, {-2.0f, -32767}, {0.5f, 16383},
                      {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 32767}};
  for (const Row& r : rows) EXPECT_EQ(mix_one_value(r.value, 0.0f, {true, false}, unity), r.expected) << r.value;
}

// Packets already at the target format (16 kHz mono), so alignment shows sample for sample.
CapturePacket packet(CaptureSource source, double time, size_t frames, float value) {
  return CapturePacket{std::vector<float>(frames, value), time, 16000, 1, source};
}

// Blocks that show the loopback source alone, unscaled.
MixSettings loopback_view() {
  MixSettings s;
  s.enableAutoBalance = false;
  s.loopbackMixRatio = 1.0f;
  s.micMixRatio = 0.0f;
  return s;
}

std::vector<int16_t> drain(MixerCore& core, SourceFlags flags, double now) {
  core.fill_idle(flags, now);
  std::vector<int16_t> all;
  MixedBlock block;
  while (core.mix_one(flags, block)) all.insert(all.end(), block.begin(), block.end());
  return all;
}

size_t leading_zeros(const std::vector<int16_t>& pcm) {
  size_t n = 0;
  while (n < pcm.size() && pcm[n] == 0) ++n;
  return n;
}

constexpr int16_t kHalf = 16383;  // 0.5 unscaled
const SourceFlags kBoth{true, true};

TEST(MixerAlignment, LaterSourceIsDelayedByZeros) {
  const MixSettings s = loopback_view();
  MixerCore core(s, mixer_block_size(20, 16000, 1), kBoth, 0);
  core.push_packet(packet(CaptureSource::Microphone, 10.00, 1600, 0.1f), kBoth, 0);
  EXPECT_FALSE(core.aligned());
  core.push_packet(packet(CaptureSource::Loopback, 10.05, 1600, 0.5f), kBoth, 0);
  EXPECT_TRUE(core.aligned());
  EXPECT_EQ(core.queue(CaptureSource::Loopback).ring.size(), 800u + 1600u);
  EXPECT_EQ(core.queue(CaptureSource::Microphone).ring.size(), 1600u);
  const std::vector<int16_t> pcm = drain(core, kBoth, 0);
  ASSERT_EQ(pcm.size(), 1600u);
  EXPECT_EQ(leading_zeros(pcm), 800u);
  EXPECT_EQ(pcm[800], kHalf);
}

TEST(MixerAlignment, LaterPacketArrivingFirstGetsItsLeadInAtTheFront) {
  const MixSettings s = loopback_view();
  MixerCore core(s, mixer_block_size(20, 16000, 1), kBoth, 0);
  core.push_packet(packet(CaptureSource::Loopback, 10.05, 1600, 0.5f), kBoth, 0);
  core.push_packet(packet(CaptureSource::Microphone, 10.00, 1600, 0.1f), kBoth, 0);
  EXPECT_DOUBLE_EQ(core.earliest(), 10.00);
  const std::vector<int16_t> pcm = drain(core, kBoth, 0);
  ASSERT_EQ(pcm.size(), 1600u);
  EXPECT_EQ(leading_zeros(pcm), 800u);
  EXPECT_EQ(pcm[800], kHalf);
}

TEST(MixerAlignment, PaddingFromABogusTimeIsCapped) {
  // A position far off (as a time-stamp error can give) pads at most one second.
  MixerCore core(loopback_view(), mixer_block_size(20, 16000, 1), kBoth, 0);
  core.push_packet(packet(CaptureSource::Microphone, 10.0, 320, 0.1f), kBoth, 0);
  core.push_packet(packet(CaptureSource::Loopback, 1e12, 320, 0.5f), kBoth, 0);
  EXPECT_EQ(core.queue(CaptureSource::Loopback).ring.size(), 16000u + 320u);
  EXPECT_DOUBLE_EQ(packet_capture_time(123'456'789, false, 99.0), 12.3456789);
  EXPECT_DOUBLE_EQ(packet_capture_time(123'456'789, true, 99.0), 99.0);
}

TEST(MixerAlignment, OneSourceEnabledNeedsNoOther) {
  const SourceFlags loop_only{true, false};
  MixerCore core(loopback_view(), mixer_block_size(20, 16000, 1), loop_only, 0);
  core.push_packet(packet(CaptureSource::Loopback, 5.0, 640, 0.5f), loop_only, 0);
  EXPECT_TRUE(core.aligned());
  const std::vector<int16_t> pcm = drain(core, loop_only, 0);
  EXPECT_EQ(pcm, std::vector<int16_t>(640, kHalf));
}

TEST(MixerAlignment, FlagChangeEmptiesBothQueuesAndAlignsAgain) {
  MixerCore core(loopback_view(), mixer_block_size(20, 16000, 1), kBoth, 0);
  core.push_packet(packet(CaptureSource::Microphone, 1.0, 100, 0.1f), kBoth, 0);
  core.push_packet(packet(CaptureSource::Loopback, 1.0, 100, 0.5f), kBoth, 0);
  core.begin_turn(kBoth, 0);  // unchanged: nothing cleared
  EXPECT_EQ(core.queue(CaptureSource::Loopback).ring.size(), 100u);
  core.begin_turn({true, false}, 0);
  EXPECT_FALSE(core.aligned());
  EXPECT_TRUE(core.queue(CaptureSource::Loopback).ring.empty());
  EXPECT_TRUE(core.queue(CaptureSource::Microphone).ring.empty());
  EXPECT_FALSE(core.queue(CaptureSource::Loopback).firstCaptureTime.has_value());
  // Unchanged again: the disabled source's queue is emptied at every turn.
  core.push_packet(packet(CaptureSource::Microphone, 2.0, 100, 0.1f), {true, false}, 0);
  core.begin_turn({true, false}, 0);
  EXPECT_TRUE(core.queue(CaptureSource::Microphone).ring.empty());
}

TEST(MixerAlignment, IdleSourceIsFilledWithSilenceAndRealignedWhenItResumes) {
  const MixSettings s = loopback_view();
  MixerCore core(s, mixer_block_size(20, 16000, 1), kBoth, /*now=*/0.0);
  // The microphone delivers 20 ms packets; loopback delivers nothing (nothing plays). Before its
  // first packet a source may be a whole stream buffer plus the idle time late.
  double now = 0.0;
  size_t blocks = 0;
  for (int k = 0; k < 30; ++k) {
    now = 0.02 * (k + 1);
    core.push_packet(packet(CaptureSource::Microphone, 10.0 + 0.02 * k, 320, 0.1f), kBoth, now);
    const std::vector<int16_t> pcm = drain(core, kBoth, now);
    if (now <= kLongestPacketSeconds + kIdleSeconds) {
      EXPECT_TRUE(pcm.empty()) << "still within the idle time at " << now;
    } else {
      EXPECT_EQ(pcm, std::vector<int16_t>(pcm.size(), 0));  // loopback view: silence
    }
    blocks += pcm.size() / 320;
  }
  EXPECT_EQ(blocks, 30u);  // nothing held back once idle, nothing lost
  EXPECT_TRUE(core.queue(CaptureSource::Microphone).ring.empty());

  // Loopback resumes 10 ms after the end of what the microphone covered: realigned by capture
  // time, 160 frames of silence come first.
  core.push_packet(packet(CaptureSource::Loopback, 10.61, 320, 0.5f), kBoth, now);
  core.push_packet(packet(CaptureSource::Microphone, 10.60, 320, 0.1f), kBoth, now);
  std::vector<int16_t> pcm = drain(core, kBoth, now);
  ASSERT_EQ(pcm.size(), 320u);
  EXPECT_EQ(leading_zeros(pcm), 160u);
  EXPECT_EQ(pcm[160], kHalf);
}

TEST(MixerAlignment, SilenceNotYetMixedGivesWayToTheResumedSource) {
  MixerCore core(loopback_view(), mixer_block_size(20, 16000, 1), kBoth, 0.0);
  core.push_packet(packet(CaptureSource::Microphone, 10.00, 160, 0.1f), kBoth, 0.45);
  EXPECT_TRUE(drain(core, kBoth, 0.6).empty());  // half a block: 160 frames of silence queued
  EXPECT_EQ(core.queue(CaptureSource::Loopback).ring.size(), 160u);
  // Loopback's first packet was captured at the same instant: the silence goes again.
  core.push_packet(packet(CaptureSource::Loopback, 10.00, 320, 0.5f), kBoth, 0.6);
  core.push_packet(packet(CaptureSource::Microphone, 10.01, 160, 0.1f), kBoth, 0.6);
  EXPECT_EQ(drain(core, kBoth, 0.6), std::vector<int16_t>(320, kHalf));
  EXPECT_EQ(core.dropped_frames(CaptureSource::Loopback), 0u);
}

TEST(MixerAlignment, ResampledSourcesLineUp) {
  // 48 kHz stereo loopback and 44.1 kHz mono microphone to 16 kHz mono, 10 ms packets.
  MixSettings s;
  MixerCore core(s, mixer_block_size(20, 16000, 1), kBoth, 0);
  std::vector<int16_t> pcm;
  for (int k = 0; k < 100; ++k) {
    core.push_packet(CapturePacket{std::vector<float>(960, 0.2f), 1.0 + 0.01 * k, 48000, 2, CaptureSource::Loopback},
                     kBoth, 0.01 * k);
    core.push_packet(CapturePacket{std::vector<float>(441, 0.3f), 1.0 + 0.01 * k, 44100, 1, CaptureSource::Microphone},
                     kBoth, 0.01 * k);
    const std::vector<int16_t> more = drain(core, kBoth, 0.01 * k);
    pcm.insert(pcm.end(), more.begin(), more.end());
  }
  // One second of input, 50 blocks: the 44.1 kHz resampler holds back less than a frame.
  EXPECT_EQ(pcm.size(), 50u * 320u);
  // Balanced: t = 0.25, gL = 0.25 x 1.25 = 0.3125, gM = 0.75 x 0.8333 = 0.625; the mix is
  // 0.2 x 0.3125 + 0.3 x 0.625 = 0.25, 8191.75 at full scale, cut to 8191 (give or take the
  // resamplers' rounding).
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_NEAR(pcm[i], 8191, 1) << i;
}

// The stepper on an injected clock.
struct FakeInputs : MixerInputs {
  SourceFlags current{true, true};
  bool stop = false;
  double clock = 0;
  bool waiting = false;
  SourceFlags flags() override { return current; }
  bool stop_requested() override { return stop; }
  double now() override { return clock; }
  bool packet_waiting() override { return waiting; }
};

TEST(MixerStepper, StopAndTimeoutRules) {
  // Loopback has two blocks queued that wait for the microphone, whose one 10 ms packet came at
  // 99.85 s: the microphone counts as idle (and is filled with silence) in any block loop after
  // 100.06 s, while loopback's 40 ms packet of 100.0 s keeps loopback live until 100.24 s.
  struct Row {
    const char* name;
    bool stop;
    double at;     // clock at the time-out; the last packet came at 100.0
    bool queued;   // the two packets were received
    bool waiting;  // a packet waits in the channel
    Step step;
    size_t blocks;  // mixed by the time-out's block loop
  };
  const Row rows[] = {
      {"running: block loop", false, 100.2, true, false, Step::Continue, 2},
      {"stopping, last packet 100 ms old: one more pass", true, 100.1, true, false, Step::Continue, 2},
      {"stopping, 199 ms: one more pass", true, 100.199, true, false, Step::Continue, 2},
      {"stopping, 250 ms: ends without the pass", true, 100.25, true, false, Step::End, 0},
      {"stopping, nothing queued: ends", true, 99.9, false, false, Step::End, 0},
      {"stopping, nothing queued but a packet waits", true, 99.9, false, true, Step::Continue, 0},
      {"stopping, no packet since the start 250 ms ago", true, 100.1, false, true, Step::End, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeInputs in;
    in.clock = 99.85;
    size_t sunk = 0;
    MixerStepper stepper(loopback_view(), mixer_block_size(20, 16000, 1), in, [&](MixedBlock&&) { ++sunk; });
    if (r.queued) {
      ASSERT_EQ(stepper.begin_turn(false), Step::Continue);
      ASSERT_EQ(stepper.on_packet(packet(CaptureSource::Microphone, 1.0, 160, 0.1f)), Step::Continue);
    }
    in.clock = 100.0;
    ASSERT_EQ(stepper.begin_turn(false), Step::Continue);
    if (r.queued) {
      ASSERT_EQ(stepper.on_packet(packet(CaptureSource::Loopback, 1.0, 640, 0.5f)), Step::Continue);
    }
    ASSERT_EQ(sunk, 0u);
    in.clock = r.at;
    in.stop = r.stop;
    in.waiting = r.waiting;
    EXPECT_EQ(stepper.on_timeout(), r.step);
    EXPECT_EQ(sunk, r.blocks);
    EXPECT_EQ(stepper.pcm().size(), sunk * 320);
    if (r.step == Step::Continue) {
      EXPECT_EQ(stepper.begin_turn(false), r.stop ? Step::End : Step::Continue);
    }
  }
}

TEST(MixerStepper, ControlStopAndDroppedPackets) {
  FakeInputs in;
  std::vector<MixedBlock> sunk;
  MixerStepper stepper(loopback_view(), mixer_block_size(20, 16000, 1), in,
                       [&](MixedBlock&& b) { sunk.push_back(std::move(b)); });
  EXPECT_EQ(stepper.begin_turn(true), Step::End);  // a control message or a disconnected control channel
  EXPECT_EQ(stepper.begin_turn(false), Step::Continue);
  in.current = {true, false};
  EXPECT_EQ(stepper.begin_turn(false), Step::Continue);
  EXPECT_EQ(stepper.on_packet(packet(CaptureSource::Loopback, 1.0, 640, 0.5f)), Step::Continue);
  ASSERT_EQ(sunk.size(), 2u);  // several blocks in one turn
  EXPECT_EQ(sunk[0], MixedBlock(320, kHalf));
  in.stop = true;
  EXPECT_EQ(stepper.on_packet(packet(CaptureSource::Loopback, 1.04, 640, 0.5f)), Step::End);
  EXPECT_EQ(sunk.size(), 2u);
  EXPECT_EQ(stepper.pcm().size(), 640u);
  EXPECT_EQ(stepper.begin_turn(false), Step::End);
}

}  // namespace
