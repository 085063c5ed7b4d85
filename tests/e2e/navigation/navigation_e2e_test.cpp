// The real NuvBrowserCef.exe under Wine against the host simulator, with pages served on 127.0.0.1: a
// navigation away from the host's URL waits for the host's navigate-ack, a refused address is asked about
// again, the host's own set-URLs never come back to it, the host's lists let an address through without
// asking, responses' cookies reach the host, and "kmoConfig" sends its cache preference.
#include <winsock2.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/screenshot.h"
#include "hostsim/session.h"

namespace {

// Each test gets a fresh server and client process from the fixture, which creates the browser
// before the test body runs. A test serves its pages, sends the host's messages, then checks what
// comes back over the session and which requests reach the server. A message that a wait has
// returned is used up, so a second wait for the same kind proves that no other came. Absence is
// shown by waits that must time out.
constexpr DWORD kAnswerMs = 15000;
// Long enough for a request that should not come to show up.
constexpr DWORD kQuietMs = 1500;

// A relative location keeps the browser on the test server. The set-URL covers the first address,
// so the redirect's target is a navigation the host did not order.
hostsim::HttpResponse Redirect(const std::string& location) {
  return hostsim::HttpResponse{302, "", {{"Location", location}}, ""};
}

class NavigationE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(http_.ok());
    ASSERT_TRUE(session_.ok());
    ASSERT_TRUE(session_.StartClient(hostsim::ClientOptions()));
    ASSERT_TRUE(session_.Create(kAnswerMs));
  }

  void TearDown() override {
    // Cancelled and refused loads must leave the process alive.
    EXPECT_TRUE(session_.process().Running());
    EXPECT_TRUE(session_.Malformed().empty());
  }

  uint16_t id() const { return session_.browser_id(); }

  // The host's set-URL of |path|, answered as loaded.
  void SetURL(const std::string& path) {
    // A fatal assertion leaves only this helper; the calling test goes on to its own waits.
    ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), http_.Url(path))));
    std::optional<hostsim::Pdu> answer = session_.WaitFor("seturl-response", kAnswerMs);
    ASSERT_TRUE(answer);
    // This code is not the page's HTTP status: it is 200 even when the server answers the address
    // with a 302.
    EXPECT_EQ(answer->Number("code"), 200);
  }

  std::optional<hostsim::Pdu> WaitForNavigate(const std::string& path) {
    return session_.WaitFor(
        "navigate", kAnswerMs, [&](const hostsim::Pdu& p) { return p.Text("url") == http_.Url(path); });
  }

  std::optional<hostsim::Pdu> WaitForTitle(const std::string& title) {
    return session_.WaitFor("title", kAnswerMs, [&](const hostsim::Pdu& p) { return p.Text("title") == title; });
  }

  // The text is pasted in unquoted, so it must be a complete JSON object, such as
  // {"allowlist":[]}.
  void KmoConfig(const std::string& config) {
    ASSERT_TRUE(session_.Send(
        hostsim::h2c::BrowserJSONMessage(id(), R"({"source":"server","cmd":"kmoConfig","kmoConfig":)" + config + "}")));
  }

  // Declared before the session, so the server is destroyed after it.
  hostsim::HttpServer http_;
  hostsim::Session session_;
};

TEST_F(NavigationE2E, ALeapAwayFromTheHostsURLWaitsForTheAckThenLoadsOnOneAndIsCancelledOnZero) {
  http_.Serve("/start", Redirect("/away"));
  http_.Serve("/away", hostsim::TitledPage("Away"));
  http_.Serve("/again", Redirect("/refused"));
  http_.Serve("/refused", hostsim::TitledPage("Refused"));

  SetURL("/start");
  std::optional<hostsim::Pdu> navigate = WaitForNavigate("/away");
  ASSERT_TRUE(navigate);
  EXPECT_EQ(navigate->browser_id, id());
  // Held until the host answers.
  EXPECT_FALSE(http_.WaitForRequest("/away", kQuietMs));
  // The ack names the browser and the verdict but no address, so it is sent while just one
  // question is open.
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserNavigateAck(id(), 1)));
  EXPECT_TRUE(http_.WaitForRequest("/away", kAnswerMs));
  EXPECT_TRUE(WaitForTitle("Away"));

  SetURL("/again");
  ASSERT_TRUE(WaitForNavigate("/refused"));
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserNavigateAck(id(), 0)));
  EXPECT_FALSE(http_.WaitForRequest("/refused", kQuietMs));
  EXPECT_FALSE(session_.WaitFor("title", 200, [](const hostsim::Pdu& p) { return p.Text("title") == "Refused"; }));
}

TEST_F(NavigationE2E, AnAddressOnTheAllowListLoadsWithoutAskingTheHost) {
  http_.Serve("/start", Redirect("/allowed/page"));
  http_.Serve("/allowed/page", hostsim::TitledPage("Allowed"));
  // A pattern too long to compile safely is skipped; the next one decides.
  const std::string too_long(30000, 'x');
  KmoConfig(R"({"AllowList":[")" + too_long + R"(",")" + http_.Url("/allowed/*") +
            R"("],"denylist":["*://*/denied/*"]})");
  SetURL("/start");
  EXPECT_TRUE(WaitForTitle("Allowed"));
  EXPECT_TRUE(http_.WaitForRequest("/allowed/page", kAnswerMs));
  EXPECT_FALSE(session_.WaitFor("navigate", 200));
}

TEST_F(NavigationE2E, TheHostsOwnSetURLsLoadWithoutANavigate) {
  for (const char* name : {"Alpha", "Beta", "Fixed", "Capital", "Local"}) {
    http_.Serve(std::string("/") + name + ".html", hostsim::TitledPage(name));
  }
  const std::string http = "http://";
  struct Case {
    const char* what;
    std::vector<std::string> set_urls;
    const char* title;
  } cases[] = {
      // The first one's request comes after the second command.
      {"two back to back", {http_.Url("/Alpha.html"), http_.Url("/Beta.html")}, "Beta"},
      // CEF fixes the address up and canonicalises it.
      {"no scheme", {http_.Url("/Fixed.html").substr(http.size())}, "Fixed"},
      {"capitals", {"HTTP://" + http_.Url("/Capital.html").substr(http.size())}, "Capital"},
      // A host and its port where a scheme would be.
      {"host and port", {"localhost" + http_.Url("/Local.html").substr(http_.Url("").find(':', http.size()))},
       "Local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& url : c.set_urls) ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), url)));
    EXPECT_TRUE(WaitForTitle(c.title));
    EXPECT_FALSE(session_.WaitFor("navigate", 0));
  }
}

TEST_F(NavigationE2E, AnAddressTheHostRefusedIsAskedAboutAgainOnItsNextRequest) {
  // Kept out of the back/forward cache, so that going back to it loads it again.
  hostsim::HttpResponse first = hostsim::TitledPage("First");
  first.headers.emplace_back("Cache-Control", "no-store");
  http_.Serve("/first", first);
  http_.Serve("/second", hostsim::TitledPage("Second"));
  SetURL("/first");
  ASSERT_TRUE(WaitForTitle("First"));
  SetURL("/second");
  ASSERT_TRUE(WaitForTitle("Second"));
  // Back to the first page, which is no longer the host's URL: the host refuses it.
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserDirectionalNav(id(), -1)));
  ASSERT_TRUE(WaitForNavigate("/first"));
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserNavigateAck(id(), 0)));
  // The refused address did not become the current one: the next try is asked about too.
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserDirectionalNav(id(), -1)));
  EXPECT_TRUE(WaitForNavigate("/first"));
  EXPECT_FALSE(session_.WaitFor("title", kQuietMs, [](const hostsim::Pdu& p) { return p.Text("title") == "First"; }));
  EXPECT_EQ(http_.RequestCount("/first"), 1u);
}

TEST_F(NavigationE2E, AResponseThatSetsTwoCookiesGivesOneClientCookiesReport) {
  http_.Serve("/cookies", hostsim::HttpResponse{200, "", {{"Set-Cookie", "first=1; Path=/"},
                                                         {"Set-Cookie", "second=\"2\""}},
                                                "<title>Cookies</title>"});
  SetURL("/cookies");
  std::optional<hostsim::Pdu> report = session_.WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
  ASSERT_TRUE(report);
  // The header carries CEF's identifier of the browser, the first of the process.
  EXPECT_EQ(report->browser_id, 1);
  // The cookies value is a JSON array inside a JSON string, so quotes are escaped twice:
  // second="2" becomes second=\"2\" in the array and second=\\\"2\\\" in the message.
  EXPECT_EQ(report->Text("json"),
            "{ \"source\":\"clientCookies\", \"cmd\":\"setCookies\", \"url\":\"" + http_.Url("/cookies") +
                "\", \"cookies\":\"[\\\"first=1; Path=/\\\",\\\"second=\\\\\\\"2\\\\\\\"\\\"]\"}");
  EXPECT_FALSE(session_.WaitFor("json", kQuietMs, hostsim::NotScreenshot));
}

TEST_F(NavigationE2E, KmoConfigWithTheDeleteClientCachePreferenceSendsItToTheHost) {
  KmoConfig(R"({"allowlist":[],"Preferences":{"DeleteClientCache":true}})");
  std::optional<hostsim::Pdu> settings = session_.WaitFor("settings", kAnswerMs);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->browser_id, id());
  // The host gets the key as deleteClientCache, whatever case the configuration used.
  EXPECT_EQ(settings->Text("json"), R"({"deleteClientCache":true})");
  // A value that is no boolean sends nothing.
  KmoConfig(R"({"preferences":{"deleteClientCache":"true"}})");
  EXPECT_FALSE(session_.WaitFor("settings", kQuietMs));
}

TEST_F(NavigationE2E, BackAndForwardToCachedPagesAskTheHostNothingAndReportNoFailure) {
  http_.Serve("/one", hostsim::TitledPage("One"));
  http_.Serve("/two", hostsim::TitledPage("Two"));
  http_.Serve("/kept-out", hostsim::HttpResponse{200, "", {{"Cache-Control", "no-store"}}, "<title>Kept out</title>"});
  SetURL("/one");
  ASSERT_TRUE(WaitForTitle("One"));
  SetURL("/two");
  ASSERT_TRUE(WaitForTitle("Two"));

  // Chromium brings both pages back from its back/forward cache: no request, so nothing for the filter to
  // judge, and CEF's own load end with status 0, which is no failure.
  const std::pair<int16_t, const char*> steps[] = {{-1, "One"}, {1, "Two"}};
  for (const auto& [direction, title] : steps) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserDirectionalNav(id(), direction)));
    EXPECT_TRUE(WaitForTitle(title));
    EXPECT_FALSE(session_.WaitFor("navigate", kQuietMs));
    EXPECT_FALSE(session_.Peek("status-error"));
    EXPECT_FALSE(session_.Peek("net-error"));
  }
  EXPECT_EQ(http_.RequestCount("/one"), 1u);
  EXPECT_EQ(http_.RequestCount("/two"), 1u);

  // A page that may not be kept loads again, and the filter judges it as any address the main frame goes to.
  SetURL("/kept-out");
  ASSERT_TRUE(WaitForTitle("Kept out"));
  SetURL("/one");
  ASSERT_TRUE(WaitForTitle("One"));
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserDirectionalNav(id(), -1)));
  ASSERT_TRUE(WaitForNavigate("/kept-out"));
  EXPECT_EQ(http_.RequestCount("/kept-out"), 1u) << "held until the host answers";
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserNavigateAck(id(), 1)));
  EXPECT_TRUE(WaitForTitle("Kept out"));
  EXPECT_EQ(http_.RequestCount("/kept-out"), 2u);
}

}  // namespace
