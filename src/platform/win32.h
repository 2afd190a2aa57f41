// The one header through which the module reaches the Windows API. The Windows build includes the
// system headers; the Linux build includes winsim, our stand-in for the calls the module makes, so the
// code above this header is the same on both.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <propidl.h>
#include <propsys.h>
#include <propvarutil.h>
#include <mmreg.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <endpointvolume.h>
// Wide literals: wchar_t is 16-bit on Windows.
#define WSTR(s) L##s
#else
#include "winsim/windows.h"
// Wide literals: WCHAR is char16_t in winsim.
#define WSTR(s) u##s
#endif

#include <cstdint>

static_assert(sizeof(WCHAR) == 2, "WCHAR is a UTF-16 code unit");
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(HRESULT) == 4, "32-bit Win32 integers");
static_assert(sizeof(ULONG_PTR) == sizeof(void*), "ULONG_PTR is pointer-sized");
static_assert(sizeof(LPARAM) == 8 && sizeof(WPARAM) == 8 && sizeof(LRESULT) == 8, "x64 message words");
