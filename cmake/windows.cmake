# The Windows x64 build (mingw-w64, see cmake/mingw-w64-x86_64.cmake). Included by the top-level
# CMakeLists.txt before any target is made. Provides:
#   node_api_imports        the delay-load import library of the Node-API functions
#   NS_WINE_UIA_INCLUDE_DIR Wine's UI Automation client headers, searched before mingw-w64's own
#   ns_uia_guids            definitions of the GUIDs those headers declare
#   configure_windows_module(<target>)  turns a MODULE library into <target>.node
#   one console program per tests/wine/helpers/*.cpp, for the Wine tests
include_guard(GLOBAL)

# Libraries every module and helper program links; extend with -DNS_WINDOWS_SYSTEM_LIBS=...
set(NS_WINDOWS_SYSTEM_LIBS user32 ole32 oleaut32 uuid advapi32 shell32 propsys ntdll
    CACHE STRING "Windows system libraries linked into the module and the Wine test helpers")

# mingw runtime (libstdc++, libgcc, winpthread) linked in statically: the .node must load with
# nothing beside it but node.exe and system DLLs.
set(NS_WINDOWS_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# --- Node-API import library ----------------------------------------------------------------
# A native addon takes napi_* from the process that loads it, which need not be a file called
# node.exe (an application that embeds Node-API has its own name). The functions are imported
# through a delay-load library made by dlltool from node-api-headers' export lists (NAME NODE.EXE);
# at registration src/module/host_api.cpp binds them all, answering the name NODE.EXE with the host's
# own image. One list holds both files' functions, so that the module has one delay-load table.
set(NAPI_DEF_DIR "${CMAKE_SOURCE_DIR}/node_modules/node-api-headers/def" CACHE PATH
    "Directory holding node_api.def and js_native_api.def (npm package node-api-headers)")

if(CMAKE_DLLTOOL)
  set(NS_DLLTOOL "${CMAKE_DLLTOOL}")
else()
  find_program(NS_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
endif()

set(_ns_napi_exports "")
foreach(_ns_api IN ITEMS node_api js_native_api)
  set(_ns_def "${NAPI_DEF_DIR}/${_ns_api}.def")
  if(NOT EXISTS "${_ns_def}")
    message(FATAL_ERROR "${_ns_def} not found: run `npm ci` (node-api-headers) first")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_ns_def}")
  file(STRINGS "${_ns_def}" _ns_lines)
  foreach(_ns_line IN LISTS _ns_lines)
    string(STRIP "${_ns_line}" _ns_sym)
    if(_ns_sym MATCHES "^(napi_|node_api_)[A-Za-z0-9_]+$")
      list(APPEND _ns_napi_exports "${_ns_sym}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _ns_napi_exports)
list(SORT _ns_napi_exports)
list(JOIN _ns_napi_exports "\n" _ns_napi_exports_text)
set(_ns_implib_dir "${CMAKE_BINARY_DIR}/napi-implib")
set(_ns_def "${_ns_implib_dir}/node_api_all.def")
file(CONFIGURE OUTPUT "${_ns_def}" CONTENT "NAME NODE.EXE\nEXPORTS\n${_ns_napi_exports_text}\n")
set(_ns_lib "${_ns_implib_dir}/libnode_api_delay.a")
# dlltool names the library's delay-load descriptor after the output path as given:
# __DELAY_IMPORT_DESCRIPTOR_libnode_api_delay_a, the name src/module/host_api.cpp refers to.
add_custom_command(OUTPUT "${_ns_lib}"
  COMMAND "${NS_DLLTOOL}" --machine i386:x86-64 --input-def node_api_all.def --output-delaylib libnode_api_delay.a
  WORKING_DIRECTORY "${_ns_implib_dir}"
  DEPENDS "${_ns_def}"
  COMMENT "Making the Node-API delay-load library"
  VERBATIM)
add_custom_target(node_api_delaylib DEPENDS "${_ns_lib}")
add_library(node_api_imports INTERFACE)
target_link_libraries(node_api_imports INTERFACE "${_ns_lib}")
add_dependencies(node_api_imports node_api_delaylib)

# --- UI Automation headers from Wine ---------------------------------------------------------
# mingw-w64 10's UI Automation headers do not compile as C++; Wine's (libwine-dev) do. Only these
# three are taken from Wine, through a directory of links in the build tree that is searched
# before mingw-w64's include directory; everything else still comes from mingw-w64.
set(NS_WINE_WINDOWS_INCLUDE_DIR "/usr/include/wine/wine/windows" CACHE PATH
    "Wine's Windows headers (Debian package libwine-dev)")
set(NS_WINE_UIA_INCLUDE_DIR "${CMAKE_BINARY_DIR}/wine-uia-include")
file(MAKE_DIRECTORY "${NS_WINE_UIA_INCLUDE_DIR}")
foreach(_ns_header IN ITEMS uiautomationclient.h uiautomationcore.h uiautomationcoreapi.h)
  set(_ns_src "${NS_WINE_WINDOWS_INCLUDE_DIR}/${_ns_header}")
  if(NOT EXISTS "${_ns_src}")
    message(FATAL_ERROR "${_ns_src} not found: install libwine-dev (scripts/install-windows-deps.sh)")
  endif()
  file(CREATE_LINK "${_ns_src}" "${NS_WINE_UIA_INCLUDE_DIR}/${_ns_header}" SYMBOLIC COPY_ON_ERROR)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_ns_src}")
endforeach()
include_directories(SYSTEM BEFORE "${NS_WINE_UIA_INCLUDE_DIR}")

# mingw-w64's libuuid lacks the UI Automation CLSIDs and IIDs (and Wine's headers declare no
# __uuidof for them: use CLSID_/IID_ names). One generated file defines them; the definitions
# are selectany, so a source that also defines some of them with <initguid.h> still links.
set(_ns_guids_src "${CMAKE_BINARY_DIR}/generated/uia_guids.cpp")
file(CONFIGURE OUTPUT "${_ns_guids_src}" CONTENT [[
// Generated by cmake/windows.cmake: defines the GUIDs declared by the UI Automation headers.
#include <windows.h>
#include <ole2.h>
#include <oleacc.h>
#include <initguid.h>
#include <uiautomationcore.h>
#include <uiautomationclient.h>
#include <uiautomationcoreapi.h>
]])
add_library(ns_uia_guids OBJECT "${_ns_guids_src}")

# --- the module ------------------------------------------------------------------------------
# Makes <target>.node in the build directory: links the Node-API delay-load library, the system
# libraries and the static mingw runtime, and exports nothing but what the sources mark
# dllexport (NAPI_MODULE_EXPORT on napi_register_module_v1).
function(configure_windows_module target)
  get_target_property(_type ${target} TYPE)
  if(NOT _type STREQUAL "MODULE_LIBRARY")
    message(FATAL_ERROR "configure_windows_module(${target}): ${target} must be a MODULE library")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".node"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  # gdi32: the clipboard snapshot copies bitmaps, palettes and metafiles.
  target_link_libraries(${target} PRIVATE ns_uia_guids node_api_imports ${NS_WINDOWS_SYSTEM_LIBS} gdi32)
  target_link_options(${target} PRIVATE ${NS_WINDOWS_STATIC_RUNTIME} -Wl,--exclude-all-symbols)
  # No thread_local with a destructor: when a thread ends (a worker_threads Worker's), this runtime
  # frees the thread's thread-local storage before it runs those destructors, which then write into
  # freed memory and corrupt the heap. The compiler registers each such destructor with
  # __cxa_thread_atexit; redirected to a function that does not exist, any use fails the link with
  # "undefined reference to `__wrap___cxa_thread_atexit'" in the function that constructs it.
  target_link_options(${target} PRIVATE -Wl,--wrap=__cxa_thread_atexit)
endfunction()

# --- helper programs for the Wine tests ------------------------------------------------------
# Each tests/wine/helpers/<name>.cpp becomes <build dir>/<name>.exe, a console program with the
# runtime linked in statically so that Wine runs it with nothing beside it.
file(GLOB NS_WINE_HELPER_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/wine/helpers/*.cpp")
foreach(_ns_src IN LISTS NS_WINE_HELPER_SOURCES)
  get_filename_component(_ns_name "${_ns_src}" NAME_WE)
  set(_ns_target "wine_helper_${_ns_name}")
  add_executable(${_ns_target} "${_ns_src}")
  set_target_properties(${_ns_target} PROPERTIES
    OUTPUT_NAME "${_ns_name}"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  if(DEFINED NS_WARNINGS)
    target_compile_options(${_ns_target} PRIVATE ${NS_WARNINGS})
  endif()
  target_link_libraries(${_ns_target} PRIVATE ns_uia_guids ${NS_WINDOWS_SYSTEM_LIBS} gdi32)
  target_link_options(${_ns_target} PRIVATE ${NS_WINDOWS_STATIC_RUNTIME} -mconsole)
endforeach()
