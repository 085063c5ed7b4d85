// The localized resource module that holds the context-menu labels.
#pragma once

#include <windows.h>

class ResManager {
 public:
  // The module in which the labels are looked up: "qubbrowserUI.dll" beside the executable, loaded through
  // the maker's MUI loader, or else the executable's own module. The first call decides for the life of
  // the process. Only called on the UI thread.
  static HMODULE LoadResourceDllIfNecessary();

  // The MUI loader's signature, so that tests can stand in for it.
  using LoaderFunction = HRESULT(WINAPI*)(HMODULE module, LPCWSTR library_name, DWORD flags, HMODULE* library);
  // Puts a loader in place (nullptr restores the real one) and forgets the module chosen so far.
  static void SetLoaderForTesting(LoaderFunction loader);
};
