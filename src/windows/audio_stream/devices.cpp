// The audio-stream layer's device side: capture endpoints through IMMDeviceEnumerator, their
// friendly names and their shared-mode mix formats.
#include <utility>

#include "platform/com.h"
#include "platform/utf16.h"
#include "windows/audio_stream/audio_stream_com.h"

namespace audio_stream {

namespace com {

using platform::ComRef;

Error hresult_error(const char* call, HRESULT hr) {
  Error error;
  error.kind = (hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == E_NOTFOUND) ? ErrorKind::DeviceNotAvailable : ErrorKind::Backend;
  error.description = std::string(call) + " failed: " + platform::windows_error_text(platform::failure_code(hr));
  return error;
}

Outcome<platform::ComApartmentGuard> enter_apartment() {
  binding::Result<platform::ComApartmentGuard> guard = platform::ComApartmentGuard::enter(COINIT_APARTMENTTHREADED);
  if (!guard.ok()) return Error{ErrorKind::Backend, guard.error().message};
  return std::move(guard.value());
}

Outcome<ComRef<IMMDeviceEnumerator>> create_enumerator() {
  ComRef<IMMDeviceEnumerator> enumerator;
  const HRESULT hr = CoCreateInstance(platform::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL, platform::kIidIMMDeviceEnumerator,
                                      enumerator.put_void());
  if (FAILED(hr) || !enumerator) return hresult_error("CoCreateInstance(MMDeviceEnumerator)", hr);
  return enumerator;
}

Outcome<ComRef<IMMDevice>> open_device(IMMDeviceEnumerator* enumerator, const Device& device) {
  ComRef<IMMDevice> opened;
  HRESULT hr = enumerator->GetDevice(platform::wide_ptr(device.endpoint_id()), opened.put());
  if (FAILED(hr) || !opened) return hresult_error("IMMDeviceEnumerator::GetDevice", hr);
  DWORD state = 0;
  hr = opened->GetState(&state);
  if (FAILED(hr)) return hresult_error("IMMDevice::GetState", hr);
  if (state != DEVICE_STATE_ACTIVE)
    return Error{ErrorKind::DeviceNotAvailable, "the endpoint is not active (state " + std::to_string(state) + ")"};
  return opened;
}

Outcome<ComRef<IAudioClient>> activate_client(IMMDevice* device) {
  ComRef<IAudioClient> client;
  const HRESULT hr = device->Activate(platform::kIidIAudioClient, CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(hr) || !client) return hresult_error("IMMDevice::Activate(IAudioClient)", hr);
  return client;
}

Outcome<MixFormat> read_mix_format(IAudioClient* client) {
  WAVEFORMATEX* raw = nullptr;
  const HRESULT hr = client->GetMixFormat(&raw);
  platform::CoTaskMemPtr<WAVEFORMATEX> format(raw);
  if (FAILED(hr) || !format) {
    Error error = hresult_error("IAudioClient::GetMixFormat", hr);
    if (hr == AUDCLNT_E_UNSUPPORTED_FORMAT) error.kind = ErrorKind::StreamTypeNotSupported;
    return error;
  }
  MixFormat mix;
  mix.config.channels = format->nChannels;
  mix.config.sample_rate = format->nSamplesPerSec;
  mix.config.format = sample_format_of(*format);
  mix.format = std::move(format);
  return mix;
}

SampleFormat sample_format_of(const WAVEFORMATEX& format) {
  WORD tag = format.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    if (IsEqualGUID(extensible.SubFormat, platform::kSubtypeIeeeFloat)) {
      tag = WAVE_FORMAT_IEEE_FLOAT;
    } else if (IsEqualGUID(extensible.SubFormat, platform::kSubtypePcm)) {
      tag = WAVE_FORMAT_PCM;
    } else {
      return SampleFormat::Other;
    }
  }
  if (tag == WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample == 32) return SampleFormat::F32;
  if (tag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16) return SampleFormat::I16;
  return SampleFormat::Other;
}

Outcome<MixFormat> endpoint_mix_format(IMMDeviceEnumerator* enumerator, const Device& device) {
  Outcome<ComRef<IMMDevice>> opened = open_device(enumerator, device);
  if (opened.index() != 0) return std::get<1>(std::move(opened));
  Outcome<ComRef<IAudioClient>> client = activate_client(std::get<0>(opened).get());
  if (client.index() != 0) return std::get<1>(std::move(client));
  return read_mix_format(std::get<0>(client).get());
}

Outcome<std::u16string> endpoint_id(IMMDevice* device) {
  WCHAR* raw = nullptr;
  const HRESULT hr = device->GetId(&raw);
  platform::CoTaskMemPtr<WCHAR> id(raw);
  if (FAILED(hr) || !id) return hresult_error("IMMDevice::GetId", hr);
  size_t length = 0;
  while (raw[length] != 0) ++length;
  return std::u16string(platform::wide_view(raw, length));
}

Outcome<std::string> friendly_name(IMMDevice* device) {
  ComRef<IPropertyStore> store;
  HRESULT hr = device->OpenPropertyStore(STGM_READ, store.put());
  if (FAILED(hr) || !store) return hresult_error("IMMDevice::OpenPropertyStore", hr);
  PROPVARIANT value;
  PropVariantInit(&value);
  hr = store->GetValue(platform::kPkeyDeviceFriendlyName, &value);
  if (FAILED(hr)) return hresult_error("IPropertyStore::GetValue(PKEY_Device_FriendlyName)", hr);
  Outcome<std::string> name = Error{ErrorKind::Backend, "the endpoint has no friendly name"};
  if (value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
    binding::Result<std::string> text = platform::pwstr_to_string(value.pwszVal);
    if (text.ok()) {
      name = std::move(text.value());
    } else {
      name = Error{ErrorKind::Backend, text.error().message};
    }
  }
  PropVariantClear(&value);
  return name;
}

}  // namespace com

namespace {

template <class T>
Error error_of(Outcome<T>& outcome) {
  return std::get<1>(std::move(outcome));
}

}  // namespace

Outcome<std::vector<DeviceHandle>> input_devices() {
  auto apartment = com::enter_apartment();
  if (apartment.index() != 0) return error_of(apartment);
  auto enumerator = com::create_enumerator();
  if (enumerator.index() != 0) return error_of(enumerator);
  IMMDeviceEnumerator* devices = std::get<0>(enumerator).get();
  platform::ComRef<IMMDeviceCollection> collection;
  HRESULT hr = devices->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put());
  if (FAILED(hr) || !collection) return com::hresult_error("IMMDeviceEnumerator::EnumAudioEndpoints", hr);
  UINT count = 0;
  hr = collection->GetCount(&count);
  if (FAILED(hr)) return com::hresult_error("IMMDeviceCollection::GetCount", hr);
  std::vector<DeviceHandle> listed;
  for (UINT i = 0; i < count; ++i) {
    platform::ComRef<IMMDevice> endpoint;
    if (FAILED(collection->Item(i, endpoint.put())) || !endpoint) continue;
    auto id = com::endpoint_id(endpoint.get());
    if (id.index() != 0) continue;
    auto device = std::make_shared<const Device>(std::move(std::get<0>(id)));
    // Only endpoints with a readable configuration can capture.
    auto client = com::activate_client(endpoint.get());
    if (client.index() != 0) continue;
    if (com::read_mix_format(std::get<0>(client).get()).index() != 0) continue;
    listed.push_back(std::move(device));
  }
  platform::discard_error_info();
  return listed;
}

std::optional<DeviceHandle> default_input_device() {
  auto apartment = com::enter_apartment();
  if (apartment.index() != 0) return std::nullopt;
  auto enumerator = com::create_enumerator();
  if (enumerator.index() != 0) return std::nullopt;
  platform::ComRef<IMMDevice> endpoint;
  const HRESULT hr = std::get<0>(enumerator)->GetDefaultAudioEndpoint(eCapture, eConsole, endpoint.put());
  if (FAILED(hr) || !endpoint) {
    platform::discard_error_info();
    return std::nullopt;
  }
  auto id = com::endpoint_id(endpoint.get());
  if (id.index() != 0) return std::nullopt;
  return std::make_shared<const Device>(std::move(std::get<0>(id)));
}

Outcome<std::string> device_name(const DeviceHandle& device) {
  auto apartment = com::enter_apartment();
  if (apartment.index() != 0) return error_of(apartment);
  auto enumerator = com::create_enumerator();
  if (enumerator.index() != 0) return error_of(enumerator);
  platform::ComRef<IMMDevice> endpoint;
  const HRESULT hr = std::get<0>(enumerator)->GetDevice(platform::wide_ptr(device->endpoint_id()), endpoint.put());
  if (FAILED(hr) || !endpoint) return com::hresult_error("IMMDeviceEnumerator::GetDevice", hr);
  return com::friendly_name(endpoint.get());
}

Outcome<StreamConfig> default_input_config(const DeviceHandle& device) {
  auto apartment = com::enter_apartment();
  if (apartment.index() != 0) return error_of(apartment);
  auto enumerator = com::create_enumerator();
  if (enumerator.index() != 0) return error_of(enumerator);
  auto mix = com::endpoint_mix_format(std::get<0>(enumerator).get(), *device);
  if (mix.index() != 0) return error_of(mix);
  return std::get<0>(mix).config;
}

Outcome<std::vector<ConfigRange>> supported_input_configs(const DeviceHandle& device) {
  Outcome<StreamConfig> config = default_input_config(device);
  if (config.index() != 0) return error_of(config);
  const StreamConfig& c = std::get<0>(config);
  return std::vector<ConfigRange>{{c.channels, c.sample_rate, c.sample_rate, c.format}};
}

}  // namespace audio_stream
