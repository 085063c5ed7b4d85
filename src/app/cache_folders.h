// The profile folder, the clean-up of the cache folder, and the cache-deletion child.
#pragma once

#include <string>

// Appends the profile folder to `path`; false when USERPROFILE cannot be read.
bool GetSOLFilePath(std::wstring& path);
void DeleteSessionsFolder(const std::wstring& cache_folder);
void DeleteCacheIfChromeVersionIsNewer(const std::wstring& cache_folder);
// The Chromium major version that last wrote the cache; 0 when it cannot be read.
int ReadChromiumVersionFromLocalState(const std::wstring& cache_folder);
void DeleteCacheFolder(const std::wstring& folder);
void LaunchDeleteClientCacheProcess(const std::wstring& cache_folder);

// Removes a folder tree without following directory links or junctions inside it (MinGW's
// std::filesystem::remove_all follows them and would delete what they point at). Returns false
// when something could not be removed; what could be removed is gone.
bool RemoveTreeNoFollow(const std::wstring& folder);
