// winsim's endpoint notification registrations: the enumerator's rules for the client's reference
// count and codes, and calls from several simulated system threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "platform/core_audio.h"
#include "platform/win32.h"
#include "winsim/control.h"
#include "winsim/control_endpoint_notify.h"

namespace {

using platform::ComRef;
using Kind = winsim::EndpointNotice::Kind;

// Polls `done` until it holds; false once `bound` of real time has gone by, so that a wait for a
// state that never comes fails, saying what it waited for, instead of blocking the run.
bool comes_within(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Records its calls; optionally makes a COM call inside one, which the system forbids.
class Recorder final : public IMMNotificationClient {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override {
    return record("state:" + text(id) + ":" + std::to_string(state));
  }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override { return record("added:" + text(id)); }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override { return record("removed:" + text(id)); }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override {
    return record("default:" + std::to_string(flow) + ":" + std::to_string(role) + ":" + text(id));
  }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY) override {
    return record("property:" + text(id));
  }

  // Lets the calls waiting in `record` go on; until then every call stays inside.
  void open_gate() {
    {
      std::lock_guard guard(lock);
      gate_open = true;
    }
    gate.notify_all();
  }

  std::atomic<ULONG> refs{1};
  std::atomic<int> inside{0};
  bool misbehave = false;
  bool gated = false;
  std::atomic<bool> unregistered{false};  // set by the test once Unregister has returned
  std::atomic<int> ended_after_unregister{0};
  std::mutex lock;
  std::condition_variable gate;
  bool gate_open = false;
  std::vector<std::string> calls;

 private:
  static std::string text(LPCWSTR id) {
    if (id == nullptr) return "null";
    std::string out;
    for (const WCHAR* p = id; *p; ++p) out.push_back(static_cast<char>(*p));
    return out;
  }
  HRESULT record(std::string call) {
    ++inside;
    if (misbehave) {
      ComRef<IMMDeviceEnumerator> enumerator;
      CoCreateInstance(platform::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL, platform::kIidIMMDeviceEnumerator,
                       enumerator.put_void());
    }
    {
      std::unique_lock guard(lock);
      if (gated) gate.wait(guard, [this] { return gate_open; });
      calls.push_back(std::move(call));
    }
    if (unregistered) ++ended_after_unregister;
    --inside;
    return S_OK;
  }
};

class WinsimNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(platform::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                               platform::kIidIMMDeviceEnumerator, enumerator_.put_void()),
              S_OK);
  }
  void TearDown() override {
    enumerator_.reset();
    CoUninitialize();
  }
  ComRef<IMMDeviceEnumerator> enumerator_;
};

TEST_F(WinsimNotify, RegistrationKeepsTheClientsCountAndAnswersTheDocumentedCodes) {
  Recorder client;
  EXPECT_EQ(enumerator_->RegisterEndpointNotificationCallback(nullptr), E_POINTER);
  EXPECT_EQ(enumerator_->UnregisterEndpointNotificationCallback(nullptr), E_POINTER);
  EXPECT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&client), E_NOTFOUND);
  ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&client), S_OK);
  EXPECT_EQ(client.refs, 1u);
  EXPECT_EQ(winsim::registered_notification_clients(), 1u);
  // Registered through one enumerator, the client hears the system's notifications after that
  // enumerator is gone, until it is unregistered through another.
  enumerator_.reset();
  winsim::fire_endpoint_notifications({{{Kind::Added, u"a", 0, 0, 0},
                                        {Kind::StateChanged, u"a", 0, 0, 8},
                                        {Kind::DefaultChanged, std::nullopt, 1, 2, 0},
                                        {Kind::PropertyValueChanged, u"a", 0, 0, 0},
                                        {Kind::Removed, u"a", 0, 0, 0}}});
  EXPECT_EQ(client.calls, (std::vector<std::string>{"added:a", "state:a:8", "default:1:2:null", "property:a",
                                                    "removed:a"}));
  ASSERT_EQ(CoCreateInstance(platform::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                             platform::kIidIMMDeviceEnumerator, enumerator_.put_void()),
            S_OK);
  EXPECT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&client), S_OK);
  EXPECT_EQ(client.refs, 1u);
  EXPECT_EQ(winsim::registered_notification_clients(), 0u);
  winsim::fire_endpoint_notifications({{{Kind::Added, u"b", 0, 0, 0}}});
  EXPECT_EQ(client.calls.size(), 5u);
}

TEST_F(WinsimNotify, SeveralThreadsCallAtOnceAndUnregisterWaitsForCallsInProgress) {
  Recorder client;
  client.gated = true;
  ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&client), S_OK);
  std::thread system([] {
    winsim::fire_endpoint_notifications({{{Kind::Added, u"a", 0, 0, 0}}, {{Kind::Added, u"b", 0, 0, 0}},
                                         {{Kind::Added, u"c", 0, 0, 0}}});
  });
  // All three system threads are inside the client at once, held at its gate.
  const bool all_inside = comes_within([&] { return client.inside == 3; });
  EXPECT_TRUE(all_inside) << "the three system threads were never inside the client at once: " << client.inside
                          << " of 3 were";
  if (!all_inside) client.open_gate();  // let them go on one after another
  std::thread owner([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&client), S_OK);
    client.unregistered = true;
    CoUninitialize();
  });
  // The registration is gone once Unregister has taken the registry's lock and let go of it to wait
  // for the calls in progress; only then does the gate open.
  EXPECT_TRUE(comes_within([] { return winsim::registered_notification_clients() == 0; }))
      << "Unregister did not take the registration away while the calls were held";
  EXPECT_EQ(client.inside.load(), 3);
  client.open_gate();
  owner.join();
  // Once unregistered, no call is in progress any more, and none ended after Unregister returned.
  EXPECT_EQ(client.inside.load(), 0);
  EXPECT_EQ(client.ended_after_unregister.load(), 0);
  system.join();
  std::vector<std::string> calls = client.calls;
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"added:a", "added:b", "added:c"}));
}

TEST_F(WinsimNotify, CountsCallsMadeInsideACallback) {
  Recorder client;
  ASSERT_EQ(enumerator_->RegisterEndpointNotificationCallback(&client), S_OK);
  winsim::fire_endpoint_notifications({{{Kind::Added, u"a", 0, 0, 0}}});
  EXPECT_EQ(winsim::calls_inside_notification_callbacks(), 0u);
  client.misbehave = true;
  winsim::fire_endpoint_notifications({{{Kind::Added, u"a", 0, 0, 0}}});
  EXPECT_GT(winsim::calls_inside_notification_callbacks(), 0u);
  EXPECT_EQ(enumerator_->UnregisterEndpointNotificationCallback(&client), S_OK);
}

}  // namespace
