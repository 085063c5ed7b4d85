// The stand-in's resource-request stages as CEF runs them: OnResourceResponse for every response when its
// headers arrive (a 401 before authentication), the challenge Chromium's ranking chooses, a server's and a
// proxy's remembered credentials, a restart only for a changed request (as often as asked, its response's
// cookies never stored), the cookies on the request that OnBeforeResourceLoad sees, the redirect limit,
// requests held without a time-out and answered late, and requests that no browser started.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_test_server.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"
#include "include/test/cef_standin_test.h"
#include "include/wrapper/cef_closure_task.h"
#include "standin_test_util.h"

namespace {

using standin_test::HttpTestServer;
using standin_test::PumpUntil;

// Records the resource stages as "Name" (with a ":null" suffix for a call without browser) and answers as set.
class ResourceClient : public CefClient,
                       public CefLifeSpanHandler,
                       public CefLoadHandler,
                       public CefRequestHandler,
                       public CefRequestContextHandler,
                       public CefResourceRequestHandler {
 public:
  // Configuration.
  bool hold_requests = false;          // OnBeforeResourceLoad answers RV_CONTINUE_ASYNC and keeps the callback.
  bool restart_answer = false;         // OnResourceResponse's answer.
  int change_request_times = 0;        // OnResourceResponse sets a header on this many calls.
  bool request_handler_answers = true;  // the browser's request handler gives a resource handler

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  size_t Count(const std::string& event) {
    auto all = events();
    return static_cast<size_t>(std::count(all.begin(), all.end(), event));
  }
  CefRefPtr<CefCallback> TakeHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.empty()) return nullptr;
    CefRefPtr<CefCallback> callback = held_.front();
    held_.erase(held_.begin());
    return callback;
  }
  size_t HeldCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
  }
  std::vector<CefRefPtr<CefBrowser>> browsers;

  // CefClient methods:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // CefLifeSpanHandler methods:
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browsers.clear(); }

  // CefLoadHandler methods:
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
    Add("OnLoadEnd:" + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                   const CefString&) override {
    Add("OnLoadError:" + std::to_string(code));
  }

  // CefRequestHandler methods:
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest>,
                                                                 bool, bool, const CefString&, bool&) override {
    Add(std::string("GetResourceRequestHandler") + Suffix(browser, frame));
    return request_handler_answers ? this : nullptr;
  }
  bool GetAuthCredentials(CefRefPtr<CefBrowser>, const CefString&, bool is_proxy, const CefString& host, int port,
                          const CefString& realm, const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override {
    Add("GetAuthCredentials");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auth_asked.push_back((is_proxy ? "proxy " : "server ") + host.ToString() + ":" + std::to_string(port) + " " +
                           scheme.ToString() + " " + realm.ToString());
    }
    if (auth_answers.empty()) return false;
    const std::wstring answer = auth_answers.front();
    auth_answers.erase(auth_answers.begin());
    if (answer == L"cancel") {
      callback->Cancel();
    } else {
      const size_t colon = answer.find(L':');
      callback->Continue(answer.substr(0, colon), answer.substr(colon + 1));
    }
    return true;
  }
  // GetAuthCredentials answers in turn: L"user:password" continues, L"cancel" cancels; then it declines.
  std::vector<std::wstring> auth_answers;
  std::vector<std::string> auth_asked;

  // CefRequestContextHandler methods (the same signature as the request handler's):
  // GetResourceRequestHandler above serves both.

  // CefResourceRequestHandler methods:
  // The Cookie header of each request OnBeforeResourceLoad saw.
  std::vector<std::string> CookiesSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cookies_seen_;
  }
  // OnBeforeResourceLoad sets |value| as the Cookie of the next request it sees, once.
  void SetCookieOnce(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    cookie_once_ = value;
  }
  ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override {
    Add(std::string("OnBeforeResourceLoad") + Suffix(browser, frame));
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_seen_.push_back(request->GetHeaderByName("Cookie").ToString());
    if (!cookie_once_.empty()) {
      request->SetHeaderByName("Cookie", cookie_once_, true);
      cookie_once_.clear();
    }
    if (!hold_requests) return RV_CONTINUE;
    held_.push_back(callback);
    return RV_CONTINUE_ASYNC;
  }
  bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          CefRefPtr<CefResponse> response) override {
    Add("OnResourceResponse:" + std::to_string(response->GetStatus()) + Suffix(browser, frame));
    if (change_request_times > 0) {
      --change_request_times;
      request->SetHeaderByName("Authorization", "Negotiate abc", true);
    }
    return restart_answer;
  }

 private:
  static std::string Suffix(const CefRefPtr<CefBrowser>& browser, const CefRefPtr<CefFrame>& frame) {
    return browser || frame ? "" : ":null";
  }
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(name);
  }

  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<CefRefPtr<CefCallback>> held_;
  std::vector<std::string> cookies_seen_;
  std::string cookie_once_;

  IMPLEMENT_REFCOUNTING(ResourceClient);
};

// Switches credentials to GetAuthCredentials, as the library's application does.
class LoginPromptOffApp : public CefApp {
 public:
  void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> command_line) override {
    command_line->AppendSwitch("disable-chrome-login-prompt");
  }
  IMPLEMENT_REFCOUNTING(LoginPromptOffApp);
};

// Lets through to a page titled "in" the requests whose |header| is the accepted value (which may change
// while the server runs); answers the others with |refusal|.
class CredentialsGate {
 public:
  CredentialsGate(std::string header, std::string accepted, HttpTestServer::Response refusal)
      : header_(std::move(header)), accepted_(std::move(accepted)), refusal_(std::move(refusal)) {}
  void Accept(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    accepted_ = value;
  }
  // The handler of a route; the gate must outlive the server's use of it.
  std::function<HttpTestServer::Response(const HttpTestServer::Request&)> Handler() {
    return [this](const HttpTestServer::Request& request) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = request.headers.find(header_);
      if (it != request.headers.end() && it->second == accepted_)
        return HttpTestServer::Response{200, "OK", {}, "<title>in</title>"};
      return refusal_;
    };
  }

 private:
  const std::string header_;
  std::mutex mutex_;
  std::string accepted_;  // Guarded by |mutex_|.
  const HttpTestServer::Response refusal_;
};

class ResourceTest : public ::testing::Test {
 protected:
  // Without --disable-chrome-login-prompt, Chrome's own prompt would answer.
  virtual bool ChromeLoginPromptOff() const { return true; }

  void SetUp() override {
    CefSettings settings;
    CefRefPtr<CefApp> app = ChromeLoginPromptOff() ? new LoginPromptOffApp() : nullptr;
    ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, app, nullptr));
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(host_);
    client_ = new ResourceClient();
  }

  void TearDown() override {
    for (const CefRefPtr<CefBrowser>& browser : client_->browsers) browser->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return client_->browsers.empty(); }, 3000);
    if (IsWindow(host_)) DestroyWindow(host_);
    CefShutdown();
  }

  CefRefPtr<CefBrowser> CreateBrowser(const std::string& url) {
    CefWindowInfo info;
    info.SetAsChild(host_, CefRect(0, 0, 300, 200));
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client_, url, CefBrowserSettings(), nullptr, nullptr));
    PumpUntil([&] { return !client_->browsers.empty(); });
    return client_->browsers.empty() ? nullptr : client_->browsers.front();
  }

  bool WaitFor(const std::string& event, DWORD timeout_ms = 5000) {
    return PumpUntil([&] { return client_->Count(event) > 0; }, timeout_ms);
  }

  // The Authorization header of each request for |path| ("" without one).
  std::vector<std::string> AuthorizationsFor(const std::string& path) {
    std::vector<std::string> seen;
    for (const auto& r : server_.requests()) {
      if (r.path != path) continue;
      auto it = r.headers.find("authorization");
      seen.push_back(it == r.headers.end() ? std::string() : it->second);
    }
    return seen;
  }

  // How GetAuthCredentials is recorded for a challenge of the test server.
  std::string ServerAsked(const std::string& scheme_and_realm) {
    const std::string root = server_.Url("/");
    return "server 127.0.0.1:" + root.substr(17, root.size() - 18) + " " + scheme_and_realm;
  }

  size_t RequestsFor(const std::string& path) {
    size_t count = 0;
    for (const auto& r : server_.requests()) count += r.path == path ? 1 : 0;
    return count;
  }

  HttpTestServer server_;
  HWND host_ = nullptr;
  CefRefPtr<ResourceClient> client_;
};

TEST_F(ResourceTest, EveryResponseReachesOnResourceResponseAndA401ComesBeforeAuthentication) {
  server_.Route("/secret", {401, "Unauthorized", {{"WWW-Authenticate", "Negotiate"}, {"Set-Cookie", "a=1"}}, "no"});
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/secret"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd:401"));
  std::vector<std::string> events = client_->events();
  auto response = std::find(events.begin(), events.end(), "OnResourceResponse:401");
  auto auth = std::find(events.begin(), events.end(), "GetAuthCredentials");
  ASSERT_NE(response, events.end());
  ASSERT_NE(auth, events.end());
  EXPECT_LT(response, auth);
  // The declined authentication delivers the 401 without asking again.
  EXPECT_EQ(client_->Count("OnResourceResponse:401"), 1u);
}

TEST_F(ResourceTest, CredentialsRetryTheRequestAndCancelDeliversThe401) {
  // A scheme Chromium has no handler for is never chosen.
  server_.Route("/basic", {401, "Unauthorized",
                           {{"WWW-Authenticate", "Bearer realm=\"api\""}, {"www-authenticate", "Basic realm=\"Team A\""}},
                           "<title>denied</title>"});
  client_->auth_answers = {L"J\u00fcrgen:p\u00e4ss\u20ac", L"cancel"};
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/basic"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd:401"));
  // Asked with the Basic challenge once per 401: the refused credentials are not tried again.
  EXPECT_EQ(client_->auth_asked, (std::vector<std::string>{ServerAsked("basic Team A"), ServerAsked("basic Team A")}));
  const std::vector<HttpTestServer::Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
  // base64 of the UTF-8 of "J\u00fcrgen:p\u00e4ss\u20ac".
  EXPECT_EQ(requests[1].headers.at("authorization"), "Basic SsO8cmdlbjpww6Rzc+KCrA==");
  // Each response reached OnResourceResponse once; the cancelled one is delivered without another.
  EXPECT_EQ(client_->Count("OnResourceResponse:401"), 2u);
  EXPECT_EQ(client_->Count("OnLoadEnd:401"), 1u);
}

TEST_F(ResourceTest, TheStrongestSchemeOfferedIsAskedFirstAndTheNextOnceItsAnswerFails) {
  // Each answered "u:p"; the server takes Basic alone. No token of the other schemes can be made here, so
  // each answer ends that scheme and the request goes again without one.
  struct Case {
    std::string path;
    std::vector<std::string> challenges;
    std::vector<std::string> asked;  // scheme and realm (none for the connection-based schemes), in turn
  };
  const Case cases[] = {
      {"/a/page", {"Basic realm=\"a\"", "NTLM", "Negotiate"}, {"negotiate ", "ntlm ", "basic a"}},
      {"/b/page", {"Digest realm=\"b\", nonce=\"n\"", "Basic realm=\"b\""}, {"digest b", "basic b"}},
  };
  std::vector<std::unique_ptr<CredentialsGate>> gates;
  CefRefPtr<CefBrowser> browser = CreateBrowser("about:blank");
  ASSERT_TRUE(browser);
  size_t loaded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpTestServer::Response refusal{401, "Unauthorized", {}, "no"};
    for (const std::string& challenge : c.challenges) refusal.headers.emplace_back("WWW-Authenticate", challenge);
    gates.push_back(std::make_unique<CredentialsGate>("authorization", "Basic dTpw", refusal));
    server_.Route(c.path, gates.back()->Handler());
    client_->auth_asked.clear();
    client_->auth_answers = {L"u:p", L"u:p", L"u:p"};
    browser->GetMainFrame()->LoadURL(server_.Url(c.path));
    ASSERT_TRUE(PumpUntil([&] { return client_->Count("OnLoadEnd:200") == loaded + 1; }, 10000));
    ++loaded;
    std::vector<std::string> asked;
    for (const std::string& a : c.asked) asked.push_back(ServerAsked(a));
    EXPECT_EQ(client_->auth_asked, asked);
    std::vector<std::string> sent(c.asked.size(), "");
    sent.push_back("Basic dTpw");
    EXPECT_EQ(AuthorizationsFor(c.path), sent);
  }
}

TEST_F(ResourceTest, AServersSignInGoesAheadBelowItsDirectoryAndAnswersItsRealmUntilRefusedOrCleared) {
  CredentialsGate gate("authorization", "Basic dTpw",  // "u:p"
                       {401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"Team\""}}, "no"});
  for (const char* path : {"/team/one", "/team/sub/two", "/other/three", "/team/four"})
    server_.Route(path, gate.Handler());
  auto load = [&](const std::string& path, const std::string& outcome, size_t count) {
    client_->browsers.front()->GetMainFrame()->LoadURL(server_.Url(path));
    return PumpUntil([&] { return client_->Count(outcome) == count; }, 10000);
  };

  client_->auth_answers = {L"u:p"};
  ASSERT_TRUE(CreateBrowser(server_.Url("/team/one")));
  ASSERT_TRUE(WaitFor("OnLoadEnd:200"));
  EXPECT_EQ(AuthorizationsFor("/team/one"), (std::vector<std::string>{"", "Basic dTpw"}));
  // Below the directory it was given for, it goes ahead of the challenge.
  ASSERT_TRUE(load("/team/sub/two", "OnLoadEnd:200", 2));
  EXPECT_EQ(AuthorizationsFor("/team/sub/two"), (std::vector<std::string>{"Basic dTpw"}));
  // Elsewhere it answers its realm's challenge without asking.
  ASSERT_TRUE(load("/other/three", "OnLoadEnd:200", 3));
  EXPECT_EQ(AuthorizationsFor("/other/three"), (std::vector<std::string>{"", "Basic dTpw"}));
  EXPECT_EQ(client_->auth_asked.size(), 1u);

  // Cleared, the client is asked again (and cancels).
  client_->browsers.front()->GetHost()->GetRequestContext()->ClearHttpAuthCredentials(nullptr);
  client_->auth_answers = {L"cancel"};
  ASSERT_TRUE(load("/team/sub/two", "OnLoadEnd:401", 1));
  EXPECT_EQ(AuthorizationsFor("/team/sub/two"), (std::vector<std::string>{"Basic dTpw", ""}));
  EXPECT_EQ(client_->auth_asked.size(), 2u);

  // Refused, it is forgotten: the client is asked (and declines), and the next request goes without.
  client_->auth_answers = {L"u:p"};
  ASSERT_TRUE(load("/team/one", "OnLoadEnd:200", 4));
  gate.Accept("Basic other");
  ASSERT_TRUE(load("/team/four", "OnLoadEnd:401", 2));
  EXPECT_EQ(client_->auth_asked.size(), 4u);
  ASSERT_TRUE(load("/team/four", "OnLoadEnd:401", 3));
  EXPECT_EQ(AuthorizationsFor("/team/four"), (std::vector<std::string>{"Basic dTpw", ""}));
}

TEST_F(ResourceTest, AProxysChallengeAsksForItsCredentialsWhichLaterRequestsCarryUntilRefused) {
  // The test server is the proxy: it is sent whole URLs (WinHTTP writes the default port), and lets through
  // only the credentials |accepted|.
  CredentialsGate gate("proxy-authorization", "Basic dTpw",  // "u:p"
                       {407, "Proxy Authentication Required", {{"Proxy-Authenticate", "Basic realm=\"gate\""}}, "no"});
  for (const char* path : {"http://proxied.invalid:80/a", "http://proxied.invalid:80/b", "http://proxied.invalid:80/c"})
    server_.Route(path, gate.Handler());
  const std::string proxy = server_.Url("").substr(7);  // "127.0.0.1:port"
  CefRefPtr<CefDictionaryValue> rules = CefDictionaryValue::Create();
  rules->SetString("mode", "fixed_servers");
  rules->SetString("server", proxy);
  rules->SetString("bypass_list", "<-loopback>");  // Lifts a rule, bypasses nothing.
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(rules);
  CefString error;
  ASSERT_TRUE(CefRequestContext::GetGlobalContext()->SetPreference("proxy", value, error)) << error.ToString();
  auto proxy_auth = [&](size_t index) {
    const std::vector<HttpTestServer::Request> requests = server_.requests();
    if (index >= requests.size()) return std::string("(no request)");
    auto it = requests[index].headers.find("proxy-authorization");
    return it == requests[index].headers.end() ? std::string() : it->second;
  };

  // Refused credentials are asked for again; the challenger is the proxy.
  client_->auth_answers = {L"x:y", L"u:p"};
  CefRefPtr<CefBrowser> browser = CreateBrowser("http://proxied.invalid/a");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd:200"));
  const std::string asked = "proxy " + proxy + " basic gate";
  EXPECT_EQ(client_->auth_asked, (std::vector<std::string>{asked, asked}));
  ASSERT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(proxy_auth(0), "");
  EXPECT_EQ(proxy_auth(1), "Basic eDp5");
  EXPECT_EQ(proxy_auth(2), "Basic dTpw");

  // Accepted credentials go with the next request through the proxy without a challenge.
  browser->GetMainFrame()->LoadURL("http://proxied.invalid/b");
  ASSERT_TRUE(PumpUntil([&] { return client_->Count("OnLoadEnd:200") == 2; }));
  ASSERT_EQ(server_.requests().size(), 4u);
  EXPECT_EQ(proxy_auth(3), "Basic dTpw");
  EXPECT_EQ(client_->auth_asked.size(), 2u);

  // Once the proxy refuses them they are forgotten: the challenge is asked about (and declined here), and the
  // next request goes without them.
  gate.Accept("Basic other");
  browser->GetMainFrame()->LoadURL("http://proxied.invalid/c");
  ASSERT_TRUE(WaitFor("OnLoadEnd:407"));
  EXPECT_EQ(proxy_auth(4), "Basic dTpw");
  EXPECT_EQ(client_->auth_asked.size(), 3u);
  browser->GetMainFrame()->LoadURL("http://proxied.invalid/c");
  ASSERT_TRUE(PumpUntil([&] { return client_->Count("OnLoadEnd:407") == 2; }));
  EXPECT_EQ(proxy_auth(5), "");
}

class ChromeLoginPromptTest : public ResourceTest {
 protected:
  bool ChromeLoginPromptOff() const override { return false; }
};

TEST_F(ChromeLoginPromptTest, WithoutTheSwitchNoCredentialsAreAsked) {
  server_.Route("/basic", {401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"r\""}}, "no"});
  client_->auth_answers = {L"u:p"};
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/basic"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd:401"));
  EXPECT_EQ(client_->Count("GetAuthCredentials"), 0u);
  EXPECT_EQ(RequestsFor("/basic"), 1u);
}

TEST_F(ResourceTest, TrueFromOnResourceResponseRestartsOnlyAChangedRequest) {
  server_.Route("/page", {200, "OK", {}, "<title>p</title>"});
  server_.Route("/other", {200, "OK", {}, "<title>o</title>"});
  client_->restart_answer = true;
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/page"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd:200"));
  EXPECT_EQ(RequestsFor("/page"), 1u) << "an unchanged request must not restart";
  EXPECT_EQ(client_->Count("OnResourceResponse:200"), 1u);

  // Changed once: one restart, through the handler lookup and OnBeforeResourceLoad again, with the header.
  client_->change_request_times = 1;
  browser->GetMainFrame()->LoadURL(server_.Url("/other"));
  ASSERT_TRUE(PumpUntil([&] { return client_->Count("OnLoadEnd:200") == 2; }));
  EXPECT_EQ(RequestsFor("/other"), 2u);
  EXPECT_EQ(client_->Count("OnResourceResponse:200"), 3u);
  EXPECT_EQ(client_->Count("GetResourceRequestHandler"), 3u);
  EXPECT_EQ(client_->Count("OnBeforeResourceLoad"), 3u);
  EXPECT_EQ(server_.requests().back().headers["authorization"], "Negotiate abc");
}

TEST_F(ResourceTest, ARequestRestartsAsOftenAsAskedAndARestartedResponsesCookiesAreNotStored) {
  // The k-th response sets the cookie "n<k>=1".
  std::atomic<int> served{0};
  server_.Route("/again", [&](const HttpTestServer::Request&) {
    return HttpTestServer::Response{200, "OK", {{"Set-Cookie", "n" + std::to_string(++served) + "=1"}},
                                    "<title>again</title>"};
  });
  server_.Route("/next", {200, "OK", {}, "<title>next</title>"});
  client_->restart_answer = true;
  client_->change_request_times = 7;
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/again"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd:200", 15000));
  EXPECT_EQ(RequestsFor("/again"), 8u);
  for (const HttpTestServer::Request& r : server_.requests()) EXPECT_EQ(r.headers.count("cookie"), 0u) << r.path;
  // Only the last response's cookie was stored; it is on the request already when OnBeforeResourceLoad sees it.
  browser->GetMainFrame()->LoadURL(server_.Url("/next"));
  ASSERT_TRUE(PumpUntil([&] { return client_->Count("OnLoadEnd:200") == 2; }));
  EXPECT_EQ(server_.requests().back().headers["cookie"], "n8=1");
  EXPECT_EQ(client_->CookiesSeen().back(), "n8=1");
}

TEST_F(ResourceTest, ACookieTheRequestCarriesStaysWhenItRestartsAndGoesWhenItIsRedirected) {
  // The handler gives the first request a Cookie of its own; the store has none for these URLs.
  server_.Route("/own", {200, "OK", {}, "<title>own</title>"});
  server_.Route("/moved", {302, "Found", {{"Location", "/own"}}, ""});
  CefRefPtr<CefBrowser> browser = CreateBrowser("about:blank");
  ASSERT_TRUE(browser);
  struct Case {
    const char* what;
    const char* path;
    bool restart;
    std::vector<std::string> seen;  // the Cookie of each request OnBeforeResourceLoad sees
  } cases[] = {{"restarted", "/own", true, {"", "own=1"}}, {"redirected", "/moved", false, {"", ""}}};
  size_t loaded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = client_->CookiesSeen().size();
    client_->SetCookieOnce("own=1");
    client_->restart_answer = c.restart;
    client_->change_request_times = c.restart ? 1 : 0;
    browser->GetMainFrame()->LoadURL(server_.Url(c.path));
    ASSERT_TRUE(PumpUntil([&] { return client_->Count("OnLoadEnd:200") == loaded + 1; }));
    ++loaded;
    const std::vector<std::string> seen = client_->CookiesSeen();
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end()), c.seen);
    EXPECT_EQ(server_.requests().back().headers.count("cookie"), c.restart ? 1u : 0u);
  }
}

TEST_F(ResourceTest, TheTwentiethRedirectFails) {
  // /r<k> redirects to /r<k+1>; /r20 is the page.
  for (int k = 0; k < 20; ++k)
    server_.Route("/r" + std::to_string(k), {302, "Found", {{"Location", "/r" + std::to_string(k + 1)}}, ""});
  server_.Route("/r20", {200, "OK", {}, "<title>end</title>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser("about:blank");
  ASSERT_TRUE(browser);
  struct Case {
    int first;
    const char* outcome;
    size_t page_requests;
  } cases[] = {{1, "OnLoadEnd:200", 1}, {0, "OnLoadError:-310", 1}};  // 19 redirects, then 20
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    browser->GetMainFrame()->LoadURL(server_.Url("/r" + std::to_string(c.first)));
    ASSERT_TRUE(WaitFor(c.outcome, 15000));
    EXPECT_EQ(RequestsFor("/r20"), c.page_requests);
  }
}

TEST_F(ResourceTest, AHeldRequestWaitsWithoutTimeOutAndALateAnswerToAGoneRequestIsIgnored) {
  server_.Route("/first", {200, "OK", {}, "1"});
  server_.Route("/second", {200, "OK", {}, "2"});
  cef_standin_test::SetNetworkTimeout(300);
  client_->hold_requests = true;
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/first"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(PumpUntil([&] { return client_->HeldCount() == 1; }));
  // Far longer than the network's time-out: the held request still goes on when answered.
  PumpUntil([] { return false; }, 1200);
  EXPECT_EQ(client_->Count("OnLoadError:-7"), 0u);
  client_->TakeHeld()->Continue();
  ASSERT_TRUE(WaitFor("OnLoadEnd:200"));
  EXPECT_EQ(RequestsFor("/first"), 1u);

  // A newer navigation aborts the held one; its late Continue sends nothing.
  browser->GetMainFrame()->LoadURL(server_.Url("/second"));
  ASSERT_TRUE(PumpUntil([&] { return client_->HeldCount() == 1; }));
  CefRefPtr<CefCallback> stale = client_->TakeHeld();
  browser->GetMainFrame()->LoadURL(server_.Url("/first"));
  ASSERT_TRUE(WaitFor("OnLoadError:-3"));
  stale->Continue();
  ASSERT_TRUE(PumpUntil([&] { return client_->HeldCount() == 1; }));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(RequestsFor("/second"), 0u);

  // Released unanswered, CEF's callback continues the request.
  client_->TakeHeld();
  ASSERT_TRUE(PumpUntil([&] { return RequestsFor("/first") == 2u; }));
}

// CEF's callback is bound to a weak pointer that the request's end invalidates: one that the client keeps
// after its browser closed holds neither the browser nor the client.
TEST_F(ResourceTest, AHeldCallbackKeptAfterItsBrowserClosedHoldsNothingOfIt) {
  server_.Route("/held", {200, "OK", {}, "1"});
  client_->hold_requests = true;
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/held"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(PumpUntil([&] { return client_->HeldCount() == 1; }));
  browser->GetHost()->CloseBrowser(true);
  browser = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return client_->browsers.empty(); }));
  // Only this test's own reference is left once the close has run its course.
  EXPECT_TRUE(PumpUntil([&] { return client_->HasOneRef(); }, 3000));
  client_->TakeHeld()->Continue();
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(RequestsFor("/held"), 0u);
}

TEST_F(ResourceTest, ARequestThatNoBrowserStartedAsksTheRequestContextHandlerWithoutBrowserOrFrame) {
  server_.Route("/worker.js", {200, "OK", {{"Set-Cookie", "w=1"}}, "js"});
  CefRequestContextSettings settings;
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(settings, client_.get());
  std::atomic<int> status{0};
  cef_standin_test::LoadContextResource(context, server_.Url("/worker.js"), RT_SERVICE_WORKER, "GET",
                                        base::BindOnce([](std::atomic<int>* s,
                                                          const cef_standin_test::ResourceResult& r) { *s = r.status; },
                                                       &status));
  ASSERT_TRUE(PumpUntil([&] { return status.load() != 0; }));
  EXPECT_EQ(status.load(), 200);
  EXPECT_EQ(client_->events(), (std::vector<std::string>{"GetResourceRequestHandler:null",
                                                         "OnBeforeResourceLoad:null",
                                                         "OnResourceResponse:200:null"}));
}

}  // namespace
