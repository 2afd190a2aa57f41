#include "module/instance.h"

#include <unordered_map>

namespace binding {

BindingError constructor_called_without_new(napi_env env, const char* class_name, const char* fallback) {
  const std::string message =
      std::string("Class constructor ") + (class_name ? class_name : fallback) + " cannot be invoked without 'new'";
  napi_value text = nullptr;
  napi_value error = nullptr;
  napi_status status = napi_create_string_utf8(env, message.data(), message.size(), &text);
  if (status == napi_ok) status = napi_create_type_error(env, nullptr, text, &error);
  if (status != napi_ok) return new_error(status, message);
  BindingError out = new_error(napi_generic_failure, message);
  out.exception = error;
  return out;
}

}  // namespace binding

namespace binding::instances {

namespace {
// An environment runs its finalizers before its thread ends, so the map outlives every use.
thread_local std::unordered_map<void*, napi_ref> t_live;

std::unordered_map<void*, napi_ref>& live() { return t_live; }
}  // namespace

void remember(void* native, napi_ref ref) { live()[native] = ref; }

napi_ref forget(void* native) {
  auto it = live().find(native);
  if (it == live().end()) return nullptr;
  napi_ref ref = it->second;
  live().erase(it);
  return ref;
}

size_t live_count() { return live().size(); }

}  // namespace binding::instances
