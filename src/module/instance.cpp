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
using LiveMap = std::unordered_map<void*, napi_ref>;
// Made by the thread's first instance and freed with its last, so the thread-local itself is a
// plain pointer: a thread-local with a destructor must not be used in this module. When a thread
// ends (a worker_threads Worker's, say), the Windows build's runtime frees its thread-local storage
// before it runs their destructors, which would then write into freed memory and corrupt the heap.
// An environment runs its finalizers before its thread ends, so nothing is left when it does.
thread_local LiveMap* t_live = nullptr;
}  // namespace

void remember(void* native, napi_ref ref) {
  if (t_live == nullptr) t_live = new LiveMap();
  (*t_live)[native] = ref;
}

napi_ref forget(void* native) {
  if (t_live == nullptr) return nullptr;
  auto it = t_live->find(native);
  if (it == t_live->end()) return nullptr;
  napi_ref ref = it->second;
  t_live->erase(it);
  if (t_live->empty()) {
    delete t_live;
    t_live = nullptr;
  }
  return ref;
}

size_t live_count() { return t_live == nullptr ? 0 : t_live->size(); }

}  // namespace binding::instances
