// Templates behind start_promise and promise_from_job: the settle state shared by a call's handler,
// its body and watcher tasks and its queued settlement, and the routines that settle the promise
// from a worker and on the JavaScript thread. Included by promise.h only.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "module/registration.h"

namespace binding {

namespace promise_detail {

// "Create promise in deferred failed", "Release threadsafe function in JsDeferred failed", ...:
// `operation` is the step ("Create promise", "Create async resource name", "Create threadsafe
// function", "Release threadsafe function").
std::string family_message(PromiseFamily family, const char* operation);
// "blocking job join failed: task 7 panicked with message \"boom\""
std::string join_failure_message(const taskrt::JoinError& error);
// The watcher's rejection text for a body that ended in a fault: the fault's own text when it was
// raised with a fixed one, otherwise "Panic in async function".
std::string body_fault_message(const taskrt::JoinError& error);

// One per call. The first settlement claims it; a settlement that finds the thread-safe function
// closed (its environment is gone) frees its payload and touches nothing else.
struct SettleState {
  explicit SettleState(PromiseFamily family, std::function<void(napi_env)> after_settle);
  SettleState(const SettleState&) = delete;
  SettleState& operator=(const SettleState&) = delete;
  ~SettleState();

  const PromiseFamily family;
  std::mutex lock;
  bool claimed = false;
  bool closed = false;
  napi_threadsafe_function function = nullptr;
  // The promise's deferred until it is settled or let go of at the environment's teardown.
  napi_deferred deferred = nullptr;
  // Runs on the JavaScript thread right after the promise settled; taken out at most once. When
  // the environment is torn down with the promise pending, it runs there instead (no JavaScript
  // can run then), so what it holds in the environment is let go of.
  std::function<void(napi_env)> after_settle;
};

// Live settle states in the process, and promises whose deferred was neither settled nor let go
// of, for leak accounting in the tests.
size_t live_states();
size_t pending_deferreds();
// References to `this` that held methods keep until their promise settles or is let go of.
void count_held_ref(bool taken);
size_t held_refs();

// A promise and the state that settles it.
struct DeferredPromise {
  napi_value promise = nullptr;
  std::shared_ptr<SettleState> state;
};

// Creates the promise and its thread-safe function, whose call-js callback is `settle_on_js` and
// whose context is the deferred.
Result<DeferredPromise> create_deferred_promise(napi_env env, PromiseFamily family,
                                                std::function<void(napi_env)> after_settle,
                                                napi_threadsafe_function_call_js settle_on_js);

// Claims the state and queues `payload` (from any thread, never waiting). Returns false when the
// payload was not queued (already claimed, closed, or the queueing failed): the caller frees it.
bool queue_settlement(SettleState& state, void* payload);

// The JavaScript-thread end of a settlement: releases the thread-safe function, resolves the
// promise with `value` or rejects it, then runs the after-settle action.
void finish_on_js(napi_env env, napi_deferred deferred, SettleState& state, Result<napi_value> value);

template <class T>
struct SettlePayload {
  Result<T> outcome;
  std::shared_ptr<SettleState> state;
};

template <class T, ValueConverter<T> Convert>
void settle_on_js(napi_env env, napi_value /*function*/, void* context, void* data) {
  std::unique_ptr<SettlePayload<T>> payload(static_cast<SettlePayload<T>*>(data));
  // At teardown only the payload is freed: no settlement and no after-settle action.
  if (env == nullptr || payload == nullptr) return;
  try {
    Result<napi_value> value = payload->outcome.ok() ? Convert(env, payload->outcome.value())
                                                     : Result<napi_value>(std::move(payload->outcome.error()));
    finish_on_js(env, static_cast<napi_deferred>(context), *payload->state, std::move(value));
  } catch (const std::exception& fault) {
    fatal(std::string("fault in a promise settlement: ") + fault.what());
  } catch (...) {
    fatal("fault in a promise settlement");
  }
}

// The worker-side settle: boxes the outcome with a share of the state and queues it.
template <class T>
void settle(const std::shared_ptr<SettleState>& state, Result<T> outcome) {
  auto* payload = new SettlePayload<T>{std::move(outcome), state};
  if (!queue_settlement(*state, payload)) delete payload;
}

template <class T, ValueConverter<T> Convert>
Result<DeferredPromise> create_deferred_promise(napi_env env, PromiseFamily family,
                                                std::function<void(napi_env)> after_settle) {
  return create_deferred_promise(env, family, std::move(after_settle), &settle_on_js<T, Convert>);
}

}  // namespace promise_detail

template <class T, ValueConverter<T> Convert, class R>
Result<napi_value> start_promise(napi_env env, PromiseFamily family, std::function<R()> job,
                                 std::function<Result<T>(taskrt::JoinResult<R>)> finish,
                                 std::function<void(napi_env)> after_settle) {
  using promise_detail::settle;
  using promise_detail::SettleState;
  BINDING_TRY(promise_detail::DeferredPromise deferred,
              (promise_detail::create_deferred_promise<T, Convert>(env, family, std::move(after_settle))));
  std::shared_ptr<SettleState> state = deferred.state;

  // The body: hands the job to the blocking pool and continues on a worker once it ends. The
  // continuation ends the body, with a fault when `finish` throws.
  std::shared_ptr<taskrt::Runtime> runtime = task_runtime_for_spawn();
  std::weak_ptr<taskrt::Runtime> weak_runtime = runtime;
  taskrt::JoinHandle<std::monostate> body = runtime->spawn_async<std::monostate>(
      [weak_runtime, state, job = std::move(job), finish = std::move(finish)](
          taskrt::Completer<std::monostate> done) mutable {
        std::shared_ptr<taskrt::Runtime> runtime = weak_runtime.lock();
        if (!runtime) taskrt::raise_fixed_fault("Access task runtime failed in spawn");
        taskrt::JoinHandle<R> joined = runtime->spawn_blocking(std::move(job));
        runtime->spawn_after(joined, [state, finish = std::move(finish), done](taskrt::JoinResult<R> outcome) {
          try {
            settle<T>(state, finish(std::move(outcome)));
          } catch (...) {
            done.fault(std::current_exception());
            return;
          }
          done.complete({});
        });
      });

  // The watcher rejects when the body ended in a fault; a cancelled body (the runtime shut down)
  // leaves the promise pending.
  task_runtime_for_spawn()->spawn_after(body, [state](taskrt::JoinResult<std::monostate> outcome) {
    if (outcome.is_ok() || outcome.error().is_cancelled()) return;
    settle<T>(state, Result<T>(generic_failure(promise_detail::body_fault_message(outcome.error()))));
  });
  return deferred.promise;
}

template <class T, ValueConverter<T> Convert>
Result<napi_value> promise_from_job(napi_env env, PromiseFamily family, std::function<Result<T>()> job,
                                    std::function<void(napi_env)> after_settle) {
  return start_promise<T, Convert, Result<T>>(
      env, family, std::move(job),
      [](taskrt::JoinResult<Result<T>> joined) -> Result<T> {
        if (!joined.is_ok()) return generic_failure(promise_detail::join_failure_message(joined.error()));
        return std::move(joined).value();
      },
      std::move(after_settle));
}

template <class E, ValueConverter<E> ConvertElement>
Result<napi_value> convert_list(napi_env env, std::vector<E>& values) {
  BINDING_TRY(napi_value array, create_js_array(env, values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    BINDING_TRY(napi_value item, ConvertElement(env, values[i]));
    BINDING_CHECK(set_element(env, array, static_cast<uint32_t>(i), item));
  }
  return array;
}

template <class T, size_t Argc, class F>
napi_value run_held_method(napi_env env, napi_callback_info info, F&& body) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, read_js_call_info(env, info, Argc));
    if (call.self == nullptr) return new_error(napi_invalid_arg, "referenced ptr is null");
    napi_ref self_ref = nullptr;
    napi_status status = napi_create_reference(env, call.self, 1, &self_ref);
    if (status != napi_ok) return new_error(status, "failed to create napi ref");
    promise_detail::count_held_ref(true);
    std::function<void(napi_env)> release = [self_ref](napi_env env) {
      if (napi_delete_reference(env, self_ref) != napi_ok) fatal("failed to delete napi ref");
      promise_detail::count_held_ref(false);
    };
    Result<napi_value> promise = [&]() -> Result<napi_value> {
      BINDING_TRY(T * native, unwrap_instance<T>(env, call.self));
      return body(env, *native, call, std::move(release));
    }();
    if (!promise.ok()) {
      napi_delete_reference(env, self_ref);
      promise_detail::count_held_ref(false);
    }
    return promise;
  });
}

}  // namespace binding
