// The real NuvBrowserCef.exe under Wine against the host simulator: the host's proxy command sends the next
// page load through the proxy named (the host simulator's HTTP server, which sees the whole URL), its
// credentials answer the proxy's challenge, and a proxy string that cannot be parsed is answered with a
// status error.
#include <winsock2.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"
#include "test_support.h"

namespace {

constexpr DWORD kAnswerMs = 15000;

class ProxyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proxy_.ok());
    ASSERT_TRUE(session_.ok());
    ASSERT_TRUE(session_.StartClient(hostsim::ClientOptions()));
    ASSERT_TRUE(session_.Create(kAnswerMs));
  }

  void TearDown() override {
    EXPECT_TRUE(session_.process().Running());
    EXPECT_TRUE(session_.Malformed().empty());
  }

  uint16_t id() const { return session_.browser_id(); }

  hostsim::HttpServer proxy_;
  hostsim::Session session_;
};

TEST_F(ProxyE2E, PageLoadsGoThroughTheHostsProxyWithOrWithoutCredentialsInItsString) {
  // A name that does not resolve: only a proxy can fetch it.
  const std::string page = "http://proxied.invalid/page";
  proxy_.Serve("/page", hostsim::TitledPage("Through the proxy"));
  const std::string address = "127.0.0.1:" + std::to_string(proxy_.port());
  for (const std::string& proxy : {address, "http://someone:secret@" + address}) {
    SCOPED_TRACE(proxy);
    const size_t before = proxy_.RequestCount("/page");
    ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetProxy(id(), proxy)));
    ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), page)));
    ASSERT_TRUE(proxy_.WaitForRequest("/page", kAnswerMs, before + 1));
    // A whole URL (WinHTTP writes the default port): only a proxy is asked that way.
    const std::string target = proxy_.Requests().back().target;
    EXPECT_EQ(target.rfind("http://proxied.invalid", 0), 0u) << target;
    std::optional<hostsim::Pdu> answer = session_.WaitFor("seturl-response", kAnswerMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Number("code"), 200);
    // The command is not answered when it succeeds.
    EXPECT_FALSE(session_.WaitFor("status-error", 500));
  }
}

// Lets through requests whose Proxy-Authorization is |accepted| to a page titled |title|; answers the
// others with the proxy's challenge.
hostsim::HttpHandler ProxyGate(std::string accepted, std::string title) {
  return [accepted, title](const hostsim::HttpRequest& request) {
    if (request.Header("Proxy-Authorization") == accepted) return hostsim::TitledPage(title);
    hostsim::HttpResponse challenge = hostsim::TitledPage("Gate");
    challenge.status = 407;
    challenge.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"Gate\"");
    return challenge;
  };
}

TEST_F(ProxyE2E, AProxyAskingForCredentialsGetsTheHostsAndTheDialogOnceItRefusesThem) {
  const std::string host_credentials = "Basic c29tZW9uZTpzZWNyZXQ=";  // someone:secret
  proxy_.Serve("/guarded", ProxyGate(host_credentials, "Guarded"));
  proxy_.Serve("/next", ProxyGate(host_credentials, "Next"));
  ASSERT_TRUE(session_.Send(
      hostsim::h2c::BrowserSetProxy(id(), "someone:secret@127.0.0.1:" + std::to_string(proxy_.port()))));
  // The Proxy-Authorization of each request for |path|, once |count| of them have been answered.
  auto proxy_authorizations = [&](const std::string& path, size_t count) {
    std::vector<std::string> seen;
    EXPECT_TRUE(proxy_.WaitForRequest(path, kAnswerMs, count)) << path;
    for (const hostsim::HttpRequest& request : proxy_.Requests())
      if (request.path == path) seen.push_back(request.Header("Proxy-Authorization"));
    return seen;
  };
  auto load = [&](const std::string& path) {
    EXPECT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), "http://proxied.invalid" + path)));
  };
  auto titled = [&](const std::string& title) {
    return static_cast<bool>(
        session_.WaitFor("title", kAnswerMs, [&](const hostsim::Pdu& p) { return p.Text("title") == title; }));
  };

  // The challenge is answered with the host's credentials, without asking the user.
  load("/guarded");
  EXPECT_TRUE(titled("Guarded"));
  EXPECT_EQ(proxy_authorizations("/guarded", 2), (std::vector<std::string>{"", host_credentials}));
  EXPECT_EQ(WaitForDialogOf(session_.process().pid(), 0), nullptr);
  // Accepted, they go with the next load from the start.
  load("/next");
  EXPECT_TRUE(titled("Next"));
  EXPECT_EQ(proxy_authorizations("/next", 1), (std::vector<std::string>{host_credentials}));

  // Once the proxy refuses them, the user is asked, and the typed credentials get through.
  const std::string typed = "Basic b3RoZXI6cHc=";  // other:pw
  proxy_.Serve("/refused", ProxyGate(typed, "Typed"));
  load("/refused");
  HWND dialog = WaitForDialogOf(session_.process().pid(), kAnswerMs);
  ASSERT_NE(dialog, nullptr);
  SetWindowTextW(GetDlgItem(dialog, 1001), L"other");
  SetWindowTextW(GetDlgItem(dialog, 1002), L"pw");
  PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(titled("Typed"));
  EXPECT_EQ(proxy_authorizations("/refused", 2), (std::vector<std::string>{host_credentials, typed}));
}

// The installation's PAC template beside the executable, removed afterwards. The template is read whole
// without its line breaks, so it is one line.
class PacTemplate {
 public:
  explicit PacTemplate(const std::string& text) : path_(Widen(BinDir()) + L"\\KMO.pac.tmpl") {
    EXPECT_TRUE(WriteWholeFile(path_, text));
  }
  ~PacTemplate() { DeleteFileW(path_.c_str()); }

 private:
  std::wstring path_;
};

TEST_F(ProxyE2E, WithThePacTemplateLoadsGoWhereTheFilledInScriptSays) {
  PacTemplate pac(
      "function FindProxyForURL(url, host) { if (host == 'proxied.invalid') return 'PROXY {{SERVER_FETCH_PROXY}}';"
      " return 'DIRECT'; }");
  proxy_.Serve("/pac", hostsim::TitledPage("Through the PAC proxy"));
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetProxy(id(), "127.0.0.1:" + std::to_string(proxy_.port()))));
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), "http://proxied.invalid/pac")));
  ASSERT_TRUE(proxy_.WaitForRequest("/pac", kAnswerMs));
  const std::string target = proxy_.Requests().back().target;
  EXPECT_EQ(target.rfind("http://proxied.invalid", 0), 0u) << target;
  std::optional<hostsim::Pdu> answer = session_.WaitFor("seturl-response", kAnswerMs);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Number("code"), 200);

  // Another host goes DIRECT, as the script says (a fixed server would have taken it): its name does not
  // resolve and the proxy never sees it.
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), "http://direct.invalid/direct")));
  std::optional<hostsim::Pdu> failed = session_.WaitFor("net-error", kAnswerMs);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->Number("error"), -105);
  EXPECT_EQ(proxy_.RequestCount("/direct"), 0u);
}

TEST_F(ProxyE2E, AnUnparsableProxyStringIsAnsweredWithAStatusError) {
  for (const std::string proxy : {"a@b@127.0.0.1:1", "user:pa:ss@127.0.0.1:1", "x://y://127.0.0.1"}) {
    SCOPED_TRACE(proxy);
    ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetProxy(id(), proxy)));
    std::optional<hostsim::Pdu> error = session_.WaitFor("status-error", kAnswerMs);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Number("code"), 0xFFFFFFFF);
    EXPECT_EQ(error->Number("flag"), 0);
  }
}

}  // namespace
