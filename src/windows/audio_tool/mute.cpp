#include "windows/audio_tool/mute.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/core_audio.h"
#include "platform/utf16.h"
#include "module/line_text.h"

namespace audio_tool {

namespace {

using platform::ComRef;
using platform::windows_error_text;

const char* bool_text(bool value) { return value ? "true" : "false"; }

std::string call_failed(const std::string& operation, HRESULT hr) {
  return operation + " failed: " + windows_error_text(hr);
}

// The render endpoints the system lists as active, ready to be walked.
struct RenderEndpoints {
  ComRef<IMMDeviceEnumerator> enumerator;
  ComRef<IMMDeviceCollection> collection;
  UINT count = 0;
};

binding::Result<RenderEndpoints> open_render_endpoints() {
  RenderEndpoints endpoints;
  BINDING_TRY(endpoints.enumerator, create_device_enumerator());
  HRESULT hr = endpoints.enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, endpoints.collection.put());
  if (FAILED(hr) || !endpoints.collection)
    return binding::generic_failure(call_failed("EnumAudioEndpoints(render)", platform::failure_code(hr)));
  hr = endpoints.collection->GetCount(&endpoints.count);
  if (FAILED(hr)) return binding::generic_failure(call_failed("GetCount(render)", hr));
  return endpoints;
}

// One readable render endpoint: its id, name, volume control and mute state.
struct ReadableEndpoint {
  std::string id;
  std::string name;
  ComRef<IAudioEndpointVolume> volume;
  bool muted = false;
};

// Reads the endpoint at `index` for the function named `tag` ("muteAudio", "isAudioMuted"), or writes
// the line that tells why it is skipped and gives nothing.
std::optional<ReadableEndpoint> read_render_endpoint(IMMDeviceCollection* collection, UINT index, const char* tag,
                                                     const LineSink& log) {
  const std::string prefix = std::string("[audio] ") + tag + ": ";
  ComRef<IMMDevice> device;
  HRESULT hr = collection->Item(index, device.put());
  if (FAILED(hr) || !device) {
    log(prefix + "skip render device at index " + std::to_string(index) + ", Item failed: " +
        shown(windows_error_text(platform::failure_code(hr))));
    return std::nullopt;
  }
  auto id = get_device_id(device.get());
  if (!id.ok()) {
    log(prefix + "skip render device at index " + std::to_string(index) +
        ", get_device_id failed: " + shown(error_line_text(id.error())));
    return std::nullopt;
  }
  ReadableEndpoint endpoint;
  endpoint.id = std::move(id.value());
  auto name = get_device_display_name(device.get());
  endpoint.name = name.ok() ? std::move(name.value()) : endpoint.id;
  if (!name.ok()) platform::discard_error_info();
  const std::string who = "id=" + shown(endpoint.id) + ", name=" + shown(endpoint.name);

  auto volume = activate_endpoint_volume(device.get());
  if (!volume.ok()) {
    log(prefix + "skip device " + who + ", Activate(IAudioEndpointVolume) failed: " +
        shown(error_line_text(volume.error())));
    return std::nullopt;
  }
  endpoint.volume = std::move(volume.value());
  BOOL muted = FALSE;
  hr = endpoint.volume->GetMute(&muted);
  if (FAILED(hr)) {
    log(prefix + "skip device " + who + ", GetMute failed: " + shown(windows_error_text(hr)));
    return std::nullopt;
  }
  endpoint.muted = muted != FALSE;
  return endpoint;
}

std::string who(const std::string& id, const std::string& name) { return "id=" + shown(id) + ", name=" + shown(name); }

// Process-wide and never destroyed: another environment's thread may still use it at exit.
struct MuteRestoreList {
  std::mutex mutex;
  std::vector<AudioRenderMuteState> entries;
};

MuteRestoreList& mute_restore_list() {
  static auto* list = new MuteRestoreList();
  return *list;
}

bool holds_id(const std::vector<AudioRenderMuteState>& entries, const std::string& id) {
  return std::any_of(entries.begin(), entries.end(), [&](const AudioRenderMuteState& e) { return e.id == id; });
}

// Puts entries that could not be restored back in front of the list, merged by id with what a
// muteAudio on another thread may have listed meanwhile.
void keep_for_next_unmute(MuteRestoreList& list, std::vector<AudioRenderMuteState> kept) {
  if (kept.empty()) return;
  std::lock_guard lock(list.mutex);
  for (AudioRenderMuteState& state : list.entries)
    if (!holds_id(kept, state.id)) kept.push_back(std::move(state));
  list.entries = std::move(kept);
}

}  // namespace

std::string error_line_text(const binding::BindingError& error) {
  const std::string status = binding::status_name(error.status);
  return error.message.empty() ? status : status + ", " + error.message;
}

std::string shown(std::string_view text) { return binding::escape_line_text(text); }

binding::Result<ComRef<IAudioEndpointVolume>> activate_endpoint_volume(IMMDevice* device) {
  ComRef<IAudioEndpointVolume> volume;
  const HRESULT hr = device->Activate(platform::kIidIAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.put_void());
  if (FAILED(hr) || !volume)
    return binding::generic_failure(call_failed("Activate(IAudioEndpointVolume)", platform::failure_code(hr)));
  return volume;
}

binding::Result<MuteAllOutcome> mute_all_render_endpoints(const LineSink& log) {
  BINDING_TRY(RenderEndpoints endpoints, open_render_endpoints());
  MuteAllOutcome outcome;
  for (UINT index = 0; index < endpoints.count; ++index) {
    std::optional<ReadableEndpoint> endpoint =
        read_render_endpoint(endpoints.collection.get(), index, "muteAudio", log);
    if (!endpoint) continue;
    ++outcome.readable_devices;
    if (endpoint->muted) {
      log("[audio] muteAudio: device already muted, " + who(endpoint->id, endpoint->name));
      ++outcome.already_muted;
      continue;
    }
    const HRESULT hr = endpoint->volume->SetMute(TRUE, nullptr);
    if (FAILED(hr)) {
      log("[audio] muteAudio: SetMute(true) failed, " + who(endpoint->id, endpoint->name) +
          ", err=" + shown(windows_error_text(hr)));
      continue;
    }
    log("[audio] muteAudio: muted device " + who(endpoint->id, endpoint->name));
    outcome.muted_now.push_back({std::move(endpoint->id), std::move(endpoint->name), false});
  }
  return outcome;
}

binding::Result<MuteRestoreOutcome> restore_render_mute_states(std::vector<AudioRenderMuteState> states,
                                                               const LineSink& log) {
  BINDING_TRY(ComRef<IMMDeviceEnumerator> enumerator, create_device_enumerator());
  MuteRestoreOutcome outcome;
  for (const AudioRenderMuteState& state : states) {
    const std::string target = bool_text(state.muted);
    log("[audio] unmuteAudio: restoring device " + who(state.id, state.name) + ", target_muted=" + target);
    ComRef<IMMDevice> device;
    // An id holding U+0000 would reach the system cut short, naming another endpoint: it names none.
    const HRESULT hr = state.id.find('\0') != std::string::npos
                           ? E_INVALIDARG
                           : enumerator->GetDevice(platform::wide_ptr(platform::utf8_to_utf16(state.id)), device.put());
    if (FAILED(hr) || !device) {
      log("[audio] unmuteAudio: GetDevice failed for " + who(state.id, state.name) +
          ", err=" + shown(windows_error_text(platform::failure_code(hr))));
      outcome.not_restored.push_back(state);
      continue;
    }
    auto volume = activate_endpoint_volume(device.get());
    if (!volume.ok()) {
      log("[audio] unmuteAudio: Activate(IAudioEndpointVolume) failed for " + who(state.id, state.name) +
          ", err=" + shown(error_line_text(volume.error())));
      outcome.not_restored.push_back(state);
      continue;
    }
    const HRESULT set = volume.value()->SetMute(state.muted ? TRUE : FALSE, nullptr);
    if (FAILED(set)) {
      log("[audio] unmuteAudio: SetMute(" + target + ") failed for " + who(state.id, state.name) +
          ", err=" + shown(windows_error_text(set)));
      outcome.not_restored.push_back(state);
    } else {
      log("[audio] unmuteAudio: restored device " + who(state.id, state.name) + ", target_muted=" + target);
      ++outcome.restored;
    }
    ++outcome.readable_devices;
  }
  return outcome;
}

binding::Result<bool> is_audio_muted_now(const LineSink& log) {
  BINDING_TRY(platform::ComApartmentGuard guard, platform::ComApartmentGuard::enter());
  BINDING_TRY(RenderEndpoints endpoints, open_render_endpoints());
  uint32_t readable_devices = 0;
  for (UINT index = 0; index < endpoints.count; ++index) {
    std::optional<ReadableEndpoint> endpoint =
        read_render_endpoint(endpoints.collection.get(), index, "isAudioMuted", log);
    if (!endpoint) continue;
    ++readable_devices;
    log("[audio] isAudioMuted: device " + who(endpoint->id, endpoint->name) + ", muted=" + bool_text(endpoint->muted));
    if (!endpoint->muted) {
      log("[audio] isAudioMuted: returning false because device " + who(endpoint->id, endpoint->name) +
          " is not muted");
      return false;
    }
  }
  log("[audio] isAudioMuted: returning true, readable_devices=" + std::to_string(readable_devices) +
      ", all readable devices muted or no readable devices");
  return true;
}

binding::Result<bool> mute_audio_now(const LineSink& log) {
  BINDING_TRY(platform::ComApartmentGuard guard, platform::ComApartmentGuard::enter());
  BINDING_TRY(MuteAllOutcome outcome, mute_all_render_endpoints(log));
  log("[audio] muteAudio: readable_devices=" + std::to_string(outcome.readable_devices) +
      ", already_muted=" + std::to_string(outcome.already_muted) +
      ", muted_now=" + std::to_string(outcome.muted_now.size()));
  MuteRestoreList& list = mute_restore_list();
  std::lock_guard lock(list.mutex);
  // Merged by id: an endpoint an earlier call muted stays listed, so a second call that finds
  // everything muted does not make unmuteAudio forget it.
  const bool muted_any = !outcome.muted_now.empty();
  for (AudioRenderMuteState& state : outcome.muted_now)
    if (!holds_id(list.entries, state.id)) list.entries.push_back(std::move(state));
  if (outcome.readable_devices == 0) {
    log("[audio] muteAudio: no readable render devices, treating as successful no-op");
    return true;
  }
  if (outcome.already_muted == outcome.readable_devices) {
    log("[audio] muteAudio: all readable render devices were already muted");
    return true;
  }
  return muted_any;
}

binding::Result<bool> unmute_audio_now(const LineSink& log) {
  BINDING_TRY(platform::ComApartmentGuard guard, platform::ComApartmentGuard::enter());
  MuteRestoreList& list = mute_restore_list();
  std::vector<AudioRenderMuteState> taken;
  {
    std::lock_guard lock(list.mutex);
    taken = std::exchange(list.entries, {});
  }
  log("[audio] unmuteAudio: restoring " + std::to_string(taken.size()) + " cached render device state(s)");
  if (taken.empty()) {
    log("[audio] unmuteAudio: no cached render device state(s), treating as successful no-op");
    return true;
  }
  auto outcome = restore_render_mute_states(taken, log);
  if (!outcome.ok()) {
    // Nothing was tried: the entries go back, so a later call still unmutes them.
    keep_for_next_unmute(list, std::move(taken));
    return std::move(outcome.error());
  }
  // An endpoint that is away for a moment (unplugged, busy) is unmuted by a later call.
  keep_for_next_unmute(list, std::move(outcome.value().not_restored));
  log("[audio] unmuteAudio: readable_devices=" + std::to_string(outcome.value().readable_devices) +
      ", restored=" + std::to_string(outcome.value().restored));
  if (outcome.value().readable_devices == 0) {
    log("[audio] unmuteAudio: no readable render devices, treating as successful no-op");
    return true;
  }
  return outcome.value().restored > 0;
}

std::vector<AudioRenderMuteState> mute_restore_list_snapshot() {
  MuteRestoreList& list = mute_restore_list();
  std::lock_guard lock(list.mutex);
  return list.entries;
}

void clear_mute_restore_list() {
  MuteRestoreList& list = mute_restore_list();
  std::lock_guard lock(list.mutex);
  list.entries.clear();
}

}  // namespace audio_tool
