// The library's only export.
#include <windows.h>
#include <shellapi.h>

#include "app/run_main.h"

// Splits the whole process command line, not the LPWSTR argument, so RunMain's own arguments start
// at argv[1].
extern "C" __declspec(dllexport) int RunWinMain(HINSTANCE, LPWSTR, int, void* sandbox_info) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 1;
  const int result = RunMain(argc, argv, sandbox_info);
  // One block holds the array and its strings, so RunMain must finish first.
  LocalFree(argv);
  return result;
}
