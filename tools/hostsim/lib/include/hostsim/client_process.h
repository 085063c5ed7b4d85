// Starts the browser executable the way the host does and reads its full exit code.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hostsim {

struct LaunchOptions {
  // Empty: NuvBrowserCef.exe in the folder of the running program.
  std::wstring exe;
  // The arguments after the executable, each quoted as CommandLineToArgvW expects.
  std::vector<std::wstring> args;
  // Variables set (or, with an empty value, removed) in the child's copy of this environment.
  std::vector<std::pair<std::wstring, std::wstring>> env;
  // Kill the process and everything it started when the ClientProcess goes (a job object).
  bool kill_on_close = true;
};

class ClientProcess {
 public:
  ClientProcess() = default;
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  // CreateProcessW; false (with `Error`) when it fails or a process is already held.
  bool Start(const LaunchOptions& options);

  bool started() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }
  DWORD Error() const { return error_; }
  const std::wstring& command_line() const { return command_line_; }

  bool Running() const;
  // The full 32-bit exit code (Wine's Linux exit status keeps only 8 bits), or none while it still
  // runs after `timeout_ms`.
  std::optional<uint32_t> WaitForExit(DWORD timeout_ms);
  // Ends the process (and, with a job, everything it started) and waits for it.
  void Terminate(uint32_t code);

 private:
  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;
  DWORD pid_ = 0;
  DWORD error_ = 0;
  std::wstring command_line_;
};

// The folder of the running program, without a trailing backslash.
std::wstring ProgramFolder();
// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& arg);

}  // namespace hostsim
