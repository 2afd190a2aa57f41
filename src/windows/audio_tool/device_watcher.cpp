#include "windows/audio_tool/device_watcher.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "module/binding.h"
#include "platform/com.h"
#include "platform/core_audio.h"
#include "windows/audio_tool/endpoints.h"
#include "windows/audio_tool/notification_client.h"
#include "windows/audio_tool/watcher_inbox.h"

namespace audio_tool {

namespace {

// ---- COM on the watcher thread ----------------------------------------------------------------

using platform::ComRef;

// Records the flow text of every active endpoint of one data flow; the first failure ends the pass.
void snapshot_endpoint_flows(IMMDeviceEnumerator* enumerator, EDataFlow flow, const char* flow_text,
                             DeviceFlowCache& cache) {
  ComRef<IMMDeviceCollection> endpoints;
  if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, endpoints.put())) || !endpoints) return;
  UINT count = 0;
  if (FAILED(endpoints->GetCount(&count))) return;
  for (UINT i = 0; i < count; ++i) {
    ComRef<IMMDevice> device;
    if (FAILED(endpoints->Item(i, device.put())) || !device) return;
    binding::Result<std::string> id = get_device_id(device.get());
    if (!id.ok()) return;
    cache.insert(id.value(), flow_text);
  }
}

// The data flow of one endpoint, asked through a fresh enumerator.
std::optional<std::string> query_device_flow(const std::u16string& id) {
  binding::Result<ComRef<IMMDeviceEnumerator>> enumerator = create_device_enumerator();
  if (!enumerator.ok()) return std::nullopt;
  ComRef<IMMDevice> device;
  if (FAILED(enumerator.value()->GetDevice(reinterpret_cast<LPCWSTR>(id.c_str()), device.put())) || !device)
    return std::nullopt;
  ComRef<IMMEndpoint> endpoint;
  if (FAILED(device->QueryInterface(platform::kIidIMMEndpoint, endpoint.put_void())) || !endpoint)
    return std::nullopt;
  EDataFlow flow = eRender;
  if (FAILED(endpoint->GetDataFlow(&flow))) return std::nullopt;
  return data_flow_text(static_cast<int32_t>(flow));
}

// ---- The thread --------------------------------------------------------------------------------

// E_NOTFOUND: the client is not registered (any more).
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);

// Clients that stay registered with the system, held for the life of the process.
void keep_for_the_process(DeviceNotificationClient* client) {
  static std::mutex lock;
  static auto* kept = new std::vector<DeviceNotificationClient*>();
  std::lock_guard guard(lock);
  kept->push_back(client);
}

void run_watcher(const DeviceEventSink& sink, const std::shared_ptr<WatcherInbox>& inbox) {
  // COM for the thread's life; RPC_E_CHANGED_MODE goes on in the other apartment.
  binding::Result<platform::ComApartmentGuard> apartment = platform::ComApartmentGuard::enter();
  if (!apartment.ok()) return;
  {
    binding::Result<ComRef<IMMDeviceEnumerator>> created = create_device_enumerator();
    if (created.ok()) {
      ComRef<IMMDeviceEnumerator> enumerator = std::move(created.value());
      DeviceFlowCache cache;
      if (binding::Result<ComRef<IMMDeviceEnumerator>> seeder = create_device_enumerator(); seeder.ok()) {
        snapshot_endpoint_flows(seeder.value().get(), eCapture, "capture", cache);
        snapshot_endpoint_flows(seeder.value().get(), eRender, "render", cache);
      }
      // The thread's reference keeps the client alive from registration until after unregistration.
      auto* client = new DeviceNotificationClient(inbox);
      if (SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(client))) {
        const FlowQuery query = query_device_flow;
        for (;;) {
          WatcherMessage message = inbox->take();
          auto* notification = std::get_if<EndpointNotification>(&message);
          if (notification == nullptr) break;
          if (std::optional<DeviceChangeEvent> event = device_change_event(*notification, cache, query))
            sink(std::move(*event));
        }
        // The system holds no reference to the client, yet calls it while it is registered: when
        // the registration could not be undone, the client must never go, so the thread's
        // reference stays, and its inbox takes nothing more.
        const HRESULT unregistered = enumerator->UnregisterEndpointNotificationCallback(client);
        if (FAILED(unregistered) && unregistered != kNotFound) {
          inbox->close();
          keep_for_the_process(client);
          client = nullptr;
        }
      }
      if (client) client->Release();
    }
  }
  // Failures here are never reported: leave no error information behind on the thread.
  platform::discard_error_info();
}

void device_watcher_thread(DeviceEventSink sink, std::shared_ptr<WatcherInbox> inbox) {
  // No failure of this thread is reported: it has no channel of its own to the caller.
  try {
    run_watcher(sink, inbox);
  } catch (...) {
  }
}

// ---- The slot ----------------------------------------------------------------------------------

struct DeviceWatcherHandle {
  std::shared_ptr<WatcherInbox> inbox;
  std::thread thread;
  std::shared_ptr<WatcherStart> start;
};

struct DeviceWatcherSlot {
  std::mutex lock;
  std::optional<DeviceWatcherHandle> handle;
};

// Never destroyed: a watcher still running at process exit must not meet a destroyed slot.
DeviceWatcherSlot& device_watcher_slot() {
  static auto* slot = new DeviceWatcherSlot;
  return *slot;
}

// Sends the stop message and waits for the watcher's thread to end.
void stop_and_join(DeviceWatcherHandle& handle) {
  handle.inbox->post(StopWatcher{});
  if (handle.thread.joinable()) handle.thread.join();
}

}  // namespace

std::shared_ptr<WatcherStart> start_device_watcher(DeviceEventSink sink) {
  DeviceWatcherSlot& slot = device_watcher_slot();
  {
    std::lock_guard guard(slot.lock);
    if (!slot.handle) {
      auto inbox = std::make_shared<WatcherInbox>();
      std::thread thread;
      try {
        thread = std::thread(device_watcher_thread, std::move(sink), inbox);
      } catch (const std::exception& failure) {
        binding::fatal(std::string("failed to spawn thread: ") + failure.what());
      }
      auto start = std::make_shared<WatcherStart>();
      slot.handle = DeviceWatcherHandle{std::move(inbox), std::move(thread), start};
      return start;
    }
  }
  sink = nullptr;  // released outside the slot's lock
  return nullptr;
}

void stop_device_watcher() {
  std::optional<DeviceWatcherHandle> handle;
  {
    DeviceWatcherSlot& slot = device_watcher_slot();
    std::lock_guard guard(slot.lock);
    handle.swap(slot.handle);
  }
  if (handle) stop_and_join(*handle);
}

void stop_device_watcher_of(const WatcherStart& start) {
  std::optional<DeviceWatcherHandle> handle;
  {
    DeviceWatcherSlot& slot = device_watcher_slot();
    std::lock_guard guard(slot.lock);
    if (slot.handle && slot.handle->start.get() == &start) handle.swap(slot.handle);
  }
  if (handle) stop_and_join(*handle);
}

bool device_watcher_stored() {
  DeviceWatcherSlot& slot = device_watcher_slot();
  std::lock_guard guard(slot.lock);
  return slot.handle.has_value();
}

}  // namespace audio_tool
