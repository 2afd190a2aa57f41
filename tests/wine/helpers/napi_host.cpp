// A host process that offers almost no Node-API: it exports only napi_throw_error, loads a module
// and calls its napi_register_module_v1 as a host would, then reports on standard output:
//   napi_host.exe <module.node>
//   thrown: <message>       once per napi_throw_error call (with the environment it was given)
//   returned: null|exports|other
// Exits with 0 after the call returned, 2 when the module cannot be loaded or has no entry.
#include <windows.h>

#include <cstdio>

namespace {
int g_env_marker;
int g_exports_marker;
}  // namespace

extern "C" __declspec(dllexport) int napi_throw_error(void* env, const char* code, const char* message) {
  std::printf("thrown: %s%s\n", env == &g_env_marker ? "" : "(foreign environment) ", message ? message : "(null)");
  std::fflush(stdout);
  (void)code;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: napi_host.exe <module.node>\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    std::printf("load failed: %lu\n", GetLastError());
    return 2;
  }
  using Entry = void* (*)(void* env, void* exports);
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "napi_register_module_v1")));
  if (!entry) {
    std::printf("no napi_register_module_v1\n");
    return 2;
  }
  void* result = entry(&g_env_marker, &g_exports_marker);
  std::printf("returned: %s\n", result == nullptr ? "null" : result == &g_exports_marker ? "exports" : "other");
  std::fflush(stdout);
  return 0;
}
