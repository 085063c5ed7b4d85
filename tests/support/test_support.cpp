/*
 * Helpers for tests that start processes, look for their windows and work with files. Window
 * searches pass a small struct through the enumeration's LPARAM, and the callback leaves the match
 * there. Process runs build a merged environment and wait with a limit. The folder paths come from
 * environment variables, rewritten to Windows form.
 */
#include "test_support.h"

#include <cstdlib>
#include <cwchar>

namespace {
// ctest hands Linux paths; Wine maps the Linux root to drive Z:.
std::string FromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return "";
  std::string path = value;
  // "/home/a/build" becomes "Z:\home\a\build"; a path without a leading slash only has its
  // separators changed.
  if (path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

struct WindowSearch {
  DWORD pid;
  const wchar_t* class_name;
  bool child;
  HWND found;
};

// Returning TRUE goes on with the enumeration and FALSE ends it, so the first match is the one
// kept.
BOOL CALLBACK MatchWindowClass(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  if (wcscmp(name, search->class_name) != 0) return TRUE;
  search->found = hwnd;
  return FALSE;
}

BOOL CALLBACK SearchTopLevelWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != search->pid) return TRUE;
  if (search->child) {
    // Visits descendants at every depth, not just direct children. The outcome is read from
    // search->found, as the return value of EnumChildWindows has no meaning.
    EnumChildWindows(hwnd, MatchWindowClass, param);
  } else {
    MatchWindowClass(hwnd, param);
  }
  return search->found ? FALSE : TRUE;
}

}  // namespace

// Gives the first match, or null when the process has no such window at this moment; it does not
// wait.
HWND FindProcessWindow(DWORD pid, const wchar_t* class_name, bool child) {
  WindowSearch search{pid, class_name, child, nullptr};
  EnumWindows(SearchTopLevelWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string BuildDir() { return FromEnv("NUV_BUILD_DIR"); }
std::string SourceDir() { return FromEnv("NUV_SOURCE_DIR"); }
std::string BinDir() { return BuildDir() + "\\bin"; }

#include <filesystem>
#include <fstream>
#include <sstream>

// Returns the exit code, or nothing both when the process cannot be started and when it runs past
// the timeout.
std::optional<uint32_t> RunProcess(const std::wstring& command_line, const std::vector<std::wstring>& extra_env,
                                   DWORD timeout_ms) {
  // The child's environment: ours plus the extra entries (which win).
  std::wstring block;
  wchar_t* current = GetEnvironmentStringsW();
  // The block is a run of zero-terminated strings closed by an empty one, so the step is the
  // length plus one.
  for (const wchar_t* p = current; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    bool replaced = false;
    for (const std::wstring& extra : extra_env) {
      // The name keeps its "=", so an extra "PATH=x" replaces "Path=..." but not "PATHEXT=...".
      // Every extra entry must contain "=": without one the name is empty and matches all entries.
      const std::wstring name = extra.substr(0, extra.find(L'=') + 1);
      if (_wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0) replaced = true;
    }
    if (!replaced) block += entry + L'\0';
  }
  FreeEnvironmentStringsW(current);
  for (const std::wstring& extra : extra_env) block += extra + L'\0';
  block += L'\0';

  // CreateProcessW may write to its command line, so it gets a copy of its own.
  std::wstring cmd = command_line;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                      nullptr, &startup, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  std::optional<uint32_t> result;
  if (WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result = code;
  } else {
    // A child that overruns is ended so that it does not outlive the test; the result stays empty.
    TerminateProcess(process.hProcess, 0xDEAD);
  }
  CloseHandle(process.hProcess);
  return result;
}

TempFolder::TempFolder(const std::wstring& name_hint) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // The process id keeps parallel test programs apart, and the counter keeps apart folders made
  // within one tick of the clock.
  static int counter = 0;
  path_ = std::wstring(base) + name_hint + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
          std::to_wstring(++counter) + L"_" + std::to_wstring(GetTickCount64());
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The error_code form does not throw on a file system error such as a file still open, which
  // matters inside a destructor.
  std::filesystem::remove_all(path_, error);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadWholeFile(const std::wstring& path) {
  std::ifstream stream{std::filesystem::path(path), std::ios::binary};
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

bool WriteWholeFile(const std::wstring& path, const std::string& contents) {
  std::ofstream stream{std::filesystem::path(path), std::ios::binary};
  stream << contents;
  return static_cast<bool>(stream);
}

std::wstring Widen(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, so empty text returns early. Otherwise the first
  // call measures and the second converts; with an explicit length, no terminator is counted.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
  return result;
}

// Polls about every 50 ms for a visible top-level window of class #32770, the system's dialog
// class. The search runs before the time check, so a timeout of 0 still looks once.
HWND WaitForDialogOf(DWORD pid, DWORD timeout_ms) {
  struct Find {
    DWORD pid;
    HWND found = nullptr;
  };
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  do {
    Find find{pid};
    EnumWindows(
        [](HWND hwnd, LPARAM param) {
          auto* find = reinterpret_cast<Find*>(param);
          DWORD owner_pid = 0;
          GetWindowThreadProcessId(hwnd, &owner_pid);
          wchar_t name[16] = {};
          GetClassNameW(hwnd, name, 16);
          if (owner_pid != find->pid || std::wstring(name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
          find->found = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    if (find.found) return find.found;
    Sleep(50);
  } while (GetTickCount64() < end);
  return nullptr;
}
