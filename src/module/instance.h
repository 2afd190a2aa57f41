// JavaScript class instances that wrap one native object each. A native class T provides
//   static constexpr const char* kNativeName;   // named in the unwrap failure
//   static constexpr napi_type_tag kTypeTag;     // unique per class
// and is default-constructible; an optional `void finalize(napi_env)` runs when the instance is
// collected, before the object is deleted.
#pragma once

#include <node_api.h>

#include <string>

#include "module/binding.h"

namespace binding {

namespace instances {
// Per-thread bookkeeping of the live instances of this thread's environment: native object to the
// reference that napi_wrap returned.
void remember(void* native, napi_ref ref);
// Forgets the instance and gives back its wrap reference (nullptr when unknown).
napi_ref forget(void* native);
size_t live_count();
}  // namespace instances

template <class T>
void finalize_instance(napi_env env, void* data, void*) {
  T* native = static_cast<T*>(data);
  if constexpr (requires(T& t, napi_env e) { t.finalize(e); }) native->finalize(env);
  if (napi_ref ref = instances::forget(native)) napi_delete_reference(env, ref);
  delete native;
}

// The TypeError of a class constructor called as a plain function (`KeyboardHook()`,
// `KeyboardHook.call(obj)`), as JavaScript's own classes answer it; `class_name` is the data the
// constructor was defined with, or null.
BindingError constructor_called_without_new(napi_env env, const char* class_name, const char* fallback);

// The constructor handler of class T: reads no arguments, wraps a new T in `this`. Called without
// `new` it wraps nothing: `this` is then whatever the caller passed (the exports object, the global
// object), never an instance of the class.
template <class T>
napi_value construct_instance(napi_env env, napi_callback_info info) {
  return run_sync(env, [&]() -> Result<napi_value> {
    CallInfo call;
    void* class_name = nullptr;
    size_t argc = 0;
    napi_status status = napi_get_cb_info(env, info, &argc, nullptr, &call.self, &class_name);
    if (status != napi_ok) return new_error(status, "Failed to initialize napi function call.");
    napi_value new_target = nullptr;
    status = napi_get_new_target(env, info, &new_target);
    if (status != napi_ok) return new_error(status, "Failed to initialize napi function call.");
    if (new_target == nullptr) return constructor_called_without_new(env, static_cast<const char*>(class_name), T::kNativeName);
    T* native = new T();
    napi_ref ref = nullptr;
    status = napi_wrap(env, call.self, native, finalize_instance<T>, nullptr, &ref);
    if (status != napi_ok) {
      delete native;
      return new_error(status, "Failed to initialize class `constructor`");
    }
    instances::remember(native, ref);
    // The tag lets unwrap refuse objects of another class or module before reading them.
    napi_type_tag_object(env, call.self, &T::kTypeTag);
    return call.self;
  });
}

// The native object wrapped in `self`, which must be an instance of class T.
template <class T>
Result<T*> unwrap_instance(napi_env env, napi_value self) {
  const auto failure = [](int status) {
    return new_error(status, std::string("Failed to unwrap exclusive reference of `") + T::kNativeName +
                                 "` type from napi value");
  };
  bool tagged = false;
  napi_status status = napi_check_object_type_tag(env, self, &T::kTypeTag, &tagged);
  if (status != napi_ok) return failure(status);
  if (!tagged) return failure(napi_invalid_arg);
  void* native = nullptr;
  status = napi_unwrap(env, self, &native);
  if (status != napi_ok) return failure(status);
  return static_cast<T*>(native);
}

// A method handler body: reads `Argc` arguments, unwraps `this` as T, then runs
// body(env, T&, const CallInfo&) -> Result<napi_value>.
template <class T, size_t Argc, class F>
napi_value run_method(napi_env env, napi_callback_info info, F&& body) {
  return run_sync(env, [&]() -> Result<napi_value> {
    BINDING_TRY(CallInfo call, read_js_call_info(env, info, Argc));
    BINDING_TRY(T * native, unwrap_instance<T>(env, call.self));
    return body(env, *native, call);
  });
}

}  // namespace binding
