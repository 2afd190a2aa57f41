// The mixer thread over its channels: the blocks it sends are the signal path's own output for the
// same packets, and each way out ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "windows/audio_common/audio_thread.h"
#include "windows/audio_mixer/mixer_thread.h"
#include "winsim/control.h"

namespace {

using namespace audio_mixer;
using audio_common::RecvStatus;
using namespace std::chrono_literals;

struct Session {
  SessionChannels channels = make_session_channels();
  std::shared_ptr<StopFlag> stop = std::make_shared<StopFlag>(false);
  std::shared_ptr<SourceEnableFlags> flags = std::make_shared<SourceEnableFlags>();

  audio_common::AudioThread<std::vector<int16_t>> start(const MixSettings& settings) {
    MixerThreadArgs args{std::move(channels.errorSender), std::move(channels.blockSender),
                         std::move(channels.packetReceiver), std::move(channels.controlReceiver),
                         settings, stop, flags};
    return audio_common::spawn_audio_thread([args = std::move(args)]() mutable { return mixer_thread(std::move(args)); });
  }
};

class MixerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    winsim::use_virtual_clock(true);  // time stands still: no source turns idle
  }
  void TearDown() override { winsim::reset(); }
};

// 10 ms packets of 48 kHz stereo float loopback and 44.1 kHz mono microphone, the microphone
// starting 5 ms later.
std::vector<CapturePacket> packets_of(CaptureSource source, int count) {
  std::vector<CapturePacket> out;
  for (int k = 0; k < count; ++k) {
    CapturePacket p;
    p.source = source;
    if (source == CaptureSource::Loopback) {
      p.sampleRate = 48000, p.channels = 2, p.captureTime = 50.0 + 0.01 * k;
      for (int i = 0; i < 480; ++i) {
        const float v = 0.4f * std::sin(0.01f * static_cast<float>(k * 480 + i));
        p.samples.push_back(v);
        p.samples.push_back(-v);
      }
    } else {
      p.sampleRate = 44100, p.channels = 1, p.captureTime = 50.005 + 0.01 * k;
      for (int i = 0; i < 441; ++i) p.samples.push_back(0.2f * std::cos(0.02f * static_cast<float>(k * 441 + i)));
    }
    out.push_back(std::move(p));
  }
  return out;
}

TEST_F(MixerThreadTest, BlocksAreTheSignalPathsOutput) {
  const MixSettings settings;
  const auto loopback = packets_of(CaptureSource::Loopback, 50);
  const auto mic = packets_of(CaptureSource::Microphone, 50);

  // The signal path on its own, all loopback packets first.
  MixerCore core(settings, mixer_block_size(20, 16000, 1), {true, true}, 0);
  std::vector<int16_t> expected;
  MixedBlock block;
  for (const auto* list : {&loopback, &mic})
    for (const auto& p : *list) core.push_packet(p, {true, true}, 0);
  while (core.mix_one({true, true}, block)) expected.insert(expected.end(), block.begin(), block.end());
  ASSERT_GT(expected.size(), 20u * 320u);

  Session s;
  testing::internal::CaptureStdout();
  auto mixer = s.start(settings);
  auto blocks = std::move(s.channels.blockReceiver);
  {
    // Both capture threads at once, interleaving as they please.
    auto send_all = [](audio_common::Sender<CapturePacket> tx, std::vector<CapturePacket> list) {
      for (auto& p : list) {
        ASSERT_FALSE(tx.send(std::move(p)).has_value());
        std::this_thread::yield();
      }
    };
    std::thread a(send_all, s.channels.packetSender, loopback);
    std::thread b(send_all, std::move(s.channels.packetSender), mic);
    a.join();
    b.join();
  }
  auto outcome = mixer.join();  // the packet channel disconnected: input has ended
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(outcome.faulted());
  EXPECT_EQ(*outcome.value, expected);
  EXPECT_EQ(out, "Mixer: start (block_frames=320, block_samples=320)\nMixer: exit\n");

  std::vector<int16_t> delivered;
  MixedBlock b;
  while (blocks.try_receive(b) == RecvStatus::Message) {
    EXPECT_EQ(b.size(), 320u);
    delivered.insert(delivered.end(), b.begin(), b.end());
  }
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(blocks.try_receive(b), RecvStatus::Disconnected);
}

TEST_F(MixerThreadTest, RefusedSettingsEndAtOnceWithTheirText) {
  struct Row {
    uint32_t ms;
    uint16_t channels;
    const char* text;
  };
  const Row rows[] = {{0, 1, kInvalidBlockSizeText}, {20, 0, kInvalidBlockSizeText}, {20, 4, "Unsupported target channels: 4"}};
  for (const Row& r : rows) {
    Session s;
    MixSettings settings;
    settings.blockMs = r.ms;
    settings.targetChannels = r.channels;
    testing::internal::CaptureStdout();
    auto outcome = s.start(settings).join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // neither line
    ASSERT_FALSE(outcome.faulted());
    EXPECT_TRUE(outcome.value->empty());
    EXPECT_TRUE(s.stop->load());
    std::string text;
    EXPECT_EQ(s.channels.errorReceiver.try_receive(text), RecvStatus::Message);
    EXPECT_EQ(text, r.text);
  }
}

TEST_F(MixerThreadTest, EndsOnControlMessageDisconnectionOrStop) {
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    Session s;
    testing::internal::CaptureStdout();
    auto mixer = s.start(MixSettings{});
    auto keep_packets_open = s.channels.packetSender;
    std::this_thread::sleep_for(40ms);
    if (way == 0) s.channels.controlSender.send(ControlMessage{});
    if (way == 1) s.channels.controlSender.reset();
    if (way == 2) s.stop->store(true);  // nothing queued: the next time-out ends it
    auto outcome = mixer.join();
    EXPECT_FALSE(outcome.faulted());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Mixer: start (block_frames=320, block_samples=320)\nMixer: exit\n");
    // The mixer's receivers are gone: later sends are refused.
    EXPECT_TRUE(keep_packets_open.send(CapturePacket{}).has_value());
  }
}

}  // namespace
