// The test-only control addon: winsim's control surface for JavaScript tests. Each area of winsim
// adds its functions with WINSIM_CONTROL_FUNCTION in its own file of this directory.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <map>
#include <string>

#include "module/binding.h"

namespace winsim_control {

void add_function(const char* name, napi_callback handler);

struct Registrar {
  Registrar(const char* name, napi_callback handler) { add_function(name, handler); }
};

// { kind: count } of a count table, for the live-object and live-resource controls.
binding::Result<napi_value> counts_to_js(napi_env env, const std::map<std::string, int64_t>& counts);

}  // namespace winsim_control

// Defines `handler_name` as napi_callback whose body (env, info) -> binding::Result<napi_value>.
#define WINSIM_CONTROL_FUNCTION(js_name, handler_name)                                        \
  static binding::Result<napi_value> handler_name##_body(napi_env env, napi_callback_info info); \
  static napi_value handler_name(napi_env env, napi_callback_info info) {                     \
    return binding::run_sync(env, [&] { return handler_name##_body(env, info); });            \
  }                                                                                           \
  static const winsim_control::Registrar handler_name##_registrar(js_name, handler_name);     \
  static binding::Result<napi_value> handler_name##_body(napi_env env, napi_callback_info info)
