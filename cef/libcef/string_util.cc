// UTF conversions and CEF's C string functions.
#include "libcef/string_util.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "include/internal/cef_string_types.h"

namespace cef_standin {

// Converts in two passes: the first call only measures, the second fills a string of that size.
// With an explicit length no terminator is counted, and embedded nulls are kept. Empty text
// returns early because the API fails on a length of 0.
std::u16string Utf8ToUtf16(std::string_view text) {
  if (text.empty())
    return {};
  // Invalid sequences become U+FFFD, as base::UTF8ToUTF16 does.
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::u16string result(static_cast<size_t>(length), u'\0');
  // The cast holds because wchar_t is a 16-bit UTF-16 unit on Windows, the same size as char16_t.
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<wchar_t*>(result.data()), length);
  return result;
}

// The mirror of Utf8ToUtf16, with the same measure-then-fill passes and early return. The last two
// arguments, default character and its flag, must be null for CP_UTF8 or the call fails.
std::string Utf16ToUtf8(std::u16string_view text) {
  if (text.empty())
    return {};
  const wchar_t* data = reinterpret_cast<const wchar_t*>(text.data());
  int length = WideCharToMultiByte(CP_UTF8, 0, data,
                                   static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, data, static_cast<int>(text.size()),
                      result.data(), length, nullptr, nullptr);
  return result;
}

// No conversion takes place here or in Utf16ToWide: on Windows both types hold the same 16-bit
// units, so the length stays equal and unpaired surrogates pass through unchanged.
std::u16string WideToUtf16(std::wstring_view text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()),
                        text.size());
}

std::wstring Utf16ToWide(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()),
                      text.size());
}

// Ignores the locale and leaves bytes outside A-Z alone, so multi-byte UTF-8 sequences survive.
// 'Q' is 81, and 81 - 65 + 97 gives 113, 'q'.
std::string AsciiLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::u16string AsciiLower(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) {
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return result;
}

// Lower casing ASCII never changes the length, so unequal sizes settle the answer before the two
// copies are made.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

}  // namespace cef_standin

namespace {

// Stored as the |dtor| of a copied string. It must use delete[] to match the new[] in SetString,
// and as a plain function it can be called through the struct wherever that ends up.
template <typename Char>
void FreeText(Char* str) {
  delete[] str;
}

// Sets |output| to |src| (copied or referred to), freeing what it held.
template <typename Struct, typename Char>
int SetString(const Char* src, size_t src_len, Struct* output, int copy) {
  if (!output)
    return 0;
  // The old text goes first, so |src| must not point into text that |output| owns. A null |dtor|
  // marks text that was only referred to, which is not freed.
  if (output->dtor && output->str)
    output->dtor(output->str);
  output->str = nullptr;
  output->length = 0;
  output->dtor = nullptr;
  // A null or empty source is no error: |output| stays empty and the call still returns 1.
  if (src && src_len > 0) {
    if (copy) {
      // One unit more than the text, for a terminator that |length| leaves out. "abc" gets a
      // buffer of 4 and a length of 3.
      Char* buffer = new Char[src_len + 1];
      std::memcpy(buffer, src, src_len * sizeof(Char));
      buffer[src_len] = 0;
      output->str = buffer;
      output->dtor = &FreeText<Char>;
    } else {
      // |dtor| stays null, so later clears leave this text alone. The caller must keep |src| alive
      // as long as |output| refers to it, and no terminator is added.
      output->str = const_cast<Char*>(src);
    }
    output->length = src_len;
  }
  return 1;
}

// Frees the text, not the struct. Resetting the fields makes a second clear harmless and leaves
// the struct ready for SetString.
template <typename Struct>
void ClearString(Struct* str) {
  if (!str)
    return;
  if (str->dtor && str->str)
    str->dtor(str->str);
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

// Orders by code unit, then by length, and treats a null struct as an empty string. "ab" against
// "abc" matches over the common 2 units, so the shorter one sorts first and the result is -1.
template <typename Struct>
int CompareString(const Struct* str1, const Struct* str2) {
  size_t len1 = str1 ? str1->length : 0;
  size_t len2 = str2 ? str2->length : 0;
  size_t common = len1 < len2 ? len1 : len2;
  for (size_t i = 0; i < common; ++i) {
    if (str1->str[i] != str2->str[i])
      return str1->str[i] < str2->str[i] ? -1 : 1;
  }
  if (len1 == len2)
    return 0;
  return len1 < len2 ? -1 : 1;
}

// Copies in every case, because callers pass temporaries or locals that are gone once they return.
template <typename Struct, typename Text>
int AssignText(const Text& text, Struct* output) {
  return SetString(text.data(), text.size(), output, true);
}

}  // namespace

using cef_standin::Utf16ToUtf8;
using cef_standin::Utf8ToUtf16;

extern "C" {

// The three setters differ only in character type; the types of |src| and |output| select the
// SetString instance. |copy| of 0 makes |output| borrow |src|.
int cef_string_wide_set(const wchar_t* src, size_t src_len,
                        cef_string_wide_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}
int cef_string_utf8_set(const char* src, size_t src_len,
                        cef_string_utf8_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}
int cef_string_utf16_set(const char16_t* src, size_t src_len,
                         cef_string_utf16_t* output, int copy) {
  return SetString(src, src_len, output, copy);
}

void cef_string_wide_clear(cef_string_wide_t* str) { ClearString(str); }
void cef_string_utf8_clear(cef_string_utf8_t* str) { ClearString(str); }
void cef_string_utf16_clear(cef_string_utf16_t* str) { ClearString(str); }

int cef_string_wide_cmp(const cef_string_wide_t* str1,
                        const cef_string_wide_t* str2) {
  return CompareString(str1, str2);
}
int cef_string_utf8_cmp(const cef_string_utf8_t* str1,
                        const cef_string_utf8_t* str2) {
  return CompareString(str1, str2);
}
int cef_string_utf16_cmp(const cef_string_utf16_t* str1,
                         const cef_string_utf16_t* str2) {
  return CompareString(str1, str2);
}

// Reuses the UTF-16 converter by viewing the wide text as char16_t. A null |src| is given length 0
// whatever |src_len| says, so the view never covers memory that isn't there.
int cef_string_wide_to_utf8(const wchar_t* src, size_t src_len,
                            cef_string_utf8_t* output) {
  return AssignText(
      Utf16ToUtf8(std::u16string_view(
          reinterpret_cast<const char16_t*>(src), src ? src_len : 0)),
      output);
}
// The converted text is a local, so it has to be copied into |output| before this returns.
int cef_string_utf8_to_wide(const char* src, size_t src_len,
                            cef_string_wide_t* output) {
  std::u16string text = Utf8ToUtf16(std::string_view(src, src ? src_len : 0));
  return SetString(reinterpret_cast<const wchar_t*>(text.data()), text.size(),
                   output, true);
}
// A plain copy, as both sides are 16-bit units on Windows. SetString deals with a null |src|, so
// no check is needed here. The reverse function below works alike.
int cef_string_wide_to_utf16(const wchar_t* src, size_t src_len,
                             cef_string_utf16_t* output) {
  return SetString(reinterpret_cast<const char16_t*>(src), src_len, output,
                   true);
}
int cef_string_utf16_to_wide(const char16_t* src, size_t src_len,
                             cef_string_wide_t* output) {
  return SetString(reinterpret_cast<const wchar_t*>(src), src_len, output,
                   true);
}
int cef_string_utf8_to_utf16(const char* src, size_t src_len,
                             cef_string_utf16_t* output) {
  return AssignText(Utf8ToUtf16(std::string_view(src, src ? src_len : 0)),
                    output);
}
int cef_string_utf16_to_utf8(const char16_t* src, size_t src_len,
                             cef_string_utf8_t* output) {
  return AssignText(Utf16ToUtf8(std::u16string_view(src, src ? src_len : 0)),
                    output);
}
// Widens each char to one unit without decoding, so the input has to be ASCII. UTF-8 text must go
// through cef_string_utf8_to_wide instead.
int cef_string_ascii_to_wide(const char* src, size_t src_len,
                             cef_string_wide_t* output) {
  std::wstring text(src, src + (src ? src_len : 0));
  return AssignText(text, output);
}
int cef_string_ascii_to_utf16(const char* src, size_t src_len,
                              cef_string_utf16_t* output) {
  std::u16string text(src, src + (src ? src_len : 0));
  return AssignText(text, output);
}

// Zeroed memory is a valid empty string: with |str| and |dtor| null, the first SetString on it
// finds nothing to free. These structs come from calloc and must go back through the matching free
// function below.
cef_string_userfree_wide_t cef_string_userfree_wide_alloc(void) {
  return static_cast<cef_string_userfree_wide_t>(
      std::calloc(1, sizeof(cef_string_wide_t)));
}
cef_string_userfree_utf8_t cef_string_userfree_utf8_alloc(void) {
  return static_cast<cef_string_userfree_utf8_t>(
      std::calloc(1, sizeof(cef_string_utf8_t)));
}
cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc(void) {
  return static_cast<cef_string_userfree_utf16_t>(
      std::calloc(1, sizeof(cef_string_utf16_t)));
}
// The text is released first, since its pointer and |dtor| live in the struct that free() then
// takes away. Null is accepted by both steps.
void cef_string_userfree_wide_free(cef_string_userfree_wide_t str) {
  ClearString(str);
  std::free(str);
}
void cef_string_userfree_utf8_free(cef_string_userfree_utf8_t str) {
  ClearString(str);
  std::free(str);
}
void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str) {
  ClearString(str);
  std::free(str);
}

// Works on a private copy because CharLowerBuffW changes its buffer in place and |src| is const.
// The mapping is unit for unit, so the length stays the same. Unlike AsciiLower it also handles
// letters beyond ASCII.
int cef_string_utf16_to_lower(const char16_t* src, size_t src_len,
                              cef_string_utf16_t* output) {
  std::wstring text(reinterpret_cast<const wchar_t*>(src), src ? src_len : 0);
  if (!text.empty())
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return cef_string_wide_to_utf16(text.data(), text.size(), output);
}
// The same steps as lower casing. As the mapping can't grow the text, a letter whose upper case
// form needs two characters, such as the German sharp s, isn't expanded.
int cef_string_utf16_to_upper(const char16_t* src, size_t src_len,
                              cef_string_utf16_t* output) {
  std::wstring text(reinterpret_cast<const wchar_t*>(src), src ? src_len : 0);
  if (!text.empty())
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return cef_string_wide_to_utf16(text.data(), text.size(), output);
}

}  // extern "C"
