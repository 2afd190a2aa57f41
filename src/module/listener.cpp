#include "module/listener.h"

#include <atomic>
#include <mutex>

namespace binding {

namespace {

// The async resource name of every listener's thread-safe function.
constexpr const char kResourceName[] = "desktop_native_listener";

std::atomic<size_t> g_live_handles{0};

// The thread-safe function's finalizer, on the JavaScript thread once the host finalizes it (after
// the last release has drained the queue, or at teardown): later emits drop their payloads and the
// final release calls nothing.
void finalize_threadsafe_callback(napi_env, void* finalize_data, void*) {
  std::unique_ptr<std::shared_ptr<ListenerCore::State>> state(
      static_cast<std::shared_ptr<ListenerCore::State>*>(finalize_data));
  std::unique_lock guard((*state)->lock);
  (*state)->aborted = true;
}

// Hands `error` to the host as an uncaught exception; only Ok and PendingException (the host can no
// longer run JavaScript) are acceptable answers.
void raise_uncaught(napi_env env, napi_value error) {
  napi_status status = napi_fatal_exception(env, error);
  if (status != napi_ok && status != napi_pending_exception)
    fatal(std::string("Fatal exception in threadsafe function failed: ") + status_name(status));
}

void handle_listener_call_status(napi_env env, napi_status status) {
  if (status == napi_ok) return;
  if (status == napi_pending_exception) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) fatal("Get and clear last exception failed");
    raise_uncaught(env, exception);
    return;
  }
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  static constexpr const char kMessage[] = "Call JavaScript callback failed in threadsafe function";
  if (napi_create_string_utf8(env, status_name(status), NAPI_AUTO_LENGTH, &code) != napi_ok ||
      napi_create_string_utf8(env, kMessage, NAPI_AUTO_LENGTH, &message) != napi_ok ||
      napi_create_error(env, code, message, &error) != napi_ok)
    fatal(std::string(kMessage) + ": " + status_name(status));
  raise_uncaught(env, error);
}

// The value a failed build hands to the listener: the exception it left pending, or its Error.
napi_value failed_event(napi_env env, const BindingError& error) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) return exception;
  }
  Result<napi_value> value = error_to_js_value(env, error);
  if (!value.ok()) fatal("Create error of a failed listener event failed: " + value.error().message);
  return value.value();
}

}  // namespace

ListenerCore::ListenerCore() : state_(std::make_shared<State>()) { ++g_live_handles; }

ListenerCore::~ListenerCore() {
  {
    std::shared_lock guard(state_->lock);
    if (!state_->aborted && state_->function != nullptr) {
      napi_status status = napi_release_threadsafe_function(state_->function, napi_tsfn_release);
      if (status != napi_ok) fatal(std::string("Threadsafe Function release failed ") + status_name(status));
    }
  }
  --g_live_handles;
}

napi_status ListenerCore::queue(void* boxed) {
  napi_status status;
  {
    std::shared_lock guard(state_->lock);
    if (state_->aborted || state_->function == nullptr) return napi_closing;
    status = napi_call_threadsafe_function(state_->function, boxed, napi_tsfn_nonblocking);
  }
  if (status == napi_closing) {
    // The host is tearing the function down and has counted this handle's thread out: it must
    // not be released again.
    std::unique_lock guard(state_->lock);
    state_->aborted = true;
  }
  return status;
}

bool ListenerCore::aborted() const {
  std::shared_lock guard(state_->lock);
  return state_->aborted;
}

namespace listener_detail {

Result<void> create_function(napi_env env, napi_value function, const std::shared_ptr<ListenerCore::State>& state,
                             napi_threadsafe_function_call_js call_js) {
  napi_value name = nullptr;
  napi_status status = napi_create_string_utf8(env, kResourceName, NAPI_AUTO_LENGTH, &name);
  if (status != napi_ok) return new_error(status, "Create string utf8 in listener creation failed");
  auto* finalize_data = new std::shared_ptr<ListenerCore::State>(state);
  napi_threadsafe_function created = nullptr;
  status = napi_create_threadsafe_function(env, function, nullptr, name, 0, 1, finalize_data,
                                           finalize_threadsafe_callback, nullptr, call_js, &created);
  if (status != napi_ok) {
    delete finalize_data;
    return new_error(status, "Create threadsafe function in listener creation failed");
  }
  std::unique_lock guard(state->lock);
  state->function = created;
  return {};
}

void deliver(napi_env env, napi_value function, Result<napi_value> event, ListenerShape shape) {
  napi_value self = nullptr;
  napi_status status = napi_get_undefined(env, &self);
  if (status != napi_ok) {
    handle_listener_call_status(env, status);
    return;
  }
  napi_value args[2] = {nullptr, nullptr};
  size_t argc = 1;
  if (!event.ok()) {
    args[0] = failed_event(env, event.error());
  } else if (shape == ListenerShape::NullThenEvent) {
    status = napi_get_null(env, &args[0]);
    if (status != napi_ok) {
      handle_listener_call_status(env, status);
      return;
    }
    args[1] = event.value();
    argc = 2;
  } else {
    args[0] = event.value();
  }
  // What the listener returns is never looked at.
  napi_value ignored = nullptr;
  handle_listener_call_status(env, napi_call_function(env, self, function, argc, args, &ignored));
}

size_t live_count() { return g_live_handles.load(); }

}  // namespace listener_detail

}  // namespace binding
