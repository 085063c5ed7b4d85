// Text conversions, the executable's folder, whole-file reading and string splitting.
// None of them throws for bad input; failure gives an empty result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// UTF-16 to UTF-8; embedded NULs are converted too. Unpaired surrogates are replaced, not an error.
std::string WStringToUtf8(const std::wstring& text);
// UTF-8 to UTF-16; input that is not valid UTF-8 gives an empty result.
std::wstring Utf8ToWString(const std::string& text);
// ASCII letters in lower case; every other byte unchanged, so UTF-8 stays UTF-8.
std::string AsciiLower(std::string text);
// One-pass conversion from any code page: invalid sequences become U+FFFD, and the result ends at the
// first NUL.
std::wstring MultiByteToWString(const std::string& text, uint32_t code_page);

// The folder of the process's executable (ANSI code page), without a trailing separator; empty on failure.
std::string GetExecutableDirectory();
// The whole file with every line feed and carriage return removed; empty when it cannot be opened.
std::string ReadFileIntoString(const std::string& path);
// Pieces between the delimiters, empty ones included; an empty delimiter gives the text as the only piece.
std::vector<std::wstring> SplitWideString(std::wstring text, std::wstring delimiter);
