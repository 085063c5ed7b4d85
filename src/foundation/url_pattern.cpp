/*
 * Translates the host's URL patterns into regular expressions and tests a URL against a list of
 * them. UrlMatchesPatterns passes each pattern through UrlPatternToRegex and CompileRegex on every
 * call, keeping nothing between calls, and stops at the first match. An empty list matches
 * nothing.
 */
#include "foundation/url_pattern.h"

#include <optional>
#include <regex>

#include "foundation/regex_util.h"

namespace {

constexpr char kAnyWebScheme[] = "*://";
constexpr char kAnyWebSchemeRegex[] = "^(http|https)://";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One final "/" of a text longer than one character.
bool HasDroppableSlash(const std::string& text) { return text.size() > 1 && text.back() == '/'; }

}  // namespace

std::string UrlPatternToRegex(const std::string& pattern) {
  const bool optional_path = EndsWith(pattern, "/*");
  const bool optional_slash = HasDroppableSlash(pattern);
  std::string rest = pattern;
  if (optional_slash) {
    rest.pop_back();
  } else if (optional_path) {
    rest.resize(rest.size() - 2);
  }
  std::string regex;
  if (rest.rfind(kAnyWebScheme, 0) == 0) {
    regex = kAnyWebSchemeRegex;
    rest.erase(0, sizeof(kAnyWebScheme) - 1);
  } else {
    regex = "^";
  }
  for (const char c : rest) {
    switch (c) {
      case '*':
        regex += ".*";
        break;
      case '.':
      case '?':
      case '+':
      case '^':
      case '$':
      case '(':
      case ')':
      case '{':
      case '}':
      case '|':
      case '\\':
        regex += '\\';
        regex += c;
        break;
      default:
        // Brackets included: a pattern may use a character class.
        regex += c;
    }
  }
  regex += optional_path ? "(/.*)?$" : optional_slash ? "/?$" : "$";
  return regex;
}

bool UrlMatchesPatterns(const std::vector<std::string>& patterns, std::string url,
                        const std::function<void(const std::string&, const std::string&)>& on_error) {
  if (patterns.empty()) return false;
  if (HasDroppableSlash(url)) url.pop_back();
  for (const std::string& pattern : patterns) {
    std::string error;
    // The helper's executor does not recurse per character: a page may choose a URL of megabytes.
    std::optional<std::regex> expression = CompileRegex(UrlPatternToRegex(pattern), /*ignore_case=*/true, &error);
    if (!expression) {
      if (on_error) on_error(pattern, error);
      // A pattern that fails does not keep the later ones from being tried.
      continue;
    }
    if (RegexFullMatch(*expression, url, &error)) return true;
    // The error text is fresh for each pattern, so text here comes from a failed match and not
    // from an ordinary mismatch.
    if (!error.empty() && on_error) on_error(pattern, error);
  }
  return false;
}
