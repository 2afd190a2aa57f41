// Native process queries (ntdll's Zw calls) and the process snapshot of the tool-help calls.
#pragma once

#include "winsim/types.h"

#define NTAPI

typedef DWORD ACCESS_MASK;
typedef ULONG* PULONG;

// NTSTATUS values the process calls answer with.
#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)
#define STATUS_SUCCESS (static_cast<NTSTATUS>(0x00000000u))
#define STATUS_INVALID_INFO_CLASS (static_cast<NTSTATUS>(0xC0000003u))
#define STATUS_INFO_LENGTH_MISMATCH (static_cast<NTSTATUS>(0xC0000004u))
#define STATUS_ACCESS_VIOLATION (static_cast<NTSTATUS>(0xC0000005u))
#define STATUS_INVALID_HANDLE (static_cast<NTSTATUS>(0xC0000008u))
#define STATUS_INVALID_CID (static_cast<NTSTATUS>(0xC000000Bu))
#define STATUS_INVALID_PARAMETER (static_cast<NTSTATUS>(0xC000000Du))
#define STATUS_ACCESS_DENIED (static_cast<NTSTATUS>(0xC0000022u))

// Process access rights
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000

typedef struct _UNICODE_STRING {
  USHORT Length;         // bytes, without a terminator
  USHORT MaximumLength;  // bytes
  WCHAR* Buffer;
} UNICODE_STRING, *PUNICODE_STRING;

typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

typedef struct _CLIENT_ID {
  HANDLE UniqueProcess;
  HANDLE UniqueThread;
} CLIENT_ID, *PCLIENT_ID;

typedef enum _PROCESSINFOCLASS {
  ProcessBasicInformation = 0,
  ProcessImageFileName = 27,
} PROCESSINFOCLASS;

static_assert(sizeof(UNICODE_STRING) == 16 && offsetof(UNICODE_STRING, Buffer) == 8);
static_assert(sizeof(OBJECT_ATTRIBUTES) == 48 && sizeof(CLIENT_ID) == 16);

// Tool-help process snapshot
#define TH32CS_SNAPPROCESS 0x00000002
#define ERROR_NO_MORE_FILES 18L

typedef struct tagPROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *LPPROCESSENTRY32W;

static_assert(sizeof(PROCESSENTRY32W) == 568 && offsetof(PROCESSENTRY32W, szExeFile) == 44);

extern "C" {
// Opens a process of winsim's process table. A process that is not in the table answers
// STATUS_INVALID_CID; one scripted as refusing answers its scripted status. Attributes must be given
// with their Length set, and a client id's thread must be null (winsim opens processes only).
NTSTATUS NTAPI ZwOpenProcess(PHANDLE handle, ACCESS_MASK desired_access, POBJECT_ATTRIBUTES attributes,
                             PCLIENT_ID client_id);
// ProcessImageFileName: the image path in the kernel's device form as a UNICODE_STRING whose
// characters (and a terminator) follow it in the caller's buffer. A buffer smaller than that answers
// STATUS_INFO_LENGTH_MISMATCH with the size needed in *return_length; so does any size on success.
// Other classes answer STATUS_INVALID_INFO_CLASS; a handle that is not an open process handle
// STATUS_INVALID_HANDLE.
NTSTATUS NTAPI ZwQueryInformationProcess(HANDLE process, PROCESSINFOCLASS info_class, PVOID info, ULONG length,
                                         PULONG return_length);
NTSTATUS NTAPI ZwClose(HANDLE handle);

// A snapshot of the process table's listed processes, closed with CloseHandle. Only
// TH32CS_SNAPPROCESS is accepted. An entry whose dwSize is not sizeof(PROCESSENTRY32W) fails with
// ERROR_BAD_LENGTH; after the last entry the calls fail with ERROR_NO_MORE_FILES.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
}
