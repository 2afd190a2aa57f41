// Shell: launching a file through the shell.
#pragma once

#include "winsim/types.h"

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_CLASSNAME 0x00000001
#define SEE_MASK_CLASSKEY 0x00000003
#define SEE_MASK_IDLIST 0x00000004
#define SEE_MASK_INVOKEIDLIST 0x0000000C
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400

#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif

// Values of hInstApp
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

static_assert(sizeof(SHELLEXECUTEINFOW) == 112);
static_assert(offsetof(SHELLEXECUTEINFOW, lpVerb) == 16 && offsetof(SHELLEXECUTEINFOW, nShow) == 48);
static_assert(offsetof(SHELLEXECUTEINFOW, hInstApp) == 56 && offsetof(SHELLEXECUTEINFOW, dwHotKey) == 88);
static_assert(offsetof(SHELLEXECUTEINFOW, hProcess) == 104);

extern "C" {
// Records what it was asked (see winsim/control_security.h) and "starts" the file: hInstApp becomes a
// value above 32 and, with SEE_MASK_NOCLOSEPROCESS, hProcess a process handle the caller closes.
// A record whose cbSize is not sizeof(SHELLEXECUTEINFOW) fails with ERROR_ACCESS_DENIED; a NULL file
// without an ID list fails with ERROR_FILE_NOT_FOUND.
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info);
}
