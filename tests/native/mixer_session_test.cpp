// Mixer sessions with native sinks in place of JavaScript listeners: the events of a whole session,
// an error that stops it, a session discarded without an event, and a session whose instance let go
// while it ran.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "windows/audio_mixer/mixer_session.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_capture.h"
#include "winsim/control_com.h"
#include "sample_ramp.h"

namespace {

using namespace audio_mixer;
using namespace std::chrono_literals;

const std::u16string kSpeakers = u"{0.0.0.00000000}.{spk}";
const std::u16string kMic = u"{0.0.1.00000000}.{mic}";

// Everything one kind's listener received, and whether the instance's state has let it go.
struct Record {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<MixerEventKind, MixerEvent>> events;
  bool released = false;

  size_t count(MixerEventKind kind) {
    size_t n = 0;
    for (auto& [k, e] : events) n += k == kind;
    return n;
  }
  bool wait(const std::function<bool()>& done) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, done);
  }
};

class SinkForwarder final : public MixerForwarder {
 public:
  SinkForwarder(MixerEventKind kind, std::shared_ptr<Record> record) : kind_(kind), record_(std::move(record)) {}
  ~SinkForwarder() override {
    std::lock_guard guard(record_->lock);
    record_->released = true;
    record_->changed.notify_all();
  }
  void forward(MixerEventKind kind, const MixerEvent& event) override {
    if (kind != kind_) return;
    std::lock_guard guard(record_->lock);
    record_->events.emplace_back(kind, event);
    record_->changed.notify_all();
  }

 private:
  MixerEventKind kind_;
  std::shared_ptr<Record> record_;
};

std::shared_ptr<Record> listen_all(MixerShared& shared) {
  auto record = std::make_shared<Record>();
  for (auto kind : {MixerEventKind::Start, MixerEventKind::Data, MixerEventKind::End, MixerEventKind::Error})
    add_mixer_listener(shared, kind, std::make_shared<SinkForwarder>(kind, record));
  return record;
}

class MixerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    winsim::EndpointSpec speakers;  // 48 kHz stereo float
    speakers.id = kSpeakers;
    speakers.flow = eRender;
    winsim::EndpointSpec mic;
    mic.id = kMic;
    mic.flow = eCapture;
    mic.format = {1, 44100, 16, false, false, 0};
    winsim::set_audio_endpoints({speakers, mic});
    winsim::set_default_audio_endpoint(eRender, kSpeakers);
    winsim::set_default_audio_endpoint(eCapture, kMic);
    winsim::set_capture_script(kSpeakers, true, {480, ramp()});
    winsim::set_capture_script(kMic, false, {441, ramp()});
  }
  void TearDown() override {
    CoUninitialize();  // start's initialisation of this thread is never undone by the session
    for (int i = 0; i < 2000 && !winsim::apartments().empty(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(winsim::apartments().empty());
    EXPECT_TRUE(winsim::live_com_resources().empty());
    winsim::reset();
  }
};

TEST_F(MixerSessionTest, ASessionDeliversStartBlocksAndTheirConcatenationAtEnd) {
  auto shared = std::make_shared<MixerShared>();
  auto record = listen_all(*shared);
  start_mixer_session(shared);
  start_mixer_session(shared);  // stored already: nothing
  AudioMixerConfigUpdate later;
  later.targetSampleRate = 48000;
  apply_mixer_config(*shared, later);
  ASSERT_TRUE(record->wait([&] { return record->count(MixerEventKind::Data) >= 8; }));
  end_mixer_session(*shared);
  EXPECT_FALSE(shared->session.has_value());

  std::lock_guard guard(record->lock);
  ASSERT_EQ(record->count(MixerEventKind::Start), 1u);
  EXPECT_EQ(std::get<AudioMixerConfig>(record->events.front().second).targetSampleRate, 16000u);
  std::vector<int16_t> joined;
  for (auto& [kind, event] : record->events) {
    if (kind != MixerEventKind::Data) continue;
    const auto& pcm = std::get<MixerPcm>(event);
    EXPECT_EQ(pcm.samples.size(), 320u);
    EXPECT_EQ(pcm.sampleRate, 16000u);
    joined.insert(joined.end(), pcm.samples.begin(), pcm.samples.end());
  }
  EXPECT_EQ(record->count(MixerEventKind::Error), 0u);
  ASSERT_EQ(record->count(MixerEventKind::End), 1u);
  ASSERT_EQ(record->events.back().first, MixerEventKind::End);  // after every block
  const auto& end = std::get<MixerPcm>(record->events.back().second);
  EXPECT_EQ(end.samples, joined);
  EXPECT_EQ(end.sampleRate, 16000u);
  EXPECT_EQ(end.channels, 1);
}

TEST_F(MixerSessionTest, AnErrorStopsTheSessionWhichStaysStoredUntilEnd) {
  auto shared = std::make_shared<MixerShared>();
  auto record = listen_all(*shared);
  start_mixer_session(shared);
  ASSERT_TRUE(record->wait([&] { return record->count(MixerEventKind::Data) >= 2; }));
  winsim::set_audio_endpoints({});  // both streams invalidated: two failure texts, one event
  ASSERT_TRUE(record->wait([&] { return record->count(MixerEventKind::Error) == 1; }));
  std::this_thread::sleep_for(100ms);
  start_mixer_session(shared);  // still stored: nothing
  ASSERT_TRUE(shared->session.has_value());
  end_mixer_session(*shared);
  std::lock_guard guard(record->lock);
  EXPECT_EQ(record->count(MixerEventKind::Error), 1u);
  EXPECT_EQ(record->count(MixerEventKind::Start), 1u);
  EXPECT_EQ(record->count(MixerEventKind::End), 1u);
  EXPECT_FALSE(std::get<MixerPcm>(record->events.back().second).samples.empty());
}

TEST_F(MixerSessionTest, ADiscardedSessionEndsWithoutAnEventAndLetsGoOfEverything) {
  auto shared = std::make_shared<MixerShared>();
  auto record = listen_all(*shared);
  start_mixer_session(shared);
  ASSERT_TRUE(record->wait([&] { return record->count(MixerEventKind::Data) >= 3; }));
  discard_mixer_session(*shared);
  EXPECT_FALSE(shared->session.has_value());
  // Every thread has been joined: the capture clients are gone and nothing is emitted any more.
  EXPECT_TRUE(winsim::capture_streams(kSpeakers, true).empty());
  EXPECT_TRUE(winsim::capture_streams(kMic, false).empty());
  std::unique_lock guard(record->lock);
  const size_t seen = record->events.size();
  EXPECT_EQ(record->count(MixerEventKind::End), 0u);
  EXPECT_EQ(record->count(MixerEventKind::Error), 0u);
  guard.unlock();
  discard_mixer_session(*shared);  // nothing stored: does nothing
  end_mixer_session(*shared);      // nor is there anything left for end
  guard.lock();
  EXPECT_EQ(record->events.size(), seen);
}

TEST_F(MixerSessionTest, AnInstanceLetGoWhileItsSessionRunsIsReleasedByTheLastPumpAfterAnError) {
  auto record = std::make_shared<Record>();
  {
    auto shared = std::make_shared<MixerShared>();
    add_mixer_listener(*shared, MixerEventKind::Data, std::make_shared<SinkForwarder>(MixerEventKind::Data, record));
    add_mixer_listener(*shared, MixerEventKind::Error, std::make_shared<SinkForwarder>(MixerEventKind::Error, record));
    start_mixer_session(shared);
  }
  ASSERT_TRUE(record->wait([&] { return record->count(MixerEventKind::Data) >= 3; }));
  {
    std::lock_guard guard(record->lock);
    EXPECT_FALSE(record->released);  // the pumps hold the state
  }
  winsim::inject_com_failure("IAudioCaptureClient::GetNextPacketSize", AUDCLNT_E_DEVICE_INVALIDATED);
  // The session record dies on a pump thread: its handles let their threads go, none joins itself.
  ASSERT_TRUE(record->wait([&] { return record->released; }));
  std::lock_guard guard(record->lock);
  EXPECT_EQ(record->count(MixerEventKind::Error), 1u);
}

}  // namespace
