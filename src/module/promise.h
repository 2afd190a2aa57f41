// Promise-returning calls: the call handler creates a promise and returns it at once; a body task on
// the shared runtime hands the work to the blocking pool as one job, and the outcome is converted and
// settled on the JavaScript thread through a thread-safe function bound to the promise. A watcher
// task rejects the promise when the body itself ends in a fault.
#pragma once

#include <node_api.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "module/binding.h"
#include "module/instance.h"
#include "module/task_runtime.h"

namespace binding {

// The wording of the promise-creation failures: "Create promise in deferred failed" (Deferred,
// used by AudioTool) or "Create promise in JsDeferred failed" (JsDeferred, the UI functions); the
// same for the async resource name, the thread-safe function and its release.
enum class PromiseFamily { Deferred, JsDeferred };

// Converts a job's value on the JavaScript thread.
template <class T>
using ValueConverter = Result<napi_value> (*)(napi_env env, T& value);

// Starts one promise-returning call and returns the promise.
// - `job` runs once on the blocking pool and returns R (copyable).
// - `finish` runs on a runtime worker with the job's join result and gives the outcome Result<T>; a
//   throw there is a fault of the body, which the watcher turns into a rejection.
// - `Convert` turns a value into JavaScript on the JavaScript thread; an error outcome rejects.
// - `after_settle`, when given, runs on the JavaScript thread right after the promise settled. A
//   promise still pending when its environment is torn down runs it there instead, where no
//   JavaScript can run any more, so it may only let go of what it holds in the environment.
// A failure (the promise's creation) is returned before anything is spawned; `after_settle` has
// not run then, so the caller undoes what it captured.
template <class T, ValueConverter<T> Convert, class R>
Result<napi_value> start_promise(napi_env env, PromiseFamily family, std::function<R()> job,
                                 std::function<Result<T>(taskrt::JoinResult<R>)> finish,
                                 std::function<void(napi_env)> after_settle = {});

// The common case: the job returns Result<T>; a failed join rejects with GenericFailure
// "blocking job join failed: <description>".
template <class T, ValueConverter<T> Convert>
Result<napi_value> promise_from_job(napi_env env, PromiseFamily family, std::function<Result<T>()> job,
                                    std::function<void(napi_env)> after_settle = {});

// The frame of a promise-returning method whose instance must stay alive until its promise settles
// (AudioTool's): reads the call with `Argc` arguments, takes a reference to `this`, unwraps it as T
// and runs body(env, T&, const CallInfo&, release) -> Result<napi_value>, where the body passes
// `release` as the promise's after_settle. A failure before the promise exists (the unwrap, an
// argument conversion, the promise's creation) deletes the reference before it is thrown.
template <class T, size_t Argc, class F>
napi_value run_held_method(napi_env env, napi_callback_info info, F&& body);

// Settle conversions for the common result types.
Result<napi_value> convert_bool(napi_env env, bool& value);
Result<napi_value> convert_string(napi_env env, std::string& value);
Result<napi_value> convert_optional_string(napi_env env, std::optional<std::string>& value);
Result<napi_value> convert_undefined(napi_env env, std::monostate& value);
// A list: an array of the elements, each converted by ConvertElement.
template <class E, ValueConverter<E> ConvertElement>
Result<napi_value> convert_list(napi_env env, std::vector<E>& values);

}  // namespace binding

#include "module/promise_impl.h"
