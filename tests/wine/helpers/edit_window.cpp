// A window in the foreground whose EDIT control holds a text with part of it selected, for the
// Wine tests of the copy that getSelection falls back to:
//   edit_window "<text>" <start> <end>
// Prints "ready l t r b" (the window's screen rectangle) once the window is shown. Each line
// "select" on standard input then gives the edit control the focus and selects start..end again
// (a click that brought the window forward may have moved the caret) and prints "selected"; "text"
// prints the control's text; "quit" (or the end of the input) closes the window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kSelect = WM_APP + 1;
HWND g_edit = nullptr;
int g_start = 0;
int g_end = 0;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kSelect:
      SetForegroundWindow(hwnd);
      SetFocus(g_edit);
      SendMessageW(g_edit, EM_SETSEL, static_cast<WPARAM>(g_start), static_cast<LPARAM>(g_end));
      if (wparam != 0) {
        std::printf("selected\n");
        std::fflush(stdout);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

std::wstring widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  return out;
}

DWORD WINAPI read_commands(void* param) {
  HWND hwnd = static_cast<HWND>(param);
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    const std::string command(line, strcspn(line, "\r\n"));
    if (command == "select") {
      PostMessageW(hwnd, kSelect, 1, 0);
    } else if (command == "text") {
      wchar_t text[512] = {};
      GetWindowTextW(g_edit, text, 512);
      char utf8[1024] = {};
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
      std::printf("text %s\n", utf8);
      std::fflush(stdout);
    } else if (command == "quit") {
      break;
    }
  }
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: edit_window <text> <start> <end>\n");
    return 2;
  }
  g_start = std::atoi(argv[2]);
  g_end = std::atoi(argv[3]);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"NsEditWindow";
  if (!RegisterClassW(&wc)) return 1;
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Edit window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 480,
                              200, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  const std::wstring text = widen(argv[1]);
  g_edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL |
                           ES_NOHIDESEL, 10, 100, 300, 28, hwnd, nullptr, instance, nullptr);
  if (!g_edit) return 1;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SendMessageW(hwnd, kSelect, 0, 0);
  RECT r{};
  GetWindowRect(hwnd, &r);
  std::printf("ready %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
  std::fflush(stdout);
  CreateThread(nullptr, 0, read_commands, hwnd, 0, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
