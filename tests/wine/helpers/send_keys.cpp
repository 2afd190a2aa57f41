// Sends key events with SendInput, one per argument pair, in order:
//   send_keys.exe down 0x41 up 0x41
// Exits with 0 when every event was inserted, 1 on a bad argument, 2 when SendInput refused one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: send_keys.exe (down|up) <virtual-key> ...\n");
    return 1;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const bool up = std::strcmp(argv[i], "up") == 0;
    if (!up && std::strcmp(argv[i], "down") != 0) {
      std::fprintf(stderr, "send_keys: expected down or up, got %s\n", argv[i]);
      return 1;
    }
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(std::strtoul(argv[i + 1], nullptr, 0));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    if (SendInput(1, &input, sizeof(INPUT)) != 1) {
      std::fprintf(stderr, "send_keys: SendInput failed: %lu\n", GetLastError());
      return 2;
    }
  }
  return 0;
}
