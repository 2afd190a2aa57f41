// The control side of winsim's endpoint notifications: the system telling the registered
// IMMNotificationClient objects that endpoints came, went, changed state or became the default.
// Notifications are delivered on simulated system threads, several at once when asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winsim/types.h"

namespace winsim {

struct EndpointNotice {
  enum class Kind { StateChanged, Added, Removed, DefaultChanged, PropertyValueChanged };
  Kind kind = Kind::Added;
  std::optional<std::u16string> id;  // nullopt: the method is given a null pointer
  int32_t flow = 0;                  // EDataFlow of a default change
  int32_t role = 0;                  // ERole of a default change
  uint32_t state = 0;                // the new DEVICE_STATE_* bits of a state change
};

// Delivers the notices to every client registered at the time of each call. Each list runs in order
// on a simulated system thread of its own; all threads start together; returns once every call of
// every thread has returned.
void fire_endpoint_notifications(const std::vector<std::vector<EndpointNotice>>& threads);

// The clients registered now, over every enumerator of the process.
size_t registered_notification_clients();

// Simulated calls made, and simulated objects made or released, by a thread while it was inside a
// notification callback (since the last reset). The system's documentation forbids such work there.
uint64_t calls_inside_notification_callbacks();

}  // namespace winsim
