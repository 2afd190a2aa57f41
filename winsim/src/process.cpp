#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "winsim/control.h"
#include "winsim/control_process.h"
#include "winsim/windows.h"

namespace {

constexpr const char* kProcessKind = "Process";
constexpr const char* kSnapshotKind = "Snapshot";

// What a process handle holds: the process as it was when opened, so that an ended process still
// answers through a handle opened before.
struct ProcessObject {
  winsim::SimProcess process;
  ACCESS_MASK access = 0;
};

struct SnapshotObject {
  std::mutex mutex;
  std::vector<std::pair<DWORD, std::u16string>> entries;
  size_t next = 0;
};

struct ProcessState {
  std::mutex mutex;
  std::map<uint32_t, winsim::SimProcess> table;
  std::map<uint32_t, winsim::ImageQueryAnswer> answers;
  bool list_empty = false;
};

winsim::SimProcess current_process() {
  winsim::SimProcess self;
  self.pid = GetCurrentProcessId();
  self.image_path = u"\\Device\\HarddiskVolume3\\Program Files\\nodejs\\node.exe";
  self.list_name = u"node.exe";
  return self;
}

ProcessState& state() {
  static ProcessState* s = [] {
    auto* fresh = new ProcessState();
    fresh->table[GetCurrentProcessId()] = current_process();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->table.clear();
      fresh->table[GetCurrentProcessId()] = current_process();
      fresh->answers.clear();
      fresh->list_empty = false;
    });
    return fresh;
  }();
  return *s;
}

void put_entry(LPPROCESSENTRY32W entry, DWORD pid, const std::u16string& name) {
  const DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof(*entry));
  entry->dwSize = size;
  entry->cntUsage = 0;
  entry->th32ProcessID = pid;
  entry->cntThreads = 1;
  entry->pcPriClassBase = 8;
  const size_t units = std::min<size_t>(name.size(), MAX_PATH - 1);
  std::memcpy(entry->szExeFile, name.data(), units * sizeof(WCHAR));
  entry->szExeFile[units] = 0;
}

BOOL snapshot_entry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  auto object = std::static_pointer_cast<SnapshotObject>(winsim::detail::handle_object(snapshot, kSnapshotKind));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!entry || entry->dwSize != sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  std::lock_guard lock(object->mutex);
  if (first) object->next = 0;
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const auto& [pid, name] = object->entries[object->next++];
  put_entry(entry, pid, name);
  return TRUE;
}

}  // namespace

namespace winsim {

void set_process(const SimProcess& process) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.table[process.pid] = process;
}

void remove_process(uint32_t pid) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.table.erase(pid);
}

void set_process_list_empty(bool empty) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.list_empty = empty;
}

void set_image_query_answer(uint32_t pid, std::optional<ImageQueryAnswer> answer) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (answer)
    s.answers[pid] = *answer;
  else
    s.answers.erase(pid);
}

int open_process_handles() {
  auto objects = live_objects();
  auto it = objects.find(kProcessKind);
  return it == objects.end() ? 0 : static_cast<int>(it->second);
}

}  // namespace winsim

extern "C" {

NTSTATUS NTAPI ZwOpenProcess(PHANDLE handle, ACCESS_MASK desired_access, POBJECT_ATTRIBUTES attributes,
                             PCLIENT_ID client_id) {
  if (auto injected = winsim::detail::take_failure("ZwOpenProcess")) return static_cast<NTSTATUS>(*injected);
  if (!handle || !attributes || !client_id) return STATUS_ACCESS_VIOLATION;
  *handle = nullptr;
  if (attributes->Length != sizeof(OBJECT_ATTRIBUTES)) return STATUS_INVALID_PARAMETER;
  if (client_id->UniqueThread) return STATUS_INVALID_PARAMETER;
  const auto pid = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(client_id->UniqueProcess));
  auto& s = state();
  std::shared_ptr<ProcessObject> object;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.table.find(pid);
    if (it == s.table.end()) return STATUS_INVALID_CID;
    if (static_cast<NTSTATUS>(it->second.open_status) < 0) return static_cast<NTSTATUS>(it->second.open_status);
    object = std::make_shared<ProcessObject>(ProcessObject{it->second, desired_access});
  }
  *handle = winsim::detail::new_handle(kProcessKind, std::move(object));
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwQueryInformationProcess(HANDLE process, PROCESSINFOCLASS info_class, PVOID info, ULONG length,
                                         PULONG return_length) {
  if (auto injected = winsim::detail::take_failure("ZwQueryInformationProcess"))
    return static_cast<NTSTATUS>(*injected);
  auto object = std::static_pointer_cast<ProcessObject>(winsim::detail::handle_object(process, kProcessKind));
  if (!object) return STATUS_INVALID_HANDLE;
  if (info_class != ProcessImageFileName) return STATUS_INVALID_INFO_CLASS;
  if (!(object->access & (PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_QUERY_INFORMATION))) return STATUS_ACCESS_DENIED;

  std::optional<winsim::ImageQueryAnswer> answer;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.answers.find(object->process.pid);
    if (it != s.answers.end()) answer = it->second;
  }

  const std::u16string& path = object->process.image_path;
  const size_t text_bytes = path.size() * sizeof(WCHAR);
  const ULONG needed = static_cast<ULONG>(sizeof(UNICODE_STRING) + text_bytes + sizeof(WCHAR));
  NTSTATUS status = length < needed ? STATUS_INFO_LENGTH_MISMATCH : STATUS_SUCCESS;
  if (answer && answer->status) status = static_cast<NTSTATUS>(*answer->status);
  if (return_length) *return_length = answer && answer->return_length ? *answer->return_length : needed;
  if (status < 0) return status;
  if (!info || length < sizeof(UNICODE_STRING)) return STATUS_INFO_LENGTH_MISMATCH;

  auto* bytes = static_cast<uint8_t*>(info);
  UNICODE_STRING header{};
  header.Length = static_cast<USHORT>(text_bytes);
  header.MaximumLength = static_cast<USHORT>(text_bytes + sizeof(WCHAR));
  header.Buffer = reinterpret_cast<WCHAR*>(bytes + sizeof(UNICODE_STRING));
  // A scripted success into a buffer too small for the whole answer writes what fits.
  const size_t room = length - sizeof(UNICODE_STRING);
  std::memcpy(bytes + sizeof(UNICODE_STRING), path.data(), std::min(text_bytes, room));
  if (room >= text_bytes + sizeof(WCHAR)) std::memset(bytes + sizeof(UNICODE_STRING) + text_bytes, 0, sizeof(WCHAR));
  if (answer) {
    if (answer->length) header.Length = *answer->length;
    if (answer->buffer_offset) header.Buffer = reinterpret_cast<WCHAR*>(reinterpret_cast<uintptr_t>(bytes) + *answer->buffer_offset);
    if (answer->null_buffer) header.Buffer = nullptr;
  }
  std::memcpy(bytes, &header, sizeof(header));
  return status;
}

NTSTATUS NTAPI ZwClose(HANDLE handle) {
  if (auto injected = winsim::detail::take_failure("ZwClose")) return static_cast<NTSTATUS>(*injected);
  return winsim::detail::close_handle(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  WINSIM_FAIL_IF_INJECTED("CreateToolhelp32Snapshot", INVALID_HANDLE_VALUE);
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto snapshot = std::make_shared<SnapshotObject>();
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.list_empty)
      for (const auto& [pid, process] : s.table)
        if (process.list_name) snapshot->entries.emplace_back(pid, *process.list_name);
  }
  return winsim::detail::new_handle(kSnapshotKind, std::move(snapshot));
}

BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  WINSIM_FAIL_IF_INJECTED("Process32FirstW", FALSE);
  return snapshot_entry(snapshot, entry, true);
}

BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  WINSIM_FAIL_IF_INJECTED("Process32NextW", FALSE);
  return snapshot_entry(snapshot, entry, false);
}

}  // extern "C"
