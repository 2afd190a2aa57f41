// The JavaScript entry points ProcessIsAdmin, ProcessIsAdminUser and ProcessRunAsAdmin. They run to
// completion on the JavaScript thread.
#include "module/binding.h"
#include "module/handlers.h"
#include "windows/process/elevation.h"

namespace process {

// Reads none of the call's arguments.
napi_value process_is_admin(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(bool result, is_admin(write_stderr_line));
    return binding::bool_to_js_value(env, result);
  });
}

// Reads none of the call's arguments.
napi_value process_is_admin_user(napi_env env, napi_callback_info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(bool result, is_admin_user(write_stderr_line));
    return binding::bool_to_js_value(env, result);
  });
}

// ProcessRunAsAdmin(file, param): `param` may be undefined or null for none.
napi_value process_run_as_admin(napi_env env, napi_callback_info info) {
  return binding::run_sync(env, [&]() -> binding::Result<napi_value> {
    BINDING_TRY(binding::CallInfo call, binding::read_js_call_info(env, info, 2));
    BINDING_TRY(std::string file, binding::js_value_to_string(env, call.args[0]));
    BINDING_TRY(std::optional<std::string> param, binding::js_value_to_optional_string(env, call.args[1]));
    BINDING_TRY(bool launched, run_as_admin(file, param, write_stderr_line));
    return binding::bool_to_js_value(env, launched);
  });
}

}  // namespace process
