// Version information of the loaded libcef.
#ifndef CEF_INCLUDE_CEF_VERSION_INFO_H_
#define CEF_INCLUDE_CEF_VERSION_INFO_H_
#pragma once

#include "include/cef_version.h"
#include "include/internal/cef_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Entries: 0 CEF_VERSION_MAJOR, 1 CEF_VERSION_MINOR, 2 CEF_VERSION_PATCH,
// 3 CEF_COMMIT_NUMBER, 4 CHROME_VERSION_MAJOR, 5 CHROME_VERSION_MINOR,
// 6 CHROME_VERSION_BUILD, 7 CHROME_VERSION_PATCH; 0 for any other.
CEF_EXPORT int cef_version_info(int entry);

// Fills all eight entries.
CEF_EXPORT void cef_version_info_all(int* cef_version_major,
                                     int* cef_version_minor,
                                     int* cef_version_patch,
                                     int* cef_commit_number,
                                     int* chrome_version_major,
                                     int* chrome_version_minor,
                                     int* chrome_version_build,
                                     int* chrome_version_patch);

#ifdef __cplusplus
}
#endif

#endif  // CEF_INCLUDE_CEF_VERSION_INFO_H_
