// DeviceNotificationClient: the module's IMMNotificationClient. The system calls it on threads of
// its own choosing, several at once; each method only copies the notification into the watcher's
// inbox and returns S_OK. It makes no COM call and takes no lock but the inbox's, since calling
// into the enumerator or releasing device objects from a notification can deadlock the audio
// service: the watcher thread does the look-ups.
#pragma once

#include <atomic>
#include <memory>

#include "platform/win32.h"
#include "windows/audio_tool/watcher_inbox.h"

namespace audio_tool {

class DeviceNotificationClient final : public IMMNotificationClient {
 public:
  // Made with a reference count of 1, owned by the caller.
  explicit DeviceNotificationClient(std::shared_ptr<WatcherInbox> inbox);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR device_id, DWORD new_state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR device_id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR device_id) override;
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR default_device_id) override;
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR device_id, const PROPERTYKEY key) override;

  // Live clients in the process, for leak accounting in the tests.
  static size_t live_count();

 private:
  ~DeviceNotificationClient();
  void post(EndpointNotification notification);

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<WatcherInbox> inbox_;
};

}  // namespace audio_tool
