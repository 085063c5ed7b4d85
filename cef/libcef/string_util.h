// UTF conversions used throughout the engine.
#ifndef CEF_LIBCEF_STRING_UTIL_H_
#define CEF_LIBCEF_STRING_UTIL_H_

#include <string>
#include <string_view>

#include "include/internal/cef_string.h"

namespace cef_standin {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

inline std::string ToUtf8(const CefString& text) { return text.ToString(); }
inline std::u16string ToUtf16(const CefString& text) { return text.ToString16(); }
inline CefString FromUtf8(std::string_view text) {
  return CefString(Utf8ToUtf16(text));
}

// ASCII-only lower casing (for schemes, hosts, switch and header names).
std::string AsciiLower(std::string_view text);
std::u16string AsciiLower(std::u16string_view text);
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_STRING_UTIL_H_
