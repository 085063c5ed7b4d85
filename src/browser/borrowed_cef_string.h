// A CEF string that refers to a wide string's characters without a copy of its own: handing a secret to CEF
// this way leaves no copy that would be freed without being wiped.
#pragma once

#include <string>

#include "include/internal/cef_string.h"

inline CefString BorrowCefString(const std::wstring& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "CEF's strings are UTF-16 like Windows' wide strings");
  return CefString(reinterpret_cast<const char16_t*>(text.c_str()), text.size(), false);
}
