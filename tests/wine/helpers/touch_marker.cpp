// touch_marker <file> [words...]: writes the words, joined by blanks, into <file>, so that a test can
// see that a launched program ran and which arguments reached it. The text appears at once: it is
// written beside the file and then moved into place.
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  std::wstring words;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) words += L' ';
    words += argv[i];
  }
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, words.c_str(), static_cast<int>(words.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, words.c_str(), static_cast<int>(words.size()), text.data(), bytes, nullptr,
                      nullptr);

  const std::wstring target = argv[1];
  const std::wstring partial = target + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != text.size()) return 4;
  if (!MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 5;
  LocalFree(argv);
  return 0;
}
