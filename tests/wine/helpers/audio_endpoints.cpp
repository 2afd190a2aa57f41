// Reads the audio endpoints through Core Audio on its own, for the Wine audio tests to compare with
// what the module reports. Prints one JSON object on stdout:
//   audio_endpoints list [all]       per flow, the endpoints in the collection's order (active ones;
//                                    "all": every state) with their ids, flow, state, the three
//                                    friendly-name properties, mix format and mute state, and the
//                                    default endpoint of each flow and role
//   audio_endpoints mute <id> <0|1>  SetMute on one volume object, the state read back on it, and the
//                                    state a fresh activation reads (in this process)
//   audio_endpoints getmute <id>     the mute state a fresh activation reads
//   audio_endpoints capture <id|default> <ms> <file>
//                                    records <ms> of a capture endpoint (the default console one
//                                    for "default") in shared mode into <file>, raw in its mix format
// An HRESULT is printed as "0x%08X". Exit code 0 when the enumerator could be made, 1 otherwise, 2
// on bad usage.
#include <windows.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <endpointvolume.h>
#include <propsys.h>
#include <propvarutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The documented identifiers, spelt out here so the helper needs nothing of the import libraries.
constexpr GUID kClsidMMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr GUID kIidIMMDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
constexpr GUID kIidIMMEndpoint = {0x1BE09788, 0x6894, 0x4089, {0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5}};
constexpr GUID kIidIAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
constexpr GUID kIidIAudioCaptureClient = {0xC8ADBD64, 0xE71E, 0x48A0, {0xA4, 0xDE, 0x18, 0x5C, 0x39, 0x5C, 0xD3, 0x17}};
constexpr GUID kSubtypeIeeeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kIidIAudioEndpointVolume = {0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
// PKEY_Device_FriendlyName, PKEY_DeviceInterface_FriendlyName, and the third name key.
const PROPERTYKEY kNameKeys[3] = {
    {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14},
    {{0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2},
    {{0x656A3BB3, 0xECC0, 0x43FD, {0x84, 0x77, 0x4A, 0xE0, 0x40, 0x4A, 0x96, 0xCD}}, 0x3000},
};

// Owns one COM reference and releases it at the end of its scope. out() and void_out() hand over
// the pointer's address without releasing what it holds, so a Ref is to be filled only once.
// Copying is deleted because two owners would release the same reference twice.
template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  void** void_out() { return reinterpret_cast<void**>(&p); }
  T* operator->() const { return p; }
};

std::string hr_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Escapes nothing, so it is only for text made in this program, such as codes and call names.
// Strings from the system go through json.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// UTF-16 to a JSON string literal (UTF-8, control characters escaped).
std::string json(const wchar_t* text) {
  // A missing string becomes a bare null, which a reader can tell from an empty string, printed as
  // "".
  if (!text) return "null";
  std::string utf8;
  const int length = static_cast<int>(wcslen(text));
  // WideCharToMultiByte fails on a length of 0, so empty text skips the conversion.
  if (length) {
    // The first call only measures. As the length is given, no terminator is counted and the
    // string gets its exact size.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    utf8.resize(bytes);
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr);
  }
  std::string out = "\"";
  for (const char c : utf8) {
    // UTF-8 bytes from 0x80 up are negative where char is signed and would pass the test for
    // control characters. Unsigned, 0xC3 is 195 and is copied as it is.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// On failure an object with the HRESULT takes the place of the string. The other readers do the
// same, so one failing call spoils only its own field and the output stays valid JSON.
std::string device_id(IMMDevice* device) {
  LPWSTR id = nullptr;
  const HRESULT hr = device->GetId(&id);
  if (FAILED(hr)) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  std::string out = json(id);
  CoTaskMemFree(id);
  return out;
}

// One name property: its text through PropVariantToStringAlloc, or null (absent, or no text).
std::string name_property(IPropertyStore* store, const PROPERTYKEY& key) {
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string out = "null";
  // A property store answers a property it does not have with success and VT_EMPTY, so the HRESULT
  // alone is not enough.
  if (SUCCEEDED(store->GetValue(key, &value)) && value.vt != VT_EMPTY) {
    PWSTR text = nullptr;
    if (SUCCEEDED(PropVariantToStringAlloc(value, &text)) && text) {
      out = json(text);
      CoTaskMemFree(text);
    }
  }
  // Reached on the failure paths too, which is fine because PropVariantInit has already made the
  // value a valid empty one.
  PropVariantClear(&value);
  return out;
}

// The array follows the order of kNameKeys, and a missing name is null, so each name keeps its
// position.
std::string names(IMMDevice* device) {
  Ref<IPropertyStore> store;
  const HRESULT hr = device->OpenPropertyStore(STGM_READ, store.out());
  if (FAILED(hr) || !store.p) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  std::string out = "[";
  for (int i = 0; i < 3; ++i) {
    if (i) out += ',';
    out += name_property(store.p, kNameKeys[i]);
  }
  return out + "]";
}

// Asks the endpoint itself instead of repeating the flow it was listed under, so a mismatch would
// show.
std::string flow_of(IMMDevice* device) {
  Ref<IMMEndpoint> endpoint;
  HRESULT hr = device->QueryInterface(kIidIMMEndpoint, endpoint.void_out());
  if (FAILED(hr) || !endpoint.p) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  EDataFlow flow = eAll;
  hr = endpoint->GetDataFlow(&flow);
  if (FAILED(hr)) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  return flow == eRender ? "\"render\"" : flow == eCapture ? "\"capture\"" : quoted(std::to_string(flow));
}

// An extensible format is shown with its outer tag, 65534; its subformat is not printed here.
std::string mix_format(IMMDevice* device) {
  Ref<IAudioClient> client;
  HRESULT hr = device->Activate(kIidIAudioClient, CLSCTX_ALL, nullptr, client.void_out());
  if (FAILED(hr) || !client.p) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  WAVEFORMATEX* format = nullptr;
  hr = client->GetMixFormat(&format);
  if (FAILED(hr) || !format) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  char text[160];
  std::snprintf(text, sizeof(text), "{\"tag\":%u,\"channels\":%u,\"rate\":%lu,\"bits\":%u,\"blockAlign\":%u}",
                format->wFormatTag, format->nChannels, static_cast<unsigned long>(format->nSamplesPerSec),
                format->wBitsPerSample, format->nBlockAlign);
  CoTaskMemFree(format);
  return text;
}

std::string mute_of(IAudioEndpointVolume* volume) {
  BOOL muted = FALSE;
  const HRESULT hr = volume->GetMute(&muted);
  if (FAILED(hr)) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  return muted ? "true" : "false";
}

// Activates a new volume object, so the answer does not come from the object on which SetMute was
// called.
std::string fresh_mute(IMMDevice* device) {
  Ref<IAudioEndpointVolume> volume;
  const HRESULT hr = device->Activate(kIidIAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.void_out());
  if (FAILED(hr) || !volume.p) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  return mute_of(volume.p);
}

std::string defaults(IMMDeviceEnumerator* enumerator, EDataFlow flow) {
  // The order is that of ERole (console 0, multimedia 1, communications 2), because the loop index
  // is cast to the role.
  static const char* const kRoles[] = {"console", "multimedia", "communications"};
  std::string out = "{";
  for (int role = 0; role < 3; ++role) {
    Ref<IMMDevice> device;
    const HRESULT hr = enumerator->GetDefaultAudioEndpoint(flow, static_cast<ERole>(role), device.out());
    if (role) out += ',';
    out += quoted(kRoles[role]);
    out += ':';
    if (FAILED(hr) || !device.p) {
      out += "{\"error\":" + quoted(hr_text(hr)) + "}";
    } else {
      out += device_id(device.p);
    }
  }
  return out + "}";
}

// One flow's endpoints in the collection's order, as a JSON array.
std::string endpoints(IMMDeviceEnumerator* enumerator, EDataFlow flow, DWORD state_mask) {
  Ref<IMMDeviceCollection> collection;
  HRESULT hr = enumerator->EnumAudioEndpoints(flow, state_mask, collection.out());
  UINT count = 0;
  // Turns a success without a collection into a failure, so that GetCount is not called on a null
  // pointer.
  if (SUCCEEDED(hr) && !collection.p) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = collection->GetCount(&count);
  if (FAILED(hr)) return "{\"error\":" + quoted(hr_text(hr)) + "}";
  std::string out = "[";
  for (UINT i = 0; i < count; ++i) {
    Ref<IMMDevice> device;
    const HRESULT item = collection->Item(i, device.out());
    if (i) out += ',';
    // A failing item still fills its place in the array, so the later ones keep their index in the
    // collection.
    if (FAILED(item) || !device.p) {
      out += "{\"error\":" + quoted(hr_text(item)) + "}";
      continue;
    }
    // 0 is none of the DEVICE_STATE values, so it marks a GetState that failed.
    DWORD state = 0;
    device->GetState(&state);
    out += "{\"id\":" + device_id(device.p) + ",\"flow\":" + flow_of(device.p) +
           ",\"state\":" + std::to_string(state) + ",\"names\":" + names(device.p) +
           ",\"mixFormat\":" + mix_format(device.p) + ",\"muted\":" + fresh_mute(device.p) + "}";
  }
  return out + "]";
}

// The state mask narrows only the two endpoint lists; the defaults are asked for without it.
int list(IMMDeviceEnumerator* enumerator, DWORD state_mask) {
  const std::string out = "{\"defaults\":{\"render\":" + defaults(enumerator, eRender) +
                          ",\"capture\":" + defaults(enumerator, eCapture) +
                          "},\"render\":" + endpoints(enumerator, eRender, state_mask) +
                          ",\"capture\":" + endpoints(enumerator, eCapture, state_mask) + "}";
  std::printf("%s\n", out.c_str());
  return 0;
}

// Serves both commands: with `set` false, `target` is ignored and only the fresh state is read. It
// returns 0 even when the device is not found, since the outcome is in the JSON and not in the
// exit code.
int mute(IMMDeviceEnumerator* enumerator, const wchar_t* id, BOOL target, bool set) {
  Ref<IMMDevice> device;
  HRESULT hr = enumerator->GetDevice(id, device.out());
  if (FAILED(hr) || !device.p) {
    std::printf("{\"getDevice\":\"%s\"}\n", hr_text(hr).c_str());
    return 0;
  }
  std::string out = "{\"getDevice\":" + quoted(hr_text(hr));
  if (set) {
    Ref<IAudioEndpointVolume> volume;
    hr = device->Activate(kIidIAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.void_out());
    out += ",\"activate\":" + quoted(hr_text(hr));
    if (SUCCEEDED(hr) && volume.p) {
      out += ",\"before\":" + mute_of(volume.p);
      out += ",\"setMute\":" + quoted(hr_text(volume->SetMute(target, nullptr)));
      // Setting the same state again shows the other success code: SetMute answers S_FALSE when
      // nothing changes, printed as 0x00000001.
      out += ",\"again\":" + quoted(hr_text(volume->SetMute(target, nullptr)));
      out += ",\"sameObject\":" + mute_of(volume.p);
      // Read while the object that set the state is still alive. "fresh" below is read after the
      // end of this block has released it, so the two show whether the state outlives that object.
      out += ",\"freshWhileHeld\":" + fresh_mute(device.p);
    }
  }
  out += ",\"fresh\":" + fresh_mute(device.p) + "}";
  std::printf("%s\n", out.c_str());
  return 0;
}

// Stands in for the whole capture result and names the call that stopped it.
std::string failed(const char* call, HRESULT hr) {
  return std::string("{\"failed\":") + quoted(call) + ",\"hr\":" + quoted(hr_text(hr)) + "}";
}

// Collects the recording in memory and writes the file only after the capture has ended without an
// error, so a failed capture leaves the file untouched. The result is one JSON object either way.
std::string capture_to_file(IMMDeviceEnumerator* enumerator, const std::wstring& which, DWORD ms, const wchar_t* file) {
  Ref<IMMDevice> device;
  HRESULT hr = which == L"default" ? enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.out())
                                   : enumerator->GetDevice(which.c_str(), device.out());
  if (FAILED(hr) || !device.p) return failed(which == L"default" ? "GetDefaultAudioEndpoint" : "GetDevice", hr);
  Ref<IAudioClient> client;
  hr = device->Activate(kIidIAudioClient, CLSCTX_ALL, nullptr, client.void_out());
  if (FAILED(hr) || !client.p) return failed("Activate", hr);
  WAVEFORMATEX* format = nullptr;
  hr = client->GetMixFormat(&format);
  if (FAILED(hr) || !format) return failed("GetMixFormat", hr);
  bool is_float = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  // The extensible part is 22 bytes beyond WAVEFORMATEX. A smaller cbSize would mean that
  // SubFormat lies past the end of the allocation.
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
    is_float = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat == kSubtypeIeeeFloat;
  }
  // Copied out, like the text in `head`, because the format is freed before the loop needs the
  // frame size.
  const unsigned block = format->nBlockAlign;
  char head[200];
  // Leaves the object open; `tail` adds the counts and the closing brace once they are known.
  std::snprintf(head, sizeof(head), "{\"channels\":%u,\"rate\":%lu,\"bits\":%u,\"float\":%s", format->nChannels,
                static_cast<unsigned long>(format->nSamplesPerSec), format->wBitsPerSample, is_float ? "true" : "false");
  // Widened before multiplying: at 48000 Hz, 100000 ms gives 4.8 billion, more than 32 bits hold.
  // For 500 ms the result is 24000 frames.
  const UINT64 wanted = static_cast<UINT64>(format->nSamplesPerSec) * ms / 1000;
  hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000000 /* 100 ms */, 0, format, nullptr);
  CoTaskMemFree(format);
  if (FAILED(hr)) return failed("Initialize", hr);
  Ref<IAudioCaptureClient> capture;
  hr = client->GetService(kIidIAudioCaptureClient, capture.void_out());
  if (FAILED(hr) || !capture.p) return failed("GetService", hr);
  hr = client->Start();
  if (FAILED(hr)) return failed("Start", hr);
  std::vector<unsigned char> data;
  unsigned packets = 0, silent = 0, discontinuities = 0;
  // Five seconds more than the recording needs, so an endpoint that delivers nothing cannot hold
  // the loop forever. Running out of time is no error: the file is then shorter, and "frames"
  // tells by how much.
  const DWORD deadline = GetTickCount() + ms + 5000;
  // Packets are taken whole, so the recording can end a little over the wanted length: 1000 frames
  // in packets of 480 become 1440.
  while (data.size() / block < wanted && GetTickCount() < deadline) {
    UINT32 next = 0;
    hr = capture->GetNextPacketSize(&next);
    if (FAILED(hr)) break;
    // No event was asked for in Initialize, so the loop polls, sleeping briefly while no packet is
    // ready.
    if (!next) {
      Sleep(5);
      continue;
    }
    BYTE* buffer = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    hr = capture->GetBuffer(&buffer, &frames, &flags, nullptr, nullptr);
    if (FAILED(hr)) break;
    ++packets;
    if (flags & AUDCLNT_BUFFERFLAGS_SILENT) ++silent;
    if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) ++discontinuities;
    const size_t at = data.size();
    data.resize(at + static_cast<size_t>(frames) * block);
    // With the silent flag the buffer's contents are to be ignored. Zeros of the same length keep
    // the later packets at their right time.
    if (flags & AUDCLNT_BUFFERFLAGS_SILENT) std::memset(data.data() + at, 0, static_cast<size_t>(frames) * block);
    else std::memcpy(data.data() + at, buffer, static_cast<size_t>(frames) * block);
    // Each buffer taken must be given back before the next GetBuffer, which would otherwise fail
    // as out of order.
    capture->ReleaseBuffer(frames);
  }
  // Runs after a failed read as well. Its own result is not stored, so hr still holds the loop's
  // error for the check below.
  client->Stop();
  if (FAILED(hr)) return failed("capture", hr);
  FILE* out = _wfopen(file, L"wb");
  if (!out) return failed("_wfopen", E_FAIL);
  std::fwrite(data.data(), 1, data.size(), out);
  std::fclose(out);
  char tail[160];
  std::snprintf(tail, sizeof(tail), ",\"frames\":%llu,\"packets\":%u,\"silentPackets\":%u,\"discontinuities\":%u}",
                static_cast<unsigned long long>(data.size() / block), packets, silent, discontinuities);
  return head + std::string(tail);
}

}  // namespace

int main() {
  int argc = 0;
  // Takes the arguments from the wide command line, so endpoint ids and file names do not pass
  // through the ANSI code page.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  const std::wstring command = argv[1];
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(init)) {
    std::printf("{\"coInitializeEx\":\"%s\"}\n", hr_text(init).c_str());
    return 1;
  }
  // Stays 2 for an unknown command or a wrong number of arguments, which match none of the
  // branches below.
  int rc = 2;
  {
    // This block releases the enumerator before CoUninitialize; a Release after that would call
    // into COM once it is shut down.
    Ref<IMMDeviceEnumerator> enumerator;
    const HRESULT hr =
        CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL, kIidIMMDeviceEnumerator, enumerator.void_out());
    if (FAILED(hr) || !enumerator.p) {
      std::printf("{\"coCreateInstance\":\"%s\"}\n", hr_text(hr).c_str());
      rc = 1;
    } else if (command == L"list") {
      const bool all = argc > 2 && std::wstring(argv[2]) == L"all";
      rc = list(enumerator.p, all ? DEVICE_STATEMASK_ALL : DEVICE_STATE_ACTIVE);
    } else if (command == L"mute" && argc == 4) {
      rc = mute(enumerator.p, argv[2], std::wstring(argv[3]) == L"1", true);
    } else if (command == L"getmute" && argc == 3) {
      rc = mute(enumerator.p, argv[2], FALSE, false);
    } else if (command == L"capture" && argc == 5) {
      // The exit code is 0 even if the capture failed, as the JSON names the failing call. A
      // length that is not a number reads as 0 and gives an empty recording.
      std::printf("%s\n", capture_to_file(enumerator.p, argv[2], wcstoul(argv[3], nullptr, 10), argv[4]).c_str());
      rc = 0;
    }
  }
  CoUninitialize();
  LocalFree(argv);
  std::fflush(stdout);
  return rc;
}
