// The audio client of an endpoint: its mix format. Streams (Initialize, Start, the capture client)
// are not simulated yet and answer E_NOTIMPL.
#include <memory>
#include <utility>

#include "audio_endpoints.h"
#include "com_object.h"
#include "winsim/windows.h"

WINSIM_INTERFACE_ID(IAudioClient, IID_IAudioClient);

namespace winsim::audio {

namespace {

class AudioClient final : public com::Object<IAudioClient> {
 public:
  explicit AudioClient(std::shared_ptr<Endpoint> endpoint)
      : Object("IAudioClient", endpoint->scope), endpoint_(std::move(endpoint)) {}

  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    if (!format) return E_POINTER;
    *format = nullptr;
    WINSIM_COM_PROLOGUE("IAudioClient::GetMixFormat");
    MixFormat mix;
    {
      std::lock_guard lock(endpoints_mutex());
      if (endpoint_->removed) return AUDCLNT_E_DEVICE_INVALIDATED;
      mix = endpoint_->format;
    }
    *format = new_mix_format(mix);
    return *format ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME, const WAVEFORMATEX*,
                                       LPCGUID) override {
    return not_simulated("IAudioClient::Initialize");
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return not_simulated("IAudioClient::GetBufferSize"); }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override {
    return not_simulated("IAudioClient::GetStreamLatency");
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override {
    return not_simulated("IAudioClient::GetCurrentPadding");
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return not_simulated("IAudioClient::IsFormatSupported");
  }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override {
    return not_simulated("IAudioClient::GetDevicePeriod");
  }
  HRESULT STDMETHODCALLTYPE Start() override { return not_simulated("IAudioClient::Start"); }
  HRESULT STDMETHODCALLTYPE Stop() override { return not_simulated("IAudioClient::Stop"); }
  HRESULT STDMETHODCALLTYPE Reset() override { return not_simulated("IAudioClient::Reset"); }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE) override { return not_simulated("IAudioClient::SetEventHandle"); }
  HRESULT STDMETHODCALLTYPE GetService(REFIID, void** out) override {
    if (out) *out = nullptr;
    return not_simulated("IAudioClient::GetService");
  }

 private:
  HRESULT not_simulated(const char* call) {
    WINSIM_COM_PROLOGUE(call);
    return E_NOTIMPL;
  }
  std::shared_ptr<Endpoint> endpoint_;
};

}  // namespace

IAudioClient* new_audio_client(std::shared_ptr<Endpoint> endpoint) { return new AudioClient(std::move(endpoint)); }

}  // namespace winsim::audio
