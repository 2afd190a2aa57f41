// The audio-stream layer's capture streams: an event-driven shared-mode IAudioClient with its
// IAudioCaptureClient, opened, run and released on a thread of the stream's own. The thread waits for
// the stream's packet event or its stop event and hands each packet to the data callback; a capture
// failure is reported once and ends the capture.
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "windows/audio_stream/audio_stream_com.h"

namespace audio_stream {

namespace {

using platform::ComRef;

// The capture buffer asked for (100 ms, in 100 ns units), and how long a wait for a packet lasts
// before the queue is looked at anyway: also how soon a lost device is noticed when no packet comes.
constexpr REFERENCE_TIME kBufferDuration = 1000000;
constexpr DWORD kPacketWaitMs = 100;

// A Win32 event handle closed when its holder goes.
class EventHandle {
 public:
  explicit EventHandle(bool manual_reset) : handle_(CreateEventW(nullptr, manual_reset, FALSE, nullptr)) {}
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  ~EventHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

Error stream_build_error(const char* call, HRESULT hr) {
  Error error = com::hresult_error(call, hr);
  if (hr == AUDCLNT_E_UNSUPPORTED_FORMAT) error.kind = ErrorKind::StreamConfigNotSupported;
  if (hr == E_INVALIDARG) error.kind = ErrorKind::InvalidArgument;
  return error;
}

}  // namespace

struct InputStream::Shared {
  DeviceHandle device;
  StreamConfig config;
  StreamCallbacks callbacks;

  EventHandle stop_event{true};  // set once, when the stream is dropped
  std::mutex lock;
  std::condition_variable changed;
  enum class Phase { Building, Built, Playing, Stopping } phase = Phase::Building;
  std::optional<Error> build_error;
  bool play_requested = false;
  std::optional<Outcome<std::monostate>> play_outcome;

  void run();
  void capture(IAudioClient* client, IAudioCaptureClient* capture, HANDLE packet_event);
  void deliver(const BYTE* data, UINT32 frames, DWORD flags);
  std::vector<BYTE> silence;
};

void InputStream::Shared::deliver(const BYTE* data, UINT32 frames, DWORD flags) {
  const size_t samples = size_t{frames} * config.channels;
  const size_t bytes = samples * (config.format == SampleFormat::F32 ? 4 : 2);
  if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || data == nullptr) {
    silence.assign(bytes, 0);
    if (config.format == SampleFormat::U16) {
      for (size_t i = 0; i + 1 < bytes; i += 2) silence[i + 1] = 0x80;  // 32768, the middle
    }
    data = silence.data();
  }
  switch (config.format) {
    case SampleFormat::F32:
      if (callbacks.on_f32) callbacks.on_f32({reinterpret_cast<const float*>(data), samples});
      break;
    case SampleFormat::I16:
      if (callbacks.on_i16) callbacks.on_i16({reinterpret_cast<const int16_t*>(data), samples});
      break;
    case SampleFormat::U16:
      if (callbacks.on_u16) callbacks.on_u16({reinterpret_cast<const uint16_t*>(data), samples});
      break;
    case SampleFormat::Other:
      break;
  }
}

void InputStream::Shared::capture(IAudioClient* client, IAudioCaptureClient* capture, HANDLE packet_event) {
  const HANDLE waits[2] = {stop_event.get(), packet_event};
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kPacketWaitMs);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_FAILED) {
      if (callbacks.on_error)
        callbacks.on_error(Error{ErrorKind::Backend, "WaitForMultipleObjects failed: " +
                                                         platform::windows_error_text(HRESULT_FROM_WIN32(GetLastError()))});
      break;
    }
    // A packet was signalled, or the wait timed out: take whatever is queued.
    UINT32 packet = 0;
    HRESULT hr = capture->GetNextPacketSize(&packet);
    while (SUCCEEDED(hr) && packet > 0) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(hr) || hr == AUDCLNT_S_BUFFER_EMPTY) break;
      deliver(data, frames, flags);
      hr = capture->ReleaseBuffer(frames);
      if (FAILED(hr)) break;
      hr = capture->GetNextPacketSize(&packet);
    }
    if (FAILED(hr)) {
      if (callbacks.on_error) callbacks.on_error(com::hresult_error("IAudioCaptureClient", hr));
      return;
    }
  }
  client->Stop();
}

void InputStream::Shared::run() {
  // Released in reverse order: the clients, then their event, then the apartment.
  std::optional<platform::ComApartmentGuard> apartment;
  EventHandle packet_event(false);
  ComRef<IAudioClient> client;
  ComRef<IAudioCaptureClient> capture_client;
  const auto built = [&]() -> std::optional<Error> {
    auto entered = com::enter_apartment();
    if (entered.index() != 0) return std::get<1>(std::move(entered));
    apartment.emplace(std::move(std::get<0>(entered)));
    auto enumerator = com::create_enumerator();
    if (enumerator.index() != 0) return std::get<1>(std::move(enumerator));
    auto opened = com::open_device(std::get<0>(enumerator).get(), *device);
    if (opened.index() != 0) return std::get<1>(std::move(opened));
    auto activated = com::activate_client(std::get<0>(opened).get());
    if (activated.index() != 0) return std::get<1>(std::move(activated));
    client = std::move(std::get<0>(activated));
    auto mix = com::read_mix_format(client.get());
    if (mix.index() != 0) return std::get<1>(std::move(mix));
    const StreamConfig& offered = std::get<0>(mix).config;
    // Shared mode runs at the engine's mix format only.
    if (offered.channels != config.channels || offered.sample_rate != config.sample_rate || offered.format != config.format)
      return Error{ErrorKind::StreamConfigNotSupported, "the stream must use the endpoint's mix format"};
    if (packet_event.get() == nullptr || stop_event.get() == nullptr)
      return Error{ErrorKind::Backend, "CreateEventW failed: " + platform::windows_error_text(HRESULT_FROM_WIN32(GetLastError()))};
    HRESULT hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kBufferDuration, 0,
                                    std::get<0>(mix).format.get(), nullptr);
    if (FAILED(hr)) return stream_build_error("IAudioClient::Initialize", hr);
    hr = client->SetEventHandle(packet_event.get());
    if (FAILED(hr)) return stream_build_error("IAudioClient::SetEventHandle", hr);
    hr = client->GetService(platform::kIidIAudioCaptureClient, capture_client.put_void());
    if (FAILED(hr) || !capture_client) return stream_build_error("IAudioClient::GetService(IAudioCaptureClient)", hr);
    return std::nullopt;
  }();

  {
    std::unique_lock guard(lock);
    build_error = built;
    if (phase == Phase::Building) phase = Phase::Built;
    changed.notify_all();
    if (built) return;  // the owner drops the stream; the apartment guard ends here
    changed.wait(guard, [this] { return play_requested || phase == Phase::Stopping; });
    if (phase == Phase::Stopping) return;
  }
  const HRESULT hr = client->Start();
  {
    std::lock_guard guard(lock);
    if (FAILED(hr)) {
      play_outcome = com::hresult_error("IAudioClient::Start", hr);
    } else {
      play_outcome = std::monostate{};
      phase = phase == Phase::Stopping ? Phase::Stopping : Phase::Playing;
    }
    changed.notify_all();
  }
  if (FAILED(hr)) return;
  capture(client.get(), capture_client.get(), packet_event.get());
}

InputStream::InputStream(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

Outcome<std::unique_ptr<InputStream>> InputStream::build(const DeviceHandle& device, const StreamConfig& config,
                                                         StreamCallbacks callbacks) {
  auto shared = std::make_shared<Shared>();
  shared->device = device;
  shared->config = config;
  shared->callbacks = std::move(callbacks);
  std::thread thread;
  try {
    thread = std::thread([shared] { shared->run(); });
  } catch (const std::system_error& error) {
    return Error{ErrorKind::Backend, std::string("the stream's thread could not start: ") + error.what()};
  }
  std::unique_ptr<InputStream> stream(new InputStream(shared, std::move(thread)));
  std::unique_lock guard(shared->lock);
  shared->changed.wait(guard, [&] { return shared->phase != Shared::Phase::Building; });
  if (shared->build_error) {
    Error error = *shared->build_error;
    guard.unlock();
    stream.reset();
    return error;
  }
  return stream;
}

Outcome<std::monostate> InputStream::play() {
  std::unique_lock guard(shared_->lock);
  if (shared_->play_outcome) return *shared_->play_outcome;
  shared_->play_requested = true;
  shared_->changed.notify_all();
  shared_->changed.wait(guard, [&] { return shared_->play_outcome.has_value(); });
  return *shared_->play_outcome;
}

InputStream::~InputStream() {
  {
    std::lock_guard guard(shared_->lock);
    shared_->phase = Shared::Phase::Stopping;
    shared_->changed.notify_all();
  }
  if (shared_->stop_event.get() != nullptr) SetEvent(shared_->stop_event.get());
  if (thread_.joinable()) thread_.join();
}

}  // namespace audio_stream
