#include "windows/audio_tool/notification_client.h"

#include <exception>
#include <string>

#include "module/binding.h"
#include "platform/core_audio.h"

namespace audio_tool {

namespace {

std::atomic<size_t> live_clients{0};

// The id pointer read as a NUL-terminated UTF-16 string; nullopt for a null pointer.
std::optional<std::u16string> copy_id(LPCWSTR id) {
  if (id == nullptr) return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(id));
}

}  // namespace

DeviceNotificationClient::DeviceNotificationClient(std::shared_ptr<WatcherInbox> inbox) : inbox_(std::move(inbox)) {
  live_clients.fetch_add(1);
}

DeviceNotificationClient::~DeviceNotificationClient() { live_clients.fetch_sub(1); }

size_t DeviceNotificationClient::live_count() { return live_clients.load(); }

HRESULT STDMETHODCALLTYPE DeviceNotificationClient::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == platform::kIidIUnknown || riid == platform::kIidIMMNotificationClient) {
    *object = static_cast<IMMNotificationClient*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DeviceNotificationClient::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE DeviceNotificationClient::Release() {
  const ULONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

// A fault here (out of memory) must not unwind into the system's thread.
void DeviceNotificationClient::post(EndpointNotification notification) {
  try {
    inbox_->post(std::move(notification));
  } catch (const std::exception& fault) {
    binding::fatal(std::string("fault in an endpoint notification: ") + fault.what());
  }
}

HRESULT STDMETHODCALLTYPE DeviceNotificationClient::OnDeviceStateChanged(LPCWSTR device_id, DWORD new_state) {
  post({EndpointNotification::Kind::StateChanged, copy_id(device_id), 0, 0, static_cast<uint32_t>(new_state)});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DeviceNotificationClient::OnDeviceAdded(LPCWSTR device_id) {
  post({EndpointNotification::Kind::Added, copy_id(device_id), 0, 0, 0});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DeviceNotificationClient::OnDeviceRemoved(LPCWSTR device_id) {
  post({EndpointNotification::Kind::Removed, copy_id(device_id), 0, 0, 0});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DeviceNotificationClient::OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                                                          LPCWSTR default_device_id) {
  post({EndpointNotification::Kind::DefaultChanged, copy_id(default_device_id), static_cast<int32_t>(flow),
        static_cast<int32_t>(role), 0});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DeviceNotificationClient::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) {
  return S_OK;
}

}  // namespace audio_tool
