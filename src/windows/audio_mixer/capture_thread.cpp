#include "windows/audio_mixer/capture_thread.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/core_audio.h"
#include "windows/audio_common/output_line.h"
#include "windows/audio_common/perf_clock.h"
#include "windows/audio_mixer/sample_format.h"

namespace audio_mixer {

namespace {

using platform::ComRef;

struct SourceTraits {
  EDataFlow flow;
  DWORD stream_flags;
  const char* endpoint_failure;
};

SourceTraits traits_of(CaptureSource source) {
  if (source == CaptureSource::Loopback)
    return {eRender, AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
            "GetDefaultAudioEndpoint(loopback) failed: "};
  return {eCapture, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, "GetDefaultAudioEndpoint(mic) failed: "};
}

// Everything the thread holds while it runs; released in the order of the members' declaration
// reversed: capture client, audio client, device, enumerator, then the mix format block.
struct CaptureResources {
  platform::CoTaskMemPtr<WAVEFORMATEX> format;
  ComRef<IMMDeviceEnumerator> enumerator;
  ComRef<IMMDevice> device;
  ComRef<IAudioClient> client;
  ComRef<IAudioCaptureClient> capture;
  HANDLE event = nullptr;

  ~CaptureResources() {
    if (event) CloseHandle(event);
    capture.reset();
    client.reset();
    device.reset();
    enumerator.reset();
    format.reset();
  }
};

class CaptureSession {
 public:
  CaptureSession(CaptureSource source, CaptureThreadArgs& args) : source_(source), args_(args) {}

  void report(std::string text) { (void)args_.errors.send(std::move(text)); }
  // "<call> failed: <Windows error text>", right after the failed call.
  void report_call(const char* prefix, HRESULT hr) { report(prefix + platform::windows_error_text(hr)); }

  bool set_up(CaptureResources& r) {
    const SourceTraits traits = traits_of(source_);
    HRESULT hr = CoCreateInstance(platform::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                  platform::kIidIMMDeviceEnumerator, r.enumerator.put_void());
    if (FAILED(hr) || !r.enumerator) return report_call("CoCreateInstance failed: ", platform::failure_code(hr)), false;
    hr = r.enumerator->GetDefaultAudioEndpoint(traits.flow, eConsole, r.device.put());
    if (FAILED(hr) || !r.device) return report_call(traits.endpoint_failure, platform::failure_code(hr)), false;
    hr = r.device->Activate(platform::kIidIAudioClient, CLSCTX_ALL, nullptr, r.client.put_void());
    if (FAILED(hr) || !r.client) return report_call("Activate failed: ", platform::failure_code(hr)), false;
    WAVEFORMATEX* format = nullptr;
    hr = r.client->GetMixFormat(&format);
    r.format.reset(format);
    if (FAILED(hr) || !format) return report_call("GetMixFormat failed: ", platform::failure_code(hr)), false;

    const auto layout = sample_layout(mix_format_fields(*format));
    if (const auto* refused = std::get_if<std::string>(&layout)) return report(*refused), false;
    layout_ = std::get<SampleLayout>(layout);
    rate_ = format->nSamplesPerSec;
    channels_ = format->nChannels;

    hr = initialize_audio_client_shared(r.client.get(), traits.stream_flags, format);
    if (FAILED(hr)) return report_call("Initialize failed: ", hr), false;
    const auto event = create_capture_event();
    if (const HRESULT* failed = std::get_if<HRESULT>(&event)) return report_call("CreateEventW failed: ", *failed), false;
    r.event = std::get<HANDLE>(event);
    hr = r.client->SetEventHandle(r.event);
    if (FAILED(hr)) return report_call("SetEventHandle failed: ", hr), false;
    hr = r.client->GetService(platform::kIidIAudioCaptureClient, r.capture.put_void());
    if (FAILED(hr) || !r.capture) return report_call("GetService failed: ", platform::failure_code(hr)), false;
    hr = r.client->Start();
    if (FAILED(hr)) return report_call("Start failed: ", hr), false;
    return true;
  }

  void capture_loop(CaptureResources& r) {
    while (!args_.stop->load(std::memory_order_relaxed)) {
      (void)WaitForSingleObject(r.event, kCaptureWaitMs);  // a signal and a time-out alike
      drain(r.capture.get());
    }
  }

 private:
  bool enabled() const {
    return source_ == CaptureSource::Loopback ? args_.flags->recordLoopback.load(std::memory_order_relaxed)
                                              : args_.flags->recordMic.load(std::memory_order_relaxed);
  }

  // Takes every pending packet; any failure goes back to the stop check.
  void drain(IAudioCaptureClient* capture) {
    for (;;) {
      UINT32 pending = 0;
      HRESULT hr = capture->GetNextPacketSize(&pending);
      if (FAILED(hr)) return report_call("GetNextPacketSize failed: ", hr);
      if (pending == 0) return;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      UINT64 device_position = 0, qpc_position = 0;
      hr = capture->GetBuffer(&data, &frames, &flags, &device_position, &qpc_position);
      if (FAILED(hr)) {
        // Not reported; a GetBuffer that keeps failing must not keep the thread from its stop check.
        platform::discard_error_info();
        return;
      }
      if (frames == 0 || data == nullptr) continue;
      if (!enabled()) {
        if (!release(capture, frames)) return;
        continue;
      }
      auto converted = packet_to_f32(data, frames, channels_, layout_, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
      if (auto* refused = std::get_if<std::string>(&converted)) {
        report(std::move(*refused));
        (void)release(capture, frames);
        return;
      }
      CapturePacket packet;
      packet.samples = std::move(std::get<std::vector<float>>(converted));
      packet.captureTime = packet_capture_time(qpc_position, (flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR) != 0,
                                               audio_common::performance_seconds());
      packet.sampleRate = rate_;
      packet.channels = channels_;
      packet.source = source_;
      (void)args_.packets.send(std::move(packet));  // refused: the mixer thread is gone
      if (!release(capture, frames)) return;
    }
  }

  bool release(IAudioCaptureClient* capture, UINT32 frames) {
    const HRESULT hr = capture->ReleaseBuffer(frames);
    if (FAILED(hr)) {
      report_call("ReleaseBuffer failed: ", hr);
      return false;
    }
    return true;
  }

  CaptureSource source_;
  CaptureThreadArgs& args_;
  SampleLayout layout_;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
};

}  // namespace

MixFormat mix_format_fields(const WAVEFORMATEX& format) {
  MixFormat f;
  f.format_tag = format.wFormatTag;
  f.channels = format.nChannels;
  f.samples_per_sec = format.nSamplesPerSec;
  f.block_align = format.nBlockAlign;
  f.bits_per_sample = format.wBitsPerSample;
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    GUID sub;
    std::memcpy(&sub, &reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat, sizeof sub);
    f.sub_format.data1 = sub.Data1;
    f.sub_format.data2 = sub.Data2;
    f.sub_format.data3 = sub.Data3;
    std::memcpy(f.sub_format.data4.data(), sub.Data4, 8);
  }
  return f;
}

std::variant<HANDLE, HRESULT> create_capture_event() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr || event == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == 0 ? HRESULT{0} : HRESULT_FROM_WIN32(error);
  }
  return event;
}

HRESULT initialize_audio_client_shared(IAudioClient* client, DWORD stream_flags, const WAVEFORMATEX* format) {
  return client->Initialize(AUDCLNT_SHAREMODE_SHARED, stream_flags, kCaptureBufferDuration, 0, format, nullptr);
}

void capture_thread(CaptureSource source, CaptureThreadArgs args) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(init)) {
    char text[80];
    std::snprintf(text, sizeof text, "CoInitializeEx failed in capture thread: HRESULT(0x%08X)",
                  static_cast<unsigned>(init));
    (void)args.errors.send(text);
    return;
  }
  audio_common::print_line(std::string("Capture: start ") + fmt_capture_source(source));
  {
    CaptureSession session(source, args);
    CaptureResources resources;
    if (session.set_up(resources)) {
      session.capture_loop(resources);
      (void)resources.client->Stop();  // failure ignored
      CloseHandle(resources.event);    // failure ignored
      resources.event = nullptr;
      audio_common::print_line(std::string("Capture: stop ") + fmt_capture_source(source));
    }
  }
  CoUninitialize();
  args.packets.reset();
  args.errors.reset();
}

void loopback_capture_thread(CaptureThreadArgs args) { capture_thread(CaptureSource::Loopback, std::move(args)); }
void mic_capture_thread(CaptureThreadArgs args) { capture_thread(CaptureSource::Microphone, std::move(args)); }

}  // namespace audio_mixer
