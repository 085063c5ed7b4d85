// A rough host end to end: the real NuvBrowserCef.exe under Wine, steered by the host simulator without
// waiting for answers, with bursts of mixed commands, bad messages between good ones, and a pipe that goes
// away at any moment. The process answers what the host relies on, never crashes and ends with 0 once its
// last instance ends.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/hand_over.h"
#include "hostsim/host_window.h"
#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"
#include "test_support.h"

namespace {

using hostsim::Bytes;
using hostsim::Pdu;
namespace h2c = hostsim::h2c;

constexpr DWORD kWait = 10000;

bool TitleIs(const Pdu& p, const std::string& title) { return p.Text("title") == title; }

class RoughHostE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(http_.ok());
    http_.Serve("/a.html", hostsim::TitledPage("A"));
    http_.Serve("/b.html", hostsim::TitledPage("B"));
    hostsim::HttpResponse slow = hostsim::TitledPage("Slow");
    slow.delay_ms = 30000;
    http_.Serve("/slow.html", slow);
    http_.Serve("/leap.html", hostsim::HttpResponse{302, "", {{"Location", "/away.html"}}, ""});
    http_.Serve("/away.html", hostsim::TitledPage("Away"));
    hostsim::HttpResponse denied = hostsim::TitledPage("Denied");
    denied.status = 401;
    denied.headers.emplace_back("WWW-Authenticate", "Basic realm=\"r\"");
    http_.Serve("/secret.html", denied);
    http_.Serve("/leap2.html", hostsim::HttpResponse{302, "", {{"Location", "/away2.html"}}, ""});
    http_.Serve("/away2.html", hostsim::TitledPage("Away2"));
  }

  // The client started with the host's settings and its browser created.
  static bool Open(hostsim::Session& session) { return session.StartClient() && session.Create(kWait); }

  // Each message as a write of its own, without waiting for anything.
  bool SendAll(hostsim::Session& session, const std::vector<Bytes>& messages) {
    for (const Bytes& m : messages) {
      if (!session.Send(m)) return false;
    }
    return true;
  }

  hostsim::HttpServer http_;
};

// Every host command back to back, right after the connect, before any answer: the create is answered,
// the last set-URL wins and loads, and a destroy at the end ends the process with 0.
TEST_F(RoughHostE2E, ABurstOfEveryCommandIsServedAndTheLastSetUrlWins) {
  hostsim::HostWindow host;
  ASSERT_TRUE(host.ok());
  hostsim::Session session;
  ASSERT_TRUE(session.StartClient());
  const std::vector<Bytes> burst = {
      h2c::BrowserCreate(1),
      h2c::BrowserSetURL(1, http_.Url("/a.html")),
      h2c::BrowserSetParent(1, host.handle_value()),
      h2c::BrowserSetRect(1, {10, 10, 410, 310}),
      h2c::BrowserSetClip(1, {{0, 0, 100, 100}, {50, 50, 300, 200}}),
      h2c::BrowserSetVisible(1, 1),
      h2c::BrowserSetProxy(1, ""),
      h2c::BrowserJSONMessage(1, R"({"source":"server","cmd":"kmoConfig","kmoConfig":{"allowlist":[]}})"),
      h2c::BrowserNavigateAck(1, 1),
      h2c::BrowserDirectionalNav(1, -1),
      h2c::BrowserScaling(1, 1),
      h2c::BrowserWndViewOffset(1, 0, 0),
      h2c::BrowserSetURL(1, http_.Url("/b.html")),
      h2c::BrowserSetVisible(1, 0),
      h2c::BrowserSetVisible(1, 1),
  };
  ASSERT_TRUE(SendAll(session, burst));
  std::optional<Pdu> created = session.WaitFor("create-response", kWait);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Number("status"), 0);
  EXPECT_TRUE(session.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "B"); }));
  std::optional<Pdu> answered =
      session.WaitFor("seturl-response", kWait, [](const Pdu& p) { return p.Number("code") == 200; });
  EXPECT_TRUE(answered);
  ASSERT_TRUE(session.Send(h2c::BrowserDestroy(1)));
  EXPECT_EQ(session.WaitForExit(kWait), std::optional<uint32_t>(0u));
  EXPECT_TRUE(session.Malformed().empty());
}

// Fifty set-URLs back to back: each is answered once, the last with its page, whose title reaches the host.
TEST_F(RoughHostE2E, FiftySetUrlsBackToBackAreEachAnsweredOnce) {
  hostsim::Session session;
  ASSERT_TRUE(Open(session));
  std::vector<Bytes> burst;
  for (int i = 0; i < 49; ++i) burst.push_back(h2c::BrowserSetURL(1, http_.Url(i % 2 ? "/a.html" : "/leap.html")));
  burst.push_back(h2c::BrowserSetURL(1, http_.Url("/b.html")));
  ASSERT_TRUE(SendAll(session, burst));
  EXPECT_TRUE(session.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "B"); }));
  for (size_t i = 0; i < burst.size(); ++i) {
    SCOPED_TRACE("answer " + std::to_string(i + 1));
    EXPECT_TRUE(session.WaitFor("seturl-response", kWait));
  }
  EXPECT_FALSE(session.WaitFor("seturl-response", 1000));
  ASSERT_TRUE(session.Send(h2c::BrowserDestroy(1)));
  EXPECT_EQ(session.WaitForExit(kWait), std::optional<uint32_t>(0u));
  EXPECT_TRUE(session.Malformed().empty());
}

// Messages the client ignores (unknown types, a bad JSON text, a short message) between good ones.
TEST_F(RoughHostE2E, IgnoredMessagesBetweenGoodOnesLeaveTheInstanceServing) {
  hostsim::Session session;
  ASSERT_TRUE(session.StartClient());
  const std::vector<Bytes> burst = {
      h2c::Raw(1, 0x63, {1, 2, 3}),
      h2c::BrowserCreate(1),
      h2c::Raw(1, 0x8001, {}),
      h2c::BrowserJSONMessage(1, "{not json"),
      h2c::BrowserJSONMessage(1, ""),
      h2c::BrowserJSONMessage(1, "[]"),
      h2c::BrowserJSONMessage(1, R"({"cmd":42})"),
      // A JSON text whose count promises more than follows, an authorization answer cut short.
      h2c::Raw(1, 14, *hostsim::FromHex("0a007b7d")),
      h2c::Raw(1, 12, *hostsim::FromHex("0100000000000000ff")),
      h2c::AuthorizationHeader(1, 12345, "", "Negotiate x"),
      h2c::BrowserSetURL(1, http_.Url("/a.html")),
      h2c::Raw(7, 0x63, {}),
  };
  ASSERT_TRUE(SendAll(session, burst));
  ASSERT_TRUE(session.WaitFor("create-response", kWait));
  EXPECT_TRUE(session.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "A"); }));
  EXPECT_TRUE(session.process().Running());
  ASSERT_TRUE(session.Send(h2c::BrowserDestroy(1)));
  EXPECT_EQ(session.WaitForExit(kWait), std::optional<uint32_t>(0u));
}

// The pipe goes away at each moment of an instance's life: the process ends by itself with 0.
TEST_F(RoughHostE2E, ThePipeBrokenAtAnyMomentEndsTheProcessWithZero) {
  const struct {
    const char* moment;
    std::function<void(hostsim::Session&)> before_end;
  } cases[] = {
      {"right after a burst",
       [&](hostsim::Session& s) {
         s.Send(h2c::BrowserCreate(1));
         s.Send(h2c::BrowserSetURL(1, http_.Url("/a.html")));
         s.Send(h2c::BrowserSetRect(1, {0, 0, 100, 100}));
       }},
      {"mid-load",
       [&](hostsim::Session& s) {
         ASSERT_TRUE(s.Create(kWait));
         s.Send(h2c::BrowserSetURL(1, http_.Url("/slow.html")));
         ASSERT_TRUE(s.WaitFor("seturl-response", kWait));
         Sleep(300);
       }},
      {"navigate waits for its ack",
       [&](hostsim::Session& s) {
         ASSERT_TRUE(s.Create(kWait));
         s.Send(h2c::BrowserSetURL(1, http_.Url("/leap.html")));
         ASSERT_TRUE(s.WaitFor("navigate", kWait));
       }},
      {"right after a destroy",
       [&](hostsim::Session& s) {
         ASSERT_TRUE(s.Create(kWait));
         s.Send(h2c::BrowserSetURL(1, http_.Url("/a.html")));
         ASSERT_TRUE(s.WaitFor("title", kWait));
         s.Send(h2c::BrowserDestroy(1));
       }},
      {"destroy twice then commands",
       [&](hostsim::Session& s) {
         ASSERT_TRUE(s.Create(kWait));
         s.Send(h2c::BrowserDestroy(1));
         s.Send(h2c::BrowserDestroy(1));
         s.Send(h2c::BrowserSetURL(1, http_.Url("/a.html")));
         s.Send(h2c::BrowserCreate(1));
         Sleep(500);
       }},
      {"the sign-in dialog is up",
       [&](hostsim::Session& s) {
         ASSERT_TRUE(s.Create(kWait));
         s.Send(h2c::BrowserSetURL(1, http_.Url("/secret.html")));
         ASSERT_NE(WaitForDialogOf(s.process().pid(), kWait), nullptr);
       }},
      {"create twice",
       [&](hostsim::Session& s) {
         s.Send(h2c::BrowserCreate(1));
         s.Send(h2c::BrowserCreate(1));
         s.Send(h2c::BrowserSetURL(1, http_.Url("/a.html")));
         ASSERT_TRUE(s.WaitFor("title", kWait));
       }},
  };
  const struct {
    const char* how;
    std::function<void(hostsim::Session&)> end;
  } ends[] = {
      {"closed", [](hostsim::Session& s) { s.Break(); }},
      {"disconnected, then closed", [](hostsim::Session& s) { s.Break(/*disconnect_first=*/true); }},
      {"destroyed", [](hostsim::Session& s) { s.Send(h2c::BrowserDestroy(1)); }},
  };
  for (const auto& e : ends) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.moment) + ", " + e.how);
      hostsim::Session session;
      ASSERT_TRUE(session.StartClient());
      c.before_end(session);
      e.end(session);
      EXPECT_EQ(session.WaitForExit(kWait), std::optional<uint32_t>(0u));
    }
  }
}

// A second start of the client while the running process's only instance ends: the host of the second
// start gets a connected instance that answers its create, whichever process serves it.
TEST_F(RoughHostE2E, ASecondStartWhileTheFirstInstanceEndsIsServed) {
  for (DWORD delay_ms : {0, 20, 50, 100, 200, 400}) {
    SCOPED_TRACE("second start " + std::to_string(delay_ms) + " ms after the destroy");
    hostsim::Session first;
    ASSERT_TRUE(Open(first));
    first.Send(h2c::BrowserSetURL(1, http_.Url("/a.html")));
    ASSERT_TRUE(first.WaitFor("title", kWait));

    hostsim::Session second(hostsim::SessionOptions{2});
    hostsim::ClientOptions same_user;
    same_user.user = first.user();
    first.Send(h2c::BrowserDestroy(1));
    Sleep(delay_ms);
    ASSERT_TRUE(second.StartClient(same_user));
    ASSERT_TRUE(second.Send(h2c::BrowserCreate(2)));
    EXPECT_TRUE(second.WaitFor("create-response", kWait));
    second.Send(h2c::BrowserSetURL(2, http_.Url("/b.html")));
    EXPECT_TRUE(second.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "B"); }));
    second.Send(h2c::BrowserDestroy(2));
    EXPECT_EQ(first.WaitForExit(kWait), std::optional<uint32_t>(0u));
  }
}

// Two instances in one process, the first broken mid-load and the second while its navigate waits for
// the ack: each end leaves the other serving until the last, which ends the process with 0.
TEST_F(RoughHostE2E, TwoInstancesBrokenOneAfterTheOtherEndTheProcessOnce) {
  hostsim::Session first;
  ASSERT_TRUE(Open(first));
  hostsim::Session second(hostsim::SessionOptions{2});
  ASSERT_TRUE(hostsim::HandOverLaunch(first.user(), second.pipe_name()));
  ASSERT_TRUE(second.WaitConnected(kWait));
  ASSERT_TRUE(second.Send(h2c::BrowserCreate(2)));
  ASSERT_TRUE(second.WaitFor("create-response", kWait));

  first.Send(h2c::BrowserSetURL(1, http_.Url("/slow.html")));
  second.Send(h2c::BrowserSetURL(2, http_.Url("/leap.html")));
  ASSERT_TRUE(second.WaitFor("navigate", kWait));
  first.Break();
  EXPECT_FALSE(first.WaitForExit(1500));
  second.Send(h2c::BrowserNavigateAck(2, 1));
  EXPECT_TRUE(second.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "Away"); }));
  second.Send(h2c::BrowserSetURL(2, http_.Url("/leap.html")));
  ASSERT_TRUE(second.WaitFor("navigate", kWait));
  second.Break();
  EXPECT_EQ(first.WaitForExit(kWait), std::optional<uint32_t>(0u));
}

// A host that stops reading while the browser has much to say, then goes away: the process still ends.
TEST_F(RoughHostE2E, AHostThatStopsReadingAndGoesAwayStillEndsTheProcess) {
  hostsim::Session session;
  ASSERT_TRUE(Open(session));
  session.PauseReading();
  for (int i = 0; i < 40; ++i) session.Send(h2c::BrowserSetURL(1, http_.Url(i % 2 ? "/a.html" : "/b.html")));
  Sleep(2000);
  session.Break();
  EXPECT_EQ(session.WaitForExit(kWait), std::optional<uint32_t>(0u));
}

// Odd values in every command: each set-URL is answered, and the instance still loads a page after them.
TEST_F(RoughHostE2E, OddValuesInEveryCommandLeaveTheInstanceServing) {
  hostsim::HostWindow host;
  ASSERT_TRUE(host.ok());
  hostsim::Session session;
  ASSERT_TRUE(Open(session));
  const char* urls[] = {"",
                        "about:blank",
                        "javascript:alert(1)",
                        "file:///C:/windows/win.ini",
                        "ftp://127.0.0.1/x",
                        "http://",
                        "data:text/html,<title>D</title>",
                        "chrome://version",
                        "mailto:a@b.c",
                        "http://127.0.0.1:1/",
                        "http://[::1",
                        "\xff\xfe\x00\x01",
                        "devtools://devtools/bundled/inspector.html"};
  int n = 0;
  for (const char* url : urls) {
    SCOPED_TRACE(std::string("set-URL ") + url);
    // A page of its own after each: a title the host has not seen yet.
    const std::string title = "P" + std::to_string(++n);
    http_.Serve("/" + title + ".html", hostsim::TitledPage(title));
    session.Send(h2c::BrowserSetURL(1, url));
    session.Send(h2c::BrowserSetURL(1, http_.Url("/" + title + ".html")));
    EXPECT_TRUE(session.WaitFor("title", kWait, [&](const Pdu& p) { return TitleIs(p, title); }));
  }
  const std::vector<Bytes> odd = {
      h2c::BrowserSetParent(1, 0xFFFFFFFF),
      h2c::BrowserSetParent(1, 0x12345678),
      h2c::BrowserSetParent(1, host.handle_value()),
      h2c::BrowserSetRect(1, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}),
      h2c::BrowserSetRect(1, {-100000, -100000, 100000, 100000}),
      h2c::BrowserSetRect(1, {0, 0, 0, 0}),
      h2c::BrowserSetClip(1, {}),
      h2c::BrowserSetClip(1, std::vector<hostsim::Rect>(4000, hostsim::Rect{INT32_MIN, 5, INT32_MAX, 6})),
      h2c::BrowserDirectionalNav(1, 32767),
      h2c::BrowserDirectionalNav(1, 1),
      h2c::BrowserDirectionalNav(1, -1),
      h2c::BrowserDirectionalNav(1, -1),
      h2c::BrowserWndViewOffset(1, INT32_MIN, INT32_MAX),
      h2c::BrowserWndViewSize(1, 0, -1),
      h2c::BrowserWndMainViewSize(1, INT32_MAX, INT32_MAX),
      h2c::BrowserScaling(1, 1),
      h2c::BrowserPanning(1, 1),
      h2c::BrowserSeamless(1, 1),
      h2c::BrowserMonitorLayout(1, hostsim::Bytes(668, 0xFF)),
      h2c::BrowserMonitorLayout(1, hostsim::Bytes(668, 0)),
      h2c::BrowserSetProxy(1, "socks5://127.0.0.1:1"),
      h2c::BrowserSetProxy(1, "a:b:c:d;;;=http://"),
      h2c::BrowserSetProxy(1, std::string(60000, 'p')),
      h2c::BrowserSetProxy(1, ""),
      h2c::BrowserNavigateAck(1, 0),
      h2c::BrowserNavigateAck(1, 1),
      h2c::BrowserClientSettingsJSON(1, "{\"platform_configurations\":7}"),
      h2c::BrowserJSONMessage(1, R"({"source":"server","cmd":"kmoConfig","kmoConfig":{"allowlist":[1,null,{}],"AllowList":"x"}})"),
      h2c::BrowserJSONMessage(1, R"({"source":"server","cmd":"zoom","zoom":1e308})"),
      h2c::BrowserJSONMessage(1, R"({"source":"serverCookies","cookies":[{"name":""},7]})"),
      h2c::BrowserJSONMessage(1, R"({"source":"page","cmd":"x","data":"\u0000"})"),
      h2c::BrowserJSONMessage(1, R"({"cmd":"certValidationResponse","url":"","result":"true"})"),
      h2c::BrowserSetVisible(1, 0),
      h2c::BrowserSetVisible(1, 1),
  };
  ASSERT_TRUE(SendAll(session, odd));
  session.Send(h2c::BrowserSetRect(1, {0, 0, 400, 300}));
  session.Send(h2c::BrowserSetURL(1, http_.Url("/b.html")));
  EXPECT_TRUE(session.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "B"); }));
  EXPECT_TRUE(session.process().Running());
  ASSERT_TRUE(session.Send(h2c::BrowserDestroy(1)));
  EXPECT_EQ(session.WaitForExit(kWait), std::optional<uint32_t>(0u));
  EXPECT_TRUE(session.Malformed().empty());
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A certificate question waits for the host when the host goes away, or destroys the browser: the
// process ends by itself with 0.
TEST_F(RoughHostE2E, TheEndOfAnInstanceWhileACertificateQuestionWaitsEndsTheProcess) {
  const std::string base = Env("NUV_HTTPS_BASE");
  ASSERT_FALSE(base.empty()) << "run through with_https_server.sh";
  const struct {
    const char* end;
    std::function<void(hostsim::Session&)> run;
  } cases[] = {
      {"break", [](hostsim::Session& s) { s.Break(); }},
      {"destroy", [](hostsim::Session& s) { s.Send(h2c::BrowserDestroy(1)); }},
      {"late answer then destroy",
       [&](hostsim::Session& s) {
         s.Send(h2c::BrowserSetURL(1, http_.Url("/a.html")));
         s.Send(h2c::BrowserJSONMessage(
             1, R"({"cmd":"certValidationResponse","url":")" + base + R"(/secure.html","result":"true"})"));
         EXPECT_TRUE(s.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "A"); }));
         s.Send(h2c::BrowserDestroy(1));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    hostsim::Session session;
    hostsim::ClientOptions client;
    client.settings = R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[{"config_name":"KMOStoreCEFCacheInMemory","config_value":1}]}]})";
    ASSERT_TRUE(session.StartClient(client));
    ASSERT_TRUE(session.Create(kWait));
    session.Send(h2c::BrowserSetURL(1, base + "/secure.html"));
    ASSERT_TRUE(session.WaitFor("json", kWait, [](const Pdu& p) {
      return p.Lookup("cmd") == std::optional<std::string>("resolveClientCertValidation");
    }));
    c.run(session);
    EXPECT_EQ(session.WaitForExit(kWait), std::optional<uint32_t>(0u));
  }
}

// A navigate the host has not answered yet is overtaken by the host's next set-URL, whose own leap asks
// again: the host answers both in order, the first after its request is gone, and the second page loads.
TEST_F(RoughHostE2E, AnAckForAnOvertakenNavigateLeavesTheNextOneItsOwn) {
  hostsim::Session session;
  ASSERT_TRUE(Open(session));
  session.Send(h2c::BrowserSetURL(1, http_.Url("/leap.html")));
  ASSERT_TRUE(session.WaitFor("navigate", kWait));
  session.Send(h2c::BrowserSetURL(1, http_.Url("/leap2.html")));
  ASSERT_TRUE(session.WaitFor("navigate", kWait, [&](const Pdu& p) { return p.Text("url") == http_.Url("/away2.html"); }));
  session.Send(h2c::BrowserNavigateAck(1, 1));
  session.Send(h2c::BrowserNavigateAck(1, 1));
  EXPECT_TRUE(session.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "Away2"); }));
  EXPECT_FALSE(session.WaitFor("title", 1000, [](const Pdu& p) { return TitleIs(p, "Away"); }));
  // Acks nobody waits for, then a third leap answered at once.
  session.Send(h2c::BrowserNavigateAck(1, 1));
  session.Send(h2c::BrowserNavigateAck(1, 0));
  session.Send(h2c::BrowserSetURL(1, http_.Url("/leap.html")));
  ASSERT_TRUE(session.WaitFor("navigate", kWait));
  session.Send(h2c::BrowserNavigateAck(1, 1));
  EXPECT_TRUE(session.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "Away"); }));
  ASSERT_TRUE(session.Send(h2c::BrowserDestroy(1)));
  EXPECT_EQ(session.WaitForExit(kWait), std::optional<uint32_t>(0u));
}

// Later starts handed to the running process: one whose host pipe nobody serves, one whose host goes away
// before its create, and several at once. None of them keeps the process alive once the first instance,
// the last that is served, ends.
TEST_F(RoughHostE2E, HandedOverStartsThatFailOrPileUpDoNotOutliveTheLastInstance) {
  hostsim::Session first;
  ASSERT_TRUE(Open(first));
  first.Send(h2c::BrowserSetURL(1, http_.Url("/a.html")));
  ASSERT_TRUE(first.WaitFor("title", kWait));

  EXPECT_TRUE(hostsim::HandOverLaunch(first.user(), hostsim::MakeHostPipeName(9)));
  {
    hostsim::Session gone(hostsim::SessionOptions{3});
    ASSERT_TRUE(hostsim::HandOverLaunch(first.user(), gone.pipe_name()));
    ASSERT_TRUE(gone.WaitConnected(kWait));
    gone.Break();
  }
  std::vector<std::unique_ptr<hostsim::Session>> more;
  for (uint16_t id = 4; id < 8; ++id) {
    more.push_back(std::make_unique<hostsim::Session>(hostsim::SessionOptions{id}));
    ASSERT_TRUE(hostsim::HandOverLaunch(first.user(), more.back()->pipe_name()));
  }
  for (auto& s : more) {
    ASSERT_TRUE(s->WaitConnected(kWait));
    s->SendSettings(hostsim::kDefaultClientSettings);
    s->Send(h2c::BrowserCreate(s->browser_id()));
    s->Send(h2c::BrowserSetURL(s->browser_id(), http_.Url("/b.html")));
  }
  for (auto& s : more) {
    EXPECT_TRUE(s->WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "B"); }));
    s->Send(h2c::BrowserDestroy(s->browser_id()));
  }
  EXPECT_FALSE(first.WaitForExit(1000));
  first.Send(h2c::BrowserSetURL(1, http_.Url("/b.html")));
  EXPECT_TRUE(first.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "B"); }));
  first.Send(h2c::BrowserDestroy(1));
  EXPECT_EQ(first.WaitForExit(kWait), std::optional<uint32_t>(0u));
}

// Two starts for one session user at the same moment, the first host slow with its settings: both hosts
// get a served instance.
TEST_F(RoughHostE2E, TwoStartsAtOnceForOneUserAreBothServed) {
  for (DWORD settings_delay_ms : {0, 900}) {
    SCOPED_TRACE("settings after " + std::to_string(settings_delay_ms) + " ms");
    hostsim::Session first;
    hostsim::Session second(hostsim::SessionOptions{2});
    hostsim::ClientOptions client;
    client.settings = std::nullopt;
    ASSERT_TRUE(first.Launch(client));
    client.user = first.user();
    ASSERT_TRUE(second.Launch(client));
    ASSERT_TRUE(first.WaitConnected(kWait));
    Sleep(settings_delay_ms);
    first.SendSettings(hostsim::kDefaultClientSettings);
    ASSERT_TRUE(second.WaitConnected(kWait));
    second.SendSettings(hostsim::kDefaultClientSettings);
    Sleep(1200);
    hostsim::Session* sessions[] = {&first, &second};
    for (hostsim::Session* s : sessions) {
      s->Send(h2c::BrowserCreate(s->browser_id()));
      EXPECT_TRUE(s->WaitFor("create-response", kWait));
      s->Send(h2c::BrowserSetURL(s->browser_id(), http_.Url("/b.html")));
      EXPECT_TRUE(s->WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "B"); }));
    }
    first.Send(h2c::BrowserDestroy(1));
    second.Send(h2c::BrowserDestroy(2));
    EXPECT_EQ(first.WaitForExit(kWait), std::optional<uint32_t>(0u));
    EXPECT_EQ(second.WaitForExit(kWait), std::optional<uint32_t>(0u));
  }
}

// A later instance destroyed while its navigate waits for the host's ack, or after its page: either way the
// instance goes, and with it its end of the host's pipe, while the process serves the first instance on.
TEST_F(RoughHostE2E, AnInstanceDestroyedWhileItsNavigateWaitsLetsGoOfItsPipe) {
  hostsim::Session first;
  ASSERT_TRUE(Open(first));
  for (const char* waiting : {"title", "navigate"}) {
    SCOPED_TRACE(std::string("destroyed once its ") + waiting + " came");
    hostsim::Session second(hostsim::SessionOptions{2});
    ASSERT_TRUE(hostsim::HandOverLaunch(first.user(), second.pipe_name()));
    ASSERT_TRUE(second.WaitConnected(kWait));
    ASSERT_TRUE(second.Create(kWait));
    second.Send(h2c::BrowserSetURL(2, http_.Url(std::string(waiting) == "title" ? "/a.html" : "/leap.html")));
    ASSERT_TRUE(second.WaitFor(waiting, kWait));
    second.Send(h2c::BrowserDestroy(2));
    EXPECT_TRUE(second.WaitDisconnected(kWait));
    EXPECT_EQ(second.disconnect_error(), std::optional<DWORD>(ERROR_BROKEN_PIPE));
  }
  first.Send(h2c::BrowserSetURL(1, http_.Url("/b.html")));
  EXPECT_TRUE(first.WaitFor("title", kWait, [](const Pdu& p) { return TitleIs(p, "B"); }));
}

}  // namespace
