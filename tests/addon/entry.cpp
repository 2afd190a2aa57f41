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

void define_exports(napi_env env, napi_value exports) {
  define_functions(env, exports, binding_test::listener_functions());
  define_functions(env, exports, binding_test::promise_functions());
  define_functions(env, exports, binding_test::conversion_functions());
  define_functions(env, exports, binding_test::tree_node_functions());
  define_functions(env, exports, binding_test::listener_bench_functions());
  binding_test::define_promise_classes(env, exports);
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return binding::registration::register_module(env, exports, define_exports);
}
