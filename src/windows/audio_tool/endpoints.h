// Listing the audio endpoints: the device enumerator, an endpoint's identifier and display name, and
// the list of active endpoints of one or both flows. Every routine that calls COM expects its thread
// to have entered a platform::ComApartmentGuard.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/binding.h"
#include "platform/com.h"
#include "platform/win32.h"

namespace audio_tool {

// Receives one diagnostic line without its line feed.
using LineSink = std::function<void(const std::string& line)>;

enum class EndpointFlowSelector : uint8_t { Capture = 0, Render = 1, All = 2 };

struct WasapiDevice {
  std::string id;
  std::string name;
  std::string flow;  // "capture" or "render"
  bool is_default = false;
  bool usable = false;
  bool operator==(const WasapiDevice&) const = default;
};

// The flow argument of getWasapiDevices: absent is All; otherwise the text with its ASCII letters
// lower-cased must be "all", "mic", "input", "capture", "render", "output" or "speaker"; any other
// text fails with "Unsupported flow: <lower-cased text>. Supported: all | capture | render".
binding::Result<EndpointFlowSelector> parse_flow(const std::optional<std::string>& flow);

// Whether the UTF-8 text holds nothing but Unicode White_Space.
bool is_blank(std::string_view text);

// A fresh device enumerator, or "CoCreateInstance failed: <Windows error text>".
binding::Result<platform::ComRef<IMMDeviceEnumerator>> create_device_enumerator();
// The endpoint's identifier ("GetId failed: ..."; a strict UTF-16 conversion).
binding::Result<std::string> get_device_id(IMMDevice* device);
// The first non-blank of the endpoint's three name properties, as read, or
// "No readable non-empty display name from property store" ("OpenPropertyStore failed: ...").
binding::Result<std::string> get_device_display_name(IMMDevice* device);

// The active endpoints of the selected flows: capture before render, each in the system's collection
// order. Any failure of the enumeration itself, of an item or of an item's identifier fails the list.
binding::Result<std::vector<WasapiDevice>> list_wasapi_devices(EndpointFlowSelector selector);
// Appends the active endpoints of one flow (`label` is "capture" or "render").
binding::Result<void> list_endpoints_for_flow(IMMDeviceEnumerator* enumerator, EDataFlow flow, const char* label,
                                              std::vector<WasapiDevice>& out);

}  // namespace audio_tool
