// The host's URL patterns (allow, deny and auth-site lists) as regular expressions. Platform-neutral:
// patterns and URLs come from the host and from pages, so this builds natively too (fuzzing).
#pragma once

#include <functional>
#include <string>
#include <vector>

// The regular expression (ECMAScript, matched whole and ignoring case) of a URL pattern: "*://" at the
// start is http or https, any other "*" any run of characters, a trailing "/*" an optional path and a
// trailing "/" an optional final slash.
std::string UrlPatternToRegex(const std::string& pattern);

// Whether the UTF-8 |url| matches one of the patterns. A pattern that does not compile, or a match the
// regex library fails, counts as no match and is handed to |on_error| (pattern, the library's text).
bool UrlMatchesPatterns(const std::vector<std::string>& patterns, std::string url,
                        const std::function<void(const std::string&, const std::string&)>& on_error = {});
