// The COM steps the audio-stream layer's operations share. Inside the layer only.
#pragma once

#include <string>

#include "platform/com.h"
#include "platform/core_audio.h"
#include "windows/audio_stream/audio_stream.h"

namespace audio_stream::com {

// "<call> failed: <Windows error text>"; a lost or unknown endpoint is DeviceNotAvailable.
Error hresult_error(const char* call, HRESULT hr);
// The single-threaded apartment for one operation (or the multithreaded one the thread is in).
Outcome<platform::ComApartmentGuard> enter_apartment();
Outcome<platform::ComRef<IMMDeviceEnumerator>> create_enumerator();
// GetDevice on the endpoint id; an endpoint that is not active is DeviceNotAvailable.
Outcome<platform::ComRef<IMMDevice>> open_device(IMMDeviceEnumerator* enumerator, const Device& device);
Outcome<platform::ComRef<IAudioClient>> activate_client(IMMDevice* device);

struct MixFormat {
  StreamConfig config;
  platform::CoTaskMemPtr<WAVEFORMATEX> format;
};
Outcome<MixFormat> read_mix_format(IAudioClient* client);
Outcome<MixFormat> endpoint_mix_format(IMMDeviceEnumerator* enumerator, const Device& device);
SampleFormat sample_format_of(const WAVEFORMATEX& format);

Outcome<std::u16string> endpoint_id(IMMDevice* device);
Outcome<std::string> friendly_name(IMMDevice* device);

}  // namespace audio_stream::com
