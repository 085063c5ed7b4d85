// Shared helpers of the test binaries.
#pragma once

#include <string>

// The build tree and the source tree as Windows paths (ctest hands them to every test).
std::string BuildDir();
std::string SourceDir();
// <build>/bin, where every program and DLL of the build lies.
std::string BinDir();

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

// Runs a command line to its end, with extra "NAME=value" environment entries, and returns its full
// 32-bit exit code (nullopt when it could not start or did not end within the timeout; it is then killed).
std::optional<uint32_t> RunProcess(const std::wstring& command_line, const std::vector<std::wstring>& extra_env = {},
                                   DWORD timeout_ms = 60000);

// A fresh folder under the temp folder, removed with its contents when the object goes.
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name_hint = L"nuv");
  ~TempFolder();
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

std::string ReadWholeFile(const std::wstring& path);
bool WriteWholeFile(const std::wstring& path, const std::string& contents);
std::wstring Widen(const std::string& text);

// The first window of class `class_name` in process `pid`: a top-level one, or with `child` a child (at any
// depth) of one of its top-level windows; null when there is none.
HWND FindProcessWindow(DWORD pid, const wchar_t* class_name, bool child);

// The first visible dialog (class "#32770") of process |pid|, waited for; null when none shows in time.
HWND WaitForDialogOf(DWORD pid, DWORD timeout_ms);
