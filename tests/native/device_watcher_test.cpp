// The process-wide endpoint watcher over winsim: notifications delivered by simulated system threads,
// several at once, become events on the watcher's thread; set-up failures, stopping and clean-up.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "windows/audio_tool/device_watcher.h"
#include "windows/audio_tool/notification_client.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_com.h"
#include "winsim/control_endpoint_notify.h"

namespace audio_tool {
namespace {

using namespace std::chrono_literals;
using Notice = winsim::EndpointNotice;
using NoticeKind = winsim::EndpointNotice::Kind;

// Collects the watcher's events.
struct Collected {
  std::mutex lock;
  std::condition_variable more;
  std::vector<DeviceChangeEvent> events;

  DeviceEventSink sink() {
    return [this](DeviceChangeEvent event) {
      {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
      }
      more.notify_all();
    };
  }
  // The events once there are `count` of them (or after two seconds).
  std::vector<DeviceChangeEvent> wait_for(size_t count) {
    std::unique_lock guard(lock);
    more.wait_for(guard, 2s, [&] { return events.size() >= count; });
    return events;
  }
};

using bounded_wait::eventually;
using bounded_wait::thread_count;

Notice notice(NoticeKind kind, std::optional<std::u16string> id, int32_t flow = 0, int32_t role = 0,
              uint32_t state = 0) {
  return Notice{kind, std::move(id), flow, role, state};
}

DeviceChangeEvent event(std::string kind, std::optional<std::string> id, std::string flow,
                        std::optional<std::string> role = {}, std::optional<uint32_t> state = {}) {
  return DeviceChangeEvent{std::move(kind), std::move(id), std::move(flow), std::move(role), state};
}

class DeviceWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    // A first thread makes the runtime start whatever helper threads it starts with any thread.
    std::thread([] {}).join();
    baseline_threads_ = thread_count();
    baseline_clients_ = DeviceNotificationClient::live_count();
    const auto endpoint = [](std::u16string id, EDataFlow flow, DWORD state) {
      winsim::EndpointSpec spec;
      spec.id = std::move(id);
      spec.flow = flow;
      spec.state = state;
      return spec;
    };
    winsim::set_audio_endpoints({endpoint(u"{0.0.0.00000000}.{spk}", eRender, DEVICE_STATE_ACTIVE),
                                 endpoint(u"{0.0.1.00000000}.{mic}", eCapture, DEVICE_STATE_ACTIVE),
                                 endpoint(u"{0.0.1.00000000}.{usb}", eCapture, DEVICE_STATE_NOTPRESENT)});
  }

  void TearDown() override {
    stop_device_watcher();
    expect_clean();
  }

  // Starts a watcher and waits until its client is registered.
  void start(Collected& collected) {
    ASSERT_TRUE(start_device_watcher(collected.sink()));
    ASSERT_TRUE(eventually([] { return winsim::registered_notification_clients() == 1; }));
  }

  // After a stop: nothing registered, no client, no COM object, no thread left.
  void expect_clean() {
    EXPECT_FALSE(device_watcher_stored());
    EXPECT_EQ(winsim::registered_notification_clients(), 0u);
    EXPECT_EQ(DeviceNotificationClient::live_count(), baseline_clients_);
    for (const auto& [kind, count] : winsim::live_com_resources()) EXPECT_EQ(count, 0) << kind;
    EXPECT_EQ(winsim::calls_inside_notification_callbacks(), 0u);
    EXPECT_TRUE(eventually([&] { return thread_count() == baseline_threads_; }));
  }

  // Collectors outlive the test body, so a watcher still running at its end never sees one go.
  Collected& collector() { return collectors_.emplace_back(); }

  size_t baseline_threads_ = 0;
  size_t baseline_clients_ = 0;  // clients kept for the process's life by earlier tests
  std::list<Collected> collectors_;
};

TEST_F(DeviceWatcherTest, NotificationsFromSeveralThreadsAtOnceGiveExactEventsInOrderPerDevice) {
  Collected& collected = collector();
  start(collected);
  const uint64_t queries_before = winsim::call_count("IMMDeviceEnumerator::GetDevice");
  winsim::fire_endpoint_notifications({
      // An endpoint active at start, unplugged, then removed twice: the cached flow, then nothing.
      {notice(NoticeKind::StateChanged, u"{0.0.0.00000000}.{spk}", 0, 0, DEVICE_STATE_UNPLUGGED),
       notice(NoticeKind::Removed, u"{0.0.0.00000000}.{spk}"), notice(NoticeKind::Removed, u"{0.0.0.00000000}.{spk}")},
      // An endpoint added while watched is queried once.
      {notice(NoticeKind::Added, u"{0.0.1.00000000}.{usb}"),
       notice(NoticeKind::StateChanged, u"{0.0.1.00000000}.{usb}", 0, 0, DEVICE_STATE_ACTIVE),
       notice(NoticeKind::Removed, u"{0.0.1.00000000}.{usb}")},
      {notice(NoticeKind::DefaultChanged, u"{0.0.1.00000000}.{mic}", eCapture, eConsole),
       notice(NoticeKind::DefaultChanged, u"{0.0.1.00000000}.{mic}", eAll, eConsole),
       notice(NoticeKind::DefaultChanged, u"{0.0.1.00000000}.{mic}", eCapture, 3),
       notice(NoticeKind::DefaultChanged, std::nullopt, eRender, eCommunications)},
      // Unusable ids, unknown devices and property changes give nothing.
      {notice(NoticeKind::Added, u" \t"), notice(NoticeKind::StateChanged, std::u16string(u"x\xD800"), 0, 0, 1),
       notice(NoticeKind::Removed, u""), notice(NoticeKind::Removed, u"{never}"),
       notice(NoticeKind::Added, u"{no-such-device}"),
       notice(NoticeKind::PropertyValueChanged, u"{0.0.1.00000000}.{mic}")},
  });
  const std::vector<DeviceChangeEvent> events = collected.wait_for(8);
  ASSERT_EQ(events.size(), 8u);

  std::map<std::string, std::vector<DeviceChangeEvent>> by_device;
  std::vector<DeviceChangeEvent> defaults;
  for (const auto& e : events) (e.kind == "defaultChanged" ? defaults : by_device[*e.device_id]).push_back(e);
  EXPECT_EQ(by_device["{0.0.0.00000000}.{spk}"],
            (std::vector{event("stateChanged", "{0.0.0.00000000}.{spk}", "render", {}, 8u),
                         event("removed", "{0.0.0.00000000}.{spk}", "render")}));
  EXPECT_EQ(by_device["{0.0.1.00000000}.{usb}"],
            (std::vector{event("added", "{0.0.1.00000000}.{usb}", "capture"),
                         event("stateChanged", "{0.0.1.00000000}.{usb}", "capture", {}, 1u),
                         event("removed", "{0.0.1.00000000}.{usb}", "capture")}));
  EXPECT_EQ(defaults, (std::vector{event("defaultChanged", "{0.0.1.00000000}.{mic}", "capture", "console"),
                                   event("defaultChanged", "{0.0.1.00000000}.{mic}", "capture", "role:3"),
                                   event("defaultChanged", std::nullopt, "render", "communications")}));
  // The added endpoint and the unknown one were each asked for once; nothing else was. The unknown
  // one gives no event, so its look-up may still be on its way when the last event arrives.
  const auto queries = [&] { return winsim::call_count("IMMDeviceEnumerator::GetDevice") - queries_before; };
  EXPECT_TRUE(eventually([&] { return queries() >= 2u; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(queries(), 2u);
  EXPECT_EQ(collected.wait_for(0).size(), 8u);
}

TEST_F(DeviceWatcherTest, ASecondStartIsRefusedAndTheFirstSinkKeepsReceiving) {
  Collected& first = collector();
  Collected& second = collector();
  start(first);
  EXPECT_FALSE(start_device_watcher(second.sink()));
  winsim::fire_endpoint_notifications({{notice(NoticeKind::DefaultChanged, u"{0.0.0.00000000}.{spk}", eRender, 1)}});
  EXPECT_EQ(first.wait_for(1),
            (std::vector{event("defaultChanged", "{0.0.0.00000000}.{spk}", "render", "multimedia")}));
  EXPECT_TRUE(second.wait_for(0).empty());
  stop_device_watcher();
  stop_device_watcher();  // nothing stored: does nothing
  expect_clean();

  // A new start works with a new sink, a new client and a new cache.
  Collected& third = collector();
  start(third);
  winsim::fire_endpoint_notifications({{notice(NoticeKind::Removed, u"{0.0.1.00000000}.{mic}")}});
  EXPECT_EQ(third.wait_for(1), (std::vector{event("removed", "{0.0.1.00000000}.{mic}", "capture")}));
}

TEST_F(DeviceWatcherTest, AStopOfOneStartTakesOnlyThatWatcher) {
  Collected& first = collector();
  std::shared_ptr<WatcherStart> earlier = start_device_watcher(first.sink());
  ASSERT_TRUE(earlier);
  stop_device_watcher_of(*earlier);
  expect_clean();

  // A later start is left alone by a stop of the earlier one, and taken by its own.
  Collected& second = collector();
  std::shared_ptr<WatcherStart> later = start_device_watcher(second.sink());
  ASSERT_TRUE(later);
  ASSERT_TRUE(eventually([] { return winsim::registered_notification_clients() == 1; }));
  stop_device_watcher_of(*earlier);
  EXPECT_TRUE(device_watcher_stored());
  winsim::fire_endpoint_notifications({{notice(NoticeKind::DefaultChanged, u"{0.0.0.00000000}.{spk}", eRender, 0)}});
  EXPECT_EQ(second.wait_for(1), (std::vector{event("defaultChanged", "{0.0.0.00000000}.{spk}", "render", "console")}));
  stop_device_watcher_of(*later);
  expect_clean();
}

TEST_F(DeviceWatcherTest, AFailedSetUpKeepsTheSlotUntilStop) {
  const struct {
    const char* call;
    HRESULT hr;
  } failures[] = {
      {"CoCreateInstance", static_cast<HRESULT>(0x80040154)},
      {"IMMDeviceEnumerator::RegisterEndpointNotificationCallback", E_OUTOFMEMORY},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.call);
    winsim::inject_com_failure(f.call, f.hr);
    Collected& collected = collector();
    ASSERT_TRUE(start_device_watcher(collected.sink()));
    EXPECT_TRUE(eventually([&] { return winsim::call_count(f.call) >= 1 && thread_count() == baseline_threads_; }));
    EXPECT_TRUE(device_watcher_stored());
    Collected& refused = collector();
    EXPECT_FALSE(start_device_watcher(refused.sink()));
    winsim::fire_endpoint_notifications({{notice(NoticeKind::DefaultChanged, u"{0.0.0.00000000}.{spk}", eRender, 0)}});
    EXPECT_TRUE(collected.wait_for(0).empty());
    stop_device_watcher();
    expect_clean();
    winsim::clear_failures();
  }
}

TEST_F(DeviceWatcherTest, AStopDuringSetUpWaitsForTheThreadToRegisterAndUnregister) {
  for (int i = 0; i < 20; ++i) {
    Collected& collected = collector();
    ASSERT_TRUE(start_device_watcher(collected.sink()));
    stop_device_watcher();
    expect_clean();
  }
  EXPECT_EQ(winsim::call_count("IMMDeviceEnumerator::RegisterEndpointNotificationCallback"),
            winsim::call_count("IMMDeviceEnumerator::UnregisterEndpointNotificationCallback"));
}

TEST_F(DeviceWatcherTest, APartialSeedReportsOnlyTheRemovalsOfEndpointsItHolds) {
  // The capture pass fails at its first endpoint; the render pass still runs.
  winsim::inject_com_failure("IMMDeviceCollection::Item@capture", E_FAIL);
  Collected& collected = collector();
  start(collected);
  winsim::fire_endpoint_notifications({{notice(NoticeKind::Removed, u"{0.0.1.00000000}.{mic}"),
                                        notice(NoticeKind::Removed, u"{0.0.0.00000000}.{spk}")}});
  EXPECT_EQ(collected.wait_for(1), (std::vector{event("removed", "{0.0.0.00000000}.{spk}", "render")}));
}

// The system keeps calling a client whose unregistration failed, and registering took no reference
// to it: it must outlive its registration, and take nothing more.
TEST_F(DeviceWatcherTest, AClientWhoseUnregistrationFailsIsKeptAndTakesNothingMore) {
  Collected& collected = collector();
  start(collected);
  winsim::inject_com_failure("IMMDeviceEnumerator::UnregisterEndpointNotificationCallback", E_FAIL);
  stop_device_watcher();
  EXPECT_FALSE(device_watcher_stored());
  ASSERT_EQ(winsim::registered_notification_clients(), 1u);
  EXPECT_EQ(DeviceNotificationClient::live_count(), baseline_clients_ + 1) << "a registered client was released";
  winsim::fire_endpoint_notifications({{notice(NoticeKind::Added, u"{0.0.1.00000000}.{usb}")}});
  EXPECT_TRUE(collected.wait_for(0).empty());
  // A fresh system forgets the registration; the client is kept all the same.
  winsim::reset();
  ++baseline_clients_;
}

}  // namespace
}  // namespace audio_tool
