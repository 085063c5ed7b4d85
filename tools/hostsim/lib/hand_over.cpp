/*
 * Hands a pipe name to an already running process over a named pipe that belongs to the user, and
 * reports success only if the same name comes back.
 */
#include "hostsim/hand_over.h"

#include <windows.h>

namespace hostsim {

bool HandOverLaunch(const std::wstring& user, const std::string& pipe_name) {
  const std::wstring name = L"\\\\.\\pipe\\NUVBrowserCef_" + user;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // At most 50 tries; even after a successful wait another client may take the free instance
  // first, so the open is repeated.
  for (int attempt = 0; attempt < 50 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    // Busy while the listener serves another start; absent for a moment between two of them.
    if (GetLastError() == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), 1000);
    } else {
      Sleep(20);
    }
  }
  if (pipe == INVALID_HANDLE_VALUE) return false;
  DWORD mode = PIPE_READMODE_MESSAGE;
  bool ok = SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != FALSE;
  DWORD written = 0;
  ok = ok && WriteFile(pipe, pipe_name.data(), static_cast<DWORD>(pipe_name.size()), &written, nullptr) &&
       written == pipe_name.size();
  char echo[512];
  DWORD read = 0;
  // In message mode one read takes the whole echo; one longer than 512 bytes makes ReadFile fail.
  ok = ok && ReadFile(pipe, echo, sizeof(echo), &read, nullptr) && std::string(echo, read) == pipe_name;
  CloseHandle(pipe);
  return ok;
}

}  // namespace hostsim
