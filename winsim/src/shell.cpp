/*
 * Stands in for ShellExecuteExW: nothing is started, and the call is recorded in a shared list
 * instead. The record is appended under the mutex before the result goes back to the caller, so
 * refused calls show up in shell_launches too, marked as not succeeded. A null info is the
 * exception and leaves no record. A reset empties the list.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "winsim/control.h"
#include "winsim/control_security.h"
#include "winsim/windows.h"

namespace {

struct ShellState {
  std::mutex mutex;
  std::vector<winsim::ShellLaunch> launches;
};

ShellState& state() {
  static ShellState* s = [] {
    auto* fresh = new ShellState();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->launches.clear();
    });
    return fresh;
  }();
  return *s;
}

// Keeps a null pointer apart from an empty string, so a record shows which one the caller passed.
std::optional<std::u16string> copy_text(LPCWSTR text) {
  if (!text) return std::nullopt;
  return std::u16string(text);
}

winsim::ShellLaunch record_of(const SHELLEXECUTEINFOW& info) {
  winsim::ShellLaunch launch;
  launch.size = info.cbSize;
  launch.mask = info.fMask;
  launch.has_window = info.hwnd != nullptr;
  launch.verb = copy_text(info.lpVerb);
  launch.file = copy_text(info.lpFile);
  launch.parameters = copy_text(info.lpParameters);
  launch.directory = copy_text(info.lpDirectory);
  launch.show = info.nShow;
  launch.others_zero = !info.hInstApp && !info.lpIDList && !info.lpClass && !info.hkeyClass && !info.dwHotKey &&
                       !info.hIcon && !info.hProcess;
  return launch;
}

}  // namespace

namespace winsim {

std::vector<ShellLaunch> shell_launches() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.launches;
}

}  // namespace winsim

extern "C" {

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  auto failure = winsim::detail::take_failure("ShellExecuteExW");
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Read only as many bytes as the caller says the record has.
  SHELLEXECUTEINFOW copy{};
  // Fields beyond cbSize stay zero from the initialiser, so record_of sees them as null; a larger
  // cbSize is cut to the known structure.
  std::memcpy(&copy, info, std::min<size_t>(info->cbSize, sizeof(copy)));
  winsim::ShellLaunch launch = record_of(copy);
  DWORD code = 0;
  if (failure)
    code = *failure;
  else if (info->cbSize != sizeof(SHELLEXECUTEINFOW))
    code = ERROR_ACCESS_DENIED;
  else if (!info->lpFile && !(info->fMask & SEE_MASK_IDLIST))
    code = ERROR_FILE_NOT_FOUND;
  // A scripted failure counts even when its code is 0.
  launch.succeeded = code == 0 && !failure;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.launches.push_back(launch);
  }
  if (!launch.succeeded) {
    // hInstApp is written back only to a full-size record, since a shorter one may end before that
    // field.
    if (info->cbSize == sizeof(SHELLEXECUTEINFOW))
      info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(code == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF
                                                                                                       : SE_ERR_ACCESSDENIED));
    SetLastError(code);
    return FALSE;
  }
  // Values above 32 mean success in this field.
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = winsim::detail::new_handle("Process", std::make_shared<int>(0));
  return TRUE;
}

}  // extern "C"
