/*
 * Turns the system's Core Audio endpoints into plain WasapiDevice values. A fresh enumerator
 * yields one collection per flow, and each item in it yields an identifier, a display name, a
 * default flag and the outcome of an audio client probe. A failure that would leave the list
 * incomplete is returned as an error naming the operation, while one that costs only a detail of a
 * device is replaced by a fallback and its COM error information discarded. Nothing is kept
 * between calls, so each listing reads the system anew.
 */
#include "windows/audio_tool/endpoints.h"

#include "platform/core_audio.h"

namespace audio_tool {

namespace {

using platform::ComRef;
using platform::CoTaskMemPtr;
using platform::windows_error_text;

binding::BindingError call_failed(const std::string& operation, HRESULT hr) {
  return binding::generic_failure(operation + " failed: " + windows_error_text(hr));
}

// Unicode White_Space.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The text of one name property, or nothing when it cannot be read.
std::optional<std::string> read_name_property(IPropertyStore* store, const PROPERTYKEY& key) {
  PROPVARIANT value;
  PropVariantInit(&value);
  HRESULT hr = store->GetValue(key, &value);
  if (FAILED(hr)) {
    platform::discard_error_info();
    return std::nullopt;
  }
  std::optional<std::string> text;
  PWSTR raw = nullptr;
  hr = PropVariantToStringAlloc(value, &raw);
  // Takes ownership before hr is examined, so the task-allocated string is freed on every path
  // below.
  CoTaskMemPtr<WCHAR> owned(raw);
  if (FAILED(hr)) {
    platform::discard_error_info();
  } else if (!raw) {
    // Success with a null pointer counts as an empty text, not an unreadable one.
    // get_device_display_name moves on to its next key in both cases.
    text = std::string();
  } else if (auto converted = platform::pwstr_to_string(raw); converted.ok()) {
    text = std::move(converted.value());
  }
  // The variant can own memory of its own. PropVariantToStringAlloc made a separate copy, so
  // clearing it here leaves the text intact.
  PropVariantClear(&value);
  return text;
}

}  // namespace

binding::Result<EndpointFlowSelector> parse_flow(const std::optional<std::string>& flow) {
  if (!flow) return EndpointFlowSelector::All;
  std::string lower = *flow;
  // Only the bytes A to Z change, whatever the locale, so the bytes of a multi-byte UTF-8
  // character pass through untouched.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "all") return EndpointFlowSelector::All;
  if (lower == "mic" || lower == "input" || lower == "capture") return EndpointFlowSelector::Capture;
  if (lower == "render" || lower == "output" || lower == "speaker") return EndpointFlowSelector::Render;
  return binding::generic_failure("Unsupported flow: " + lower + ". Supported: all | capture | render");
}

// Decodes one code point at a time and stops at the first that is not white space. An empty text
// never enters the loop and counts as blank.
bool is_blank(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t cp = lead;
    size_t length = 1;
    // The lead byte gives both the sequence length and the top bits. U+3000 is E3 80 80: the lead
    // leaves 0x3 with length 3, and the two continuation bytes shift in six bits each, giving
    // 0x3000.
    if (lead >= 0xF0)
      cp = lead & 0x07, length = 4;
    else if (lead >= 0xE0)
      cp = lead & 0x0F, length = 3;
    else if (lead >= 0xC0)
      cp = lead & 0x1F, length = 2;
    // The test on i + k keeps a sequence cut short at the end of the text from being read past it.
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(cp)) return false;
    i += length;
  }
  return true;
}

binding::Result<ComRef<IMMDeviceEnumerator>> create_device_enumerator() {
  ComRef<IMMDeviceEnumerator> enumerator;
  const HRESULT hr = CoCreateInstance(platform::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                      platform::kIidIMMDeviceEnumerator, enumerator.put_void());
  // hr can be a success code here, when the call succeeded but left no pointer, so it goes through
  // failure_code before it becomes text.
  if (FAILED(hr) || !enumerator) return call_failed("CoCreateInstance", platform::failure_code(hr));
  return enumerator;
}

binding::Result<std::string> get_device_id(IMMDevice* device) {
  LPWSTR raw = nullptr;
  const HRESULT hr = device->GetId(&raw);
  CoTaskMemPtr<WCHAR> owned(raw);
  if (FAILED(hr)) return call_failed("GetId", hr);
  return platform::pwstr_to_string(raw);
}

binding::Result<std::string> get_device_display_name(IMMDevice* device) {
  ComRef<IPropertyStore> store;
  const HRESULT hr = device->OpenPropertyStore(STGM_READ, store.put());
  if (FAILED(hr) || !store) return call_failed("OpenPropertyStore", platform::failure_code(hr));
  // A blank property is treated like an unreadable one: a friendly name of nothing but spaces
  // gives way to the interface's friendly name, then to the endpoint's display name.
  for (const PROPERTYKEY& key : {platform::kPkeyDeviceFriendlyName, platform::kPkeyDeviceInterfaceFriendlyName,
                                 platform::kPkeyEndpointDisplayName}) {
    std::optional<std::string> text = read_name_property(store.get(), key);
    if (text && !is_blank(*text)) return std::move(*text);
  }
  return binding::generic_failure("No readable non-empty display name from property store");
}

// Entries appended before a failure stay in `out`. list_wasapi_devices drops them by returning the
// error instead of its vector.
binding::Result<void> list_endpoints_for_flow(IMMDeviceEnumerator* enumerator, EDataFlow flow, const char* label,
                                              std::vector<WasapiDevice>& out) {
  const std::string flow_label = label;
  // The flow's default endpoint for the console role; none when it cannot be read.
  std::optional<std::string> default_id;
  {
    ComRef<IMMDevice> device;
    // Failure is tolerated because a flow without endpoints has no default. default_id then stays
    // empty and no entry is marked as default.
    const HRESULT hr = enumerator->GetDefaultAudioEndpoint(flow, eConsole, device.put());
    if (SUCCEEDED(hr) && device) {
      auto id = get_device_id(device.get());
      if (id.ok()) default_id = std::move(id.value());
    }
    if (FAILED(hr) || !default_id) platform::discard_error_info();
  }

  ComRef<IMMDeviceCollection> collection;
  HRESULT hr = enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.put());
  if (FAILED(hr) || !collection)
    return call_failed("EnumAudioEndpoints(" + flow_label + ")", platform::failure_code(hr));
  UINT count = 0;
  hr = collection->GetCount(&count);
  if (FAILED(hr)) return call_failed("GetCount(" + flow_label + ")", hr);

  for (UINT index = 0; index < count; ++index) {
    ComRef<IMMDevice> device;
    hr = collection->Item(index, device.put());
    if (FAILED(hr) || !device)
      return call_failed("Item(" + flow_label + ", index=" + std::to_string(index) + ")", platform::failure_code(hr));
    // Unlike the name, the identifier has no fallback: it is what the default flag and later
    // lookups compare, so failing to read it ends the listing.
    BINDING_TRY(std::string id, get_device_id(device.get()));
    auto display = get_device_display_name(device.get());
    // The identifier stands in for a missing name. It is copied, not moved, because it is still
    // compared and stored below.
    std::string name = display.ok() ? std::move(display.value()) : id;
    if (!display.ok()) platform::discard_error_info();
    if (is_blank(name)) name = id;
    const bool is_default = default_id && *default_id == id;

    bool usable = false;
    {
      ComRef<IAudioClient> client;
      // The probe only activates a client and asks for its mix format. No stream is initialized,
      // so `usable` does not promise that one can be opened.
      hr = device->Activate(platform::kIidIAudioClient, CLSCTX_ALL, nullptr, client.put_void());
      if (SUCCEEDED(hr) && client) {
        WAVEFORMATEX* format = nullptr;
        hr = client->GetMixFormat(&format);
        // GetMixFormat leaves the caller to free the structure. Its contents are not looked at,
        // only whether the call succeeded.
        CoTaskMemPtr<WAVEFORMATEX> owned(format);
        usable = SUCCEEDED(hr);
      }
      if (!usable) platform::discard_error_info();
    }
    out.push_back(WasapiDevice{std::move(id), std::move(name), flow_label, is_default, usable});
  }
  return {};
}

binding::Result<std::vector<WasapiDevice>> list_wasapi_devices(EndpointFlowSelector selector) {
  BINDING_TRY(ComRef<IMMDeviceEnumerator> enumerator, create_device_enumerator());
  std::vector<WasapiDevice> devices;
  // Each test names the selector that excludes the flow, so All passes both, Capture fails the
  // second and Render fails this one.
  if (selector != EndpointFlowSelector::Render)
    BINDING_CHECK(list_endpoints_for_flow(enumerator.get(), eCapture, "capture", devices));
  if (selector != EndpointFlowSelector::Capture)
    BINDING_CHECK(list_endpoints_for_flow(enumerator.get(), eRender, "render", devices));
  return devices;
}

}  // namespace audio_tool
