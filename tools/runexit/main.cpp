// runexit: starts a command line inside Wine and prints its full 32-bit exit code
// (the Linux exit status of a Wine process keeps only 8 bits).
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: runexit program [arguments...]\n");
    return 2;
  }
  std::wstring command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += L' ';
    std::wstring arg = argv[i];
    const bool quote = arg.empty() || arg.find_first_of(L" \t\"") != std::wstring::npos;
    if (quote) {
      command_line += L'"';
      for (wchar_t c : arg) {
        if (c == L'"') command_line += L'\\';
        command_line += c;
      }
      command_line += L'"';
    } else {
      command_line += arg;
    }
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "runexit: cannot start (error %lu)\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("exit code %lu (0x%08lX)\n", code, code);
  return 0;
}
