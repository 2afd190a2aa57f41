#include "module/env_teardown.h"

#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "module/binding.h"

namespace binding {

namespace {

struct Entry {
  std::weak_ptr<void> owner;
  TeardownAction action;
};

struct Teardown {
  napi_env env;
  std::vector<Entry> entries;
};

// An environment registers, and is cleaned up, on its own thread; the environments of one thread
// are told apart by their handles. Made by the first registration and freed by the last clean-up:
// the thread-local is a plain pointer, since the Windows build's runtime frees a thread's
// thread-local storage before it runs their destructors when the thread ends.
using TeardownMap = std::unordered_map<napi_env, Teardown*>;
thread_local TeardownMap* t_teardowns = nullptr;

bool same_owner(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

void run_teardown(void* data) {
  auto* teardown = static_cast<Teardown*>(data);
  if (t_teardowns != nullptr) {
    t_teardowns->erase(teardown->env);
    if (t_teardowns->empty()) {
      delete t_teardowns;
      t_teardowns = nullptr;
    }
  }
  std::vector<Entry> entries = std::move(teardown->entries);
  delete teardown;
  try {
    for (Entry& entry : entries)
      if (std::shared_ptr<void> owner = entry.owner.lock()) entry.action(owner);
  } catch (const std::exception& fault) {
    fatal(std::string("fault in an environment's clean-up: ") + fault.what());
  } catch (...) {
    fatal("fault in an environment's clean-up");
  }
}

Teardown* teardown_of(napi_env env) {
  if (t_teardowns != nullptr)
    if (auto it = t_teardowns->find(env); it != t_teardowns->end()) return it->second;
  auto* teardown = new Teardown{env, {}};
  // Without the hook the work simply outlives its environment, as it would have anyway.
  if (napi_add_env_cleanup_hook(env, run_teardown, teardown) != napi_ok) {
    delete teardown;
    return nullptr;
  }
  if (t_teardowns == nullptr) t_teardowns = new TeardownMap();
  t_teardowns->emplace(env, teardown);
  return teardown;
}

}  // namespace

void end_with_environment(napi_env env, std::weak_ptr<void> owner, TeardownAction action) {
  Teardown* teardown = teardown_of(env);
  if (teardown == nullptr) return;
  std::vector<Entry>& entries = teardown->entries;
  // Owners gone meanwhile are dropped here, so the list holds only what still lives.
  std::erase_if(entries, [](const Entry& entry) { return entry.owner.expired(); });
  for (const Entry& entry : entries)
    if (same_owner(entry.owner, owner)) return;
  entries.push_back({std::move(owner), action});
}

}  // namespace binding
