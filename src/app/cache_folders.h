// The profile folder, the clean-up of the cache folder, and the cache-deletion child.
#pragma once

#include <string>

// Appends the profile folder to `path`; false when USERPROFILE cannot be read.
bool GetSOLFilePath(std::wstring& path);

// The session user comes from the command line and names a folder under the profile folder: only one plain
// path component may (not empty, not "." or "..", no "\", "/" or ":", no control characters).
bool IsPlainPathComponent(const std::wstring& name);
// Whether `folder` lies strictly below `parent`, compared on their normalised full paths. Every deletion of
// the browser process removes only such a folder of the profile folder.
bool IsFolderStrictlyBelow(const std::wstring& folder, const std::wstring& parent);

// The clean-ups before CEF starts; each removes nothing outside the profile folder.
void DeleteSessionsFolder(const std::wstring& cache_folder, const std::wstring& profile_folder);
void DeleteCacheIfChromeVersionIsNewer(const std::wstring& cache_folder, const std::wstring& profile_folder);
// The Chromium major version that last wrote the cache; 0 when it cannot be read.
int ReadChromiumVersionFromLocalState(const std::wstring& cache_folder);
void DeleteCacheFolder(const std::wstring& folder);
// The cache-deletion child's command line: the running executable itself, the mode word and the folder;
// empty when the executable's path cannot be read.
std::wstring DeleteClientCacheCommandLine(const std::wstring& cache_folder);
// Starts the cache-deletion child, for a cache folder below the profile folder only.
void LaunchDeleteClientCacheProcess(const std::wstring& cache_folder, const std::wstring& profile_folder);

// Removes a folder tree without following directory links or junctions inside it (MinGW's
// std::filesystem::remove_all follows them and would delete what they point at). Returns false
// when something could not be removed; what could be removed is gone.
bool RemoveTreeNoFollow(const std::wstring& folder);
