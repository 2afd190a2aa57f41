// Endpoint notification clients: the process-wide registration list behind
// IMMDeviceEnumerator::RegisterEndpointNotificationCallback, and their calls from simulated system
// threads. As on Windows, registering neither adds a reference to the client nor releases one: the
// client's owner keeps it alive until it is unregistered. Unregistering waits for the client's
// calls in progress, so that nothing calls it once Unregister has returned.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "endpoint_notify.h"
#include "winsim/control.h"
#include "winsim/control_endpoint_notify.h"

namespace winsim {

namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable idle;
  std::vector<IMMNotificationClient*> clients;
  std::map<IMMNotificationClient*, int> in_flight;  // calls in progress per client
  std::atomic<uint64_t> calls_inside{0};
};

Registry& registry() {
  static Registry* r = [] {
    auto* fresh = new Registry();
    // A fresh system knows no client: registrations hold no reference, so forgetting them releases
    // nothing.
    winsim::on_reset([fresh] {
      fresh->calls_inside = 0;
      std::lock_guard lock(fresh->mutex);
      fresh->clients.clear();
    });
    return fresh;
  }();
  return *r;
}

thread_local bool t_inside_callback = false;

void call_client(IMMNotificationClient* client, const EndpointNotice& notice) {
  const std::u16string* id = notice.id ? &*notice.id : nullptr;
  LPCWSTR text = id ? reinterpret_cast<LPCWSTR>(id->c_str()) : nullptr;
  t_inside_callback = true;
  switch (notice.kind) {
    case EndpointNotice::Kind::StateChanged:
      client->OnDeviceStateChanged(text, notice.state);
      break;
    case EndpointNotice::Kind::Added:
      client->OnDeviceAdded(text);
      break;
    case EndpointNotice::Kind::Removed:
      client->OnDeviceRemoved(text);
      break;
    case EndpointNotice::Kind::DefaultChanged:
      client->OnDefaultDeviceChanged(static_cast<EDataFlow>(notice.flow), static_cast<ERole>(notice.role), text);
      break;
    case EndpointNotice::Kind::PropertyValueChanged:
      client->OnPropertyValueChanged(text, PROPERTYKEY{});
      break;
  }
  t_inside_callback = false;
}

// One notice to every client registered now.
void deliver(const EndpointNotice& notice) {
  Registry& r = registry();
  std::vector<IMMNotificationClient*> clients;
  {
    std::lock_guard lock(r.mutex);
    clients = r.clients;
    for (auto* client : clients) ++r.in_flight[client];
  }
  for (auto* client : clients) {
    call_client(client, notice);
    std::lock_guard lock(r.mutex);
    if (--r.in_flight[client] == 0) r.in_flight.erase(client);
    r.idle.notify_all();
  }
}

}  // namespace

namespace detail {

HRESULT register_notification_client(IMMNotificationClient* client) {
  if (client == nullptr) return E_POINTER;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.clients.push_back(client);
  return S_OK;
}

HRESULT unregister_notification_client(IMMNotificationClient* client) {
  if (client == nullptr) return E_POINTER;
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  auto it = std::find(r.clients.begin(), r.clients.end(), client);
  if (it == r.clients.end()) return static_cast<HRESULT>(0x80070490);  // E_NOTFOUND
  r.clients.erase(it);
  r.idle.wait(lock, [&] { return r.in_flight.count(client) == 0; });
  return S_OK;
}

void note_call_inside_notification() {
  if (t_inside_callback) registry().calls_inside.fetch_add(1);
}

}  // namespace detail

void fire_endpoint_notifications(const std::vector<std::vector<EndpointNotice>>& threads) {
  std::mutex gate_mutex;
  std::condition_variable gate;
  size_t waiting = 0;
  bool open = false;
  std::vector<std::thread> system_threads;
  system_threads.reserve(threads.size());
  for (const auto& notices : threads) {
    system_threads.emplace_back([&, notices] {
      {
        std::unique_lock lock(gate_mutex);
        ++waiting;
        gate.notify_all();
        gate.wait(lock, [&] { return open; });
      }
      for (const auto& notice : notices) deliver(notice);
    });
  }
  {
    std::unique_lock lock(gate_mutex);
    gate.wait(lock, [&] { return waiting == threads.size(); });
    open = true;
  }
  gate.notify_all();
  for (auto& thread : system_threads) thread.join();
}

size_t registered_notification_clients() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.clients.size();
}

uint64_t calls_inside_notification_callbacks() { return registry().calls_inside.load(); }

}  // namespace winsim
