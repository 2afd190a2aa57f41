// The endpoint-change watcher's plain-value side: the notifications the system gives, the events
// the listener receives, the id rules, the flow and role texts, and the cache of known endpoint
// flows. No COM here: the watcher thread feeds it and supplies the one device query it may need.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace audio_tool {

// One endpoint notification as the system handed it to the notification client, copied so that it
// can be handled later on the watcher's own thread.
struct EndpointNotification {
  enum class Kind { StateChanged, Added, Removed, DefaultChanged };
  Kind kind = Kind::Added;
  // The id string the system passed; nullopt for a null pointer.
  std::optional<std::u16string> id;
  int32_t flow = 0;    // EDataFlow of a default change
  int32_t role = 0;    // ERole of a default change
  uint32_t state = 0;  // the new DEVICE_STATE_* bits of a state change
};

// The listener's event. Absent fields are left out of the JavaScript object.
struct DeviceChangeEvent {
  std::string kind;  // "added", "removed", "stateChanged" or "defaultChanged"
  std::optional<std::string> device_id;
  std::optional<std::string> flow;
  std::optional<std::string> role;
  std::optional<uint32_t> state;

  bool operator==(const DeviceChangeEvent&) const = default;
};

// The id as UTF-8, or nullopt when it is unusable: a lone surrogate, or nothing left after removing
// Unicode white space at both ends. A usable id is converted unchanged, untrimmed.
std::optional<std::string> usable_device_id(std::u16string_view id);

// "render" (0), "capture" (1), "all" (2); other values have no text.
std::optional<std::string> data_flow_text(int32_t flow);
// "console" (0), "multimedia" (1), "communications" (2), else "role:<value>".
std::string role_text(int32_t role);

// Endpoint id text -> flow text, compared byte for byte. Every operation takes the lock for itself
// alone; nothing is held across a device query.
class DeviceFlowCache {
 public:
  std::optional<std::string> find(const std::string& id) const;
  // Enters or replaces the id's flow.
  void insert(const std::string& id, std::string flow);
  // Takes the id out; its flow, or nullopt when it was not cached.
  std::optional<std::string> take(const std::string& id);
  size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> flows_;
};

// Asks the system for an endpoint's flow text (nullopt when it cannot be learned). Given the id as
// UTF-16, exactly as received.
using FlowQuery = std::function<std::optional<std::string>(const std::u16string& id)>;

// The cached flow of the id, else the queried one, which is then cached.
std::optional<std::string> flow_of_device_id(DeviceFlowCache& cache, const std::string& id,
                                             const std::u16string& wide_id, const FlowQuery& query);

// The event one notification gives, if any, updating the cache as removals and look-ups require.
std::optional<DeviceChangeEvent> device_change_event(const EndpointNotification& notification,
                                                     DeviceFlowCache& cache, const FlowQuery& query);

}  // namespace audio_tool
