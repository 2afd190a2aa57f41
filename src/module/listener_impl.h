// Templates behind create_listener: the thread-safe function's JavaScript-thread callback for one
// payload type, event builder and call shape. Included by listener.h only.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace binding {

namespace listener_detail {

// Creates the thread-safe function of `state` over `function`. The finalizer marks the state
// aborted. Fails with the status Node-API gives and the creation step's message.
Result<void> create_function(napi_env env, napi_value function, const std::shared_ptr<ListenerCore::State>& state,
                             napi_threadsafe_function_call_js call_js);

// Calls the listener with its event (or with the Error the failed build gives) and hands anything
// it throws to the host as an uncaught exception.
void deliver(napi_env env, napi_value function, Result<napi_value> event, ListenerShape shape);

// Live handles in the process, for leak accounting in the tests.
size_t live_count();

}  // namespace listener_detail

template <class P, auto Build, ListenerShape Shape>
struct ListenerFactory {
  // Called by Node-API on the JavaScript thread once per queued payload; the payload is ours. At
  // teardown it comes without an environment or function: the payload is only freed then.
  static void call_js(napi_env env, napi_value function, void* /*context*/, void* data) {
    std::unique_ptr<P> payload(static_cast<P*>(data));
    if (env == nullptr || function == nullptr || payload == nullptr) return;
    try {
      Result<napi_value> event = Build(env, *payload);
      listener_detail::deliver(env, function, std::move(event), Shape);
    } catch (const std::exception& fault) {
      fatal(std::string("fault in a listener event: ") + fault.what());
    } catch (...) {
      fatal("fault in a listener event");
    }
  }

  static Result<Listener<P>> create(napi_env env, napi_value function) {
    auto handle = std::make_shared<ListenerHandle<P>>();
    BINDING_CHECK(listener_detail::create_function(env, function, handle->state_, &call_js));
    return handle;
  }
};

template <class Payload, EventBuilder<Payload> Build, ListenerShape Shape>
Result<Listener<Payload>> create_listener(napi_env env, napi_value function) {
  return ListenerFactory<Payload, Build, Shape>::create(env, function);
}

}  // namespace binding
