// The audio-stream layer: input devices and capture streams over WASAPI shared mode, in plain
// values. A device handle is an endpoint id only; every operation opens the endpoint afresh with
// IMMDeviceEnumerator::GetDevice on the calling thread, so no COM object crosses threads or calls.
//
// Operations called on a thread without COM enter the single-threaded apartment for the length of
// the call and leave it again; a thread already in the multithreaded apartment stays there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace audio_stream {

enum class SampleFormat { F32, I16, U16, Other };

struct StreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::Other;
};

// A supported input configuration: a channel count and format over a range of rates.
struct ConfigRange {
  uint16_t channels = 0;
  uint32_t min_sample_rate = 0;
  uint32_t max_sample_rate = 0;
  SampleFormat format = SampleFormat::Other;
};

enum class ErrorKind {
  DeviceNotAvailable,        // the endpoint is gone (unplugged, disabled)
  StreamTypeNotSupported,    // the device's format cannot be described
  StreamConfigNotSupported,  // the requested configuration is refused
  InvalidArgument,
  StreamIdOverflow,
  Backend,                   // any other failure; `description` says which call and why
};

struct Error {
  ErrorKind kind = ErrorKind::Backend;
  std::string description;
};

// The texts the recorder shows for the layer's failures, by the operation that failed.
std::string default_config_error_text(const Error& error);
std::string build_stream_error_text(const Error& error);
std::string play_stream_error_text(const Error& error);
std::string stream_error_text(const Error& error);

template <class T>
using Outcome = std::variant<T, Error>;

class Device {
 public:
  explicit Device(std::u16string endpoint_id) : endpoint_id_(std::move(endpoint_id)) {}
  const std::u16string& endpoint_id() const { return endpoint_id_; }

 private:
  std::u16string endpoint_id_;
};
using DeviceHandle = std::shared_ptr<const Device>;

// Active capture endpoints whose mix format can be read, in the system's enumeration order.
Outcome<std::vector<DeviceHandle>> input_devices();
// The default capture endpoint (console role), or none.
std::optional<DeviceHandle> default_input_device();
// PKEY_Device_FriendlyName as UTF-8.
Outcome<std::string> device_name(const DeviceHandle& device);
// From the endpoint's shared-mode mix format.
Outcome<StreamConfig> default_input_config(const DeviceHandle& device);
// The mix format's one configuration: its channel count and format at its rate.
Outcome<std::vector<ConfigRange>> supported_input_configs(const DeviceHandle& device);

// What a stream hands its owner, on the stream's thread. One data call per captured packet, in the
// stream's sample format; `error` for each failure while capturing (a lost device once).
struct StreamCallbacks {
  std::function<void(std::span<const float>)> on_f32;
  std::function<void(std::span<const int16_t>)> on_i16;
  std::function<void(std::span<const uint16_t>)> on_u16;
  std::function<void(const Error&)> on_error;
};

class InputStream {
 public:
  // Builds a shared-mode capture stream of `config` (whose format must be the device's) on a thread
  // of its own; nothing is delivered before play().
  static Outcome<std::unique_ptr<InputStream>> build(const DeviceHandle& device, const StreamConfig& config,
                                                     StreamCallbacks callbacks);
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  // Stops the stream and joins its thread: no callback runs once this returns.
  ~InputStream();

  Outcome<std::monostate> play();

  struct Shared;

 private:
  explicit InputStream(std::shared_ptr<Shared> shared, std::thread thread);
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace audio_stream
