// The binding layer's own test addon: functions that drive listeners and promise-returning calls
// from native threads, so their behaviour can be checked from JavaScript before any subsystem uses
// them. Not part of the product module.
#pragma once

#include <node_api.h>

#include <vector>

namespace binding_test {

struct Function {
  const char* name;
  napi_callback handler;
};

std::vector<Function> listener_functions();
std::vector<Function> promise_functions();
std::vector<Function> conversion_functions();
std::vector<Function> tree_node_functions();
std::vector<Function> listener_bench_functions();
// Defines the test classes on `exports`; returns false after throwing when a definition failed.
bool define_promise_classes(napi_env env, napi_value exports);

}  // namespace binding_test
