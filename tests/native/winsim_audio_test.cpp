// winsim's Core Audio endpoints as the device enumerator shows them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/core_audio.h"
#include "platform/win32.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_com.h"

namespace {

using platform::ComRef;

winsim::EndpointSpec endpoint(std::u16string id, EDataFlow flow, DWORD state = DEVICE_STATE_ACTIVE) {
  winsim::EndpointSpec spec;
  spec.id = std::move(id);
  spec.flow = flow;
  spec.state = state;
  return spec;
}

class WinsimAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    winsim::EndpointSpec speakers = endpoint(u"{0.0.0.00000000}.{spk}", eRender);
    speakers.friendly_name = u"Speakers";
    winsim::EndpointSpec mic = endpoint(u"{0.0.1.00000000}.{mic}", eCapture);
    mic.interface_name = u"USB Mic";
    mic.format = {1, 44100, 16, false, false, 0};
    winsim::EndpointSpec headset = endpoint(u"{0.0.0.00000000}.{hs}", eRender, DEVICE_STATE_UNPLUGGED);
    winsim::set_audio_endpoints({speakers, mic, headset});
    winsim::set_default_audio_endpoint(eRender, u"{0.0.0.00000000}.{spk}");
  }
  void TearDown() override {
    CoUninitialize();
    EXPECT_TRUE(winsim::live_com_resources().empty());
    winsim::reset();
  }
  static ComRef<IMMDeviceEnumerator> enumerator() {
    ComRef<IMMDeviceEnumerator> e;
    EXPECT_EQ(CoCreateInstance(platform::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                               platform::kIidIMMDeviceEnumerator, e.put_void()),
              S_OK);
    return e;
  }
  static std::u16string id_of(IMMDevice* device) {
    LPWSTR id = nullptr;
    EXPECT_EQ(device->GetId(&id), S_OK);
    std::u16string text(reinterpret_cast<char16_t*>(id));
    CoTaskMemFree(id);
    return text;
  }
};

}  // namespace

TEST_F(WinsimAudio, TheEnumeratorListsByFlowAndStateAndFindsDefaultsAndDevices) {
  auto e = enumerator();
  struct Case {
    EDataFlow flow;
    DWORD mask;
    std::vector<std::u16string> ids;
  };
  const Case cases[] = {
      {eRender, DEVICE_STATE_ACTIVE, {u"{0.0.0.00000000}.{spk}"}},
      {eRender, DEVICE_STATEMASK_ALL, {u"{0.0.0.00000000}.{spk}", u"{0.0.0.00000000}.{hs}"}},
      {eCapture, DEVICE_STATE_ACTIVE, {u"{0.0.1.00000000}.{mic}"}},
      {eAll, DEVICE_STATE_ACTIVE, {u"{0.0.0.00000000}.{spk}", u"{0.0.1.00000000}.{mic}"}},
  };
  for (const Case& c : cases) {
    ComRef<IMMDeviceCollection> collection;
    ASSERT_EQ(e->EnumAudioEndpoints(c.flow, c.mask, collection.put()), S_OK);
    UINT count = 0;
    ASSERT_EQ(collection->GetCount(&count), S_OK);
    std::vector<std::u16string> ids;
    for (UINT i = 0; i < count; ++i) {
      ComRef<IMMDevice> device;
      ASSERT_EQ(collection->Item(i, device.put()), S_OK);
      ids.push_back(id_of(device.get()));
    }
    EXPECT_EQ(ids, c.ids);
    ComRef<IMMDevice> past;
    EXPECT_EQ(collection->Item(count, past.put()), E_INVALIDARG);
  }

  ComRef<IMMDevice> device;
  ASSERT_EQ(e->GetDefaultAudioEndpoint(eRender, eConsole, device.put()), S_OK);
  EXPECT_EQ(id_of(device.get()), u"{0.0.0.00000000}.{spk}");
  EXPECT_EQ(e->GetDefaultAudioEndpoint(eCapture, eConsole, device.put()), E_NOTFOUND);
  EXPECT_FALSE(device);
  ASSERT_EQ(e->GetDevice(WSTR("{0.0.0.00000000}.{hs}"), device.put()), S_OK) << "any state";
  DWORD state = 0;
  EXPECT_EQ(device->GetState(&state), S_OK);
  EXPECT_EQ(state, static_cast<DWORD>(DEVICE_STATE_UNPLUGGED));
  ComRef<IMMEndpoint> endpoint;
  ASSERT_EQ(device->QueryInterface(platform::kIidIMMEndpoint, endpoint.put_void()), S_OK);
  EDataFlow flow = eAll;
  EXPECT_EQ(endpoint->GetDataFlow(&flow), S_OK);
  EXPECT_EQ(flow, eRender);
  EXPECT_EQ(e->GetDevice(WSTR("{none}"), device.put()), E_NOTFOUND);
  ComRef<IMMNotificationClient> none;
  EXPECT_EQ(e->QueryInterface(platform::kIidIMMNotificationClient, none.put_void()), E_NOINTERFACE);
}

TEST_F(WinsimAudio, DevicesGiveTheirPropertiesMixFormatAndMuteState) {
  auto e = enumerator();
  ComRef<IMMDevice> mic;
  ASSERT_EQ(e->GetDevice(WSTR("{0.0.1.00000000}.{mic}"), mic.put()), S_OK);
  ComRef<IPropertyStore> store;
  ASSERT_EQ(mic->OpenPropertyStore(STGM_READ, store.put()), S_OK);
  PROPVARIANT value;
  EXPECT_EQ(store->GetValue(platform::kPkeyDeviceFriendlyName, &value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY) << "absent";
  EXPECT_EQ(store->GetValue(platform::kPkeyDeviceInterfaceFriendlyName, &value), S_OK);
  ASSERT_EQ(value.vt, VT_LPWSTR);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(value.pwszVal)), u"USB Mic");
  EXPECT_EQ(winsim::live_com_resources().at("PROPVARIANT"), 1);
  PropVariantClear(&value);

  ComRef<IAudioClient> client;
  ASSERT_EQ(mic->Activate(platform::kIidIAudioClient, CLSCTX_ALL, nullptr, client.put_void()), S_OK);
  WAVEFORMATEX* format = nullptr;
  ASSERT_EQ(client->GetMixFormat(&format), S_OK);
  EXPECT_EQ(std::make_tuple(format->wFormatTag, format->nChannels, format->nSamplesPerSec, format->nBlockAlign),
            std::make_tuple(WORD{WAVE_FORMAT_PCM}, WORD{1}, DWORD{44100}, WORD{2}));
  CoTaskMemFree(format);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_INITIALIZED);  // streams: winsim_capture_test.cpp

  ComRef<IAudioEndpointVolume> volume;
  ASSERT_EQ(mic->Activate(platform::kIidIAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.put_void()), S_OK);
  BOOL muted = TRUE;
  EXPECT_EQ(volume->GetMute(&muted), S_OK);
  EXPECT_FALSE(muted);
  EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
  EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_FALSE) << "unchanged";
  EXPECT_EQ(winsim::audio_endpoint_muted(u"{0.0.1.00000000}.{mic}"), true);

  // Gone endpoints invalidate what was handed out for them.
  winsim::set_audio_endpoints({});
  EXPECT_EQ(volume->GetMute(&muted), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(client->GetMixFormat(&format), AUDCLNT_E_DEVICE_INVALIDATED);
}

TEST_F(WinsimAudio, FailuresScopedToOneEndpointLeaveTheOthersWorking) {
  auto e = enumerator();
  winsim::inject_com_failure("IMMDevice::Activate@{0.0.1.00000000}.{mic}", AUDCLNT_E_DEVICE_IN_USE, u"in use", -1);
  winsim::inject_com_failure("IMMDeviceEnumerator::EnumAudioEndpoints@capture", E_OUTOFMEMORY);
  ComRef<IMMDeviceCollection> collection;
  EXPECT_EQ(e->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put()), E_OUTOFMEMORY);
  EXPECT_EQ(e->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, collection.put()), S_OK);
  for (const WCHAR* id : {WSTR("{0.0.1.00000000}.{mic}"), WSTR("{0.0.0.00000000}.{spk}")}) {
    ComRef<IMMDevice> device;
    ASSERT_EQ(e->GetDevice(id, device.put()), S_OK);
    ComRef<IAudioClient> client;
    const HRESULT hr = device->Activate(platform::kIidIAudioClient, CLSCTX_ALL, nullptr, client.put_void());
    if (id[5] == u'1') {  // the capture endpoint
      EXPECT_EQ(hr, AUDCLNT_E_DEVICE_IN_USE);
      EXPECT_EQ(platform::windows_error_text(hr), "in use (0x8889000A)");
    } else {
      EXPECT_EQ(hr, S_OK);
    }
  }
  EXPECT_EQ(winsim::call_count("IMMDevice::Activate"), 2u);
  EXPECT_EQ(winsim::call_count("IMMDevice::Activate@{0.0.1.00000000}.{mic}"), 1u);

  // A method called on a thread without COM.
  ComRef<IMMDevice> device;
  ASSERT_EQ(e->GetDevice(WSTR("{0.0.0.00000000}.{spk}"), device.put()), S_OK);
  std::thread([&] {
    DWORD state = 0;
    EXPECT_EQ(device->GetState(&state), CO_E_NOTINITIALIZED);
  }).join();
}
