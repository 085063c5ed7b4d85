/*
 * Works out the browser's profile folder, clears session and cache folders, and starts a second
 * process of the same executable to delete a cache folder. GetSOLFilePath builds the profile path;
 * the functions that delete or launch take their folders as arguments and share no state.
 * IsFolderStrictlyBelow guards the two start-up clean-ups and the launch, and RemoveTreeNoFollow
 * does the actual removal. The clean-ups report failure through the trace alone and return
 * nothing, so a caller cannot tell from the call whether a folder is gone.
 */
#include "app/cache_folders.h"

#include <windows.h>

#include <cctype>
#include <climits>
#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/lockdown_policy.h"
#include "foundation/trace.h"
#include "include/cef_version_info.h"

NUV_TRACE_FILE("cache_folders.cpp")

namespace {

// These suffixes start with a backslash because they are appended directly to a folder path.
constexpr wchar_t kSessionsSubfolder[] = L"\\Default\\Sessions";
constexpr wchar_t kLocalStateFile[] = L"\\Local State";
constexpr wchar_t kProductFolder[] = L"\\Orvane\\NuvBrowserCef\\#SharedObjects";

bool FolderExists(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The normalised full path (GetFullPathNameW), without a trailing separator; empty when it cannot be had.
std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  std::wstring full(MAX_PATH, L'\0');
  // Two attempts suffice: when the buffer is too small, the call returns the size it needs
  // including the terminator, and the second pass uses exactly that size. On success it returns
  // the length without the terminator, hence the strict comparison.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      while (full.size() > 1 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
      return full;
    }
    full.assign(length, L'\0');
  }
  return std::wstring();
}

// The executable's own path, however long.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (path.size() <= 32768) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A truncated path fills the whole buffer (and under Wine is not NUL-terminated).
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.assign(path.size() * 2, L'\0');
  }
  return std::wstring();
}

// Passes for version 6.0 and above, so 10.0 passes and 5.1 does not; GetSOLFilePath picks the
// application data folder by it.
bool IsWindowsVistaOrLater() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 0;
  version.wServicePackMajor = 0;
  ULONGLONG condition = 0;
  condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition);
}

}  // namespace

bool RemoveTreeNoFollow(const std::wstring& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  // A folder or file that is already gone counts as removed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  // A link or junction is removed itself; what it points at is left alone.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    bool complete = true;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        // One failure does not stop the loop: the remaining entries are still tried, and the
        // result only records that something was left.
        if (!RemoveTreeNoFollow(folder + L"\\" + name)) complete = false;
      } while (FindNextFileW(find, &entry));
      // The search handle has to be closed before RemoveDirectoryW, since an open handle would
      // keep the folder from going away.
      FindClose(find);
    }
    if (!RemoveDirectoryW(folder.c_str())) complete = false;
    return complete;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(folder.c_str()) != FALSE;
  // DeleteFileW refuses read-only files, so the attribute is cleared first.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(folder.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(folder.c_str()) != FALSE;
}

bool IsPlainPathComponent(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    // Separators would add path levels, and a colon could name a drive or an alternate data
    // stream.
    if (c == L'\\' || c == L'/' || c == L':' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool IsFolderStrictlyBelow(const std::wstring& folder, const std::wstring& parent) {
  const std::wstring full_folder = FullPath(folder);
  const std::wstring full_parent = FullPath(parent);
  // Below the parent there must be room for a separator and at least one more character, so a
  // folder equal to its parent is refused. A path that cannot be normalised is refused too.
  if (full_folder.empty() || full_parent.empty() || full_folder.size() <= full_parent.size() + 1) return false;
  // Keeps a shared prefix from counting as a parent: for parent C:\p, the folder C:\pq\a has q at
  // index 4 and fails, while C:\p\a has the separator there.
  if (full_folder[full_parent.size()] != L'\\') return false;
  // Windows paths compare without regard to letter case.
  return CompareStringOrdinal(full_folder.c_str(), static_cast<int>(full_parent.size()), full_parent.c_str(),
                              static_cast<int>(full_parent.size()), TRUE) == CSTR_EQUAL;
}

// A profile path from the policy wins and is appended unchanged; otherwise the path is built from
// USERPROFILE. Existing content of path is kept, and on failure nothing has been appended.
bool GetSOLFilePath(std::wstring& path) {
  TRACE_FLOW("GetSOLFilePath");
  const std::wstring policy_path = LockdownPolicy::GetInstance()->GetProfilePath();
  if (!policy_path.empty()) {
    path += policy_path;
    TRACE_FLOW("GetSOLFilePath", path);
    return true;
  }
  const DWORD size = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (size == 0) {
    TRACE_ERROR("GetSOLFilePath", GetLastError());
    return false;
  }
  std::vector<wchar_t> buffer(size);
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", buffer.data(), size);
  if (length == 0 || length >= size) {
    TRACE_ERROR("GetSOLFilePath", GetLastError());
    return false;
  }
  // The device prefix stays in the path after normalisation, so a cache folder has to carry it as
  // well to compare as below this folder.
  path += L"\\\\.\\";
  path.append(buffer.data(), length);
  path += IsWindowsVistaOrLater() ? L"\\AppData\\LocalLow" : L"\\Application Data";
  path += kProductFolder;
  TRACE_FLOW("GetSOLFilePath", path);
  return true;
}

void DeleteSessionsFolder(const std::wstring& cache_folder, const std::wstring& profile_folder) {
  // An empty cache folder would turn the suffix into a path from the root of the current drive.
  if (cache_folder.empty()) return;
  const std::wstring sessions = cache_folder + kSessionsSubfolder;
  if (!IsFolderStrictlyBelow(sessions, profile_folder)) {
    TRACE_ERROR("DeleteSessionsFolder", L"not below the profile folder, left alone", sessions);
    return;
  }
  if (!FolderExists(sessions)) {
    TRACE_FLOW("DeleteSessionsFolder", L"no sessions folder", sessions);
    return;
  }
  const bool removed = RemoveTreeNoFollow(sessions);
  TRACE_FLOW("DeleteSessionsFolder", sessions, removed);
  if (!removed) TRACE_ERROR("DeleteSessionsFolder", sessions);
}

int ReadChromiumVersionFromLocalState(const std::wstring& cache_folder) {
  const std::filesystem::path file(cache_folder + kLocalStateFile);
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return 0;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    TRACE_ERROR("ReadChromiumVersionFromLocalState", "cannot open Local State");
    return 0;
  }
  // With exceptions off, malformed input yields a discarded value, tested next, instead of a
  // throw.
  const nlohmann::json root = nlohmann::json::parse(stream, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    TRACE_ERROR("ReadChromiumVersionFromLocalState", "Local State is not JSON");
    return 0;
  }
  const nlohmann::json* node = &root;
  for (const char* key : {"optimization_guide", "on_device", "last_version"}) {
    // Checked at each level because the const operator[] must not be used with an absent key.
    if (!node->is_object() || !node->contains(key)) return 0;
    node = &(*node)[key];
  }
  if (!node->is_string()) return 0;
  const std::string version = node->get<std::string>();
  // Takes the text before the first dot, or the whole string without one: "120.0.1" gives "120".
  const std::string major = version.substr(0, version.find('.'));
  if (major.empty()) {
    TRACE_ERROR("ReadChromiumVersionFromLocalState", version);
    return 0;
  }
  long long value = 0;
  for (char c : major) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      TRACE_ERROR("ReadChromiumVersionFromLocalState", version);
      return 0;
    }
    value = value * 10 + (c - '0');
    // Testing after each digit also keeps value far from overflowing long long, however many
    // digits follow.
    if (value > INT_MAX) return 0;
  }
  return static_cast<int>(value);
}

void DeleteCacheIfChromeVersionIsNewer(const std::wstring& cache_folder, const std::wstring& profile_folder) {
  if (cache_folder.empty()) return;
  const int running = cef_version_info(4);
  const int stored = ReadChromiumVersionFromLocalState(cache_folder);
  TRACE_FLOW("DeleteCacheIfChromeVersionIsNewer", running, stored);
  // Deletes only a cache written by a newer version than the running one: stored 130 with running
  // 128 goes on, stored 128 stops. Zero means the version could not be read, and the cache is
  // kept.
  if (stored == 0 || stored <= running || !FolderExists(cache_folder)) return;
  if (!IsFolderStrictlyBelow(cache_folder, profile_folder)) {
    TRACE_ERROR("DeleteCacheIfChromeVersionIsNewer", L"not below the profile folder, left alone", cache_folder);
    return;
  }
  const bool removed = RemoveTreeNoFollow(cache_folder);
  TRACE_FLOW("DeleteCacheIfChromeVersionIsNewer", cache_folder, removed);
  if (!removed) TRACE_ERROR("DeleteCacheIfChromeVersionIsNewer", cache_folder);
}

// Takes no profile folder to compare with, so the caller must already have settled that this
// folder may go.
void DeleteCacheFolder(const std::wstring& folder) {
  if (folder.empty()) {
    TRACE_FLOW("DeleteCacheFolder", "no folder");
    return;
  }
  if (!FolderExists(folder)) {
    TRACE_FLOW("DeleteCacheFolder", L"folder does not exist", folder);
    return;
  }
  const bool removed = RemoveTreeNoFollow(folder);
  TRACE_FLOW("DeleteCacheFolder", folder, removed);
  if (!removed) TRACE_ERROR("DeleteCacheFolder", folder);
}

std::wstring DeleteClientCacheCommandLine(const std::wstring& cache_folder) {
  // The running executable itself: another working directory may hold no such program, or another one.
  const std::wstring executable = ModulePath();
  if (executable.empty()) return std::wstring();
  // The quotes keep paths with spaces together as single arguments.
  return L"\"" + executable + L"\" deleteClientCache \"" + cache_folder + L"\"";
}

void LaunchDeleteClientCacheProcess(const std::wstring& cache_folder, const std::wstring& profile_folder) {
  TRACE_FLOW("LaunchDeleteClientCacheProcess", cache_folder);
  if (!IsFolderStrictlyBelow(cache_folder, profile_folder)) {
    TRACE_ERROR("LaunchDeleteClientCacheProcess", L"not below the profile folder, not started", cache_folder);
    return;
  }
  // Not const, because CreateProcessW may write into the command line buffer it is given.
  std::wstring command_line = DeleteClientCacheCommandLine(cache_folder);
  if (command_line.empty()) {
    TRACE_ERROR("LaunchDeleteClientCacheProcess", GetLastError());
    return;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    TRACE_ERROR("LaunchDeleteClientCacheProcess", GetLastError());
    return;
  }
  // Closing the handles does not end the child; it runs on by itself and nothing here waits for
  // its result.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}
