// The road every UI query and clipboard call travels: the handler has converted its argument; a
// promise is made and one blocking job is started; the job's value settles the promise on the
// JavaScript thread. A job that faults or is cancelled settles the function's fallback value
// instead, so no platform failure ever rejects; only a fault of the body itself does.
#pragma once

#include <node_api.h>

#include <functional>
#include <utility>

#include "module/promise.h"
#include "module/task_runtime.h"

namespace ui_auto {

// The job's value, or `fallback` when the join failed (the join error is dropped).
template <class T>
T joined_or(taskrt::JoinResult<T> joined, T fallback) {
  if (joined.is_ok()) return std::move(joined).value();
  return fallback;
}

// Makes the promise and starts `job` on the blocking pool; returns the promise.
template <class T, binding::ValueConverter<T> Convert>
binding::Result<napi_value> start_ui_query(napi_env env, std::function<T()> job, T fallback) {
  return binding::start_promise<T, Convert, T>(
      env, binding::PromiseFamily::JsDeferred, std::move(job),
      [fallback = std::move(fallback)](taskrt::JoinResult<T> joined) -> binding::Result<T> {
        return joined_or(std::move(joined), fallback);
      });
}

}  // namespace ui_auto
