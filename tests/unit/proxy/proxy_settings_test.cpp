#include "browser/proxy_settings.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct ParseCase {
  const wchar_t* text;
  const wchar_t* protocol;
  const wchar_t* username;
  const wchar_t* password;
  const wchar_t* hostname;
  const wchar_t* port;
  const wchar_t* url;
  const wchar_t* log_url;
};

TEST(ProxySettings, ParsesEachLevelAndWritesItBack) {
  const ParseCase cases[] = {
      {L"proxy.example:3128", L"http", L"", L"", L"proxy.example", L"3128", L"http://proxy.example:3128",
       L"http://proxy.example:3128"},
      {L"proxy.example", L"http", L"", L"", L"proxy.example", L"8080", L"http://proxy.example:8080",
       L"http://proxy.example:8080"},
      {L"https://me:secret@proxy.example:3128", L"https", L"me", L"secret", L"proxy.example", L"3128",
       L"https://me:secret@proxy.example:3128", L"https://me:****@proxy.example:3128"},
      {L"me@proxy.example", L"http", L"me", L"", L"proxy.example", L"8080", L"http://me@proxy.example:8080",
       L"http://me@proxy.example:8080"},
      // Empty pieces are taken as they are.
      {L"proxy.example:", L"http", L"", L"", L"proxy.example", L"", L"http://proxy.example",
       L"http://proxy.example"},
      {L"://proxy.example:1", L"", L"", L"", L"proxy.example", L"1", L"proxy.example:1", L"proxy.example:1"},
      {L":1", L"http", L"", L"", L"", L"1", L"", L""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    std::unique_ptr<ProxySettings> s = ParseProxySettings(c.text);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->protocol, c.protocol);
    EXPECT_EQ(s->username, c.username);
    EXPECT_EQ(s->password, c.password);
    EXPECT_EQ(s->hostname, c.hostname);
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(BuildProxyUrl(*s), c.url);
    EXPECT_EQ(BuildProxyUrlForLog(*s), c.log_url);
  }
}

TEST(ProxySettings, ALevelHoldingItsDelimiterTwiceFailsWithItsText) {
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"a://b://c", "parse error determining protocol string"},
      {L"a@b@c", "parse error determining authentication string"},
      {L"me:pa:ss@c", "parse error determining username/password"},
      {L"host:1:2", "parse error determining hostname/port"},
  };
  for (const auto& [text, failure] : cases) {
    SCOPED_TRACE(testing::Message() << text);
    try {
      ProxySettings settings(text);
      ADD_FAILURE() << "parsed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), failure);
    }
    EXPECT_FALSE(ParseProxySettings(text));
  }
}

TEST(ProxySettings, PacTemplateFillsEveryPlaceholderOnce) {
  const std::string p = kPacServerPlaceholder;
  EXPECT_EQ(FillPacTemplate("a" + p + "b" + p, "h:1"), "ah:1bh:1");
  // An inserted text that is itself the placeholder is not replaced again.
  EXPECT_EQ(FillPacTemplate(p + p, p), p + p);
  EXPECT_EQ(FillPacTemplate(p, "x"), "x");
  EXPECT_EQ(FillPacTemplate(p.substr(0, 21), "x"), "");
  EXPECT_EQ(FillPacTemplate("function FindProxyForURL(u, h) { return 'DIRECT'; }", "x"), "");
}

TEST(ProxySettings, OnlyPlainHostAndPortTextIsSafeForThePacScript) {
  EXPECT_TRUE(IsPacSafeServer(L"proxy-1.example_x:8080"));
  EXPECT_TRUE(IsPacSafeServer(L"[::1]:3128"));
  EXPECT_TRUE(IsPacSafeServer(L""));
  for (const wchar_t* text : {L"a'+alert(1)+'", L"a\";x", L"a b:1", L"a\\:1", L"h\u00e9:1"})
    EXPECT_FALSE(IsPacSafeServer(text)) << text;
}

TEST(ProxySettings, AChallengeIsTheProxysWhenHostAndPortNameIt) {
  const ProxySettings settings(L"u:p@Proxy.Example:08080");
  EXPECT_TRUE(IsChallengeFromProxy(settings, L"proxy.example", 8080));
  EXPECT_TRUE(IsChallengeFromProxy(ProxySettings(L"h"), L"h", 8080)) << "the default port";
  EXPECT_FALSE(IsChallengeFromProxy(settings, L"proxy.example", 80));
  EXPECT_FALSE(IsChallengeFromProxy(settings, L"other.example", 8080));
  EXPECT_FALSE(IsChallengeFromProxy(settings, L"proxy.exampl", 8080));
  EXPECT_FALSE(IsChallengeFromProxy(ProxySettings(L"h:80x"), L"h", 80));
  EXPECT_FALSE(IsChallengeFromProxy(ProxySettings(L"h:"), L"h", 0));
  EXPECT_FALSE(IsChallengeFromProxy(ProxySettings(L"h:4294967376"), L"h", 80)) << "no overflow into a port";
}

}  // namespace
