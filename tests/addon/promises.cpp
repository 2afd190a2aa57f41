// Promise drivers: calls whose jobs resolve, reject, fault or wait until released, a race of
// settlements, and a class whose method holds its instance until the promise settles.
#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "addon.h"
#include "module/binding.h"
#include "module/class_tags.h"
#include "module/env_refs.h"
#include "module/export_table.h"
#include "module/instance.h"
#include "module/promise.h"

namespace binding_test {

namespace {

using binding::BindingError;
using binding::CallInfo;
using binding::PromiseFamily;
using binding::Result;

template <class T>
std::function<Result<T>()> returning(Result<T> outcome) {
  return [outcome]() { return outcome; };
}

Result<napi_value> number(napi_env env, size_t value) {
  return binding::f64_to_js_value(env, static_cast<double>(value));
}

// Held jobs wait until the next releaseJobs(); process-wide and never destroyed.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  uint64_t generation = 0;
  size_t waiting = 0;
};
Gate& gate() {
  static Gate* g = new Gate();
  return *g;
}

void wait_for_release() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  const uint64_t mine = g.generation;
  ++g.waiting;
  g.opened.wait(lock, [&] { return g.generation != mine; });
  --g.waiting;
}

std::atomic<size_t> g_settle_actions{0};
std::atomic<size_t> g_collected_tools{0};

std::function<void(napi_env)> count_settle() {
  return [](napi_env) { ++g_settle_actions; };
}

// resolveValue(kind, value): a job that gives `value` back as a bool, string, optionalString,
// list (of strings) or undefined.
napi_value resolve_value(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 2));
    BINDING_TRY(std::string kind, binding::js_value_to_string(env, call.args[0]));
    const PromiseFamily family = PromiseFamily::JsDeferred;
    if (kind == "bool") {
      BINDING_TRY(bool value, binding::js_value_to_bool(env, call.args[1]));
      return binding::promise_from_job<bool, binding::convert_bool>(env, family, returning<bool>(value));
    }
    if (kind == "string") {
      BINDING_TRY(std::string value, binding::js_value_to_string(env, call.args[1]));
      return binding::promise_from_job<std::string, binding::convert_string>(env, family, returning<std::string>(value));
    }
    if (kind == "optionalString") {
      BINDING_TRY(std::optional<std::string> value, binding::js_value_to_optional_string(env, call.args[1]));
      return binding::promise_from_job<std::optional<std::string>, binding::convert_optional_string>(
          env, family, returning<std::optional<std::string>>(value));
    }
    if (kind == "list") {
      BINDING_TRY(std::vector<std::string> value, binding::js_array_to_string_vec(env, call.args[1]));
      return binding::promise_from_job<std::vector<std::string>,
                                       binding::convert_list<std::string, binding::convert_string>>(
          env, family, returning<std::vector<std::string>>(value));
    }
    if (kind == "undefined")
      return binding::promise_from_job<std::monostate, binding::convert_undefined>(
          env, family, []() -> Result<std::monostate> { return std::monostate{}; });
    return binding::generic_failure("Unknown kind `" + kind + "`");
  });
}

// rejectWith(status, message): a job that fails with that status and message.
napi_value reject_with(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 2));
    BINDING_TRY(uint32_t status, binding::js_value_to_u32(env, call.args[0]));
    BINDING_TRY(std::string message, binding::js_value_to_string(env, call.args[1]));
    return binding::promise_from_job<bool, binding::convert_bool>(
        env, PromiseFamily::JsDeferred, returning<bool>(binding::new_error(static_cast<int>(status), message)));
  });
}

// faultInJob(message): a job that throws std::runtime_error(message).
napi_value fault_in_job(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::string message, binding::js_value_to_string(env, call.args[0]));
    return binding::promise_from_job<bool, binding::convert_bool>(env, PromiseFamily::JsDeferred,
                                                                  [message]() -> Result<bool> {
                                                                    throw std::runtime_error(message);
                                                                  });
  });
}

// faultInBody(fixed): the body itself faults after its job, with a fixed text ("Body gave up") or
// a formatted one.
napi_value fault_in_body(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(bool fixed, binding::js_value_to_bool(env, call.args[0]));
    return binding::start_promise<bool, binding::convert_bool, int>(
        env, PromiseFamily::JsDeferred, [] { return 42; },
        [fixed](taskrt::JoinResult<int> joined) -> Result<bool> {
          if (fixed) taskrt::raise_fixed_fault("Body gave up");
          throw std::logic_error("job gave " + std::to_string(joined.value()));
        });
  });
}

// holdJob(value): a job that waits until releaseJobs(), then resolves with `value`; counts its
// after-settle action.
napi_value hold_job(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(std::string value, binding::js_value_to_string(env, call.args[0]));
    return binding::promise_from_job<std::string, binding::convert_string>(
        env, PromiseFamily::JsDeferred,
        [value]() -> Result<std::string> {
          wait_for_release();
          return value;
        },
        count_settle());
  });
}

// releaseJobs(): lets every held job go on.
napi_value release_jobs(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    Gate& g = gate();
    {
      std::lock_guard lock(g.mutex);
      ++g.generation;
    }
    g.opened.notify_all();
    return binding::undefined_js_value(env);
  });
}

// heldJobs(): jobs waiting for releaseJobs() right now.
napi_value held_jobs(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    std::lock_guard lock(gate().mutex);
    return number(env, gate().waiting);
  });
}

// raceSettle(threads): that many threads settle one promise at once with "thread <i>".
napi_value race_settle(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(uint32_t threads, binding::js_value_to_u32(env, call.args[0]));
    BINDING_TRY(binding::promise_detail::DeferredPromise deferred,
                (binding::promise_detail::create_deferred_promise<std::string, binding::convert_string>(
                    env, PromiseFamily::JsDeferred, count_settle())));
    std::thread([state = deferred.state, threads]() {
      std::latch start(threads);
      std::vector<std::thread> racers;
      for (uint32_t i = 0; i < threads; ++i) {
        racers.emplace_back([&start, &state, i]() {
          start.arrive_and_wait();
          binding::promise_detail::settle<std::string>(state, "thread " + std::to_string(i));
        });
      }
      for (std::thread& racer : racers) racer.join();
    }).detach();
    return deferred.promise;
  });
}

napi_value settle_actions(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> { return number(env, g_settle_actions.load()); });
}

napi_value live_settle_states(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    return number(env, binding::promise_detail::live_states());
  });
}

napi_value pending_deferreds(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    return number(env, binding::promise_detail::pending_deferreds());
  });
}

napi_value held_refs(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> { return number(env, binding::promise_detail::held_refs()); });
}

napi_value live_environment_refs(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> { return number(env, binding::environment_refs_live()); });
}

napi_value collected_tools(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> { return number(env, g_collected_tools.load()); });
}

// A class shaped like AudioTool: its promise-returning method holds a reference to `this` until the
// promise settles.
struct HeldTool {
  static constexpr const char* kNativeName = "HeldTool";
  static constexpr napi_type_tag kTypeTag = {0x6865'6c64'746f'6f6cull, 0x5e1b'0c77'a2d9'4f66ull};
  void finalize(napi_env) { ++g_collected_tools; }
};

// HeldTool.prototype.hold(value): a held job (see holdJob) that resolves with `value`, or rejects
// when `value` is "reject".
napi_value held_tool_hold(napi_env env, napi_callback_info info) {
  return binding::run_held_method<HeldTool, 1>(
      env, info, [](napi_env env, HeldTool&, const CallInfo& call, std::function<void(napi_env)> release) -> Result<napi_value> {
        BINDING_TRY(std::string value, binding::js_value_to_string(env, call.args[0]));
        return binding::promise_from_job<std::string, binding::convert_string>(
            env, PromiseFamily::Deferred,
            [value]() -> Result<std::string> {
              wait_for_release();
              if (value == "reject") return binding::generic_failure("Held call rejected");
              return value;
            },
            std::move(release));
      });
}

}  // namespace

std::vector<Function> promise_functions() {
  return {{"resolveValue", resolve_value},     {"rejectWith", reject_with},
          {"faultInJob", fault_in_job},         {"faultInBody", fault_in_body},
          {"holdJob", hold_job},                {"releaseJobs", release_jobs},
          {"heldJobs", held_jobs},              {"raceSettle", race_settle},
          {"settleActions", settle_actions},    {"liveSettleStates", live_settle_states},
          {"collectedTools", collected_tools},  {"liveEnvironmentRefs", live_environment_refs},
          {"pendingDeferreds", pending_deferreds}, {"heldRefs", held_refs}};
}

bool define_promise_classes(napi_env env, napi_value exports) {
  napi_property_descriptor hold = {"hold", nullptr, held_tool_hold, nullptr, nullptr, nullptr, napi_default_method, nullptr};
  napi_value cls = nullptr;
  // On the prototype as a plain function, as the product's classes do, so that a foreign `this`
  // reaches the unwrap check.
  napi_value prototype = nullptr;
  void* class_name = const_cast<char*>(binding::lasting_class_name("HeldTool"));
  napi_status status = napi_define_class(env, "HeldTool", NAPI_AUTO_LENGTH, binding::construct_instance<HeldTool>,
                                         class_name, 0, nullptr, &cls);
  if (status == napi_ok) status = napi_get_named_property(env, cls, "prototype", &prototype);
  if (status == napi_ok) status = napi_define_properties(env, prototype, 1, &hold);
  // Kept for the environment's life as the product's class constructors are.
  if (status == napi_ok) {
    auto kept = binding::keep_for_environment(env, cls);
    if (!kept.ok()) {
      binding::throw_error(env, std::move(kept.error()));
      return false;
    }
  }
  if (status == napi_ok) status = napi_set_named_property(env, exports, "HeldTool", cls);
  if (status != napi_ok) {
    binding::throw_error(env, binding::new_error(status, "Failed to register class `HeldTool`"));
    return false;
  }
  return true;
}

}  // namespace binding_test
