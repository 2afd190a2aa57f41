// shell_probe <program>: asks the shell to start <program> the way ProcessRunAsAdmin does (the file
// in lpFile, SEE_MASK_INVOKEIDLIST without an ID list), but with the verb "open" and
// SEE_MASK_FLAG_NO_UI, so that no prompt or error dialog can appear. Exits with 0 when the shell
// started it, 1 when it refused. Wine 8's shell takes the missing ID list for the target there.
#include <windows.h>
#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = argv[1];
  info.nShow = SW_HIDE;
  const BOOL started = ShellExecuteExW(&info);
  LocalFree(argv);
  return started ? 0 : 1;
}
