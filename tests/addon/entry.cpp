// Module entry of the test addon. It is a module of its own with its own copy of the binding layer,
// so it registers and creates the shared task runtime exactly as the product entry does.
#include <node_api.h>

#include <string>

#include "addon.h"
#include "module/binding.h"
#include "module/registration.h"

namespace {

void define_functions(napi_env env, napi_value exports, const std::vector<binding_test::Function>& functions) {
  for (const binding_test::Function& function : functions) {
    napi_value fn = nullptr;
    napi_status status = napi_create_function(env, function.name, NAPI_AUTO_LENGTH, function.handler, nullptr, &fn);
    if (status == napi_ok) status = napi_set_named_property(env, exports, function.name, fn);
    if (status != napi_ok)
      binding::throw_error(env, binding::new_error(status, std::string("Failed to register export `") + function.name + "`"));
  }
}

}  // namespace

#ifdef _WIN32
#include "platform/win32.h"
// Keeps the addon loaded for the life of the process: node unloads an addon when a worker that
// loaded it ends, while the runtime's threads may still run its code.
static void pin_module() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&pin_module), &self);
}
#else
// The Linux build is linked with -z nodelete to the same end.
static void pin_module() {}
#endif

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  pin_module();
  binding::registration::begin();
  define_functions(env, exports, binding_test::listener_functions());
  define_functions(env, exports, binding_test::promise_functions());
  binding_test::define_promise_classes(env, exports);
  binding::registration::ensure_task_runtime();
  if (binding::registration::claim_cleanup_hook()) {
    napi_status status = napi_add_env_cleanup_hook(env, binding::registration::on_env_cleanup, nullptr);
    if (status != napi_ok) binding::throw_error(env, binding::new_error(status, "Failed to add env cleanup hook"));
  }
  binding::registration::finish();
  return exports;
}
