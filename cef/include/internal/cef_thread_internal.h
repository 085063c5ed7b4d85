// Platform thread identifiers.
#ifndef CEF_INCLUDE_INTERNAL_CEF_THREAD_INTERNAL_H_
#define CEF_INCLUDE_INTERNAL_CEF_THREAD_INTERNAL_H_
#pragma once

#include <windows.h>

#include "include/internal/cef_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C calls that report the calling thread's identifier and handle, both carried as
// DWORD values with 0 kept as the invalid marker, so the compiler will not notice one passed for
// the other.
typedef DWORD cef_platform_thread_id_t;
#define kInvalidPlatformThreadId 0U

CEF_EXPORT cef_platform_thread_id_t cef_get_current_platform_thread_id(void);

typedef DWORD cef_platform_thread_handle_t;
#define kInvalidPlatformThreadHandle 0U

CEF_EXPORT cef_platform_thread_handle_t
cef_get_current_platform_thread_handle(void);

#ifdef __cplusplus
}
#endif

#endif  // CEF_INCLUDE_INTERNAL_CEF_THREAD_INTERNAL_H_
