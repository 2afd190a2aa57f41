#include "windows/audio_tool/device_change.h"

#include "platform/utf16.h"

namespace audio_tool {

namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Unicode White_Space; all of it lies in the Basic Multilingual Plane.
bool is_white_space(char16_t unit) {
  return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
         (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
         unit == 0x205F || unit == 0x3000;
}

}  // namespace

std::optional<std::string> usable_device_id(std::u16string_view id) {
  bool blank = true;
  for (size_t i = 0; i < id.size(); ++i) {
    const char16_t unit = id[i];
    if (is_high_surrogate(unit)) {
      if (i + 1 >= id.size() || !is_low_surrogate(id[i + 1])) return std::nullopt;
      ++i;
      blank = false;
    } else if (is_low_surrogate(unit)) {
      return std::nullopt;
    } else if (!is_white_space(unit)) {
      blank = false;
    }
  }
  if (blank) return std::nullopt;
  return platform::utf16_to_utf8(id);
}

std::optional<std::string> data_flow_text(int32_t flow) {
  switch (flow) {
    case 0:
      return "render";
    case 1:
      return "capture";
    case 2:
      return "all";
    default:
      return std::nullopt;
  }
}

std::string role_text(int32_t role) {
  switch (role) {
    case 0:
      return "console";
    case 1:
      return "multimedia";
    case 2:
      return "communications";
    default:
      return "role:" + std::to_string(role);
  }
}

std::optional<std::string> DeviceFlowCache::find(const std::string& id) const {
  std::lock_guard guard(lock_);
  auto it = flows_.find(id);
  if (it == flows_.end()) return std::nullopt;
  return it->second;
}

void DeviceFlowCache::insert(const std::string& id, std::string flow) {
  std::lock_guard guard(lock_);
  flows_.insert_or_assign(id, std::move(flow));
}

std::optional<std::string> DeviceFlowCache::take(const std::string& id) {
  std::lock_guard guard(lock_);
  auto it = flows_.find(id);
  if (it == flows_.end()) return std::nullopt;
  std::string flow = std::move(it->second);
  flows_.erase(it);
  return flow;
}

size_t DeviceFlowCache::size() const {
  std::lock_guard guard(lock_);
  return flows_.size();
}

std::optional<std::string> flow_of_device_id(DeviceFlowCache& cache, const std::string& id,
                                             const std::u16string& wide_id, const FlowQuery& query) {
  if (auto cached = cache.find(id)) return cached;
  std::optional<std::string> flow = query(wide_id);
  if (flow) cache.insert(id, *flow);
  return flow;
}

std::optional<DeviceChangeEvent> device_change_event(const EndpointNotification& notification,
                                                     DeviceFlowCache& cache, const FlowQuery& query) {
  using Kind = EndpointNotification::Kind;
  const std::optional<std::string> id =
      notification.id ? usable_device_id(*notification.id) : std::optional<std::string>();

  switch (notification.kind) {
    case Kind::Added:
    case Kind::StateChanged: {
      if (!id) return std::nullopt;
      std::optional<std::string> flow = flow_of_device_id(cache, *id, *notification.id, query);
      if (!flow) return std::nullopt;
      DeviceChangeEvent event{notification.kind == Kind::Added ? "added" : "stateChanged", id, std::move(flow),
                              std::nullopt, std::nullopt};
      if (notification.kind == Kind::StateChanged) event.state = notification.state;
      return event;
    }
    case Kind::Removed: {
      if (!id) return std::nullopt;
      std::optional<std::string> flow = cache.take(*id);
      if (!flow) return std::nullopt;
      return DeviceChangeEvent{"removed", id, std::move(flow), std::nullopt, std::nullopt};
    }
    case Kind::DefaultChanged: {
      if (notification.flow != 0 && notification.flow != 1) return std::nullopt;
      return DeviceChangeEvent{"defaultChanged", id, data_flow_text(notification.flow), role_text(notification.role),
                               std::nullopt};
    }
  }
  return std::nullopt;
}

}  // namespace audio_tool
