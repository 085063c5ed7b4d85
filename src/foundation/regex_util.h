// The one way the system compiles and matches regular expressions.
//
// libstdc++'s default executor recurses once per input character, so a page-controlled URL of a few
// thousand characters would overflow the stack; these helpers select the non-backtracking executor
// (back-references then fail to compile) and turn every library error into a result.
#pragma once

#include <cstddef>
#include <optional>
#include <regex>
#include <string>

// The longest expression compiled. libstdc++'s compiler recurses once per term whichever executor matches,
// about 130 bytes of stack each: measured under Wine, a 2 MB stack holds 16,000 terms and a 1 MB one 8,000.
// Nested groups cost about 500 bytes a level: at the bound they need more than 1 MB, less than the 2 MB
// that threads of NuvBrowserCef.exe get by default, where every expression is compiled.
inline constexpr size_t kMaxRegexLength = 4096;

// An ECMAScript expression, optionally case-insensitive; nullopt (with the library's text in *error)
// when it does not compile or is longer than kMaxRegexLength characters.
std::optional<std::regex> CompileRegex(const std::string& pattern, bool ignore_case, std::string* error = nullptr);
std::optional<std::wregex> CompileRegex(const std::wstring& pattern, bool ignore_case,
                                        std::string* error = nullptr);

// Whether the expression matches the whole text; an error of the library while matching counts as no
// match (its text in *error).
bool RegexFullMatch(const std::regex& expression, const std::string& text, std::string* error = nullptr);
bool RegexFullMatch(const std::wregex& expression, const std::wstring& text, std::string* error = nullptr);
