// The module entry: defines the export table's functions and classes on an environment's `exports`.
#include <node_api.h>

#include <string>
#include <vector>

#include "module/binding.h"
#include "module/env_refs.h"
#include "module/export_table.h"
#include "module/registration.h"

namespace {

using binding::new_error;
using binding::throw_error;

void define_functions(napi_env env, napi_value exports) {
  for (const binding::FunctionEntry& entry : binding::function_entries()) {
    napi_value fn;
    napi_status status = napi_create_function(env, entry.js_name.c_str(), entry.js_name.size(), entry.handler, nullptr, &fn);
    if (status != napi_ok) {
      throw_error(env, new_error(status, "Failed to register function `" + entry.native_name + "`"));
      continue;
    }
    status = napi_set_named_property(env, exports, entry.js_name.c_str(), fn);
    if (status != napi_ok) throw_error(env, new_error(status, "Failed to register export `" + entry.js_name + "`"));
  }
}

void define_class(napi_env env, napi_value exports, const binding::ClassEntry& entry) {
  napi_callback constructor = nullptr;
  for (const binding::PropertyRecord& record : entry.properties)
    if (record.is_constructor && !constructor) constructor = record.handler;
  // The methods go onto the prototype as plain named functions rather than through
  // napi_define_class, whose receiver check would answer a foreign `this` with V8's own "Illegal
  // invocation" before the method could refuse it with its unwrap message.
  napi_value cls = nullptr;
  // The constructor's data is the class name it names when called without `new`.
  void* class_name = const_cast<char*>(binding::lasting_class_name(entry.js_name));
  napi_status status =
      napi_define_class(env, entry.js_name.c_str(), entry.js_name.size(), constructor, class_name, 0, nullptr, &cls);
  napi_value prototype = nullptr;
  if (status == napi_ok) status = napi_get_named_property(env, cls, "prototype", &prototype);
  std::vector<napi_property_descriptor> methods;
  for (const binding::PropertyRecord& record : entry.properties) {
    if (record.is_constructor || status != napi_ok) continue;
    napi_value fn = nullptr;
    status = napi_create_function(env, record.name.c_str(), record.name.size(), record.handler, nullptr, &fn);
    methods.push_back({record.name.c_str(), nullptr, nullptr, nullptr, nullptr, fn, record.attributes, nullptr});
  }
  if (status == napi_ok) status = napi_define_properties(env, prototype, methods.size(), methods.data());
  if (status != napi_ok) throw_error(env, new_error(status, "Failed to register class `" + entry.js_name + "`"));
  // The constructor lives as long as the environment; its clean-up lets go of it.
  if (status == napi_ok) {
    auto kept = binding::keep_for_environment(env, cls);
    if (!kept.ok()) throw_error(env, std::move(kept.error()));
  }
  status = napi_set_named_property(env, exports, entry.js_name.c_str(), cls);
  if (status != napi_ok) throw_error(env, new_error(status, "Failed to register class `" + entry.js_name + "`"));
}

void define_classes(napi_env env, napi_value exports) {
  static const char* const kOrder[] = {"KeyboardHook", "AudioMixer", "MouseHook", "AudioTool", "Recorder"};
  const std::vector<binding::ClassEntry> classes = binding::class_entries();
  for (const char* name : kOrder)
    for (const binding::ClassEntry& entry : classes)
      if (entry.js_name == name) define_class(env, exports, entry);
}

void define_exports(napi_env env, napi_value exports) {
  define_functions(env, exports);
  define_classes(env, exports);
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return binding::registration::register_module(env, exports, define_exports);
}
