// The capture threads over winsim's capture streams, alone and with the mixer thread: set-up
// failures, the packets they send, the stop, and the blocks of a whole session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "windows/audio_common/audio_thread.h"
#include "windows/audio_mixer/capture_thread.h"
#include "windows/audio_mixer/mixer_thread.h"
#include "windows/audio_mixer/sample_format.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_capture.h"
#include "winsim/control_com.h"

namespace {

using namespace audio_mixer;
using audio_common::RecvStatus;
using namespace std::chrono_literals;

// The ids tie the pieces together: the same string names the endpoint, its default role and the
// stream that packets are pushed to. Loopback capture runs on the render endpoint, so it is
// addressed as kSpeakers with loopback set to true.
const std::u16string kSpeakers = u"{0.0.0.00000000}.{spk}";
const std::u16string kMic = u"{0.0.1.00000000}.{mic}";

// Every test runs on winsim's virtual clock and must join its threads before it returns, because
// TearDown expects no COM resource, event or apartment to be left.
class CaptureThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    winsim::use_virtual_clock(true);
    winsim::EndpointSpec speakers;  // 48 kHz stereo float, extensible
    speakers.id = kSpeakers;
    speakers.flow = eRender;
    winsim::EndpointSpec mic;
    mic.id = kMic;
    mic.flow = eCapture;
    // One channel of 16 bits makes a frame two bytes, which the byte arrays and the generator in
    // the tests below rely on.
    mic.format = {1, 44100, 16, false, false, 0};  // plain 16-bit PCM
    winsim::set_audio_endpoints({speakers, mic});
    winsim::set_default_audio_endpoint(eRender, kSpeakers);
    winsim::set_default_audio_endpoint(eCapture, kMic);
  }
  // The checks come before the reset so that they see what the test itself left behind.
  void TearDown() override {
    EXPECT_TRUE(winsim::live_com_resources().empty());
    EXPECT_EQ(winsim::live_objects().count("Event"), 0u);
    EXPECT_TRUE(winsim::apartments().empty());
    winsim::reset();
  }
};

// One session's channels and flags, held by the test and shared with the threads it starts.
// Calling start twice puts both sources on the same packet channel, stop flag and error channel.
struct Capture {
  SessionChannels channels = make_session_channels();
  std::shared_ptr<StopFlag> stop = std::make_shared<StopFlag>(false);
  std::shared_ptr<SourceEnableFlags> flags = std::make_shared<SourceEnableFlags>();

  // The senders are copied into the thread's arguments, so the ones in channels stay connected
  // until a test resets them. The lambda is mutable because it moves its arguments on into
  // capture_thread.
  audio_common::AudioThread<std::monostate> start(CaptureSource source) {
    CaptureThreadArgs args{channels.packetSender, stop, channels.errorSender, flags};
    return audio_common::spawn_audio_thread(
        [source, args = std::move(args)]() mutable { capture_thread(source, std::move(args)); });
  }
  // Takes what is queued without waiting, so it gives the full list once the threads have been
  // joined. Texts already taken do not come back on a second call.
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    std::string text;
    while (channels.errorReceiver.try_receive(text) == RecvStatus::Message) out.push_back(text);
    return out;
  }
};

// Polls in real time, up to 5000 rounds of 1 ms, without moving the virtual clock. Tests call it
// before pushing a packet, so that a started stream is there to take it.
bool wait_started(const std::u16string& id, bool loopback) {
  for (int i = 0; i < 5000; ++i) {
    auto streams = winsim::capture_streams(id, loopback);
    if (!streams.empty() && streams.back().started) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Advances the virtual clock in 50 ms steps until the thread has ended; a guard, not a timing.
void finish(audio_common::AudioThread<std::monostate>& thread) {
  // The join blocks, so it runs on a helper thread while this one keeps moving the clock; a
  // capture thread waiting on virtual time would otherwise not wake. The steps add up to at most
  // 200 x 50 ms = 10 s of virtual time.
  auto joined = std::async(std::launch::async, [&] { return thread.join(); });
  for (int i = 0; i < 200 && joined.wait_for(5ms) != std::future_status::ready; ++i) winsim::advance_clock(50);
  // A failed ASSERT returns from this helper, not from the test that called it.
  ASSERT_EQ(joined.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(joined.get().faulted());
}

TEST_F(CaptureThreadTest, SetUpFailuresSendOneTextAndReleaseEverything) {
  struct Row {
    const char* call;  // injected COM failure, or a Win32 one for CreateEventW
    CaptureSource source;
    const char* text;
  };
  // The rows follow the set-up calls and expect "call failed: text (code)". The endpoint lookup
  // also names its source, since the call alone would not tell which of the two failed.
  const Row rows[] = {
      {"CoCreateInstance", CaptureSource::Microphone, "CoCreateInstance failed: broken (0x80004005)"},
      {"IMMDeviceEnumerator::GetDefaultAudioEndpoint", CaptureSource::Loopback,
       "GetDefaultAudioEndpoint(loopback) failed: broken (0x80004005)"},
      {"IMMDeviceEnumerator::GetDefaultAudioEndpoint", CaptureSource::Microphone,
       "GetDefaultAudioEndpoint(mic) failed: broken (0x80004005)"},
      {"IMMDevice::Activate", CaptureSource::Loopback, "Activate failed: broken (0x80004005)"},
      {"IAudioClient::GetMixFormat", CaptureSource::Loopback, "GetMixFormat failed: broken (0x80004005)"},
      {"IAudioClient::Initialize", CaptureSource::Microphone, "Initialize failed: broken (0x80004005)"},
      {"IAudioClient::SetEventHandle", CaptureSource::Loopback, "SetEventHandle failed: broken (0x80004005)"},
      {"IAudioClient::GetService", CaptureSource::Loopback, "GetService failed: broken (0x80004005)"},
      {"IAudioClient::Start", CaptureSource::Microphone, "Start failed: broken (0x80004005)"},
      {"CreateEventW", CaptureSource::Microphone, "CreateEventW failed: Out of memory. (0x80070008)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.call);
    // The Win32 error 8 reaches the text as the HRESULT 0x80070008, so the system message is
    // registered under that value. The message's trailing line break must not show up in the error
    // text.
    if (std::string(r.call) == "CreateEventW") {
      winsim::inject_failure("CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
      winsim::set_system_message(0x80070008, u"Out of memory.\r\n");
    } else {
      winsim::inject_com_failure(r.call, E_FAIL, u"broken");
    }
    Capture c;
    testing::internal::CaptureStdout();
    auto thread = c.start(r.source);
    // A plain join is enough here: set-up fails before the capture loop, so the clock need not
    // move.
    EXPECT_FALSE(thread.join().faulted());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string("Capture: start ") + fmt_capture_source(r.source) + "\n");  // no stop line
    EXPECT_EQ(c.errors(), std::vector<std::string>{r.text});
    // Checked after each row as well as in TearDown, so that a leak is traced to the call that
    // failed.
    EXPECT_TRUE(winsim::live_com_resources().empty());
    EXPECT_EQ(winsim::live_objects().count("Event"), 0u);
    EXPECT_TRUE(winsim::apartments().empty());
    // Without this a failure left over from one row could hit the next one.
    winsim::clear_failures();
  }
  // COM refused: the bare code, and nothing else done, not even the start line.
  {
    winsim::inject_failure("CoInitializeEx", 0x8001010Eu);
    // The rows above already called CoCreateInstance, so the check compares against this count
    // rather than zero.
    const uint64_t before = winsim::call_count("CoCreateInstance");
    Capture c;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.start(CaptureSource::Loopback).join().faulted());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(c.errors(), std::vector<std::string>{"CoInitializeEx failed in capture thread: HRESULT(0x8001010E)"});
    EXPECT_EQ(winsim::call_count("CoCreateInstance"), before);
  }
  // No default capture endpoint: the system's own text for E_NOTFOUND.
  winsim::set_default_audio_endpoint(eCapture, std::nullopt);
  winsim::set_system_message(0x80070490, u"Element not found.\r\n");
  Capture c;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(c.start(CaptureSource::Microphone).join().faulted());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.errors(), std::vector<std::string>{"GetDefaultAudioEndpoint(mic) failed: Element not found. (0x80070490)"});
}

TEST_F(CaptureThreadTest, PacketsOfTheEndpointsFormatWithFlagsAndTimes) {
  Capture c;
  testing::internal::CaptureStdout();
  auto thread = c.start(CaptureSource::Microphone);
  ASSERT_TRUE(wait_started(kMic, false));
  const auto stream = winsim::capture_streams(kMic, false).back();
  // 0x40000 is the event callback flag by itself: the microphone stream must not carry the
  // loopback flag 0x20000.
  EXPECT_EQ(stream.stream_flags, 0x40000u);
  // The duration is in units of 100 ns, so this is 300 ms.
  EXPECT_EQ(stream.buffer_duration, 3'000'000);
  EXPECT_EQ(stream.share_mode, AUDCLNT_SHAREMODE_SHARED);
  EXPECT_TRUE(stream.event_set);

  // Two little-endian samples: 00 80 is -32768, which becomes -1.0, and FF 7F is 32767, which
  // becomes 32767/32768. The position counts 100 ns units, so 123456789 is 12.3456789 s.
  winsim::PushedPacket plain;
  plain.frames = 2;
  plain.data = {0x00, 0x80, 0xFF, 0x7F};
  plain.qpc_position = 123'456'789;
  // The bytes are deliberately not zero: if the thread read them despite the silent flag, the
  // zeros expected below would not come out.
  winsim::PushedPacket silent;
  silent.frames = 3;
  silent.flags = AUDCLNT_BUFFERFLAGS_SILENT;
  silent.data = {1, 2, 3, 4, 5, 6};
  silent.qpc_position = 200'000'000;
  // With the time-stamp error flag set, the position must be ignored; 2^60 units would be more
  // than 10^11 seconds.
  winsim::PushedPacket bad_time = plain;
  bad_time.flags = AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR;
  bad_time.qpc_position = 1ull << 60;
  for (const auto* p : {&plain, &silent, &bad_time}) ASSERT_EQ(winsim::push_capture_packet(kMic, false, *p), 1);
  // The three packets must be through before the flag is cleared below, or one of them could be
  // dropped as disabled.
  ASSERT_TRUE(winsim::wait_for_released_packets(kMic, false, 3, 10000));

  // Disabled: released unread, nothing sent.
  c.flags->recordMic = false;
  ASSERT_EQ(winsim::push_capture_packet(kMic, false, plain), 1);
  // The count is cumulative: three packets from before and the disabled one. Waiting for it shows
  // that a disabled source still hands its buffer back.
  ASSERT_TRUE(winsim::wait_for_released_packets(kMic, false, 4, 10000));
  c.stop->store(true);
  finish(thread);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Capture: start Microphone\nCapture: stop Microphone\n");
  EXPECT_TRUE(c.errors().empty());

  std::vector<CapturePacket> got;
  CapturePacket p;
  while (c.channels.packetReceiver.try_receive(p) == RecvStatus::Message) got.push_back(p);
  // Four packets were released but three were sent, so the disabled one is missing here.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].samples, (std::vector<float>{-1.0f, 32767.0f / 32768}));
  EXPECT_DOUBLE_EQ(got[0].captureTime, 12.3456789);
  EXPECT_EQ(got[0].sampleRate, 44100u);
  EXPECT_EQ(got[0].channels, 1u);
  EXPECT_EQ(got[0].source, CaptureSource::Microphone);
  EXPECT_EQ(got[1].samples, std::vector<float>(3, 0.0f));  // silent: zeros, the bytes unread
  EXPECT_DOUBLE_EQ(got[1].captureTime, 20.0);
  // This reading is taken after the thread has ended, so it is an upper bound for the time the
  // thread put in the third packet. The division by 1e7 treats the counter as 100 ns ticks.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  EXPECT_LE(got[2].captureTime, static_cast<double>(now.QuadPart) / 1e7);  // the local clock, not 2^60
  EXPECT_GT(got[2].captureTime, 0.0);
}

TEST_F(CaptureThreadTest, GetBufferThatAlwaysFailsStillStopsAfterOneWait) {
  // The count of -1 keeps the failure in force for every call instead of using it up after one.
  winsim::inject_com_failure("IAudioCaptureClient::GetBuffer", AUDCLNT_E_BUFFER_ERROR, std::nullopt, -1);
  Capture c;
  testing::internal::CaptureStdout();
  auto thread = c.start(CaptureSource::Loopback);
  ASSERT_TRUE(wait_started(kSpeakers, true));
  winsim::PushedPacket packet;
  packet.frames = 480;
  ASSERT_EQ(winsim::push_capture_packet(kSpeakers, true, packet), 1);  // pending for good
  // Three failed calls show that the loop goes back to its wait and tries again rather than ending
  // at the first error.
  while (winsim::call_count("IAudioCaptureClient::GetBuffer") < 3) {
    winsim::advance_clock(kCaptureWaitMs);
    std::this_thread::sleep_for(1ms);
  }
  c.stop->store(true);
  // One wait of the capture loop at most: the thread must be gone after one more period.
  ASSERT_TRUE(winsim::wait_for_sleepers(1, 10000));
  winsim::advance_clock(kCaptureWaitMs);
  // finish() is not used here, because its repeated clock steps would hide a stop that takes more
  // than one wait.
  auto joined = std::async(std::launch::async, [&] { return thread.join(); });
  ASSERT_EQ(joined.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Capture: start Loopback\nCapture: stop Loopback\n");
  EXPECT_TRUE(c.errors().empty());  // GetBuffer failures are not reported
}

TEST_F(CaptureThreadTest, UnsupportedSampleWidthIsReportedPerPacket) {
  winsim::EndpointSpec mic;
  mic.id = kMic;
  mic.flow = eCapture;
  // Eight bits per sample give one byte per sample, the width named in the expected error text.
  mic.format = {1, 8000, 8, false, false, 0};
  winsim::EndpointSpec speakers;
  speakers.id = kSpeakers;
  winsim::set_audio_endpoints({speakers, mic});
  winsim::set_default_audio_endpoint(eCapture, kMic);
  Capture c;
  testing::internal::CaptureStdout();
  auto thread = c.start(CaptureSource::Microphone);
  ASSERT_TRUE(wait_started(kMic, false));
  winsim::PushedPacket packet;
  packet.frames = 8;
  ASSERT_EQ(winsim::push_capture_packet(kMic, false, packet), 1);
  // The buffer is released even though its samples could not be converted, and the thread runs on
  // until the stop.
  ASSERT_TRUE(winsim::wait_for_released_packets(kMic, false, 1, 10000));
  c.stop->store(true);
  finish(thread);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.errors(), std::vector<std::string>{"Unsupported PCM bytes_per_sample: 1"});
}

// 48 kHz stereo float loopback and 44.1 kHz mono 16-bit microphone through both capture threads
// and the mixer thread: the session's blocks are the signal path's own output for those packets.
TEST_F(CaptureThreadTest, SessionBlocksEqualTheSignalPath) {
  // 60 packets of 10 ms are 600 ms per source, or about 30 blocks of 20 ms.
  constexpr int kPackets = 60;
  std::vector<winsim::PushedPacket> loop_packets, mic_packets;
  for (int k = 0; k < kPackets; ++k) {
    winsim::PushedPacket lp;
    lp.frames = 480;
    lp.qpc_position = 500'000'000ull + 100'000ull * k;  // from 50 s, 10 ms apart
    std::vector<float> v(960);
    // A repeatable pattern within -0.4 to 0.4: index 0 gives -1000 / 2500 = -0.4. It changes from
    // sample to sample, so a lost, doubled or shifted frame changes the mix.
    for (int i = 0; i < 960; ++i) v[i] = static_cast<float>(((k * 960 + i) * 37) % 2001 - 1000) / 2500.0f;
    lp.data.resize(960 * 4);
    std::memcpy(lp.data.data(), v.data(), lp.data.size());
    loop_packets.push_back(lp);
    winsim::PushedPacket mp;
    mp.frames = 441;
    // 70000 units are 7 ms, about 112 frames at 16 kHz, so the alignment has a real offset to make
    // up.
    mp.qpc_position = 500'070'000ull + 100'000ull * k;  // 7 ms later
    for (int i = 0; i < 441; ++i) {
      // Values run from -10000 to 10000 and are stored low byte first: -10000 is 0xD8F0, pushed as
      // F0 and then D8.
      const auto s = static_cast<int16_t>(((k * 441 + i) * 53) % 20001 - 10000);
      mp.data.push_back(static_cast<uint8_t>(s & 0xFF));
      mp.data.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    mic_packets.push_back(mp);
  }

  // The signal path alone.
  const MixSettings settings;
  // The time passed to the core stays 0 and fill_idle is not called, so no idle silence enters the
  // expected samples.
  MixerCore core(settings, mixer_block_size(20, 16000, 1), {true, true}, 0);
  for (int k = 0; k < kPackets; ++k) {
    const auto& lp = loop_packets[k];
    const auto& mp = mic_packets[k];
    // pcm_to_f32 takes a count of samples, not frames: 480 stereo frames are 960. std::get throws
    // if the conversion gave something other than samples.
    core.push_packet(CapturePacket{std::get<std::vector<float>>(pcm_to_f32(lp.data.data(), 960, 4, true)),
                                   *lp.qpc_position / 1e7, 48000, 2, CaptureSource::Loopback},
                     {true, true}, 0);
    core.push_packet(CapturePacket{std::get<std::vector<float>>(pcm_to_f32(mp.data.data(), 441, 2, false)),
                                   *mp.qpc_position / 1e7, 44100, 1, CaptureSource::Microphone},
                     {true, true}, 0);
  }
  std::vector<int16_t> expected;
  MixedBlock block;
  while (core.mix_one({true, true}, block)) expected.insert(expected.end(), block.begin(), block.end());
  // Guards against a comparison of two nearly empty results: 25 blocks are 500 ms of the 600 ms
  // put in.
  ASSERT_GE(expected.size(), 25u * 320u);

  // The threads.
  Capture c;
  testing::internal::CaptureStdout();
  auto loopback = c.start(CaptureSource::Loopback);
  auto mic = c.start(CaptureSource::Microphone);
  // The block sender is moved, not copied, so that the block channel disconnects when the mixer
  // thread lets go of it. The check after the join depends on this.
  MixerThreadArgs margs{c.channels.errorSender, std::move(c.channels.blockSender),
                        std::move(c.channels.packetReceiver), std::move(c.channels.controlReceiver),
                        settings, c.stop, c.flags};
  c.channels.packetSender.reset();  // the capture threads hold the only senders now
  c.channels.errorSender.reset();
  auto mixer = audio_common::spawn_audio_thread([margs = std::move(margs)]() mutable { return mixer_thread(std::move(margs)); });
  ASSERT_TRUE(wait_started(kSpeakers, true));
  ASSERT_TRUE(wait_started(kMic, false));
  // The two capture threads may deliver their packets in another order than the loop above, yet
  // the blocks must come out the same.
  for (int k = 0; k < kPackets; ++k) {
    ASSERT_EQ(winsim::push_capture_packet(kSpeakers, true, loop_packets[k]), 1);
    ASSERT_EQ(winsim::push_capture_packet(kMic, false, mic_packets[k]), 1);
  }
  // Every block the packets make arrives on the block channel, then the session ends as it does:
  // the stop flag, both capture threads gone, the mixer with them.
  std::vector<int16_t> delivered;
  // The virtual clock stands still while the blocks are collected, so no source can come to count
  // as idle and be filled with silence. The 10 s limit is per block, in real time.
  while (delivered.size() < expected.size() && c.channels.blockReceiver.receive_for(block, 10s) == RecvStatus::Message)
    delivered.insert(delivered.end(), block.begin(), block.end());
  EXPECT_EQ(delivered, expected);
  c.stop->store(true);
  finish(loopback);
  finish(mic);
  // Joined last, because the mixer ends with the capture threads that feed it. Its return value is
  // the whole session's samples, which must match the delivered blocks.
  auto outcome = mixer.join();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(outcome.faulted());
  EXPECT_EQ(*outcome.value, expected);
  // Disconnected rather than empty: no extra block was queued, and the sender is gone.
  EXPECT_EQ(c.channels.blockReceiver.try_receive(block), RecvStatus::Disconnected);
  EXPECT_TRUE(c.errors().empty());
  // Each line is searched for separately, because three threads print them in no fixed order.
  for (const char* line : {"Capture: start Loopback\n", "Capture: start Microphone\n", "Capture: stop Loopback\n",
                           "Capture: stop Microphone\n", "Mixer: start (block_frames=320, block_samples=320)\n",
                           "Mixer: exit\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}

// A microphone recording while nothing plays: the loopback stream stays idle, the microphone is
// paced on the virtual clock, and blocks still come, with the loopback side silent.
TEST_F(CaptureThreadTest, IdleLoopbackStillYieldsMicrophoneBlocks) {
  winsim::CaptureScript idle;
  idle.idle = true;
  winsim::set_capture_script(kSpeakers, true, idle);
  winsim::CaptureScript voice;
  voice.packet_frames = 441;  // 10 ms
  // Writes two bytes per frame, which fits the mono 16-bit format of the fixture. A constant level
  // stays constant through resampling, so each block can be compared with a single value.
  voice.generator = [](uint64_t, uint32_t frames, const WAVEFORMATEX&, uint8_t* out) {
    for (uint32_t i = 0; i < frames; ++i) {
      out[2 * i] = 0x00;
      out[2 * i + 1] = 0x20;  // 8192: 0.25
    }
  };
  winsim::set_capture_script(kMic, false, voice);

  Capture c;
  testing::internal::CaptureStdout();
  auto loopback = c.start(CaptureSource::Loopback);
  auto mic = c.start(CaptureSource::Microphone);
  MixerThreadArgs margs{c.channels.errorSender, std::move(c.channels.blockSender),
                        std::move(c.channels.packetReceiver), std::move(c.channels.controlReceiver),
                        MixSettings{}, c.stop, c.flags};
  c.channels.packetSender.reset();
  c.channels.errorSender.reset();
  auto mixer = audio_common::spawn_audio_thread([margs = std::move(margs)]() mutable { return mixer_thread(std::move(margs)); });
  ASSERT_TRUE(wait_started(kSpeakers, true));
  ASSERT_TRUE(wait_started(kMic, false));
  // The microphone paced in 10 ms steps until 40 blocks have come: the mixer thread, on the same
  // clock, holds them back until loopback counts as idle.
  std::vector<MixedBlock> blocks;
  MixedBlock block;
  // The step number doubles as the packet count, since every 10 ms of clock gives one 441-frame
  // packet. Waiting for its release keeps the clock from running ahead of the thread. 40 blocks
  // need at least 80 steps, and the limit of 1000 ends the loop if none come.
  for (int step = 1; blocks.size() < 40 && step <= 1000; ++step) {
    winsim::advance_clock(10);
    ASSERT_TRUE(winsim::wait_for_released_packets(kMic, false, step, 10000));
    while (c.channels.blockReceiver.try_receive(block) == RecvStatus::Message) blocks.push_back(block);
  }
  // Read before the stop, so that it describes the stream while the session is still running.
  const bool loopback_drained = winsim::capture_streams(kSpeakers, true).back().packets_queued == 0;
  c.stop->store(true);
  finish(loopback);
  finish(mic);
  const bool mixer_faulted = mixer.join().faulted();
  // Checked once the threads' lines are no longer captured, so that a failure shows its message.
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(mixer_faulted);
  EXPECT_TRUE(loopback_drained);
  ASSERT_GE(blocks.size(), 40u);
  // The microphone alone at its ratio (no balance against silence): 0.25 x 0.75 = 0.1875, which is
  // 6143.8125 at 32767 to full scale, 6143 once cut toward zero.
  for (const MixedBlock& b : blocks) EXPECT_EQ(b, MixedBlock(320, int16_t{6143}));
  EXPECT_TRUE(c.errors().empty());
}

}  // namespace
