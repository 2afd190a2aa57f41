#include "module/instance.h"

#include <unordered_map>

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
