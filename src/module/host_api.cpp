#include "module/host_api.h"

#ifdef _WIN32

#include "platform/win32.h"

#include <delayimp.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The name under which the import library lists the Node-API functions (node-api-headers' .def
// files say NAME NODE.EXE). It is only a key: the notify hook answers it with the host's image.
constexpr char kImportName[] = "NODE.EXE";

// What the failure hook saw while bind_now ran. Binding runs once, on one thread, before any
// Node-API call.
struct MissingFunctions {
  std::string first;
  unsigned count = 0;
  bool throw_error_missing = false;
};
MissingFunctions* g_missing = nullptr;

FARPROC WINAPI notify_hook(unsigned notification, PDelayLoadInfo info) {
  // The helper asks before loading a library: the Node-API "library" is the executable of this
  // process, which already exports the functions whatever its file is called.
  if (notification == dliNotePreLoadLibrary && info->szDll && _stricmp(info->szDll, kImportName) == 0)
    return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
  return nullptr;
}

// Stands in for a function the host lacks. Registration stops when any is missing, so nothing
// calls it; if something did, it must not jump to address 0.
[[noreturn]] void missing_function_called() {
  std::fputs("[module] A Node-API function that the host process lacks was called\n", stderr);
  std::fflush(stderr);
  std::abort();
}

FARPROC WINAPI failure_hook(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliFailGetProc || !g_missing) return nullptr;
  // Answering with a stand-in keeps the helper from raising an exception that nothing handles.
  const char* name = info->dlp.fImportByName ? info->dlp.szProcName : "(by ordinal)";
  if (g_missing->count++ == 0) g_missing->first = name;
  if (std::strcmp(name, "napi_throw_error") == 0) g_missing->throw_error_missing = true;
  return reinterpret_cast<FARPROC>(&missing_function_called);
}

// The delay-load descriptor that dlltool makes for libnode_api_delay.a (cmake/windows.cmake), and
// the runtime library's helper that binds one of its entries. GNU ld leaves the image's delay-import
// directory empty, so the descriptor is reached by its symbol rather than looked up by name.
extern "C" const ImgDelayDescr __DELAY_IMPORT_DESCRIPTOR_libnode_api_delay_a;
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* entry);
// The start of this module's image (provided by the linker); the descriptor holds offsets from it.
extern "C" IMAGE_DOS_HEADER __ImageBase;

binding::HostApiBinding bind_now() {
  const ImgDelayDescr& descriptor = __DELAY_IMPORT_DESCRIPTOR_libnode_api_delay_a;
  auto* image = reinterpret_cast<char*>(&__ImageBase);
  auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(image + descriptor.rvaINT);
  auto* entries = reinterpret_cast<FARPROC*>(image + descriptor.rvaIAT);
  MissingFunctions missing;
  g_missing = &missing;
  // Every entry now, before any Node-API call: none is left to bind lazily on some other thread,
  // and a missing one is known before registration starts.
  for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) __delayLoadHelper2(&descriptor, &entries[i]);
  g_missing = nullptr;
  binding::HostApiBinding result;
  if (missing.count) {
    result.failure = "The host process does not offer the Node-API function `" + missing.first + "`";
    if (missing.count > 1) result.failure += " (" + std::to_string(missing.count) + " functions missing in all)";
    result.failure += ": this module needs a host with Node-API version 8";
    result.can_throw = !missing.throw_error_missing;
  }
  return result;
}

}  // namespace

// The delay-load helper's hooks (declared by <delayimp.h>); defining them here keeps the runtime
// library's empty defaults out.
PfnDliHook __pfnDliNotifyHook2 = notify_hook;
PfnDliHook __pfnDliFailureHook2 = failure_hook;

namespace binding {

const HostApiBinding& bind_host_api() {
  static const HostApiBinding result = bind_now();
  return result;
}

}  // namespace binding

#else

namespace binding {

const HostApiBinding& bind_host_api() {
  static const HostApiBinding result;
  return result;
}

}  // namespace binding

#endif
