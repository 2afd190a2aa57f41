// The audio-stream layer's capture streams over winsim: packets reach the data callback on the
// stream's thread in order, a lost device is reported once, and dropping the stream joins its
// thread so that no callback runs afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "platform/win32.h"
#include "windows/audio_stream/audio_stream.h"
#include "windows/recorder/chunk_context.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_capture.h"
#include "winsim/control_com.h"

namespace {

using namespace audio_stream;

class CaptureStream : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    winsim::EndpointSpec mic;
    mic.id = u"{mic}";
    mic.flow = eCapture;
    mic.friendly_name = u"Mic";
    winsim::set_audio_endpoints({mic});
  }
  void TearDown() override {
    EXPECT_TRUE(winsim::live_com_resources().empty());
    EXPECT_TRUE(winsim::apartments().empty());
    winsim::reset();
  }
  static winsim::PushedPacket packet(std::vector<float> samples) {
    winsim::PushedPacket p;
    p.frames = static_cast<uint32_t>(samples.size() / 2);
    p.data.resize(samples.size() * 4);
    std::memcpy(p.data.data(), samples.data(), p.data.size());
    return p;
  }

  DeviceHandle mic = std::make_shared<const Device>(u"{mic}");
  const StreamConfig config{2, 48000, SampleFormat::F32};
};

TEST_F(CaptureStream, DeliversEachPacketAndStopsWhenDropped) {
  std::mutex lock;
  std::vector<float> received;
  std::atomic<int> calls{0};
  StreamCallbacks callbacks;
  callbacks.on_f32 = [&](std::span<const float> samples) {
    std::lock_guard guard(lock);
    received.insert(received.end(), samples.begin(), samples.end());
    ++calls;
  };
  callbacks.on_error = [&](const Error&) { ADD_FAILURE() << "no error expected"; };
  auto built = InputStream::build(mic, config, callbacks);
  ASSERT_EQ(built.index(), 0u);
  std::unique_ptr<InputStream> stream = std::move(std::get<0>(built));
  ASSERT_EQ(winsim::capture_streams(u"{mic}", false).size(), 1u);
  ASSERT_EQ(stream->play().index(), 0u);
  EXPECT_TRUE(winsim::capture_streams(u"{mic}", false)[0].started);
  winsim::push_capture_packet(u"{mic}", false, packet({0.1f, 0.2f, 0.3f, 0.4f}));
  winsim::push_capture_packet(u"{mic}", false, packet({0.5f, 0.6f}));
  ASSERT_TRUE(winsim::wait_for_released_packets(u"{mic}", false, 2, 5000));
  stream.reset();
  EXPECT_EQ(calls.load(), 2);
  std::lock_guard guard(lock);
  EXPECT_EQ(received, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
  EXPECT_TRUE(winsim::capture_streams(u"{mic}", false).empty());
}

// A drop that comes while a callback runs waits for it, and for the packet queued behind it: once
// the stream is gone, no callback runs.
TEST_F(CaptureStream, ADropDuringACallbackWaitsForItAndNothingRunsAfterIt) {
  std::mutex lock;
  std::condition_variable changed;
  bool inside_first = false;
  std::vector<float> received;
  std::atomic<bool> dropped{false};
  std::atomic<int> late{0};  // callbacks begun or ended after the drop returned
  uint64_t set_events_before_drop = 0;
  StreamCallbacks callbacks;
  callbacks.on_f32 = [&](std::span<const float> samples) {
    if (dropped) ++late;
    std::unique_lock guard(lock);
    const bool first = received.empty();
    received.insert(received.end(), samples.begin(), samples.end());
    if (first) {
      inside_first = true;
      changed.notify_all();
      // Held until the drop has signalled the stream's stop (the one SetEvent after the pushes).
      changed.wait(guard, [&] { return set_events_before_drop != 0; });
      guard.unlock();
      while (winsim::call_count("SetEvent") == set_events_before_drop) std::this_thread::yield();
      // The drop is under way. One that returned without waiting for this callback would set
      // `dropped` right away: give it the chance to show (a correct drop never sets it here).
      guard.lock();
      changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return dropped.load(); });
    }
    if (dropped) ++late;
  };
  callbacks.on_error = [&](const Error&) { ADD_FAILURE() << "no error expected"; };
  auto built = InputStream::build(mic, config, callbacks);
  ASSERT_EQ(built.index(), 0u);
  std::unique_ptr<InputStream> stream = std::move(std::get<0>(built));
  ASSERT_EQ(stream->play().index(), 0u);
  winsim::push_capture_packet(u"{mic}", false, packet({0.1f, 0.2f}));
  {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return inside_first; });
  }
  winsim::push_capture_packet(u"{mic}", false, packet({0.3f, 0.4f}));  // queued behind the running callback
  {
    std::lock_guard guard(lock);
    set_events_before_drop = winsim::call_count("SetEvent");
  }
  changed.notify_all();
  std::thread owner([&] {
    stream.reset();
    {
      std::lock_guard guard(lock);
      dropped = true;
    }
    changed.notify_all();
  });
  owner.join();
  EXPECT_EQ(late.load(), 0);
  std::lock_guard guard(lock);
  EXPECT_EQ(received, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_TRUE(winsim::capture_streams(u"{mic}", false).empty());
}

TEST_F(CaptureStream, ALostDeviceIsReportedOnce) {
  std::atomic<int> errors{0};
  std::atomic<int> lost{0};
  StreamCallbacks callbacks;
  callbacks.on_f32 = [](std::span<const float>) {};
  callbacks.on_error = [&](const Error& error) {
    ++errors;
    if (error.kind == ErrorKind::DeviceNotAvailable) ++lost;
  };
  auto built = InputStream::build(mic, config, callbacks);
  ASSERT_EQ(built.index(), 0u);
  std::unique_ptr<InputStream> stream = std::move(std::get<0>(built));
  ASSERT_EQ(stream->play().index(), 0u);
  winsim::set_audio_endpoints({});
  for (int i = 0; i < 1000 && errors.load() == 0; ++i) Sleep(2);
  Sleep(20);
  stream.reset();
  EXPECT_EQ(errors.load(), 1);
  EXPECT_EQ(lost.load(), 1);
}

TEST_F(CaptureStream, BuildAndPlayFailuresCarryTheirKinds) {
  StreamCallbacks callbacks;
  auto wrong = InputStream::build(mic, {1, 48000, SampleFormat::F32}, callbacks);
  ASSERT_EQ(wrong.index(), 1u);
  EXPECT_EQ(std::get<1>(wrong).kind, ErrorKind::StreamConfigNotSupported);

  winsim::inject_com_failure("IAudioClient::Initialize", E_INVALIDARG);
  auto invalid = InputStream::build(mic, config, callbacks);
  ASSERT_EQ(invalid.index(), 1u);
  EXPECT_EQ(std::get<1>(invalid).kind, ErrorKind::InvalidArgument);

  winsim::inject_com_failure("IAudioClient::Start", AUDCLNT_E_DEVICE_INVALIDATED);
  auto built = InputStream::build(mic, config, callbacks);
  ASSERT_EQ(built.index(), 0u);
  auto played = std::get<0>(built)->play();
  ASSERT_EQ(played.index(), 1u);
  EXPECT_EQ(play_stream_error_text(std::get<1>(played)), "the device associated with the stream is no longer available");
}

TEST_F(CaptureStream, FeedsARecordingsChunkPipelineOnItsThread) {
  class Sink final : public recorder::EventSink<recorder::RecorderDataEvent> {
   public:
    void emit(recorder::RecorderDataEvent event) override {
      std::lock_guard guard(lock);
      sequences.push_back(event.sequence);
    }
    std::mutex lock;
    std::vector<int64_t> sequences;
  };
  auto sink = std::make_shared<Sink>();
  auto stats = std::make_shared<recorder::RecorderStats>();
  auto context = std::make_shared<recorder::ChunkContext>(
      recorder::StreamShape{2, 48000, 16000, 1, recorder::RecorderFormat::PcmS16le}, recorder::performance_counter_now(),
      stats, recorder::SinkList<recorder::RecorderDataEvent>{sink}, recorder::SinkList<recorder::RecorderErrorEvent>{});
  StreamCallbacks callbacks;
  callbacks.on_f32 = [context](std::span<const float> s) { context->on_f32(s); };
  winsim::set_capture_script(u"{mic}", false, {480, nullptr, 0, false});
  auto built = InputStream::build(mic, config, std::move(callbacks));
  ASSERT_EQ(built.index(), 0u);
  std::unique_ptr<InputStream> stream = std::move(std::get<0>(built));
  context.reset();
  ASSERT_EQ(stream->play().index(), 0u);
  ASSERT_TRUE(winsim::wait_for_released_packets(u"{mic}", false, 5, 5000));
  stream.reset();
  std::lock_guard guard(sink->lock);
  ASSERT_GE(sink->sequences.size(), 5u);
  for (size_t i = 0; i < sink->sequences.size(); ++i) EXPECT_EQ(sink->sequences[i], static_cast<int64_t>(i));
  EXPECT_EQ(stats->sequence.load(), sink->sequences.size());
}

}  // namespace
