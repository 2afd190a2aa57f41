// The control side of winsim's process table: the processes ZwOpenProcess opens, the image paths
// ZwQueryInformationProcess reports and the names the tool-help snapshot lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace winsim {

struct SimProcess {
  uint32_t pid = 0;
  // Where the image lies, in the kernel's device form ("\Device\HarddiskVolume2\...\editor.exe").
  std::u16string image_path;
  // What ZwOpenProcess answers: STATUS_SUCCESS (0) opens it; a failure status (e.g. access denied)
  // is returned as it stands and opens nothing.
  uint32_t open_status = 0;
  // The executable name the snapshot lists, or nullopt for a process the snapshot does not list.
  std::optional<std::u16string> list_name;
};

// A scripted answer of ZwQueryInformationProcess for one process, for the answers a well-behaved
// kernel never gives. Each field that is set replaces that part of the normal answer.
struct ImageQueryAnswer {
  std::optional<uint32_t> status;         // the status returned
  std::optional<uint32_t> return_length;  // what *return_length receives
  std::optional<uint16_t> length;         // the UNICODE_STRING's Length written on success
  // Where Buffer points, as a byte offset from the start of the caller's buffer (may lie outside it);
  // nullopt with `null_buffer` false keeps the normal place.
  std::optional<int64_t> buffer_offset;
  bool null_buffer = false;
};

// Adds or replaces a process. After reset the table holds the current process alone:
// GetCurrentProcessId(), "\Device\HarddiskVolume3\Program Files\nodejs\node.exe", listed as "node.exe".
void set_process(const SimProcess& process);
// Removes a process (it has ended): it can no longer be opened, and handles opened before answer
// its queries still (the kernel keeps an ended process's object while a handle holds it).
void remove_process(uint32_t pid);
// Lists no process at all in later snapshots (as a snapshot that failed to gather them), or again.
void set_process_list_empty(bool empty);
void set_image_query_answer(uint32_t pid, std::optional<ImageQueryAnswer> answer);

// The process handles opened and not yet closed.
int open_process_handles();

}  // namespace winsim
