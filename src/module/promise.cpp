#include "module/promise.h"

#include <atomic>
#include <utility>

namespace binding {

namespace promise_detail {

namespace {

constexpr const char kResourceName[] = "napi_resolve_deferred";

std::atomic<size_t> g_live_states{0};
std::atomic<size_t> g_pending_deferreds{0};

// Settles the deferred with undefined: the only way to free one that nobody holds.
napi_status drop_deferred(napi_env env, napi_deferred deferred) {
  napi_value undefined = nullptr;
  napi_status status = napi_get_undefined(env, &undefined);
  if (status == napi_ok) status = napi_resolve_deferred(env, deferred, undefined);
  return status;
}

// The thread-safe function's finalizer: after the settlement released it, or at the environment's
// teardown with the promise still pending. Either way no later settlement may touch the function.
// At teardown the pending promise is let go of here: its deferred is freed and the call's
// after-settle action releases what it held in the environment.
void finalize_settle_function(napi_env env, void* finalize_data, void*) {
  std::unique_ptr<std::shared_ptr<SettleState>> state(static_cast<std::shared_ptr<SettleState>*>(finalize_data));
  napi_deferred deferred = nullptr;
  std::function<void(napi_env)> after_settle;
  {
    std::lock_guard guard((*state)->lock);
    (*state)->closed = true;
    (*state)->function = nullptr;
    deferred = std::exchange((*state)->deferred, nullptr);
    if (deferred != nullptr) after_settle.swap((*state)->after_settle);
  }
  if (deferred == nullptr || env == nullptr) return;
  // A worker being terminated can no longer run JavaScript, and Node-API then refuses to settle:
  // the host's own record of the deferred goes with the environment's isolate.
  drop_deferred(env, deferred);
  --g_pending_deferreds;
  if (after_settle) after_settle(env);
}

// Takes the pending exception, if there is one.
napi_value take_pending_exception(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return nullptr;
  napi_value exception = nullptr;
  if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) return nullptr;
  return exception;
}

void reject(napi_env env, napi_deferred deferred, const BindingError& error) {
  napi_value reason = take_pending_exception(env);
  if (reason == nullptr) {
    Result<napi_value> made = error_to_js_value(env, error);
    // Without a reason the promise cannot be settled; the environment is past running JavaScript.
    if (!made.ok()) return;
    reason = made.value();
  }
  napi_reject_deferred(env, deferred, reason);
}

}  // namespace

std::string family_message(PromiseFamily family, const char* operation) {
  return std::string(operation) + (family == PromiseFamily::Deferred ? " in deferred failed" : " in JsDeferred failed");
}

std::string join_failure_message(const taskrt::JoinError& error) {
  return "blocking job join failed: " + error.describe();
}

std::string body_fault_message(const taskrt::JoinError& error) {
  if (error.fixed_text && error.message.has_value()) return *error.message;
  return "Panic in async function";
}

SettleState::SettleState(PromiseFamily family, std::function<void(napi_env)> after_settle)
    : family(family), after_settle(std::move(after_settle)) {
  ++g_live_states;
}

SettleState::~SettleState() { --g_live_states; }

size_t live_states() { return g_live_states.load(); }
size_t pending_deferreds() { return g_pending_deferreds.load(); }

namespace {
std::atomic<size_t> g_held_refs{0};
}  // namespace

void count_held_ref(bool taken) {
  if (taken)
    ++g_held_refs;
  else
    --g_held_refs;
}
size_t held_refs() { return g_held_refs.load(); }

Result<DeferredPromise> create_deferred_promise(napi_env env, PromiseFamily family,
                                                std::function<void(napi_env)> after_settle,
                                                napi_threadsafe_function_call_js settle_on_js) {
  DeferredPromise out;
  napi_deferred deferred = nullptr;
  napi_status status = napi_create_promise(env, &deferred, &out.promise);
  if (status != napi_ok) return new_error(status, family_message(family, "Create promise"));
  // Nobody holds the promise if a later step fails: resolving it frees its deferred without the
  // unhandled rejection a reject would raise.
  const auto drop = [&] { drop_deferred(env, deferred); };
  napi_value name = nullptr;
  status = napi_create_string_utf8(env, kResourceName, NAPI_AUTO_LENGTH, &name);
  if (status != napi_ok) {
    drop();
    return new_error(status, family_message(family, "Create async resource name"));
  }
  out.state = std::make_shared<SettleState>(family, std::move(after_settle));
  out.state->deferred = deferred;
  auto* finalize_data = new std::shared_ptr<SettleState>(out.state);
  status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, finalize_data, finalize_settle_function,
                                           deferred, settle_on_js, &out.state->function);
  if (status != napi_ok) {
    delete finalize_data;
    out.state->deferred = nullptr;
    drop();
    return new_error(status, family_message(family, "Create threadsafe function"));
  }
  ++g_pending_deferreds;
  return out;
}

bool queue_settlement(SettleState& state, void* payload) {
  std::lock_guard guard(state.lock);
  if (state.claimed) return false;
  state.claimed = true;
  if (state.closed || state.function == nullptr) return false;
  // The queue has no limit, so the blocking mode never waits.
  return napi_call_threadsafe_function(state.function, payload, napi_tsfn_blocking) == napi_ok;
}

void finish_on_js(napi_env env, napi_deferred deferred, SettleState& state, Result<napi_value> value) {
  std::function<void(napi_env)> after_settle;
  napi_threadsafe_function function = nullptr;
  {
    std::lock_guard guard(state.lock);
    after_settle.swap(state.after_settle);
    function = state.function;
    // Settled below: the teardown no longer lets go of it.
    if (state.deferred != nullptr) --g_pending_deferreds;
    state.deferred = nullptr;
  }
  napi_status status = function != nullptr ? napi_release_threadsafe_function(function, napi_tsfn_release) : napi_ok;
  if (status != napi_ok) value = new_error(status, family_message(state.family, "Release threadsafe function"));

  // An exception left pending (by the conversion, say) rejects the promise as it is.
  if (napi_value exception = take_pending_exception(env)) {
    napi_reject_deferred(env, deferred, exception);
  } else if (value.ok()) {
    status = napi_resolve_deferred(env, deferred, value.value());
    // Node-API gives the deferred up only once it reached the resolver; these two answers come
    // before that, so the promise can still be rejected.
    if (status == napi_pending_exception || status == napi_invalid_arg)
      reject(env, deferred, new_error(status, "Resolve deferred value failed"));
  } else {
    reject(env, deferred, value.error());
  }
  if (after_settle) after_settle(env);
}

}  // namespace promise_detail

Result<napi_value> convert_bool(napi_env env, bool& value) { return bool_to_js_value(env, value); }

Result<napi_value> convert_string(napi_env env, std::string& value) { return str_to_js_value(env, value); }

Result<napi_value> convert_optional_string(napi_env env, std::optional<std::string>& value) {
  return optional_string_to_js_value(env, value);
}

Result<napi_value> convert_undefined(napi_env env, std::monostate&) { return undefined_js_value(env); }

}  // namespace binding
