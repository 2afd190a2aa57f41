// Recorder.setDeviceById: the endpoint-to-device matcher run as the one blocking job of a private
// runtime that lives for the call. The JavaScript thread waits for the job and then for the job's
// thread to end, so nothing of the runtime outlives the call.
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "module/task_runtime.h"
#include "windows/audio_tool/recorder_match.h"
#include "windows/recorder/recorder.h"

namespace recorder {

namespace {

using binding::Result;
using MatchOutcome = Result<std::optional<audio_tool::MatchedInputDevice>>;

// A single-threaded runtime for one blocking job: its pool is one thread, started for the job and
// joined when the runtime is dropped.
class PrivateRuntime {
 public:
  PrivateRuntime() = default;
  PrivateRuntime(const PrivateRuntime&) = delete;
  PrivateRuntime& operator=(const PrivateRuntime&) = delete;
  ~PrivateRuntime() {
    if (pool_thread_.joinable()) pool_thread_.join();
  }

  // Runs `job` on the pool thread and waits for it on this thread: its value, or the description
  // of the fault it ended in.
  template <class F>
  Result<MatchOutcome> block_on_blocking_job(F job) {
    std::optional<MatchOutcome> outcome;
    std::exception_ptr fault;
    try {
      pool_thread_ = std::thread([&] {
        try {
          outcome.emplace(job());
        } catch (...) {
          fault = std::current_exception();
        }
      });
    } catch (const std::system_error& error) {
      return binding::generic_failure(std::string("Failed to start the blocking job's thread: ") + error.what());
    }
    pool_thread_.join();
    if (fault || !outcome) {
      const taskrt::JoinError join_error = taskrt::JoinError::from_exception(1, fault);
      return binding::generic_failure("Failed to join the blocking job: " + join_error.describe());
    }
    return std::move(*outcome);
  }

 private:
  std::thread pool_thread_;
};

}  // namespace

Result<napi_value> recorder_set_device_by_id(napi_env env, Recorder& recorder, const std::string& id) {
  MatchOutcome outcome = binding::BindingError{};
  {
    PrivateRuntime runtime;
    BINDING_TRY(outcome, runtime.block_on_blocking_job([copy = id] { return audio_tool::match_recorder_input_device(copy); }));
  }  // the runtime's thread has ended here
  if (!outcome.ok()) return std::move(outcome.error());
  std::optional<audio_tool::MatchedInputDevice>& matched = outcome.value();
  if (!matched) {
    return operation_result_to_js(
        env, false, "No recorder input device matched WASAPI id (or duplicate candidates are ambiguous): " + id);
  }
  recorder.cached_device = std::move(matched->device);
  recorder.desired_device = matched->name;
  recorder.config.device = matched->name;
  return operation_result_to_js(env, true, "Device set by id: " + matched->name);
}

}  // namespace recorder
