// Errors, messages, threads, handles and time.
#pragma once

#include "winsim/types.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))

#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_NORMAL 0

extern "C" {
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD code);

// FROM_SYSTEM with ALLOCATE_BUFFER (the buffer is freed with LocalFree) or a caller's buffer.
// Texts come from winsim's small message table, each ending in "\r\n" as the system's do.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                            LPWSTR buffer, DWORD size, void* arguments);
HLOCAL WINAPI LocalFree(HLOCAL mem);

DWORD WINAPI GetCurrentThreadId(void);
HANDLE WINAPI GetCurrentThread(void);
DWORD WINAPI GetCurrentProcessId(void);
HANDLE WINAPI GetCurrentProcess(void);
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
int WINAPI GetThreadPriority(HANDLE thread);
BOOL WINAPI CloseHandle(HANDLE handle);
HMODULE WINAPI GetModuleHandleW(LPCWSTR name);

// Time follows winsim's clock: real time by default, or a virtual clock that tests advance.
void WINAPI Sleep(DWORD milliseconds);
ULONGLONG WINAPI GetTickCount64(void);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void WINAPI GetSystemTimePreciseAsFileTime(LPFILETIME time);
}
