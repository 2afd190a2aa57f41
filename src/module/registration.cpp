#include "module/registration.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "module/binding.h"
#include "module/host_api.h"

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace binding {

namespace {

// Created on first use and never destroyed: threads of the runtime may still run at process exit.
struct RegistrationState {
  std::atomic<unsigned> count{0};
  std::atomic<bool> first_done{false};
  std::mutex first_done_mutex;
  std::condition_variable first_done_changed;
  std::mutex cleanup_hook_mutex;
  bool cleanup_hook_added = false;
  std::shared_mutex runtime_lock;
  std::shared_ptr<taskrt::Runtime> runtime;
};

RegistrationState& state() {
  static RegistrationState* s = new RegistrationState();
  return *s;
}

}  // namespace

std::shared_ptr<taskrt::Runtime> task_runtime() {
  std::shared_lock guard(state().runtime_lock);
  return state().runtime;
}

std::shared_ptr<taskrt::Runtime> task_runtime_for_spawn() {
  auto runtime = task_runtime();
  if (!runtime) fatal("Access task runtime failed in spawn");
  return runtime;
}

namespace registration {

void begin() {
  RegistrationState& s = state();
  if (s.count.fetch_add(1) != 0) {
    std::unique_lock lock(s.first_done_mutex);
    s.first_done_changed.wait(lock, [&] { return s.first_done.load(); });
  }
}

void ensure_task_runtime() {
  RegistrationState& s = state();
  std::unique_lock guard(s.runtime_lock);
  if (s.runtime) return;
  try {
    s.runtime = std::make_shared<taskrt::Runtime>(0);
  } catch (const std::exception& e) {
    fatal(std::string("Create task runtime failed: ") + e.what());
  }
}

bool claim_cleanup_hook() {
  RegistrationState& s = state();
  std::lock_guard lock(s.cleanup_hook_mutex);
  if (s.cleanup_hook_added) return false;
  s.cleanup_hook_added = true;
  return true;
}

void finish() {
  RegistrationState& s = state();
  {
    std::lock_guard lock(s.first_done_mutex);
    s.first_done = true;
  }
  s.first_done_changed.notify_all();
}

void on_env_cleanup(void*) {
  RegistrationState& s = state();
  std::shared_ptr<taskrt::Runtime> runtime;
  {
    // Counted down under the slot's lock: a registration that counts itself up meanwhile reaches
    // its ensure_task_runtime only after this, so it never keeps a runtime that is being shut down.
    std::unique_lock guard(s.runtime_lock);
    if (s.count.fetch_sub(1) != 1) return;  // another environment registered: the runtime lives on
    runtime = std::move(s.runtime);
  }
  if (runtime) runtime->shutdown_background();
}

unsigned count() { return state().count.load(); }

namespace {

#ifdef _WIN32
void pin_module() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&pin_module), &self);
}
#else
// The Linux build's modules are linked with -z nodelete to the same end.
void pin_module() {}
#endif

}  // namespace

napi_value register_module(napi_env env, napi_value exports, void (*define)(napi_env env, napi_value exports)) {
  // Before any other Node-API call. A host that lacks a function gets no exports: the load fails
  // with the line naming it, thrown when the host has napi_throw_error, on standard error always.
  const HostApiBinding& host_api = bind_host_api();
  if (!host_api.failure.empty()) {
    std::fprintf(stderr, "[module] %s\n", host_api.failure.c_str());
    std::fflush(stderr);
    if (host_api.can_throw) napi_throw_error(env, nullptr, host_api.failure.c_str());
    return nullptr;
  }
  pin_module();
  begin();
  define(env, exports);
  ensure_task_runtime();
  if (claim_cleanup_hook()) {
    napi_status status = napi_add_env_cleanup_hook(env, on_env_cleanup, nullptr);
    if (status != napi_ok) throw_error(env, new_error(status, "Failed to add env cleanup hook"));
  }
  finish();
  return exports;
}

}  // namespace registration

}  // namespace binding
