// NuvBrowserCef.exe: the thin host of the overlay browser library.
#include <windows.h>

extern "C" __declspec(dllimport) int RunWinMain(HINSTANCE instance, LPWSTR command_line, int show_command,
                                                void* sandbox_info);

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR command_line, int show_command) {
  return RunWinMain(instance, command_line, show_command, nullptr);
}
