#include "windows/audio_stream/audio_stream.h"

namespace audio_stream {

namespace {

constexpr const char kDeviceGone[] = "The requested device is no longer available. For example, it has been unplugged.";

std::string backend(const Error& error) { return "A backend-specific error has occurred: " + error.description; }

}  // namespace

std::string default_config_error_text(const Error& error) {
  switch (error.kind) {
    case ErrorKind::DeviceNotAvailable:
      return kDeviceGone;
    case ErrorKind::StreamTypeNotSupported:
      return "The requested stream type is not supported by the device.";
    default:
      return backend(error);
  }
}

std::string build_stream_error_text(const Error& error) {
  switch (error.kind) {
    case ErrorKind::DeviceNotAvailable:
      return kDeviceGone;
    case ErrorKind::StreamConfigNotSupported:
      return "The requested stream configuration is not supported by the device.";
    case ErrorKind::InvalidArgument:
      return "The requested device does not support this capability (invalid argument)";
    case ErrorKind::StreamIdOverflow:
      return "Adding a new stream ID would cause an overflow";
    default:
      return backend(error);
  }
}

std::string play_stream_error_text(const Error& error) {
  if (error.kind == ErrorKind::DeviceNotAvailable) return "the device associated with the stream is no longer available";
  return backend(error);
}

std::string stream_error_text(const Error& error) {
  if (error.kind == ErrorKind::DeviceNotAvailable) return kDeviceGone;
  return backend(error);
}

}  // namespace audio_stream
