// Another program on the clipboard, for the Wine clipboard tests.
//   hold_clipboard hold stdin    opens the clipboard, prints "held", keeps it open until a line (or
//                                the end) on standard input, closes it
//   hold_clipboard units         prints the CF_UNICODETEXT block as hex units ("none" without one)
//   hold_clipboard set <hex>...  replaces the clipboard with a CF_UNICODETEXT block of these units
//   hold_clipboard empty         empties the clipboard
//   hold_clipboard emf           replaces the clipboard with an enhanced metafile alone (a rectangle)
//   hold_clipboard listing       prints the formats listed ("formats 14 3"), then the enhanced
//                                metafile's records as hex ("emf none" without one)
// Exit code 0 on success, 1 on a failed call, 2 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool open_clipboard(HWND window = nullptr) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (OpenClipboard(window)) return true;
    Sleep(10);
  }
  std::fprintf(stderr, "OpenClipboard failed: %lu\n", GetLastError());
  return false;
}

// Holds the clipboard with a window of its own: Wine lets a second opener in when both open it
// without a window.
// Until a line feed or the end of standard input.
void wait_for_line() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD read = 0;
  while (ReadFile(input, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
  }
}

int hold() {
  HWND window = CreateWindowExW(0, L"STATIC", L"hold_clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "CreateWindowExW failed: %lu\n", GetLastError());
    return 1;
  }
  if (!open_clipboard(window)) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  wait_for_line();
  CloseClipboard();
  DestroyWindow(window);
  std::printf("released\n");
  std::fflush(stdout);
  return 0;
}

int print_units() {
  if (!open_clipboard()) return 1;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) {
    std::printf("none\n");
  } else {
    const auto* units = static_cast<const WCHAR*>(GlobalLock(data));
    const SIZE_T count = GlobalSize(data) / sizeof(WCHAR);
    for (SIZE_T i = 0; units && i < count; ++i) std::printf(i ? " %04x" : "%04x", units[i]);
    std::printf("\n");
    if (units) GlobalUnlock(data);
  }
  CloseClipboard();
  return 0;
}

int set_units(int count, char** hex) {
  std::vector<WCHAR> units;
  for (int i = 0; i < count; ++i) units.push_back(static_cast<WCHAR>(std::strtoul(hex[i], nullptr, 16)));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units.size() * sizeof(WCHAR));
  if (!block) return 1;
  void* dest = GlobalLock(block);
  if (!dest) return 1;
  std::memcpy(dest, units.data(), units.size() * sizeof(WCHAR));
  GlobalUnlock(block);
  if (!open_clipboard()) return 1;
  const bool ok = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, block);
  if (!ok) GlobalFree(block);
  CloseClipboard();
  return ok ? 0 : 1;
}

int empty() {
  if (!open_clipboard()) return 1;
  const bool ok = EmptyClipboard();
  CloseClipboard();
  return ok ? 0 : 1;
}

int put_emf() {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
  if (!dc) return 1;
  Rectangle(dc, 1, 2, 30, 40);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  if (!emf) return 1;
  if (!open_clipboard()) return 1;
  const bool ok = EmptyClipboard() && SetClipboardData(CF_ENHMETAFILE, emf);
  if (!ok) DeleteEnhMetaFile(emf);
  CloseClipboard();
  return ok ? 0 : 1;
}

int print_listing() {
  if (!open_clipboard()) return 1;
  std::printf("formats");
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
    std::printf(" %u", format);
  std::printf("\nemf");
  auto* emf = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
  const UINT size = emf ? GetEnhMetaFileBits(emf, 0, nullptr) : 0;
  std::vector<BYTE> bits(size);
  if (size == 0 || GetEnhMetaFileBits(emf, size, bits.data()) != size) {
    std::printf(" none");
  } else {
    std::printf(" ");
    for (BYTE b : bits) std::printf("%02x", b);
  }
  std::printf("\n");
  CloseClipboard();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "hold") == 0 && std::strcmp(argv[2], "stdin") == 0) return hold();
  if (argc == 2 && std::strcmp(argv[1], "units") == 0) return print_units();
  if (argc >= 2 && std::strcmp(argv[1], "set") == 0) return set_units(argc - 2, argv + 2);
  if (argc == 2 && std::strcmp(argv[1], "empty") == 0) return empty();
  if (argc == 2 && std::strcmp(argv[1], "emf") == 0) return put_emf();
  if (argc == 2 && std::strcmp(argv[1], "listing") == 0) return print_listing();
  std::fprintf(stderr, "usage: hold_clipboard hold stdin | units | set <hex>... | empty | emf | listing\n");
  return 2;
}
