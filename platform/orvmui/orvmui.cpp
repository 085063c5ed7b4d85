#include "orvmui.h"

#include <string>

extern "C" HRESULT WINAPI ORVMUI_LoadResourceLibraryW(HMODULE module, LPCWSTR library_name, DWORD /*flags*/,
                                                      HMODULE* library) {
  if (!library) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  }
  *library = nullptr;
  if (!library_name || !*library_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  }

  // Grow the buffer until the whole path fits: a truncated result is not reliably terminated.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      DWORD error = GetLastError();
      return HRESULT_FROM_WIN32(error);
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t separator = path.find_last_of(L"\\/");
  path.resize(separator == std::wstring::npos ? 0 : separator + 1);
  path += library_name;

  // Mapped as data: only its resources are read, none of its code runs.
  HMODULE loaded = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!loaded) {
    DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error);
  }
  *library = loaded;
  return S_OK;
}
