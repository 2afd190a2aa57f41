// The control side of winsim's Core Audio: the audio endpoints the system has, their properties,
// defaults, mix formats and mute states.
//
// The objects the device enumerator hands out for an endpoint (its IMMDevice, IPropertyStore,
// IAudioClient, IAudioEndpointVolume) carry the endpoint's id (UTF-8) as their failure scope, so
// "IAudioEndpointVolume::SetMute@<id>" fails one endpoint only (see control_com.h). The enumerator's
// EnumAudioEndpoints and GetDefaultAudioEndpoint and the collections it makes are scoped by the flow,
// "render" or "capture" (as in "IMMDeviceEnumerator::EnumAudioEndpoints@capture"), and GetDevice by
// the id asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "winsim/core_audio.h"

namespace winsim {

// The third display-name property of an endpoint, {656A3BB3-ECC0-43FD-8477-4AE0404A96CD} 0x3000.
inline constexpr PROPERTYKEY kEndpointNameKey = {
    {0x656A3BB3, 0xECC0, 0x43FD, {0x84, 0x77, 0x4A, 0xE0, 0x40, 0x4A, 0x96, 0xCD}}, 0x3000};

struct MixFormat {
  WORD channels = 2;
  DWORD sample_rate = 48000;
  WORD bits = 32;
  bool is_float = true;
  bool extensible = true;  // WAVEFORMATEXTENSIBLE, else a plain WAVEFORMATEX
  DWORD channel_mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
};

struct EndpointSpec {
  std::u16string id;
  EDataFlow flow = eRender;
  DWORD state = DEVICE_STATE_ACTIVE;
  // The three name properties as VT_LPWSTR values; an absent one reads as VT_EMPTY.
  std::optional<std::u16string> friendly_name;   // PKEY_Device_FriendlyName
  std::optional<std::u16string> interface_name;  // PKEY_DeviceInterface_FriendlyName
  std::optional<std::u16string> endpoint_name;   // kEndpointNameKey
  MixFormat format;
  bool muted = false;
};

// Replaces the system's endpoints (in collection order) and clears every default. Objects handed
// out for endpoints that are gone answer AUDCLNT_E_DEVICE_INVALIDATED.
void set_audio_endpoints(std::vector<EndpointSpec> endpoints);
// The default endpoint of a flow for a role, or none; a default that is not active is not found.
void set_default_audio_endpoint(EDataFlow flow, ERole role, std::optional<std::u16string> id);
// The same for all three roles.
void set_default_audio_endpoint(EDataFlow flow, std::optional<std::u16string> id);
// A state other than DEVICE_STATE_ACTIVE (disabled, not present, unplugged) invalidates the audio
// clients activated on the endpoint so far: they answer AUDCLNT_E_DEVICE_INVALIDATED from then on, even
// after the endpoint is active again.
void set_audio_endpoint_state(const std::u16string& id, DWORD state);

// The endpoint's mute state now, or nullopt when there is no such endpoint.
std::optional<bool> audio_endpoint_muted(const std::u16string& id);
void set_audio_endpoint_muted(const std::u16string& id, bool muted);

}  // namespace winsim
