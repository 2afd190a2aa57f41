#include "module/env_refs.h"

#include <atomic>

namespace binding {

namespace {

std::atomic<size_t> g_live{0};

struct Kept {
  napi_env env;
  napi_ref ref;
};

// Clean-up hooks run on the environment's own thread while it still exists, with no JavaScript
// left to run; deleting a reference needs none.
void release_kept(void* data) {
  auto* kept = static_cast<Kept*>(data);
  napi_delete_reference(kept->env, kept->ref);
  delete kept;
  --g_live;
}

}  // namespace

Result<void> keep_for_environment(napi_env env, napi_value value) {
  napi_ref ref = nullptr;
  napi_status status = napi_create_reference(env, value, 1, &ref);
  if (status != napi_ok) return new_error(status, "Failed to create reference");
  auto* kept = new Kept{env, ref};
  status = napi_add_env_cleanup_hook(env, release_kept, kept);
  if (status != napi_ok) {
    napi_delete_reference(env, ref);
    delete kept;
    return new_error(status, "Failed to add env cleanup hook");
  }
  ++g_live;
  return {};
}

size_t environment_refs_live() { return g_live.load(); }

}  // namespace binding
