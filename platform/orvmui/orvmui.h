// The maker's MUI resource loader (stand-in): finds a localized resource library for a module.
#pragma once

#include <windows.h>

#ifdef ORVMUI_BUILDING
#define ORVMUI_API __declspec(dllexport)
#else
#define ORVMUI_API __declspec(dllimport)
#endif

extern "C" {

// Loads library_name from the folder of module as a resource-only module and stores its handle in
// *library; on failure *library is null, the Win32 error is the thread's last error and the result
// is that error as an HRESULT. flags is reserved (0).
ORVMUI_API HRESULT WINAPI ORVMUI_LoadResourceLibraryW(HMODULE module, LPCWSTR library_name, DWORD flags,
                                                      HMODULE* library);

}  // extern "C"
