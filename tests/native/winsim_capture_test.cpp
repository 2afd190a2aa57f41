// winsim's capture streams: the audio client's states and codes, the capture client's packets,
// their events and QPC positions, and device loss.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "platform/core_audio.h"
#include "platform/win32.h"
#include "winsim/control.h"
#include "winsim/control_audio.h"
#include "winsim/control_capture.h"
#include "winsim/control_com.h"

namespace {

using platform::ComRef;
using platform::CoTaskMemPtr;

const std::u16string kSpeakers = u"{0.0.0.00000000}.{spk}";
const std::u16string kMic = u"{0.0.1.00000000}.{mic}";

class WinsimCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    winsim::EndpointSpec speakers;
    speakers.id = kSpeakers;
    speakers.flow = eRender;
    winsim::EndpointSpec mic;
    mic.id = kMic;
    mic.flow = eCapture;
    mic.format = {1, 44100, 16, false, false, 0};
    winsim::set_audio_endpoints({speakers, mic});
    winsim::set_default_audio_endpoint(eRender, kSpeakers);
    winsim::set_default_audio_endpoint(eCapture, kMic);
  }
  void TearDown() override {
    CoUninitialize();
    EXPECT_TRUE(winsim::live_com_resources().empty());
    EXPECT_EQ(winsim::live_objects().count("Event"), 0u);
    winsim::reset();
  }

  static ComRef<IAudioClient> client(const std::u16string& id) {
    ComRef<IMMDeviceEnumerator> e;
    EXPECT_EQ(CoCreateInstance(platform::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                               platform::kIidIMMDeviceEnumerator, e.put_void()),
              S_OK);
    ComRef<IMMDevice> device;
    EXPECT_EQ(e->GetDevice(reinterpret_cast<LPCWSTR>(id.c_str()), device.put()), S_OK);
    ComRef<IAudioClient> c;
    EXPECT_EQ(device->Activate(platform::kIidIAudioClient, CLSCTX_ALL, nullptr, c.put_void()), S_OK);
    return c;
  }
  static CoTaskMemPtr<WAVEFORMATEX> mix_format(IAudioClient* c) {
    WAVEFORMATEX* f = nullptr;
    EXPECT_EQ(c->GetMixFormat(&f), S_OK);
    return CoTaskMemPtr<WAVEFORMATEX>(f);
  }
};

TEST_F(WinsimCapture, AudioClientStatesAndCodes) {
  ComRef<IAudioClient> loop = client(kSpeakers);
  auto format = mix_format(loop.get());
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ComRef<IAudioCaptureClient> capture;

  // Before Initialize.
  EXPECT_EQ(loop->Start(), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(loop->Stop(), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(loop->SetEventHandle(event), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(loop->GetService(platform::kIidIAudioCaptureClient, capture.put_void()), AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(loop->GetService(platform::kIidIAudioCaptureClient, nullptr), E_POINTER);

  // Initialize's checks, then the recorded stream.
  const DWORD flags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
  WAVEFORMATEX other = *format;
  other.nSamplesPerSec = 44100;
  other.cbSize = 0;
  struct Row {
    AUDCLNT_SHAREMODE mode;
    const WAVEFORMATEX* format;
    HRESULT expected;
  };
  const Row rows[] = {
      {AUDCLNT_SHAREMODE_SHARED, nullptr, E_POINTER},
      {AUDCLNT_SHAREMODE_EXCLUSIVE, format.get(), AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED},
      {AUDCLNT_SHAREMODE_SHARED, &other, AUDCLNT_E_UNSUPPORTED_FORMAT},
      {AUDCLNT_SHAREMODE_SHARED, format.get(), S_OK},
      {AUDCLNT_SHAREMODE_SHARED, format.get(), AUDCLNT_E_ALREADY_INITIALIZED},
  };
  for (const Row& r : rows) EXPECT_EQ(loop->Initialize(r.mode, flags, 3'000'000, 0, r.format, nullptr), r.expected);
  auto streams = winsim::capture_streams(kSpeakers, true);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_TRUE(streams[0].initialized);
  EXPECT_EQ(streams[0].stream_flags, 0x60000u);
  EXPECT_EQ(streams[0].buffer_duration, 3'000'000);
  EXPECT_EQ(streams[0].periodicity, 0);
  EXPECT_FALSE(streams[0].session_guid);
  const DWORD rate = streams[0].format.nSamplesPerSec;  // a packed field: read by value
  EXPECT_EQ(rate, 48000u);

  // Start wants the event; SetEventHandle wants an event.
  EXPECT_EQ(loop->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
  EXPECT_EQ(loop->SetEventHandle(nullptr), E_INVALIDARG);
  EXPECT_EQ(loop->SetEventHandle(reinterpret_cast<HANDLE>(0x4321)), E_INVALIDARG);
  EXPECT_EQ(loop->SetEventHandle(event), S_OK);
  EXPECT_EQ(loop->Start(), S_OK);
  EXPECT_EQ(loop->Start(), AUDCLNT_E_NOT_STOPPED);
  EXPECT_EQ(loop->GetService(platform::kIidIAudioClient, capture.put_void()), E_NOINTERFACE);
  EXPECT_EQ(loop->GetService(platform::kIidIAudioCaptureClient, capture.put_void()), S_OK);
  EXPECT_EQ(loop->Reset(), AUDCLNT_E_NOT_STOPPED);
  EXPECT_EQ(loop->Stop(), S_OK);
  EXPECT_EQ(loop->Stop(), S_FALSE);
  EXPECT_EQ(loop->Reset(), S_OK);

  // Loopback only on a render endpoint; a render stream without it has no capture client; a
  // stream without event callback takes no event.
  ComRef<IAudioClient> mic = client(kMic);
  auto mic_format = mix_format(mic.get());
  EXPECT_EQ(mic->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 3'000'000, 0, mic_format.get(), nullptr),
            AUDCLNT_E_WRONG_ENDPOINT_TYPE);
  EXPECT_EQ(mic->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 3'000'000, 0, mic_format.get(), nullptr), S_OK);
  EXPECT_EQ(mic->SetEventHandle(event), AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED);
  ComRef<IAudioClient> render = client(kSpeakers);
  EXPECT_EQ(render->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 3'000'000, 0, format.get(), nullptr), S_OK);
  ComRef<IAudioCaptureClient> none;
  EXPECT_EQ(render->GetService(platform::kIidIAudioCaptureClient, none.put_void()), AUDCLNT_E_WRONG_ENDPOINT_TYPE);
  EXPECT_FALSE(none);
  CloseHandle(event);
}

TEST_F(WinsimCapture, PacketsFlagsPositionsAndOneEventEach) {
  winsim::use_virtual_clock(true);
  // Paced 10 ms packets of 441 frames whose samples count the stream's frames.
  winsim::CaptureScript script;
  script.packet_frames = 441;
  script.generator = [](uint64_t first, uint32_t frames, const WAVEFORMATEX& f, uint8_t* out) {
    ASSERT_EQ(f.nBlockAlign, 2);
    for (uint32_t i = 0; i < frames; ++i) {
      const auto v = static_cast<uint16_t>(first + i);
      out[2 * i] = static_cast<uint8_t>(v);
      out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  };
  winsim::set_capture_script(kMic, false, script);
  ComRef<IAudioClient> mic = client(kMic);
  auto format = mix_format(mic.get());
  ASSERT_EQ(mic->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 3'000'000, 0, format.get(),
                            nullptr),
            S_OK);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(mic->SetEventHandle(event), S_OK);
  ComRef<IAudioCaptureClient> capture;
  ASSERT_EQ(mic->GetService(platform::kIidIAudioCaptureClient, capture.put_void()), S_OK);
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  ASSERT_EQ(mic->Start(), S_OK);

  BYTE* data = nullptr;
  UINT32 frames = 99, size = 99;
  DWORD flags = 99;
  UINT64 position = 0, qpc = 0;
  EXPECT_EQ(capture->GetNextPacketSize(&size), S_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, &position, &qpc), AUDCLNT_S_BUFFER_EMPTY);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(capture->ReleaseBuffer(0), AUDCLNT_E_OUT_OF_ORDER);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  winsim::advance_clock(20);  // two packets due, and no third
  ASSERT_TRUE(winsim::wait_for_queued_packets(kMic, false, 2, 10000));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(capture->GetNextPacketSize(&size), S_OK);
    EXPECT_EQ(size, 441u);
    ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, &position, &qpc), S_OK);
    EXPECT_EQ(frames, 441u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(position, 441u * k);
    EXPECT_EQ(qpc, static_cast<UINT64>(start.QuadPart) + 100'000u * k);  // 10 ms per packet, 100 ns units
    EXPECT_EQ(data[2], static_cast<BYTE>(441 * k + 1));
    UINT32 again = 0;
    BYTE* twice = nullptr;
    EXPECT_EQ(capture->GetBuffer(&twice, &again, &flags, nullptr, nullptr), AUDCLNT_E_OUT_OF_ORDER);
    EXPECT_EQ(capture->ReleaseBuffer(17), AUDCLNT_E_INVALID_SIZE);
    if (k == 0) {
      EXPECT_EQ(capture->ReleaseBuffer(0), S_OK);  // not read: the packet stays
      ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, &position, &qpc), S_OK);
      EXPECT_EQ(position, 0u);
    }
    EXPECT_EQ(capture->ReleaseBuffer(frames), S_OK);
  }
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);

  // A pushed packet with its flags and position; one event for it.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  winsim::PushedPacket pushed;
  pushed.frames = 3;
  pushed.flags = AUDCLNT_BUFFERFLAGS_SILENT | AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR | AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
  pushed.qpc_position = 123;
  EXPECT_EQ(winsim::push_capture_packet(kMic, false, pushed), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, &position, &qpc), S_OK);
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(flags, 7u);
  EXPECT_EQ(qpc, 123u);
  EXPECT_EQ(position, 882u);
  EXPECT_EQ(capture->ReleaseBuffer(3), S_OK);
  EXPECT_TRUE(winsim::wait_for_released_packets(kMic, false, 3, 0));

  // Device loss.
  winsim::set_audio_endpoints({});
  EXPECT_EQ(capture->GetNextPacketSize(&size), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(mic->Stop(), AUDCLNT_E_DEVICE_INVALIDATED);
  capture.reset();
  mic.reset();
  CloseHandle(event);
}

TEST_F(WinsimCapture, AnEndpointLeavingTheActiveStateInvalidatesItsClients) {
  for (const DWORD state : {DEVICE_STATE_DISABLED, DEVICE_STATE_NOTPRESENT, DEVICE_STATE_UNPLUGGED}) {
    SCOPED_TRACE(state);
    winsim::set_audio_endpoint_state(kMic, DEVICE_STATE_ACTIVE);
    ComRef<IAudioClient> mic = client(kMic);
    auto format = mix_format(mic.get());
    ASSERT_EQ(mic->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 3'000'000, 0, format.get(), nullptr), S_OK);
    ComRef<IAudioCaptureClient> capture;
    ASSERT_EQ(mic->GetService(platform::kIidIAudioCaptureClient, capture.put_void()), S_OK);
    ASSERT_EQ(mic->Start(), S_OK);
    ComRef<IAudioClient> idle = client(kMic);  // activated, not yet initialised

    winsim::set_audio_endpoint_state(kMic, state);
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    EXPECT_EQ(capture->GetNextPacketSize(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(mic->Stop(), AUDCLNT_E_DEVICE_INVALIDATED);
    WAVEFORMATEX* none = nullptr;
    EXPECT_EQ(idle->GetMixFormat(&none), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(idle->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 3'000'000, 0, format.get(), nullptr),
              AUDCLNT_E_DEVICE_INVALIDATED);

    // Back in the active state, the old clients stay invalid; a new one works.
    winsim::set_audio_endpoint_state(kMic, DEVICE_STATE_ACTIVE);
    EXPECT_EQ(capture->GetNextPacketSize(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
    ComRef<IAudioClient> fresh = client(kMic);
    EXPECT_EQ(fresh->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 3'000'000, 0, format.get(), nullptr), S_OK);
  }
}

TEST_F(WinsimCapture, AFormatWithoutRateOrChannelsIsRefused) {
  winsim::CaptureScript script;
  script.packet_frames = 480;
  winsim::set_capture_script(kMic, false, script);
  for (const winsim::MixFormat mix : {winsim::MixFormat{1, 0, 16, false, false, 0},
                                      winsim::MixFormat{0, 44100, 16, false, false, 0}}) {
    SCOPED_TRACE(mix.channels);
    winsim::EndpointSpec spec;
    spec.id = kMic;
    spec.flow = eCapture;
    spec.format = mix;
    winsim::set_audio_endpoints({spec});
    ComRef<IAudioClient> mic = client(kMic);
    auto format = mix_format(mic.get());
    EXPECT_EQ(mic->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 3'000'000, 0, format.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(mic->Start(), AUDCLNT_E_NOT_INITIALIZED);
  }
}

TEST_F(WinsimCapture, IdleLoopbackDeliversNothing) {
  winsim::use_virtual_clock(true);
  winsim::CaptureScript idle;
  idle.packet_frames = 480;
  idle.idle = true;
  winsim::set_capture_script(kSpeakers, true, idle);
  ComRef<IAudioClient> loop = client(kSpeakers);
  auto format = mix_format(loop.get());
  ASSERT_EQ(loop->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 3'000'000, 0, format.get(),
                             nullptr),
            S_OK);
  ComRef<IAudioCaptureClient> capture;
  ASSERT_EQ(loop->GetService(platform::kIidIAudioCaptureClient, capture.put_void()), S_OK);
  ASSERT_EQ(loop->Start(), S_OK);
  winsim::advance_clock(500);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  UINT32 size = 1;
  EXPECT_EQ(capture->GetNextPacketSize(&size), S_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(winsim::capture_streams(kSpeakers, true)[0].packets_queued, 0u);
  EXPECT_EQ(loop->Stop(), S_OK);
}

}  // namespace
