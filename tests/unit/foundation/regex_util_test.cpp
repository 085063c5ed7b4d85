// The regex helper: ECMAScript full matches without per-character recursion, errors as results.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/regex_util.h"

namespace {

// Checks that CompileRegex gives either a usable expression or nothing plus an error text, and
// that RegexFullMatch accepts only a match of the whole text. Narrow and wide strings are both
// covered, as are texts of two million characters.
TEST(RegexUtil, FullMatchOnly) {
  struct Case {
    const char* pattern;
    bool ignore_case;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"https://a\\.example/.*", false, "https://a.example/page", true},
      {"a\\.example", false, "https://a.example/page", false},  // a part of the text is not enough
      {"^(http|https)://a\\.b(/.*)?$", true, "HTTPS://A.B/x", true},
      {"^(http|https)://a\\.b(/.*)?$", false, "HTTPS://A.B/x", false},
      {"", false, "", true},
  };
  for (const Case& c : cases) {
    std::string error;
    auto compiled = CompileRegex(std::string(c.pattern), c.ignore_case, &error);
    ASSERT_TRUE(compiled) << c.pattern << ": " << error;
    EXPECT_EQ(RegexFullMatch(*compiled, std::string(c.text)), c.matches) << c.pattern << " / " << c.text;
  }
}

TEST(RegexUtil, BadPatternsDoNotCompile) {
  // A back-reference needs the backtracking executor, which is never used.
  for (const char* pattern : {"(a", "[z-a]", "*x", "(a)\\1"}) {
    std::string error;
    EXPECT_FALSE(CompileRegex(std::string(pattern), false, &error)) << pattern;
    EXPECT_FALSE(error.empty()) << pattern;
    // The wide overload has to refuse the same patterns. It is called without an error string,
    // which is optional.
    EXPECT_FALSE(CompileRegex(std::wstring(pattern, pattern + strlen(pattern)), false)) << pattern;
  }
}

TEST(RegexUtil, AnExpressionOverTheBoundIsRefusedWithoutOverflowingTheStack) {
  const std::string at_bound(kMaxRegexLength, 'a');
  auto compiled = CompileRegex(at_bound, true);
  ASSERT_TRUE(compiled);
  EXPECT_TRUE(RegexFullMatch(*compiled, std::string(kMaxRegexLength, 'A')));
  // Compiled, 100,000 terms would overflow the stack. On a thread of its own: under Wine an overflow can
  // end that thread, or the process with exit code 0, without a word.
  bool finished = false;
  std::thread([&] {
    for (const size_t size : {kMaxRegexLength + 1, size_t{100000}}) {
      std::string error;
      EXPECT_FALSE(CompileRegex(std::string(size, 'a'), false, &error)) << size;
      EXPECT_EQ(error, "expression too long");
      EXPECT_FALSE(CompileRegex(std::wstring(size, L'a'), false)) << size;
    }
    // Groups nested as deep as the bound allows, the costliest shape, fit the 2 MB of a default thread.
    const size_t depth = (kMaxRegexLength - 1) / 2;
    EXPECT_TRUE(CompileRegex(std::string(depth, '(') + "a" + std::string(depth, ')'), false));
    finished = true;
  }).join();
  EXPECT_TRUE(finished);
}

TEST(RegexUtil, TwoMegabyteUrlMatchesWithoutOverflowingTheStack) {
  const std::string url = "https://a.example/?" + std::string(2 * 1024 * 1024, 'x');
  auto narrow = CompileRegex(std::string("https://.*"), true);
  ASSERT_TRUE(narrow);
  EXPECT_TRUE(RegexFullMatch(*narrow, url));
  // One last character that "." cannot take spoils the match, so the whole text has to be
  // examined.
  EXPECT_FALSE(RegexFullMatch(*narrow, url + "\n"));  // "." stops at a line end

  const std::wstring wide_url(url.begin(), url.end());
  auto wide = CompileRegex(std::wstring(L"^(http|https)://a\\.example(/.*)?$"), false);
  ASSERT_TRUE(wide);
  EXPECT_TRUE(RegexFullMatch(*wide, wide_url));
  // substr(5) drops "https" and leaves "://a.example/?...", so the text starts with "ftp", which
  // the group does not allow.
  EXPECT_FALSE(RegexFullMatch(*wide, L"ftp" + wide_url.substr(5)));
}

}  // namespace
