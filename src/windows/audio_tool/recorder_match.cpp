#include "windows/audio_tool/recorder_match.h"

#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/core_audio.h"
#include "platform/utf16.h"
#include "windows/audio_tool/device_match.h"
#include "windows/audio_tool/endpoints.h"

namespace audio_tool {

namespace {

using binding::Result;
using platform::ComRef;

binding::BindingError call_failed(const char* call, HRESULT hr) {
  return binding::generic_failure(std::string(call) + " failed: " + platform::windows_error_text(platform::failure_code(hr)));
}

// The endpoint's mix format; absent when GetDevice cannot reach it.
Result<std::optional<EndpointMixFormat>> endpoint_mix_format(IMMDeviceEnumerator* enumerator, const std::string& id) {
  ComRef<IMMDevice> device;
  const std::u16string wide = platform::utf8_to_utf16(id);
  HRESULT hr = enumerator->GetDevice(platform::wide_ptr(wide), device.put());
  if (FAILED(hr) || !device) {
    platform::discard_error_info();
    return std::optional<EndpointMixFormat>();
  }
  ComRef<IAudioClient> client;
  hr = device->Activate(platform::kIidIAudioClient, CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(hr) || !client) return call_failed("Activate(IAudioClient)", hr);
  WAVEFORMATEX* raw = nullptr;
  hr = client->GetMixFormat(&raw);
  platform::CoTaskMemPtr<WAVEFORMATEX> format(raw);
  if (FAILED(hr) || !format) return call_failed("GetMixFormat", hr);
  return std::optional<EndpointMixFormat>(EndpointMixFormat{format->nSamplesPerSec, format->nChannels});
}

}  // namespace

Result<std::optional<MatchedInputDevice>> match_recorder_input_device(const std::string& endpoint_id) {
  BINDING_TRY(platform::ComApartmentGuard guard, platform::ComApartmentGuard::enter(COINIT_MULTITHREADED));
  BINDING_TRY(std::vector<WasapiDevice> endpoints, list_wasapi_devices(EndpointFlowSelector::Capture));
  const WasapiDevice* endpoint = nullptr;
  for (const WasapiDevice& e : endpoints) {
    if (e.id == endpoint_id) {
      endpoint = &e;
      break;
    }
  }
  if (endpoint == nullptr) return std::optional<MatchedInputDevice>();

  std::optional<EndpointMixFormat> mix;
  {
    BINDING_TRY(ComRef<IMMDeviceEnumerator> enumerator, create_device_enumerator());
    BINDING_TRY(mix, endpoint_mix_format(enumerator.get(), endpoint->id));
  }

  auto listed = audio_stream::input_devices();
  if (listed.index() != 0) return binding::generic_failure("input devices failed: " + std::get<1>(listed).description);
  std::vector<audio_stream::DeviceHandle>& devices = std::get<0>(listed);
  const auto name_of = [](const audio_stream::DeviceHandle& device) -> std::optional<std::string> {
    auto name = audio_stream::device_name(device);
    if (name.index() != 0) return std::nullopt;
    return std::move(std::get<0>(name));
  };

  // The layer's devices are endpoints: the endpoint itself is the match, whatever the others are
  // called. It carries the layer's name for it, or the listing's when the layer cannot read one.
  const std::u16string wide_id = platform::utf8_to_utf16(endpoint->id);
  for (audio_stream::DeviceHandle& device : devices) {
    if (device->endpoint_id() != wide_id) continue;
    std::string name = name_of(device).value_or(endpoint->name);
    return std::optional<MatchedInputDevice>(MatchedInputDevice{std::move(device), std::move(name)});
  }

  // An endpoint the layer does not list: the one device whose name matches the endpoint's, if any.
  if (normalize_device_name(endpoint->name).empty()) return std::optional<MatchedInputDevice>();
  std::vector<std::optional<std::string>> names;
  names.reserve(devices.size());
  for (const audio_stream::DeviceHandle& device : devices) names.push_back(name_of(device));
  const std::optional<size_t> chosen =
      choose_input_device(endpoint->name, mix, names, [&](size_t i) -> std::optional<EndpointMixFormat> {
        auto config = audio_stream::default_input_config(devices[i]);
        if (config.index() != 0) return std::nullopt;
        return EndpointMixFormat{std::get<0>(config).sample_rate, std::get<0>(config).channels};
      });
  if (!chosen) return std::optional<MatchedInputDevice>();
  return std::optional<MatchedInputDevice>(MatchedInputDevice{std::move(devices[*chosen]), std::move(*names[*chosen])});
}

}  // namespace audio_tool
