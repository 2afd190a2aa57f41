#include "windows/ui_auto/process_name.h"

#include <cstring>
#include <vector>

#include "platform/utf16.h"
#include "platform/win32.h"

namespace ui_auto {

namespace {

static_assert(sizeof(UNICODE_STRING) == 16 && offsetof(UNICODE_STRING, Buffer) == 8,
              "the image-name answer starts with a 64-bit UNICODE_STRING");
static_assert(sizeof(OBJECT_ATTRIBUTES) == 48, "object attributes of a 64-bit process");
static_assert(ProcessImageFileName == 27, "the image-file-name information class");
static_assert(kImageQueryMaxWords * 8 >= sizeof(UNICODE_STRING) + 0xFFFF);

// Holds a process handle opened with ZwOpenProcess and closes it with ZwClose.
class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE handle) : handle_(handle) {}
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle() { ZwClose(handle_); }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The UTF-16 text the answer in `words` describes, when its Length and Buffer lie inside it.
std::optional<std::u16string> answer_text(const std::vector<uint64_t>& words) {
  const auto* block = reinterpret_cast<const uint8_t*>(words.data());
  const size_t block_bytes = words.size() * sizeof(uint64_t);
  uint16_t length = 0;
  uint64_t buffer = 0;
  std::memcpy(&length, block + offsetof(UNICODE_STRING, Length), sizeof(length));
  std::memcpy(&buffer, block + offsetof(UNICODE_STRING, Buffer), sizeof(buffer));
  if (length == 0 || buffer == 0) return std::nullopt;
  const uint64_t start = reinterpret_cast<uintptr_t>(block);
  if (buffer < start || buffer - start > block_bytes || length > block_bytes - (buffer - start)) return std::nullopt;
  std::u16string text(length / 2, u'\0');
  std::memcpy(text.data(), block + (buffer - start), text.size() * sizeof(char16_t));
  return text;
}

}  // namespace

std::optional<std::string> image_path_file_name(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  const size_t last = path.rfind(u'\\');
  return platform::utf16_to_utf8(last == std::u16string_view::npos ? path : path.substr(last + 1));
}

std::optional<std::string> process_image_name(uint32_t pid) {
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof(OBJECT_ATTRIBUTES);
  CLIENT_ID client{};
  client.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pid));
  client.UniqueThread = nullptr;
  HANDLE raw = nullptr;
  if (ZwOpenProcess(&raw, PROCESS_QUERY_LIMITED_INFORMATION, &attributes, &client) < 0 || !raw) return std::nullopt;
  ProcessHandle process(raw);

  std::vector<uint64_t> words(kImageQueryFirstWords, 0);
  for (;;) {
    ULONG returned = 0;
    const NTSTATUS status = ZwQueryInformationProcess(process.get(), ProcessImageFileName, words.data(),
                                                      static_cast<ULONG>(words.size() * sizeof(uint64_t)), &returned);
    if (status >= 0) break;
    const size_t needed = (static_cast<size_t>(returned) + 7) / 8;
    if (needed <= words.size() || needed > kImageQueryMaxWords) return std::nullopt;
    words.resize(needed, 0);
  }
  auto text = answer_text(words);
  if (!text) return std::nullopt;
  return image_path_file_name(*text);
}

std::string process_list_name(uint32_t pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return "";
  std::string name;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != pid) continue;
    size_t units = 0;
    while (units < MAX_PATH && entry.szExeFile[units] != 0) ++units;
    name = platform::utf16_to_utf8(platform::wide_view(entry.szExeFile, units));
    break;
  }
  CloseHandle(snapshot);
  return name;
}

std::string process_name_for_pid(uint32_t pid) {
  if (auto name = process_image_name(pid)) return *std::move(name);
  return process_list_name(pid);
}

}  // namespace ui_auto
