// Stand-ins for entry points whose subsystem is not built yet: each throws a GenericFailure that
// names it. Classes still construct, so their instances and `this` checks behave as the real ones.
#pragma once

#include <string>

#include "module/binding.h"
#include "module/instance.h"

namespace binding {
napi_value throw_not_built(napi_env env, const char* what);
}

#define NOT_BUILT_FUNCTION(fn, js_name) \
  napi_value fn(napi_env env, napi_callback_info) { return binding::throw_not_built(env, js_name); }

#define NOT_BUILT_METHOD(T, fn, label)                                                                  \
  napi_value fn(napi_env env, napi_callback_info info) {                                                \
    return binding::run_method<T, 0>(env, info, [](napi_env, T&, const binding::CallInfo&) {             \
      return binding::Result<napi_value>(binding::generic_failure(std::string("`") + label + "` is not built yet")); \
    });                                                                                                 \
  }
