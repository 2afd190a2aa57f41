// Muting and restoring the render endpoints: the two cores shared by AudioTool's methods and the
// module functions, the module functions' own work (isAudioMuted, muteAudio, unmuteAudio over the
// process-wide restore list), and their "[audio] ..." lines. Every routine that calls COM expects its
// thread to have entered a platform::ComApartmentGuard, except the three module functions, which
// enter their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module/binding.h"
#include "platform/com.h"
#include "windows/audio_tool/endpoints.h"

namespace audio_tool {

struct AudioRenderMuteState {
  std::string id;
  std::string name;
  bool muted = false;
  bool operator==(const AudioRenderMuteState&) const = default;
};

struct MuteAllOutcome {
  std::vector<AudioRenderMuteState> muted_now;  // switched from unmuted to muted, each with muted false
  uint32_t readable_devices = 0;                // endpoints whose mute state could be read
  uint32_t already_muted = 0;                   // of those, the ones muted already
};

struct MuteRestoreOutcome {
  uint64_t restored = 0;          // entries whose SetMute succeeded
  uint32_t readable_devices = 0;  // entries found and activated, whatever SetMute did
  // The entries whose endpoint could not be found or activated or whose SetMute failed, in list order.
  std::vector<AudioRenderMuteState> not_restored;
};

// A BindingError in a line: "<status name>, <message>" (the status name alone for no message).
std::string error_line_text(const binding::BindingError& error);
// Outside text in a line (an endpoint id or name, an error description): its backslashes and control
// characters escaped, so that it can neither start a line nor pass for an escape.
std::string shown(std::string_view text);

// The endpoint's volume control ("Activate(IAudioEndpointVolume) failed: ...").
binding::Result<platform::ComRef<IAudioEndpointVolume>> activate_endpoint_volume(IMMDevice* device);

// Mutes every active render endpoint not muted yet, writing a "[audio] muteAudio: ..." line for each
// endpoint. Fails only when the endpoints cannot be enumerated, before any is touched.
binding::Result<MuteAllOutcome> mute_all_render_endpoints(const LineSink& log);
// Sets each entry's endpoint (found by id, in list order) to the entry's mute state, writing
// "[audio] unmuteAudio: ..." lines. Fails only when the enumerator cannot be created, before any
// entry is tried.
binding::Result<MuteRestoreOutcome> restore_render_mute_states(std::vector<AudioRenderMuteState> states,
                                                               const LineSink& log);

// The module functions' work on the calling thread, with their own apartment guard.
binding::Result<bool> is_audio_muted_now(const LineSink& log);
binding::Result<bool> mute_audio_now(const LineSink& log);
binding::Result<bool> unmute_audio_now(const LineSink& log);

// The process-wide list of the endpoints muteAudio muted and unmuteAudio has not restored yet: an
// entry whose restore fails stays for the next unmuteAudio.
std::vector<AudioRenderMuteState> mute_restore_list_snapshot();
void clear_mute_restore_list();

}  // namespace audio_tool
