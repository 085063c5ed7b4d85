/*
 * Converts text between UTF-16, UTF-8 and other code pages, finds the executable's folder, reads
 * whole files and splits strings. The functions share no state and do not call one another, so no
 * order of calls is needed. The conversions hand their lengths to Windows as int, so each first
 * turns away empty text and text longer than INT_MAX. Failure and empty input give the same empty
 * result, so a caller cannot tell them apart from the value alone.
 */
#include "foundation/text_util.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>

#include "foundation/trace.h"

NUV_TRACE_FILE("text_util.cpp")

std::string WStringToUtf8(const std::wstring& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::string();
  const int length = static_cast<int>(text.size());
  // The first call only measures and the second fills a buffer of exactly that size. Because the
  // length is passed instead of -1, no terminator is counted and embedded NULs are converted like
  // other characters.
  int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string result(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), needed, nullptr, nullptr) <= 0) {
    return std::string();
  }
  return result;
}

std::wstring Utf8ToWString(const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
  const int length = static_cast<int>(text.size());
  // MB_ERR_INVALID_CHARS makes the measuring call return 0 for malformed UTF-8; without the flag,
  // bad bytes would be replaced and the caller would get altered text instead of an empty result.
  int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring result(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), needed) <= 0) {
    return std::wstring();
  }
  return result;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::wstring MultiByteToWString(const std::string& text, uint32_t code_page) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
  // One UTF-16 unit per input byte always suffices; a failed call leaves the buffer zero.
  std::wstring buffer(text.size(), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), buffer.data(),
                      static_cast<int>(buffer.size()));
  // The buffer is usually longer than the converted text, so the first zero marks its end. Two
  // UTF-8 bytes that form one character fill one unit, and the zero left in the second is cut off
  // here.
  size_t end = buffer.find(L'\0');
  if (end != std::wstring::npos) buffer.resize(end);
  return buffer;
}

std::string GetExecutableDirectory() {
  TRACE_FLOW("GetExecutableDirectory");
  char buffer[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A truncated path is not NUL-terminated under Wine: take the returned length, cut to 259 characters.
  std::string path(buffer, std::min<DWORD>(length, MAX_PATH - 1));
  size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) path.resize(separator);
  TRACE_FLOW("GetExecutableDirectory", path);
  return path;
}

std::string ReadFileIntoString(const std::string& path) {
  std::ifstream stream(path, std::ios::in);
  TRACE_FLOW("ReadFileIntoString", path);
  if (!stream.is_open()) {
    TRACE_ERROR("ReadFileIntoString", path);
    return std::string();
  }
  std::ostringstream contents;
  contents << stream.rdbuf();  // an empty file only sets failbit on contents
  std::string text = contents.str();
  // Lines are joined with nothing between them: "ab", a line break and "cd" become "abcd".
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  TRACE_FLOW("ReadFileIntoString", path, static_cast<uint32_t>(text.size()));
  return text;
}

std::vector<std::wstring> SplitWideString(std::wstring text, std::wstring delimiter) {
  std::vector<std::wstring> pieces;
  if (delimiter.empty()) {
    pieces.push_back(std::move(text));
    return pieces;
  }
  // With "a,,b" and ",", the delimiter is found at 1 and 2, giving "a" and "" and moving start to
  // 3; the text after the loop adds "b". Text that ends in a delimiter therefore yields a final
  // empty piece, and empty text yields one empty piece.
  size_t start = 0;
  for (size_t found = text.find(delimiter, start); found != std::wstring::npos; found = text.find(delimiter, start)) {
    pieces.push_back(text.substr(start, found - start));
    start = found + delimiter.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}
