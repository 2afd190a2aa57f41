// Injects keys and clicks with SendInput and records, with low-level hooks of its own, what passed
// the hooks installed after its own (the newest hook is called first, so a hook installed later by
// another process decides before the probe sees anything).
//
// Prints "ready" once its hooks are installed, then reads commands from standard input:
//   send <item> ...   one SendInput event per item, in order; then a marker key that every hook
//                     passes; once the probe's own hook has seen the marker it prints one line: a
//                     JSON array of what it saw since the previous command, the markers left out
//   quit              ends the probe
// Items: kd:<vk> and ku:<vk> (key down, key up; an optional @<value> sets dwExtraInfo),
//        md:<button> and mu:<button> (left, right, middle, x1, x2), mv (a move by 0,0).
// Key records: {"t":"k","vk":..,"msg":..,"flags":..,"extra":..}; mouse records:
// {"t":"m","msg":..,"data":..,"x":..,"y":..,"flags":..,"extra":..}.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr WORD kMarkerKey = 0x07;  // a key code without a name: the module passes it untouched
constexpr ULONG_PTR kMarkerTag = 0x50524F42;

std::mutex g_mutex;
std::vector<std::string> g_seen;
std::atomic<int> g_markers{0};  // marker key-ups seen
DWORD g_main_thread = 0;

LRESULT CALLBACK keyboard_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* r = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    if (r->vkCode == kMarkerKey && r->dwExtraInfo == kMarkerTag) {
      if (r->flags & LLKHF_UP) g_markers.fetch_add(1);
    } else {
      char line[160];
      std::snprintf(line, sizeof line, "{\"t\":\"k\",\"vk\":%lu,\"msg\":%llu,\"flags\":%lu,\"extra\":%llu}",
                    static_cast<unsigned long>(r->vkCode), static_cast<unsigned long long>(wparam),
                    static_cast<unsigned long>(r->flags), static_cast<unsigned long long>(r->dwExtraInfo));
      std::lock_guard lock(g_mutex);
      g_seen.emplace_back(line);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK mouse_proc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* r = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    char line[192];
    std::snprintf(line, sizeof line,
                  "{\"t\":\"m\",\"msg\":%llu,\"data\":%lu,\"x\":%ld,\"y\":%ld,\"flags\":%lu,\"extra\":%llu}",
                  static_cast<unsigned long long>(wparam), static_cast<unsigned long>(r->mouseData),
                  static_cast<long>(r->pt.x), static_cast<long>(r->pt.y), static_cast<unsigned long>(r->flags),
                  static_cast<unsigned long long>(r->dwExtraInfo));
    std::lock_guard lock(g_mutex);
    g_seen.emplace_back(line);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

bool send_one(INPUT input) {
  // No lock is held here: the hooks may be called inside SendInput.
  return SendInput(1, &input, sizeof(INPUT)) == 1;
}

bool send_key(WORD vk, bool up, ULONG_PTR extra) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  input.ki.dwExtraInfo = extra;
  return send_one(input);
}

bool send_item(const std::string& item) {
  const size_t colon = item.find(':');
  const std::string kind = item.substr(0, colon);
  std::string arg = colon == std::string::npos ? "" : item.substr(colon + 1);
  ULONG_PTR extra = 0;
  if (const size_t at = arg.find('@'); at != std::string::npos) {
    extra = static_cast<ULONG_PTR>(std::strtoull(arg.c_str() + at + 1, nullptr, 0));
    arg.resize(at);
  }
  if (kind == "kd" || kind == "ku")
    return send_key(static_cast<WORD>(std::strtoul(arg.c_str(), nullptr, 0)), kind == "ku", extra);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwExtraInfo = extra;
  if (kind == "mv") {
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    return send_one(input);
  }
  const bool down = kind == "md";
  if (!down && kind != "mu") return false;
  if (arg == "left") {
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  } else if (arg == "right") {
    input.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
  } else if (arg == "middle") {
    input.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
  } else if (arg == "x1" || arg == "x2") {
    input.mi.dwFlags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
    input.mi.mouseData = arg == "x1" ? XBUTTON1 : XBUTTON2;
  } else {
    return false;
  }
  return send_one(input);
}

// Reads the commands; the main thread only runs the message loop that carries the hooks.
DWORD WINAPI command_thread(void*) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") break;
    if (command != "send") {
      std::printf("{\"error\":\"unknown command\"}\n");
      std::fflush(stdout);
      continue;
    }
    bool ok = true;
    for (std::string item; words >> item;) ok = send_item(item) && ok;
    const int markers = g_markers.load();
    send_key(kMarkerKey, false, kMarkerTag);
    send_key(kMarkerKey, true, kMarkerTag);
    for (int i = 0; i < 500 && g_markers.load() == markers; ++i) Sleep(10);
    std::string out = "[";
    {
      std::lock_guard lock(g_mutex);
      for (size_t i = 0; i < g_seen.size(); ++i) out += (i ? "," : "") + g_seen[i];
      g_seen.clear();
    }
    out += "]";
    if (!ok) out = "{\"error\":\"SendInput refused an event\"}";
    if (g_markers.load() == markers) out = "{\"error\":\"the marker never came\"}";
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
  }
  PostThreadMessageW(g_main_thread, WM_QUIT, 0, 0);
  return 0;
}

}  // namespace

int main() {
  g_main_thread = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  HMODULE module = GetModuleHandleW(nullptr);
  HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_proc, module, 0);
  HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, mouse_proc, module, 0);
  if (keyboard == nullptr || mouse == nullptr) {
    std::fprintf(stderr, "input_probe: SetWindowsHookExW failed: %lu\n", GetLastError());
    return 2;
  }
  HANDLE commands = CreateThread(nullptr, 0, command_thread, nullptr, 0, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  UnhookWindowsHookEx(keyboard);
  UnhookWindowsHookEx(mouse);
  WaitForSingleObject(commands, 1000);
  return 0;
}
