// The simulated audio endpoints shared by the device objects (audio_endpoints.cpp) and the audio
// client (audio_client.cpp).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "winsim/control_audio.h"

namespace winsim::audio {

struct Endpoint {
  std::u16string id;
  std::string scope;  // the id in UTF-8: the failure scope of the endpoint's objects
  EDataFlow flow = eRender;
  // Under endpoints_mutex():
  DWORD state = DEVICE_STATE_ACTIVE;
  std::map<PROPERTYKEY, std::u16string> properties;
  MixFormat format;
  bool muted = false;
  bool removed = false;  // no longer in the system's list
  // How often the endpoint has turned disabled, not present or unplugged: each time invalidates the
  // audio clients activated before.
  uint64_t invalidations = 0;
};

std::mutex& endpoints_mutex();

// The endpoint's mix format as GetMixFormat hands it out (CoTaskMem), or nullptr.
WAVEFORMATEX* new_mix_format(const MixFormat& format);

// A new audio client on the endpoint (count 1).
IAudioClient* new_audio_client(std::shared_ptr<Endpoint> endpoint);

}  // namespace winsim::audio
