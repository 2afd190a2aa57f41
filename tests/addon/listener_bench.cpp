// Drivers of the listener-path benchmark (bench/listener_path.js): one native thread queues `count`
// key events to a JavaScript listener through the KeyboardHook event path, or, as the anchor, makes
// `count` bare calls of a thread-safe function (no payload, no event) to the same kind of function.
// With queueFirst(true) a call returns only once its thread has queued everything, so that the
// figures are those of delivery on the JavaScript thread alone. emitDistinctKeys drives the same
// path with texts that never repeat, for the tests. benchPacedCalls makes bare calls at a steady
// rate, for bench/wine_recorder_cpu.sh.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "addon.h"
#include "module/binding.h"
#include "module/listener.h"
#include "windows/keyboard/hook_events.h"

namespace binding_test {

namespace {

using binding::CallInfo;
using binding::Result;
using keyboard::KeyboardHookEvent;

std::atomic<bool> g_queue_first{false};

template <class F>
void produce(F&& body) {
  std::thread producer(std::forward<F>(body));
  if (g_queue_first.load())
    producer.join();
  else
    producer.detach();
}

// benchKeyEvents(listener, count): events as the keyboard procedure queues them, a held modifier
// and a key going down and up in turn.
napi_value bench_key_events(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 2));
    BINDING_TRY(uint32_t count, binding::js_value_to_u32(env, call.args[1]));
    BINDING_TRY(auto listener, (binding::create_literal_listener<KeyboardHookEvent, keyboard::KeyboardEventShape>(
                                   env, call.args[0])));
    produce([listener = std::move(listener), count]() mutable {
      for (uint32_t i = 0; i < count; ++i) {
        const bool down = (i & 1) == 0;
        listener->emit(KeyboardHookEvent{"LeftCtrl+K", "K", "LeftCtrl+K", down});
      }
      listener.reset();
    });
    return binding::undefined_js_value(env);
  });
}

void call_bare(napi_env env, napi_value function, void*, void*) {
  if (env == nullptr || function == nullptr) return;
  napi_value self = nullptr;
  napi_value ignored = nullptr;
  napi_get_undefined(env, &self);
  napi_call_function(env, self, function, 0, nullptr, &ignored);
}

// A thread-safe function that calls `listener` with no arguments.
Result<napi_threadsafe_function> bare_function(napi_env env, napi_value listener, const char* name) {
  napi_value resource = nullptr;
  napi_status status = napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource);
  napi_threadsafe_function function = nullptr;
  if (status == napi_ok)
    status = napi_create_threadsafe_function(env, listener, nullptr, resource, 0, 1, nullptr, nullptr, nullptr,
                                             call_bare, &function);
  if (status != napi_ok) return binding::new_error(status, "Create threadsafe function failed");
  return function;
}

// benchBareCalls(listener, count): the anchor.
napi_value bench_bare_calls(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 2));
    BINDING_TRY(uint32_t count, binding::js_value_to_u32(env, call.args[1]));
    BINDING_TRY(napi_threadsafe_function function, bare_function(env, call.args[0], "bench_bare_calls"));
    produce([function, count] {
      for (uint32_t i = 0; i < count; ++i) napi_call_threadsafe_function(function, nullptr, napi_tsfn_nonblocking);
      napi_release_threadsafe_function(function, napi_tsfn_release);
    });
    return binding::undefined_js_value(env);
  });
}

// benchPacedCalls(listener, count): `count` bare calls, one every 10 ms from a native thread, as a
// stream thread that wakes per 10 ms packet makes them; the figure a delivery of anything at that
// rate cannot go below. With a null listener the thread only wakes, so that its own share shows.
napi_value bench_paced_calls(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 2));
    BINDING_TRY(uint32_t count, binding::js_value_to_u32(env, call.args[1]));
    napi_valuetype type = napi_undefined;
    napi_threadsafe_function function = nullptr;
    if (napi_typeof(env, call.args[0], &type) != napi_ok || type != napi_null) {
      BINDING_TRY(function, bare_function(env, call.args[0], "bench_paced_calls"));
    }
    std::thread([function, count] {
      auto next = std::chrono::steady_clock::now();
      for (uint32_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(next += std::chrono::milliseconds(10));
        if (function) napi_call_threadsafe_function(function, nullptr, napi_tsfn_nonblocking);
      }
      if (function) napi_release_threadsafe_function(function, napi_tsfn_release);
    }).detach();
    return binding::undefined_js_value(env);
  });
}

// emitDistinctKeys(listener, count): `count` key events, each with texts of its own
// ("K<i>" as the combination, "E<i>" as the key, "C<i>" as combo when i is odd), in order; then lets
// go of the listener.
napi_value emit_distinct_keys(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 2));
    BINDING_TRY(uint32_t count, binding::js_value_to_u32(env, call.args[1]));
    BINDING_TRY(auto listener, (binding::create_literal_listener<KeyboardHookEvent, keyboard::KeyboardEventShape>(
                                   env, call.args[0])));
    std::thread([listener = std::move(listener), count]() mutable {
      for (uint32_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        listener->emit(KeyboardHookEvent{"K" + n, "E" + n, (i & 1) ? "C" + n : "K" + n, (i & 1) == 0});
      }
      listener.reset();
    }).detach();
    return binding::undefined_js_value(env);
  });
}

// queueFirst(on)
napi_value queue_first(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(bool on, binding::js_value_to_bool(env, call.args[0]));
    g_queue_first = on;
    return binding::undefined_js_value(env);
  });
}

}  // namespace

std::vector<Function> listener_bench_functions() {
  return {{"benchKeyEvents", bench_key_events}, {"benchBareCalls", bench_bare_calls}, {"queueFirst", queue_first},
          {"emitDistinctKeys", emit_distinct_keys}, {"benchPacedCalls", bench_paced_calls}};
}

}  // namespace binding_test
