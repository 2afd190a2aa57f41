// The audio client of an endpoint: its mix format and its capture stream (Initialize, SetEventHandle,
// Start, Stop, Reset, GetService) with the capture client (GetNextPacketSize, GetBuffer,
// ReleaseBuffer). Packets come from the endpoint's capture script (control_capture.h).
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio_endpoints.h"
#include "com_object.h"
#include "winsim/control.h"
#include "winsim/control_capture.h"
#include "winsim/windows.h"

// Simulates the capture side of an audio client. Packets come from a paced engine thread or from
// push_capture_packet, and both pass through deliver into the stream's queue, whose front
// GetBuffer and ReleaseBuffer work on. A Stream is the state shared by an AudioClient, its
// CaptureClient objects and the engine thread; the process-wide Registry keeps scripts, packet
// totals and weak links to initialized streams. A client calls Initialize, then SetEventHandle if
// it asked for event callbacks, then Start. The endpoint, stream and registry mutexes are taken
// one at a time here, so they need no order among themselves.
WINSIM_INTERFACE_ID(IAudioClient, IID_IAudioClient);
WINSIM_INTERFACE_ID(IAudioCaptureClient, IID_IAudioCaptureClient);

namespace winsim::audio {

namespace {

using Key = std::pair<std::u16string, bool>;  // endpoint id, loopback

// Empty data asks deliver to fill the packet itself. device_position is also set there, so a value
// stored earlier is overwritten.
struct Packet {
  std::vector<uint8_t> data;
  uint32_t frames = 0;
  DWORD flags = 0;
  uint64_t device_position = 0;
  uint64_t qpc = 0;
};

struct Stream {
  std::shared_ptr<Endpoint> endpoint;
  uint64_t invalidations = 0;  // the endpoint's count when the client was activated
  std::mutex mutex;  // guards everything below except engine_stop
  CaptureStreamInfo info;
  std::vector<uint8_t> format;  // the format as Initialize was given it
  bool loopback = false;
  HANDLE event = nullptr;
  // Copied from the registry by Initialize, so a later set_capture_script does not reach this
  // stream.
  CaptureScript script;
  std::deque<Packet> queue;
  // While this is set the front packet must stay in the queue, because the caller holds a pointer
  // into its data.
  bool held = false;         // a GetBuffer not yet released
  uint64_t next_frame = 0;   // device position of the next packet
  std::thread engine;
  // Atomic because the engine polls it without holding the stream's mutex.
  std::atomic<bool> engine_stop{false};

  // Needs the bytes that Initialize stores: before that the vector is empty and there is no header
  // to read.
  const WAVEFORMATEX& wave() const { return *reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
  Key key() const { return {endpoint->id, loopback}; }
};

// Process-wide and never destroyed: module threads may still call in while the process exits.
struct Registry {
  std::mutex mutex;
  std::condition_variable counts_changed;
  std::map<Key, CaptureScript> scripts;
  // Weak, so the registry does not keep a stream alive after its client is gone; live_streams
  // drops the expired entries.
  std::vector<std::weak_ptr<Stream>> streams;
  // Running totals per endpoint and loopback flag, summed over streams: one packet pushed to two
  // started streams adds 2.
  std::map<Key, uint64_t> queued;
  std::map<Key, uint64_t> released;
};

// The reset hook is installed once, with the first use. It clears scripts and totals but leaves
// the stream list alone, since streams still held by a client go on existing.
Registry& registry() {
  static Registry* r = [] {
    auto* fresh = new Registry();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->scripts.clear();
      fresh->queued.clear();
      fresh->released.clear();
    });
    return fresh;
  }();
  return *r;
}

// As on Windows, a client stays invalid once its endpoint went away or out of the active state, even
// when the endpoint comes back. Under endpoints_mutex().
bool invalidated_locked(const Stream& s) { return s.endpoint->removed || s.endpoint->invalidations != s.invalidations; }

bool invalidated(const Stream& s) {
  std::lock_guard lock(endpoints_mutex());
  return invalidated_locked(s);
}

uint64_t performance_counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

// Queues one packet and signals the stream's event. The event is set under the stream's lock, so
// whoever sees the packet (GetBuffer, capture_streams, wait_for_queued_packets) sees it signalled.
void deliver(Stream& s, Packet packet) {
  Key key;
  {
    std::lock_guard lock(s.mutex);
    const size_t bytes = static_cast<size_t>(packet.frames) * s.wave().nBlockAlign;
    if (packet.data.empty()) {
      // Zeros are silence for PCM and float samples, and they are what stays when there is no
      // generator. The generator gets the absolute frame number, so a waveform can run on across
      // packets. It is called with the stream's mutex held and must not call back into anything
      // that locks this stream.
      packet.data.assign(bytes, 0);
      if (s.script.generator) s.script.generator(s.next_frame, packet.frames, s.wave(), packet.data.data());
    }
    // Makes the data match the frame count: 480 frames of 8 bytes give 3840 bytes, with shorter
    // data padded by zeros and longer data cut.
    packet.data.resize(bytes);
    packet.device_position = s.next_frame;
    s.next_frame += packet.frames;
    s.queue.push_back(std::move(packet));
    ++s.info.packets_queued;
    if (s.event) SetEvent(s.event);
    key = s.key();
  }
  Registry& r = registry();
  {
    // Counted only after the packet is queued and the stream's lock is released, so a waiter woken
    // by the total finds the packet already there.
    std::lock_guard lock(r.mutex);
    ++r.queued[key];
  }
  r.counts_changed.notify_all();
}

// Paced packets on winsim's clock while the stream runs.
void run_engine(const std::shared_ptr<Stream>& s, uint64_t start_ms) {
  uint32_t frames, rate;
  DWORD flags;
  {
    std::lock_guard lock(s->mutex);
    frames = s->script.packet_frames;
    rate = s->wave().nSamplesPerSec;
    flags = s->script.flags;
  }
  for (uint64_t k = 0;; ++k) {
    // Computed from the start time and not from the previous packet, so rounding does not add up:
    // 1024 frames at 48000 Hz fall due 21, 42 and 64 ms after the start.
    const uint64_t due = start_ms + (k + 1) * frames * 1000 / rate;
    while (now_ms() < due) {
      if (detail::wait_on_clock_until([&] { return s->engine_stop.load(); }, due)) return;
    }
    // Needed when the engine is running late: the due time has then passed, the wait loop is
    // skipped and only this test sees the stop.
    if (s->engine_stop.load()) return;
    Packet p;
    p.frames = frames;
    p.flags = flags;
    // In units of 100 ns, and for the packet's first frame, one period before delivery: with 480
    // frames at 48000 Hz, packet k = 1 is stamped 10 ms after the start and delivered at 20 ms.
    p.qpc = start_ms * 10'000 + k * frames * 10'000'000ull / rate;
    deliver(*s, std::move(p));
  }
}

// Must be called without the stream's mutex: the engine may be inside deliver waiting for that
// mutex, and the join would then never return. Without an engine it only sets the flag, which
// Start clears again.
void stop_engine(Stream& s) {
  detail::change_under_clock([&] { s.engine_stop.store(true); });
  if (s.engine.joinable()) s.engine.join();
}

// Holds a reference on the AudioClient that created it, so the client, whose destructor ends the
// engine, outlives its capture clients. The base class reads the endpoint's scope before stream_
// takes the pointer over.
class CaptureClient final : public com::Object<IAudioCaptureClient> {
 public:
  CaptureClient(IAudioClient* owner, std::shared_ptr<Stream> stream)
      : Object("IAudioCaptureClient", stream->endpoint->scope), owner_(owner), stream_(std::move(stream)) {
    owner_->AddRef();
  }
  ~CaptureClient() override { owner_->Release(); }

  // Hands out a pointer into the front packet without removing it. The pointer lasts until
  // ReleaseBuffer takes the packet: appending to a deque does not move its elements, and Reset
  // refuses while a buffer is held.
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position,
                                      UINT64* qpc_position) override {
    if (!data || !frames || !flags) return E_POINTER;
    *data = nullptr;
    *frames = 0;
    *flags = 0;
    WINSIM_COM_PROLOGUE("IAudioCaptureClient::GetBuffer");
    if (invalidated(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
    std::lock_guard lock(stream_->mutex);
    if (stream_->held) return AUDCLNT_E_OUT_OF_ORDER;
    // This is a success code, so callers testing only for failure must also look at the frame
    // count, which is 0 here.
    if (stream_->queue.empty()) return AUDCLNT_S_BUFFER_EMPTY;
    Packet& p = stream_->queue.front();
    *data = p.data.data();
    *frames = p.frames;
    *flags = p.flags;
    if (device_position) *device_position = p.device_position;
    if (qpc_position) *qpc_position = p.qpc;
    stream_->held = true;
    return S_OK;
  }

  // Accepts the whole packet or nothing. For a packet of 480 frames, 480 removes it, 0 keeps it to
  // be read again, and 240 fails with the buffer still held.
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override {
    WINSIM_COM_PROLOGUE("IAudioCaptureClient::ReleaseBuffer");
    if (invalidated(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
    Key key;
    {
      std::lock_guard lock(stream_->mutex);
      if (!stream_->held) return AUDCLNT_E_OUT_OF_ORDER;
      // The queue cannot be empty here: held is set only with a packet at the front, and nothing
      // else removes that packet while it is held.
      if (frames != 0 && frames != stream_->queue.front().frames) return AUDCLNT_E_INVALID_SIZE;
      stream_->held = false;
      if (frames == 0) return S_OK;  // the packet stays for the next GetBuffer
      stream_->queue.pop_front();
      ++stream_->info.packets_released;
      key = stream_->key();
    }
    Registry& r = registry();
    {
      std::lock_guard lock(r.mutex);
      ++r.released[key];
    }
    r.counts_changed.notify_all();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
    if (!frames) return E_POINTER;
    *frames = 0;
    WINSIM_COM_PROLOGUE("IAudioCaptureClient::GetNextPacketSize");
    if (invalidated(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
    std::lock_guard lock(stream_->mutex);
    // A held packet is still at the front, so its size is reported until it is released.
    if (!stream_->queue.empty()) *frames = stream_->queue.front().frames;
    return S_OK;
  }

 private:
  IAudioClient* owner_;
  std::shared_ptr<Stream> stream_;
};

class AudioClient final : public com::Object<IAudioClient> {
 public:
  explicit AudioClient(std::shared_ptr<Endpoint> endpoint)
      : Object("IAudioClient", endpoint->scope), stream_(std::make_shared<Stream>()) {
    stream_->endpoint = std::move(endpoint);
    std::lock_guard lock(endpoints_mutex());
    // The count is taken at activation, so only later changes invalidate this client. A client
    // made when the count is 1 stays valid until it becomes 2.
    stream_->invalidations = stream_->endpoint->invalidations;
  }
  // Ends an engine still running when the client is released without Stop. A std::thread destroyed
  // while joinable would terminate the process.
  ~AudioClient() override { stop_engine(*stream_); }

  // The caller owns the returned block and frees it with CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    if (!format) return E_POINTER;
    *format = nullptr;
    WINSIM_COM_PROLOGUE("IAudioClient::GetMixFormat");
    MixFormat mix;
    {
      std::lock_guard lock(endpoints_mutex());
      if (invalidated_locked(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
      mix = stream_->endpoint->format;
    }
    *format = new_mix_format(mix);
    return *format ? S_OK : E_OUTOFMEMORY;
  }

  // Nothing is stored until every check has passed, so after a failure the client is still
  // uninitialized and may try again.
  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                       REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                                       LPCGUID session) override {
    WINSIM_COM_PROLOGUE("IAudioClient::Initialize");
    Stream& s = *stream_;
    MixFormat mix;
    EDataFlow flow;
    {
      std::lock_guard lock(endpoints_mutex());
      if (invalidated_locked(s)) return AUDCLNT_E_DEVICE_INVALIDATED;
      mix = s.endpoint->format;
      flow = s.endpoint->flow;
    }
    {
      std::lock_guard lock(s.mutex);
      if (s.info.initialized) return AUDCLNT_E_ALREADY_INITIALIZED;
    }
    if (mode != AUDCLNT_SHAREMODE_SHARED && mode != AUDCLNT_SHAREMODE_EXCLUSIVE) return E_INVALIDARG;
    if (!format) return E_POINTER;
    if (mode == AUDCLNT_SHAREMODE_EXCLUSIVE) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
    // A format without a rate or without channels describes no stream.
    if (format->nSamplesPerSec == 0 || format->nChannels == 0) return E_INVALIDARG;
    const bool loopback = (flags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
    if (loopback && flow != eRender) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    // Shared mode takes the engine's mix format only.
    WAVEFORMATEX* expected = new_mix_format(mix);
    if (!expected) return E_OUTOFMEMORY;
    const size_t size = sizeof(WAVEFORMATEX) + expected->cbSize;
    // cbSize is compared first, so memcmp runs only if the caller's header declares as many extra
    // bytes as the mix format has. Every byte counts, including the channel mask and subformat of
    // an extensible format.
    const bool same = format->cbSize == expected->cbSize && std::memcmp(format, expected, size) == 0;
    CoTaskMemFree(expected);
    if (!same) return AUDCLNT_E_UNSUPPORTED_FORMAT;

    CaptureScript script;
    Registry& r = registry();
    {
      std::lock_guard lock(r.mutex);
      // Render and loopback capture have separate scripts, as the flag is part of the key. Without
      // a script the default CaptureScript applies.
      auto it = r.scripts.find({s.endpoint->id, loopback});
      if (it != r.scripts.end()) script = it->second;
    }
    {
      std::lock_guard lock(s.mutex);
      s.loopback = loopback;
      s.script = std::move(script);
      s.format.assign(reinterpret_cast<const uint8_t*>(format), reinterpret_cast<const uint8_t*>(format) + size);
      s.info.initialized = true;
      s.info.share_mode = mode;
      s.info.stream_flags = flags;
      s.info.buffer_duration = duration;
      s.info.periodicity = periodicity;
      s.info.session_guid = session != nullptr;
      // Reads the header through s.format, so the bytes must be assigned before this.
      s.info.format = s.wave();
    }
    // Listed last, when the stream is fully set up, because live_streams reads loopback without
    // the stream's mutex.
    std::lock_guard lock(r.mutex);
    r.streams.push_back(stream_);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
    WINSIM_COM_PROLOGUE("IAudioClient::SetEventHandle");
    if (invalidated(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
    std::lock_guard lock(stream_->mutex);
    if (!stream_->info.initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (!(stream_->info.stream_flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK)) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
    if (!event || !detail::handle_object(event, "Event")) return E_INVALIDARG;
    // The handle is stored as it is, not duplicated, so the caller must keep the event open while
    // packets can still arrive.
    stream_->event = event;
    stream_->info.event_set = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Start() override {
    WINSIM_COM_PROLOGUE("IAudioClient::Start");
    if (invalidated(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
    Stream& s = *stream_;
    std::lock_guard lock(s.mutex);
    if (!s.info.initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (s.info.started) return AUDCLNT_E_NOT_STOPPED;
    if ((s.info.stream_flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) && !s.event) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    s.info.started = true;
    // With no packet size or an idle script no thread runs; the stream still counts as started and
    // gets its packets from push_capture_packet.
    if (s.script.packet_frames > 0 && !s.script.idle) {
      if (s.engine.joinable()) s.engine.join();  // ended by the previous Stop
      s.engine_stop.store(false);
      // The thread gets its own shared pointer to the stream. Pacing starts anew at the current
      // time, but next_frame goes on, so device positions continue after a Stop and Start without
      // Reset.
      s.engine = std::thread(run_engine, stream_, now_ms());
    }
    return S_OK;
  }

  // Returns once the engine thread has ended, so the engine adds no packet afterwards. Packets
  // already queued stay readable until Reset drops them.
  HRESULT STDMETHODCALLTYPE Stop() override {
    WINSIM_COM_PROLOGUE("IAudioClient::Stop");
    if (invalidated(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
    {
      std::lock_guard lock(stream_->mutex);
      if (!stream_->info.initialized) return AUDCLNT_E_NOT_INITIALIZED;
      if (!stream_->info.started) return S_FALSE;
      stream_->info.started = false;
    }
    // Outside the block above, since the engine may need the stream's mutex to finish its last
    // packet.
    stop_engine(*stream_);
    return S_OK;
  }

  // Allowed only when stopped and with no buffer held. Device positions start again from 0, while
  // the packet totals in info and the registry are kept.
  HRESULT STDMETHODCALLTYPE Reset() override {
    WINSIM_COM_PROLOGUE("IAudioClient::Reset");
    if (invalidated(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
    std::lock_guard lock(stream_->mutex);
    if (!stream_->info.initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (stream_->info.started) return AUDCLNT_E_NOT_STOPPED;
    if (stream_->held) return AUDCLNT_E_BUFFER_OPERATION_PENDING;
    stream_->queue.clear();
    stream_->next_frame = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    WINSIM_COM_PROLOGUE("IAudioClient::GetService");
    if (invalidated(*stream_)) return AUDCLNT_E_DEVICE_INVALIDATED;
    bool loopback;
    {
      std::lock_guard lock(stream_->mutex);
      if (!stream_->info.initialized) return AUDCLNT_E_NOT_INITIALIZED;
      loopback = stream_->loopback;
    }
    if (iid != IID_IAudioCaptureClient) return E_NOINTERFACE;
    // A render endpoint can be initialized without the loopback flag, but then it has nothing to
    // capture and the capture client is refused here.
    if (stream_->endpoint->flow == eRender && !loopback) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
    *out = static_cast<IAudioCaptureClient*>(new CaptureClient(this, stream_));
    return S_OK;
  }

  // Converts the requested duration from 100 ns units to frames: 2,000,000 units (200 ms) at 48000
  // Hz give 9600.
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    if (!frames) return E_POINTER;
    *frames = 0;
    WINSIM_COM_PROLOGUE("IAudioClient::GetBufferSize");
    std::lock_guard lock(stream_->mutex);
    if (!stream_->info.initialized) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = static_cast<UINT32>(stream_->info.buffer_duration * stream_->wave().nSamplesPerSec / 10'000'000);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
    if (!frames) return E_POINTER;
    *frames = 0;
    WINSIM_COM_PROLOGUE("IAudioClient::GetCurrentPadding");
    std::lock_guard lock(stream_->mutex);
    if (!stream_->info.initialized) return AUDCLNT_E_NOT_INITIALIZED;
    // Counts a held packet too: two queued packets of 480 frames give 960 whether or not the first
    // is held.
    for (const Packet& p : stream_->queue) *frames += p.frames;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override {
    return not_simulated("IAudioClient::GetStreamLatency");
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return not_simulated("IAudioClient::IsFormatSupported");
  }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override {
    return not_simulated("IAudioClient::GetDevicePeriod");
  }

 private:
  HRESULT not_simulated(const char* call) {
    WINSIM_COM_PROLOGUE(call);
    return E_NOTIMPL;
  }
  std::shared_ptr<Stream> stream_;
};

// Returns owning pointers, so callers can work on the streams after the registry's lock is gone.
// Expired entries are erased on the way.
std::vector<std::shared_ptr<Stream>> live_streams(const Key& key) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::shared_ptr<Stream>> out;
  for (auto it = r.streams.begin(); it != r.streams.end();) {
    auto s = it->lock();
    if (!s) {
      it = r.streams.erase(it);
      continue;
    }
    if (s->endpoint->id == key.first && s->loopback == key.second) out.push_back(std::move(s));
    ++it;
  }
  return out;
}

}  // namespace

IAudioClient* new_audio_client(std::shared_ptr<Endpoint> endpoint) { return new AudioClient(std::move(endpoint)); }

}  // namespace winsim::audio

namespace winsim {

void set_capture_script(const std::u16string& endpoint_id, bool loopback, CaptureScript script) {
  auto& r = audio::registry();
  std::lock_guard lock(r.mutex);
  r.scripts[{endpoint_id, loopback}] = std::move(script);
}

// Returns how many started streams took the packet. Each gets its own copy, with a device position
// from its own count; with no started stream the packet is dropped and the result is 0.
int push_capture_packet(const std::u16string& endpoint_id, bool loopback, const PushedPacket& packet) {
  int taken = 0;
  for (auto& s : audio::live_streams({endpoint_id, loopback})) {
    {
      // Released again before deliver, which locks the same non-recursive mutex.
      std::lock_guard lock(s->mutex);
      if (!s->info.started) continue;
    }
    audio::Packet p;
    p.frames = packet.frames;
    p.flags = packet.flags;
    p.data = packet.data;
    p.qpc = packet.qpc_position ? *packet.qpc_position : audio::performance_counter();
    audio::deliver(*s, std::move(p));
    ++taken;
  }
  return taken;
}

// Returns copies, including streams that are initialized but not started. packets_pending is
// filled in here from the queue and includes a held packet.
std::vector<CaptureStreamInfo> capture_streams(const std::u16string& endpoint_id, bool loopback) {
  std::vector<CaptureStreamInfo> out;
  for (auto& s : audio::live_streams({endpoint_id, loopback})) {
    std::lock_guard lock(s->mutex);
    CaptureStreamInfo info = s->info;
    info.packets_pending = s->queue.size();
    out.push_back(info);
  }
  return out;
}

// The count is a total since the last reset, not a number of further packets: after 3 packets,
// waiting for 2 more takes a count of 5. The timeout runs in real time, while the engine paces on
// winsim's clock. Returns false if the total is not reached.
bool wait_for_queued_packets(const std::u16string& endpoint_id, bool loopback, uint64_t count, uint64_t timeout_ms) {
  auto& r = audio::registry();
  std::unique_lock lock(r.mutex);
  return r.counts_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return r.queued[{endpoint_id, loopback}] >= count; });
}

// Counts only packets taken out of the queue; a ReleaseBuffer with 0 frames does not add to the
// total.
bool wait_for_released_packets(const std::u16string& endpoint_id, bool loopback, uint64_t count, uint64_t timeout_ms) {
  auto& r = audio::registry();
  std::unique_lock lock(r.mutex);
  return r.counts_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return r.released[{endpoint_id, loopback}] >= count; });
}

}  // namespace winsim
