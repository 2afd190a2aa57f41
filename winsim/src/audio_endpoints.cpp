// Core Audio endpoints: the device enumerator (class MMDeviceEnumerator), device collections, devices,
// their property stores and endpoint volumes, over a scripted list of endpoints.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio_endpoints.h"
#include "com_object.h"
#include "endpoint_notify.h"
#include "winsim/control.h"
#include "winsim/control_com.h"
#include "winsim/windows.h"

// Serves a scripted list of audio endpoints through the Core Audio device interfaces. The
// enumerator looks endpoints up in one process-wide System and wraps them in devices and
// collections; a device in turn creates property stores, volume objects and audio clients. These
// objects share the Endpoint by shared pointer, so a change made by a control function or by
// SetMute is seen through all of them. endpoints_mutex guards the list and the changing endpoint
// fields. An endpoint dropped from the list is marked removed, as objects may still hold it.
WINSIM_INTERFACE_ID(IMMDeviceEnumerator, IID_IMMDeviceEnumerator);
WINSIM_INTERFACE_ID(IMMDeviceCollection, IID_IMMDeviceCollection);
WINSIM_INTERFACE_ID(IMMDevice, IID_IMMDevice);
WINSIM_INTERFACE_ID(IMMEndpoint, IID_IMMEndpoint);
WINSIM_INTERFACE_ID(IPropertyStore, IID_IPropertyStore);
WINSIM_INTERFACE_ID(IAudioEndpointVolume, IID_IAudioEndpointVolume);

namespace winsim::audio {

namespace {

using EndpointPtr = std::shared_ptr<Endpoint>;

struct Defaults {
  // Ids, not pointers, so a default may name an endpoint that is not in the list; it is resolved
  // at lookup. Only eRender and eCapture may be used as the first index, as eAll would be past the
  // end.
  std::optional<std::u16string> id[2][ERole_enum_count];  // [flow][role]
};

// Process-wide and never destroyed: module threads may still call in while the process exits.
struct System {
  std::vector<EndpointPtr> endpoints;
  Defaults defaults;
};

// Turns UTF-16 into UTF-8 for the scope strings. A surrogate half without its partner becomes
// U+FFFD, so malformed ids still give valid UTF-8.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A valid pair takes two units, the second skipped by the ++i below: D83D DE00 becomes
    // U+1F600, written as F0 9F 98 80. The size test comes before the look at the next unit.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Values outside the enumeration also give "all", because the enumerator asks for the scope before
// it checks the flow.
const char* flow_scope(EDataFlow flow) { return flow == eCapture ? "capture" : flow == eRender ? "render" : "all"; }

System& system_state();

// Declared ahead because system_state calls it, while its body needs Enumerator, whose methods use
// system_state.
void register_enumerator_class();

// The first call creates the state, installs the reset hook and registers the enumerator class,
// each once. A reset empties the list but leaves the class registered.
System& system_state() {
  static System* s = [] {
    auto* fresh = new System();
    winsim::on_reset([fresh] {
      std::lock_guard lock(endpoints_mutex());
      // Marked before the list is cleared, so that volume objects and audio clients still held by
      // a caller report the device as invalidated.
      for (auto& e : fresh->endpoints) e->removed = true;
      fresh->endpoints.clear();
      fresh->defaults = {};
    });
    register_enumerator_class();
    return fresh;
  }();
  return *s;
}

// The caller must hold endpoints_mutex. With duplicate ids the first in the list wins, and the
// others are reached only by enumeration. Returns null for an unknown id.
EndpointPtr find_endpoint(const std::u16string& id) {
  for (auto& e : system_state().endpoints)
    if (e->id == id) return e;
  return nullptr;
}

// A read-only view of the endpoint's properties. It keeps the endpoint alive and goes on answering
// after the endpoint was removed from the list.
class PropertyStore final : public com::Object<IPropertyStore> {
 public:
  explicit PropertyStore(EndpointPtr endpoint)
      : Object("IPropertyStore", endpoint->scope), endpoint_(std::move(endpoint)) {}

  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    WINSIM_COM_PROLOGUE("IPropertyStore::GetCount");
    std::lock_guard lock(endpoints_mutex());
    *count = static_cast<DWORD>(endpoint_->properties.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
    if (!key) return E_POINTER;
    WINSIM_COM_PROLOGUE("IPropertyStore::GetAt");
    std::lock_guard lock(endpoints_mutex());
    if (index >= endpoint_->properties.size()) return E_INVALIDARG;
    auto it = endpoint_->properties.begin();
    // Follows the container's own order, which need not be the order in which the properties were
    // set.
    std::advance(it, index);
    *key = it->first;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    // Done before anything can return, so the caller may clear the value whatever the result is.
    PropVariantInit(value);
    WINSIM_COM_PROLOGUE("IPropertyStore::GetValue");
    std::u16string text;
    {
      std::lock_guard lock(endpoints_mutex());
      auto it = endpoint_->properties.find(key);
      // An unknown key is a success with an empty value, so callers must test vt before they read
      // a string.
      if (it == endpoint_->properties.end()) return S_OK;  // VT_EMPTY
      text = it->second;
    }
    // Works on a copy of the text, after the lock is released. A failure to allocate shows only in
    // vt, which is why the next line tests it.
    com::set_string_propvariant(value, text);
    return value->vt == VT_LPWSTR ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override {
    WINSIM_COM_PROLOGUE("IPropertyStore::SetValue");
    return STG_E_ACCESSDENIED;  // opened for reading
  }
  HRESULT STDMETHODCALLTYPE Commit() override {
    WINSIM_COM_PROLOGUE("IPropertyStore::Commit");
    return STG_E_ACCESSDENIED;
  }

 private:
  EndpointPtr endpoint_;
};

// Reads and writes the mute flag in the shared endpoint, so several volume objects of one endpoint
// agree. Only removal invalidates it; an endpoint that is merely not active still answers.
class EndpointVolume final : public com::Object<IAudioEndpointVolume> {
 public:
  explicit EndpointVolume(EndpointPtr endpoint)
      : Object("IAudioEndpointVolume", endpoint->scope), endpoint_(std::move(endpoint)) {}

  HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID) override {
    WINSIM_COM_PROLOGUE("IAudioEndpointVolume::SetMute");
    std::lock_guard lock(endpoints_mutex());
    if (endpoint_->removed) return AUDCLNT_E_DEVICE_INVALIDATED;
    // Any non-zero BOOL means mute, so 2 and TRUE compare equal to the stored flag.
    const bool wanted = mute != FALSE;
    // No change is reported as S_FALSE, which is still a success code.
    if (endpoint_->muted == wanted) return S_FALSE;
    endpoint_->muted = wanted;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override {
    if (!mute) return E_POINTER;
    WINSIM_COM_PROLOGUE("IAudioEndpointVolume::GetMute");
    std::lock_guard lock(endpoints_mutex());
    if (endpoint_->removed) return AUDCLNT_E_DEVICE_INVALIDATED;
    *mute = endpoint_->muted ? TRUE : FALSE;
    return S_OK;
  }

  // Not simulated: the module reads and sets only the mute state.
  HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback*) override {
    return not_simulated("IAudioEndpointVolume::RegisterControlChangeNotify");
  }
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback*) override {
    return not_simulated("IAudioEndpointVolume::UnregisterControlChangeNotify");
  }
  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT*) override {
    return not_simulated("IAudioEndpointVolume::GetChannelCount");
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float, LPCGUID) override {
    return not_simulated("IAudioEndpointVolume::SetMasterVolumeLevel");
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float, LPCGUID) override {
    return not_simulated("IAudioEndpointVolume::SetMasterVolumeLevelScalar");
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float*) override {
    return not_simulated("IAudioEndpointVolume::GetMasterVolumeLevel");
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float*) override {
    return not_simulated("IAudioEndpointVolume::GetMasterVolumeLevelScalar");
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, float, LPCGUID) override {
    return not_simulated("IAudioEndpointVolume::SetChannelVolumeLevel");
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, float, LPCGUID) override {
    return not_simulated("IAudioEndpointVolume::SetChannelVolumeLevelScalar");
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, float*) override {
    return not_simulated("IAudioEndpointVolume::GetChannelVolumeLevel");
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT, float*) override {
    return not_simulated("IAudioEndpointVolume::GetChannelVolumeLevelScalar");
  }
  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override {
    return not_simulated("IAudioEndpointVolume::GetVolumeStepInfo");
  }
  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return not_simulated("IAudioEndpointVolume::VolumeStepUp"); }
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override {
    return not_simulated("IAudioEndpointVolume::VolumeStepDown");
  }
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override {
    return not_simulated("IAudioEndpointVolume::QueryHardwareSupport");
  }
  HRESULT STDMETHODCALLTYPE GetVolumeRange(float*, float*, float*) override {
    return not_simulated("IAudioEndpointVolume::GetVolumeRange");
  }

 private:
  // Output arguments are left untouched, so callers must not read them after E_NOTIMPL.
  HRESULT not_simulated(const char* call) {
    WINSIM_COM_PROLOGUE(call);
    return E_NOTIMPL;
  }
  EndpointPtr endpoint_;
};

// One object with two interfaces: the data flow is asked through IMMEndpoint, everything else
// through IMMDevice. It holds the endpoint itself and not its id, so it stays bound to that
// endpoint even if a new one with the same id is listed.
class Device final : public com::Object<IMMDevice, IMMEndpoint> {
 public:
  explicit Device(EndpointPtr endpoint) : Object("IMMDevice", endpoint->scope), endpoint_(std::move(endpoint)) {}

  // Knows two interfaces, the endpoint volume and the audio client. The class context and
  // activation parameters are ignored.
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    WINSIM_COM_PROLOGUE("IMMDevice::Activate");
    {
      // The lock must be gone before new_audio_client is called, because the AudioClient
      // constructor takes the same non-recursive mutex.
      std::lock_guard lock(endpoints_mutex());
      if (endpoint_->removed) return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    if (iid == IID_IAudioEndpointVolume) {
      *out = static_cast<IAudioEndpointVolume*>(new EndpointVolume(endpoint_));
      return S_OK;
    }
    if (iid == IID_IAudioClient) {
      *out = new_audio_client(endpoint_);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The access mode is ignored: the store refuses writes whatever was asked for.
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** store) override {
    if (!store) return E_POINTER;
    *store = nullptr;
    WINSIM_COM_PROLOGUE("IMMDevice::OpenPropertyStore");
    *store = new PropertyStore(endpoint_);
    return S_OK;
  }
  // Needs no lock, as the id is set before the endpoint is listed and not changed afterwards. The
  // caller frees the string with CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
    if (!id) return E_POINTER;
    *id = nullptr;
    WINSIM_COM_PROLOGUE("IMMDevice::GetId");
    *id = com::task_mem_string(endpoint_->id);
    return *id ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    if (!state) return E_POINTER;
    WINSIM_COM_PROLOGUE("IMMDevice::GetState");
    // Removal outranks the stored state: an endpoint that was active when the list was replaced
    // now reports DEVICE_STATE_NOTPRESENT.
    std::lock_guard lock(endpoints_mutex());
    *state = endpoint_->removed ? DEVICE_STATE_NOTPRESENT : endpoint_->state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* flow) override {
    if (!flow) return E_POINTER;
    WINSIM_COM_PROLOGUE("IMMEndpoint::GetDataFlow");
    *flow = endpoint_->flow;
    return S_OK;
  }

 private:
  EndpointPtr endpoint_;
};

// A snapshot taken by EnumAudioEndpoints: later changes to the list alter neither its count nor
// its order. The vector is fixed after construction, so it is read without a lock.
class Collection final : public com::Object<IMMDeviceCollection> {
 public:
  Collection(std::vector<EndpointPtr> endpoints, EDataFlow flow)
      : Object("IMMDeviceCollection", flow_scope(flow)), endpoints_(std::move(endpoints)) {}

  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    WINSIM_COM_PROLOGUE("IMMDeviceCollection::GetCount");
    *count = static_cast<UINT>(endpoints_.size());
    return S_OK;
  }
  // Creates a new Device on each call, so asking twice for one index gives two objects over the
  // same endpoint.
  HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    WINSIM_COM_PROLOGUE("IMMDeviceCollection::Item");
    if (index >= endpoints_.size()) return E_INVALIDARG;
    *device = new Device(endpoints_[index]);
    return S_OK;
  }

 private:
  std::vector<EndpointPtr> endpoints_;
};

class Enumerator final : public com::Object<IMMDeviceEnumerator> {
 public:
  Enumerator() : Object("IMMDeviceEnumerator") {}

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (auto answer = com::method_prologue("IMMDeviceEnumerator::EnumAudioEndpoints", flow_scope(flow)))
      return *answer;
    // The range test relies on eRender, eCapture and eAll being consecutive. A mask of 0 passes,
    // matches no endpoint and gives an empty collection, not an error.
    if (flow < eRender || flow > eAll || (mask & ~DEVICE_STATEMASK_ALL) != 0) return E_INVALIDARG;
    std::vector<EndpointPtr> listed;
    {
      std::lock_guard lock(endpoints_mutex());
      // The mask is a set of state bits: DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED (1 | 8 = 9)
      // lists endpoints in either state, in list order.
      for (auto& e : system_state().endpoints)
        if ((flow == eAll || e->flow == flow) && (e->state & mask) != 0) listed.push_back(e);
    }
    *out = new Collection(std::move(listed), flow);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (auto answer = com::method_prologue("IMMDeviceEnumerator::GetDefaultAudioEndpoint", flow_scope(flow)))
      return *answer;
    // eAll is refused as well, which keeps both indexes into the defaults table in range.
    if ((flow != eRender && flow != eCapture) || role < eConsole || role >= ERole_enum_count) return E_INVALIDARG;
    std::lock_guard lock(endpoints_mutex());
    const auto& id = system_state().defaults.id[flow][role];
    EndpointPtr endpoint = id ? find_endpoint(*id) : nullptr;
    // There is no fallback to another endpoint. A default that is unset, unknown, not active or of
    // the other flow gives E_NOTFOUND, for example a render id set as the capture default.
    if (!endpoint || endpoint->state != DEVICE_STATE_ACTIVE || endpoint->flow != flow) return E_NOTFOUND;
    *out = new Device(endpoint);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
    if (!out || !id) return E_POINTER;
    *out = nullptr;
    const std::u16string wanted(reinterpret_cast<const char16_t*>(id));
    // The same UTF-8 form of the id that set_audio_endpoints stores as the endpoint's scope, so
    // this call and the device it returns share one scope.
    if (auto answer = com::method_prologue("IMMDeviceEnumerator::GetDevice", utf8(wanted))) return *answer;
    std::lock_guard lock(endpoints_mutex());
    // Found in any state, unlike a default endpoint, which must be active.
    EndpointPtr endpoint = find_endpoint(wanted);
    if (!endpoint) return E_NOTFOUND;
    *out = new Device(endpoint);
    return S_OK;
  }
  // Registration is handled outside the System state: the functions below that change endpoints
  // and defaults do not call the clients themselves.
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (!client) return E_POINTER;
    WINSIM_COM_PROLOGUE("IMMDeviceEnumerator::RegisterEndpointNotificationCallback");
    return detail::register_notification_client(client);
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
    if (!client) return E_POINTER;
    WINSIM_COM_PROLOGUE("IMMDeviceEnumerator::UnregisterEndpointNotificationCallback");
    return detail::unregister_notification_client(client);
  }
};

// The factory drops its own reference after asking for the interface, so only the reference passed
// to the caller keeps the enumerator alive.
void register_enumerator_class() {
  register_com_class(CLSID_MMDeviceEnumerator, "MMDeviceEnumerator", [](REFIID iid, void** out) {
    auto* enumerator = new Enumerator();
    const HRESULT hr = enumerator->first_interface(iid, out);
    enumerator->Release();
    return hr;
  });
}

// The class is registered when winsim is loaded, so CoCreateInstance finds it before any control call.
const bool g_registered = (system_state(), true);

}  // namespace

// Created on first use, so it also works while other static objects are being set up, and never
// destroyed. It is not recursive: code that holds it must not call anything that takes it again.
std::mutex& endpoints_mutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

// Builds the format block behind GetMixFormat and the comparison in Initialize. Returns null if
// the allocation fails; otherwise the caller owns the block.
WAVEFORMATEX* new_mix_format(const MixFormat& format) {
  const size_t size = format.extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
  auto* out = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(size));
  if (!out) return nullptr;
  // Initialize compares whole blocks byte by byte, so bytes that no field below sets must have a
  // fixed value.
  std::memset(out, 0, size);
  out->nChannels = format.channels;
  out->nSamplesPerSec = format.sample_rate;
  out->wBitsPerSample = format.bits;
  // Bytes per frame over all channels: 2 channels of 32 bits give 8, and at 48000 Hz that makes
  // 384000 bytes per second.
  out->nBlockAlign = static_cast<WORD>(format.channels * format.bits / 8);
  out->nAvgBytesPerSec = format.sample_rate * out->nBlockAlign;
  if (format.extensible) {
    auto* ext = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(out);
    out->wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // Counts only the bytes after the basic header; Initialize adds the header size back to get
    // the length to compare.
    out->cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    ext->Samples.wValidBitsPerSample = format.bits;
    ext->dwChannelMask = format.channel_mask;
    ext->SubFormat = format.is_float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  } else {
    out->wFormatTag = format.is_float ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  }
  return out;
}

}  // namespace winsim::audio

namespace winsim {

// Replaces the whole list and clears the defaults, so defaults must be set after this call.
// Reusing an id makes a new endpoint: clients and volume objects of the old one stay invalidated.
void set_audio_endpoints(std::vector<EndpointSpec> endpoints) {
  auto& s = audio::system_state();
  std::lock_guard lock(audio::endpoints_mutex());
  for (auto& e : s.endpoints) e->removed = true;
  s.endpoints.clear();
  s.defaults = {};
  for (auto& spec : endpoints) {
    auto e = std::make_shared<audio::Endpoint>();
    e->id = spec.id;
    e->scope = audio::utf8(spec.id);
    e->flow = spec.flow;
    e->state = spec.state;
    // A name that is not given adds no property, so GetValue returns an empty value for it and
    // GetCount is lower.
    if (spec.friendly_name) e->properties[PKEY_Device_FriendlyName] = *spec.friendly_name;
    if (spec.interface_name) e->properties[PKEY_DeviceInterface_FriendlyName] = *spec.interface_name;
    if (spec.endpoint_name) e->properties[kEndpointNameKey] = *spec.endpoint_name;
    e->format = spec.format;
    e->muted = spec.muted;
    s.endpoints.push_back(std::move(e));
  }
}

// Ignores a flow or role out of range. No id clears the default; an id is stored without a check
// that it is listed.
void set_default_audio_endpoint(EDataFlow flow, ERole role, std::optional<std::u16string> id) {
  if ((flow != eRender && flow != eCapture) || role < eConsole || role >= ERole_enum_count) return;
  auto& s = audio::system_state();
  std::lock_guard lock(audio::endpoints_mutex());
  s.defaults.id[flow][role] = std::move(id);
}

// Sets the three roles one after another, each under its own lock, so another thread may briefly
// see only some of them changed.
void set_default_audio_endpoint(EDataFlow flow, std::optional<std::u16string> id) {
  for (ERole role : {eConsole, eMultimedia, eCommunications}) set_default_audio_endpoint(flow, role, id);
}

void set_audio_endpoint_state(const std::u16string& id, DWORD state) {
  // Called before the lock is taken, so that first-use setup, with its hook and class
  // registration, does not run under endpoints_mutex.
  audio::system_state();
  std::lock_guard lock(audio::endpoints_mutex());
  auto e = audio::find_endpoint(id);
  if (!e) return;
  // Compared before the new state is stored. Active to unplugged adds 1, as does unplugged to
  // disabled; a repeated state or a return to active adds nothing, so older audio clients stay
  // invalidated.
  if (state != DEVICE_STATE_ACTIVE && state != e->state) ++e->invalidations;
  e->state = state;
}

// An unknown id gives no value, which tells it apart from an endpoint that is not muted.
std::optional<bool> audio_endpoint_muted(const std::u16string& id) {
  audio::system_state();
  std::lock_guard lock(audio::endpoints_mutex());
  auto e = audio::find_endpoint(id);
  if (!e) return std::nullopt;
  return e->muted;
}

// Changes the flag behind the client's back: existing volume objects see it at their next GetMute.
// An unknown id is ignored.
void set_audio_endpoint_muted(const std::u16string& id, bool muted) {
  audio::system_state();
  std::lock_guard lock(audio::endpoints_mutex());
  if (auto e = audio::find_endpoint(id)) e->muted = muted;
}

}  // namespace winsim
