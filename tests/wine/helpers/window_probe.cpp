// Reads a top-level window of another process for the Wine tests: its place, the text of its EDIT
// child and its GUI thread's state. One command per run, one JSON line on standard output:
//   window_probe wait <class>   waits (up to 20 s) for a visible window of that class:
//                               {"hwnd":..,"window":[l,t,r,b],"edit":[l,t,r,b]}
//   window_probe text <class>   {"text":"..."} (WM_GETTEXT of its EDIT child, UTF-8)
//   window_probe gui <class>    {"flags":..,"menuOwner":bool,"foreground":bool} of its GUI thread
// A missing window prints {"error":"..."} and exits with 1.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HWND find(const wchar_t* cls) {
  HWND hwnd = FindWindowW(cls, nullptr);
  return hwnd && IsWindowVisible(hwnd) ? hwnd : nullptr;
}

std::string rect_json(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
  return buffer;
}

std::string escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int fail(const char* message) {
  std::printf("{\"error\":\"%s\"}\n", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: window_probe wait|text|gui <class>");
  const std::string command = argv[1];
  wchar_t cls[256] = {};
  MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, cls, 256);
  HWND hwnd = find(cls);
  if (command == "wait") {
    for (int i = 0; i < 400 && !hwnd; ++i) {
      Sleep(50);
      hwnd = find(cls);
    }
  }
  if (!hwnd) return fail("no such window");
  HWND edit = FindWindowExW(hwnd, nullptr, L"Edit", nullptr);
  if (command == "wait") {
    std::printf("{\"hwnd\":%llu,\"window\":%s,\"edit\":%s}\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)),
                rect_json(hwnd).c_str(), edit ? rect_json(edit).c_str() : "null");
    return 0;
  }
  if (command == "text") {
    if (!edit) return fail("no edit control");
    wchar_t text[4096] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(edit, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied))
      return fail("WM_GETTEXT timed out");
    char utf8[16384] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("{\"text\":\"%s\"}\n", escape(utf8).c_str());
    return 0;
  }
  if (command == "gui") {
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info)) return fail("GetGUIThreadInfo failed");
    std::printf("{\"flags\":%lu,\"menuOwner\":%s,\"foreground\":%s}\n", info.flags, info.hwndMenuOwner ? "true" : "false",
                GetForegroundWindow() == hwnd ? "true" : "false");
    return 0;
  }
  return fail("unknown command");
}
