// The host's JSON commands end to end: the real NuvBrowserCef.exe under Wine against the host simulator.
// Server cookies reach the next request's Cookie header; "setZoomLevel" zooms the browser (a command nested
// too deeply for CEF's JSON reader is no command); "kmoConfig" lets allowed addresses pass the filter; an
// HTTPS page with a certificate nobody trusts (served by the test run's own server, NUV_HTTPS_BASE) asks the
// host with the certificate's DER bytes and loads, fails or is cancelled after about 3 s, as the host answers;
// once allowed, CEF does not ask about that host again.
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"
#include "standin_record.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

constexpr DWORD kAnswerMs = 15000;
constexpr int64_t kCertAuthorityInvalid = -202;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class JsonCommandsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(http_.ok());
    ASSERT_TRUE(session_.ok());
    record_ = Widen(BuildDir()) + L"\\json_commands_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              std::to_wstring(++runs_) + L".jsonl";
    DeleteFileW(record_.c_str());
    hostsim::ClientOptions client;
    client.env = {{L"CEF_STANDIN_LOG", record_}};
    // The cache in memory: the instance's request context is a cookie store of its own.
    client.settings = json{{"platform_configurations",
                            {{{"platform", "WindowsCef"},
                              {"config_settings", {{{"config_name", "KMOStoreCEFCacheInMemory"}, {"config_value", 1}}}}}}}}
                          .dump();
    ASSERT_TRUE(session_.StartClient(client));
    ASSERT_TRUE(session_.Create(kAnswerMs));
  }

  void TearDown() override {
    EXPECT_TRUE(session_.Malformed().empty());
    DeleteFileW(record_.c_str());
  }

  uint16_t id() const { return session_.browser_id(); }
  bool Command(const json& command) { return session_.Send(hostsim::h2c::BrowserJSONMessage(id(), command.dump())); }
  bool SetURL(const std::string& url) {
    return session_.Send(hostsim::h2c::BrowserSetURL(id(), url)) && session_.WaitFor("seturl-response", kAnswerMs);
  }

  // The stand-in's records of one call, in order.
  std::vector<json> Recorded(const std::string& call) const { return RecordedCalls(record_, call); }

  // The next certificate question of the host's pipe, parsed.
  std::optional<json> CertificateQuestion() {
    std::optional<hostsim::Pdu> question = session_.WaitFor(
        "json", kAnswerMs, [](const hostsim::Pdu& p) { return p.Lookup("cmd") == std::optional<std::string>("resolveClientCertValidation"); });
    if (!question) return std::nullopt;
    return json::parse(question->json.value_or(""), nullptr, false);
  }

  static int runs_;
  std::wstring record_;
  hostsim::HttpServer http_;
  hostsim::Session session_;
};

int JsonCommandsE2E::runs_ = 0;

TEST_F(JsonCommandsE2E, ServerCookiesAreCarriedByThePagesNextRequest) {
  http_.Serve("/page.html", hostsim::TitledPage("Cookies"));
  ASSERT_TRUE(Command({{"source", "serverCookies"},
                       {"cmd", "setCookies"},
                       {"url", http_.Url("/")},
                       {"cookies",
                        {{{"Name", "first"}, {"VALUE", "1"}},
                         7,
                         {{"name", "elsewhere"}, {"value", "2"}, {"path", "/other"}},
                         // SameSite=None without Secure: Chromium refuses it, the others stay.
                         {{"name", "refused"}, {"value", "3"}, {"samesite", "NO_RESTRICTION"}},
                         {{"name", "second"}, {"value", "4"}, {"httponly", true}, {"expirationdate", 4102444800}}}}}));
  ASSERT_TRUE(SetURL(http_.Url("/page.html")));
  ASSERT_TRUE(http_.WaitForRequest("/page.html", kAnswerMs));
  const std::vector<hostsim::HttpRequest> requests = http_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().Header("Cookie"), "first=1; second=4");
}

TEST_F(JsonCommandsE2E, ZoomFactorBecomesTheBrowsersZoomLevel) {
  http_.Serve("/page.html", hostsim::TitledPage("Zoom"));
  ASSERT_TRUE(SetURL(http_.Url("/page.html")));
  ASSERT_TRUE(Command({{"source", "server"}, {"cmd", "setZoomLevel"}, {"zoomLevel", "1.44"}}));
  // Not a number, and not positive: ignored.
  ASSERT_TRUE(Command({{"cmd", "setZoomLevel"}, {"zoomLevel", "large"}}));
  ASSERT_TRUE(Command({{"cmd", "setZoomLevel"}, {"zoomLevel", "0"}}));
  // Nested deeper than CEF's JSON reader goes: no value, so no command; the instance reads the next one.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  ASSERT_TRUE(session_.Send(
      hostsim::h2c::BrowserJSONMessage(id(), R"({"cmd":"setZoomLevel","zoomLevel":"1.2","deep":)" + deep + "}")));
  ASSERT_TRUE(Command({{"cmd", "setZoomLevel"}, {"zoomLevel", "1"}}));
  std::vector<json> levels;
  const ULONGLONG deadline = GetTickCount64() + kAnswerMs;
  while ((levels = Recorded("CefBrowserHost::SetZoomLevel")).size() < 2 && GetTickCount64() < deadline) Sleep(50);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0]["zoomLevel"].get<double>(), 2.0, 1e-9);
  EXPECT_NEAR(levels[1]["zoomLevel"].get<double>(), 0.0, 1e-9);
}

TEST_F(JsonCommandsE2E, KmoConfigLetsAllowedAddressesPassTheFilter) {
  // The page redirects; the redirect's target is examined by the navigation filter.
  hostsim::HttpResponse hop;
  hop.status = 302;
  hop.headers = {{"Location", "/allowed.html"}};
  http_.Serve("/hop.html", hop);
  http_.Serve("/allowed.html", hostsim::TitledPage("Allowed"));
  ASSERT_TRUE(Command({{"source", "server"},
                       {"cmd", "kmoConfig"},
                       {"kmoConfig", {{"allowlist", {"*://127.0.0.1:" + std::to_string(http_.port()) + "/allowed*"}}}}}));
  ASSERT_TRUE(SetURL(http_.Url("/hop.html")));
  std::optional<hostsim::Pdu> title = session_.WaitFor("title", kAnswerMs);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->Text("title"), "Allowed");
  EXPECT_FALSE(session_.Peek("navigate"));
}

TEST_F(JsonCommandsE2E, UntrustedCertificateIsReferredToTheHostWhoseVerdictDecides) {
  const std::string base = Env("NUV_HTTPS_BASE");
  ASSERT_FALSE(base.empty()) << "run through with_https_server.sh";

  // Any answer but "true" ("TRUE" included): the load fails with the certificate's error.
  const std::string refused = base + "/secure.html?verdict=false";
  ASSERT_TRUE(SetURL(refused));
  std::optional<json> question = CertificateQuestion();
  ASSERT_TRUE(question);
  EXPECT_EQ((*question)["source"], "client");
  EXPECT_EQ((*question)["url"], refused);
  EXPECT_EQ((*question)["dercert"], Env("NUV_HTTPS_CERT_DER"));
  ASSERT_TRUE(Command({{"cmd", "certValidationResponse"}, {"url", refused}, {"result", "TRUE"}}));
  std::optional<hostsim::Pdu> failed = session_.WaitFor("net-error", kAnswerMs);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Number("error"), kCertAuthorityInvalid);

  // A refusal is not remembered: asked again. No answer: cancelled about 3 s after the question; a late
  // verdict changes nothing.
  const std::string unanswered = base + "/secure.html?verdict=none";
  ASSERT_TRUE(SetURL(unanswered));
  ASSERT_TRUE(CertificateQuestion());
  const ULONGLONG asked = GetTickCount64();
  failed = session_.WaitFor("net-error", kAnswerMs);
  const ULONGLONG elapsed = GetTickCount64() - asked;
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Number("error"), kCertAuthorityInvalid);
  EXPECT_GE(elapsed, 2500u);
  EXPECT_LE(elapsed, 9000u);
  ASSERT_TRUE(Command({{"cmd", "certValidationResponse"}, {"url", unanswered}, {"result", "true"}}));
  EXPECT_FALSE(session_.WaitFor("title", 1500));
  EXPECT_TRUE(session_.process().Running());

  // "true": the page loads.
  const std::string allowed = base + "/secure.html?verdict=true";
  ASSERT_TRUE(SetURL(allowed));
  question = CertificateQuestion();
  ASSERT_TRUE(question);
  EXPECT_EQ((*question)["url"], allowed);
  ASSERT_TRUE(Command({{"source", "server"}, {"cmd", "certValidationResponse"}, {"url", allowed}, {"result", "true"}}));
  std::optional<hostsim::Pdu> title = session_.WaitFor("title", kAnswerMs);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->Text("title"), "Secure page");

  // CEF remembers the verdict for the host and that certificate: the next page of the host loads unasked.
  ASSERT_TRUE(SetURL(base + "/secure.html?title=Again"));
  title = session_.WaitFor("title", kAnswerMs);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->Text("title"), "Again");
  EXPECT_FALSE(session_.Peek("json", [](const hostsim::Pdu& p) {
    return p.Lookup("cmd") == std::optional<std::string>("resolveClientCertValidation");
  }));
}

}  // namespace
