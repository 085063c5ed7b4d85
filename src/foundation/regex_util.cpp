#include "foundation/regex_util.h"

#include <exception>

namespace {

std::regex_constants::syntax_option_type SyntaxFlags(bool ignore_case) {
  auto flags = std::regex_constants::ECMAScript;
  if (ignore_case) flags |= std::regex_constants::icase;
#if defined(__GLIBCXX__)
  // Keeps libstdc++ matching in polynomial time, where its default backtracking can grow
  // exponentially. A pattern with a back-reference, such as (a)\1, then fails to compile.
  flags |= std::regex_constants::__polynomial;
#endif
  return flags;
}

// Callers may pass null. Nothing clears the text on success, so it has to be empty beforehand to
// serve as a failure sign.
void SetError(std::string* error, const char* text) {
  if (error) *error = text;
}

template <typename Char>
std::optional<std::basic_regex<Char>> Compile(const std::basic_string<Char>& pattern, bool ignore_case,
                                              std::string* error) {
  if (pattern.size() > kMaxRegexLength) {
    SetError(error, "expression too long");
    return std::nullopt;
  }
  try {
    return std::basic_regex<Char>(pattern, SyntaxFlags(ignore_case));
  } catch (const std::exception& e) {
    SetError(error, e.what());
  }
  return std::nullopt;
}

template <typename Char>
bool FullMatch(const std::basic_regex<Char>& expression, const std::basic_string<Char>& text, std::string* error) {
  try {
    // The whole text has to match: the pattern "ab" does not accept "abc". A throw also ends in
    // false, told apart just by the error text.
    return std::regex_match(text, expression);
  } catch (const std::exception& e) {
    SetError(error, e.what());
  }
  return false;
}

}  // namespace

std::optional<std::regex> CompileRegex(const std::string& pattern, bool ignore_case, std::string* error) {
  return Compile(pattern, ignore_case, error);
}

std::optional<std::wregex> CompileRegex(const std::wstring& pattern, bool ignore_case, std::string* error) {
  return Compile(pattern, ignore_case, error);
}

bool RegexFullMatch(const std::regex& expression, const std::string& text, std::string* error) {
  return FullMatch(expression, text, error);
}

bool RegexFullMatch(const std::wregex& expression, const std::wstring& text, std::string* error) {
  return FullMatch(expression, text, error);
}
