// Listener drivers: native threads that emit numbered events to a JavaScript listener.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addon.h"
#include "module/binding.h"
#include "module/listener.h"

namespace binding_test {

namespace {

using binding::BindingError;
using binding::CallInfo;
using binding::Listener;
using binding::ListenerShape;
using binding::Result;

struct TestEvent {
  uint32_t index = 0;
  bool fail = false;  // the builder refuses this one
};

Result<napi_value> build_test_event(napi_env env, TestEvent& event) {
  if (event.fail) return binding::new_error(napi_string_expected, "Test event " + std::to_string(event.index) + " cannot be built");
  BINDING_TRY(napi_value index, binding::u32_to_js_value(env, event.index));
  return binding::create_js_object_with_properties(env, {{"index", index}});
}

Result<Listener<TestEvent>> make_listener(napi_env env, napi_value function, const std::string& shape) {
  if (shape == "nullThenEvent")
    return binding::create_listener<TestEvent, build_test_event, ListenerShape::NullThenEvent>(env, function);
  if (shape == "event") return binding::create_listener<TestEvent, build_test_event>(env, function);
  return binding::generic_failure("Unknown listener shape `" + shape + "`");
}

// Process-wide and never destroyed: their handles may outlive every environment.
struct Feeders {
  std::mutex mutex;
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> queued{0};
};
Feeders& feeders() {
  static Feeders* f = new Feeders();
  return *f;
}
std::vector<Listener<TestEvent>>& kept_listeners() {
  static auto* kept = new std::vector<Listener<TestEvent>>();
  return *kept;
}

// emitEvents(listener, {count, shape = "event", failAt, queueFirst}): one native thread emits `count`
// events numbered from 0 (the one at `failAt` cannot be built), then lets go of the listener. With
// queueFirst the call returns only once the thread has queued every event (emitting never waits
// for the JavaScript thread), so the events are all queued before JavaScript runs again.
napi_value emit_events(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 2));
    BINDING_TRY(std::optional<uint32_t> count, binding::optional_u32_field(env, call.args[1], "count"));
    BINDING_TRY(std::optional<std::string> shape, binding::optional_string_field(env, call.args[1], "shape"));
    BINDING_TRY(std::optional<uint32_t> fail_at, binding::optional_u32_field(env, call.args[1], "failAt"));
    BINDING_TRY(std::optional<bool> queue_first, binding::optional_bool_field(env, call.args[1], "queueFirst"));
    BINDING_TRY(Listener<TestEvent> listener, make_listener(env, call.args[0], shape.value_or("event")));
    std::thread emitter([listener, count = count.value_or(1), fail_at]() mutable {
      for (uint32_t i = 0; i < count; ++i) listener->emit(TestEvent{i, fail_at == i});
      listener.reset();
    });
    if (queue_first.value_or(false)) {
      emitter.join();
    } else {
      emitter.detach();
    }
    return binding::undefined_js_value(env);
  });
}

// feedListener(listener): a native thread emits an event about every millisecond until stopFeeding().
napi_value feed_listener(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(Listener<TestEvent> listener, make_listener(env, call.args[0], "event"));
    Feeders& f = feeders();
    std::lock_guard guard(f.mutex);
    f.threads.emplace_back([listener, &f]() {
      for (uint32_t i = 0; !f.stop.load(); ++i) {
        if (listener->emit(TestEvent{i, false}) == napi_ok) ++f.queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    return binding::undefined_js_value(env);
  });
}

// stopFeeding(): stops and joins every feeding thread; gives the number of events they queued.
napi_value stop_feeding(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    Feeders& f = feeders();
    std::vector<std::thread> threads;
    {
      std::lock_guard guard(f.mutex);
      threads.swap(f.threads);
    }
    f.stop = true;
    for (std::thread& thread : threads) thread.join();
    f.stop = false;
    return binding::f64_to_js_value(env, static_cast<double>(f.queued.exchange(0)));
  });
}

// holdListener(listener): keeps the listener registered for the life of the process.
napi_value hold_listener(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, binding::read_js_call_info(env, info, 1));
    BINDING_TRY(Listener<TestEvent> listener, make_listener(env, call.args[0], "event"));
    kept_listeners().push_back(std::move(listener));
    return binding::undefined_js_value(env);
  });
}

// releaseHeldListeners(): lets go of every listener holdListener kept.
napi_value release_held_listeners(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    kept_listeners().clear();
    return binding::undefined_js_value(env);
  });
}

// liveListeners(): listener handles alive in the process.
napi_value live_listeners(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> Result<napi_value> {
    return binding::f64_to_js_value(env, static_cast<double>(binding::listener_detail::live_count()));
  });
}

}  // namespace

std::vector<Function> listener_functions() {
  return {{"emitEvents", emit_events},
          {"feedListener", feed_listener},
          {"stopFeeding", stop_feeding},
          {"holdListener", hold_listener},
          {"releaseHeldListeners", release_held_listeners},
          {"liveListeners", live_listeners}};
}

}  // namespace binding_test
