// The browser control's navigation filter: which requests it examines and on which address, the host's own
// set-URLs, when an address becomes current, the URL pattern lists and their matching, the hand-off to the
// host with the acks that answer it in order, and "kmoConfig" with its case-insensitive readers and the
// delete-client-cache preference.
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/browser_ctrl.h"
#include "foundation/process_exit.h"
#include "trace_capture.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"
#include "../handler/cef_test_env.h"
#include "../handler/fake_delegate.h"
#include "../notifications/fake_cef.h"
#include "../notifications/recording_pipe_client.h"

namespace {

using handler_test::FakeDelegate;
using handler_test::PumpFor;
using notifications_test::FakeBrowser;
using notifications_test::FakeFrame;
using notifications_test::FakeRequest;
using notifications_test::RecordingPipeClient;

constexpr uint16_t kBrowserId = 7;
// The address that the fake main frame shows in every test until one calls SetURL on it.
constexpr wchar_t kPage[] = L"http://127.0.0.1/page.html";
constexpr wchar_t kElsewhere[] = L"http://127.0.0.1/elsewhere.html";

class CefEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(handler_test::StartCef()); }
  void TearDown() override { CefShutdown(); }
};
// Held by googletest, which runs SetUp before the first test and TearDown after the last; it must
// not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CefEnvironment);

// Global because the exit handler is a plain function pointer and cannot carry a fixture with it.
// SetUp empties it for each test.
std::vector<UINT> g_exit_codes;
// Unlike a real exit this returns, so the code that asked for the end of the process carries on
// after the call.
void RecordExit(UINT code) { g_exit_codes.push_back(code); }

class TypedRequest : public FakeRequest {
 public:
  TypedRequest(std::wstring url, ResourceType type) : FakeRequest(std::move(url)), type_(type) {}
  ResourceType GetResourceType() override {
    if (on_read) on_read();
    return type_;
  }
  std::function<void()> on_read;

 private:
  const ResourceType type_;
};

// A top-level frame that runs |on_read| when its parent is asked for.
class HookedFrame : public FakeFrame {
 public:
  HookedFrame() : FakeFrame(true, kPage) {}
  CefRefPtr<CefFrame> GetParent() override {
    if (on_read) on_read();
    return nullptr;
  }
  std::function<void()> on_read;
};

// The base class is told that this is not a main frame, and the parent links it to the one it sits
// in.
class SubFrame : public FakeFrame {
 public:
  explicit SubFrame(CefRefPtr<CefFrame> parent) : FakeFrame(false, L"http://127.0.0.1/sub.html"), parent_(parent) {}
  CefRefPtr<CefFrame> GetParent() override { return parent_; }

 private:
  CefRefPtr<CefFrame> parent_;
};

// Records its answer; |on_answer| runs inside Continue or Cancel.
class FakeCallback : public CefCallback {
 public:
  // The hook runs before the answer is recorded, while the control is still inside its call to the
  // callback.
  void Continue() override {
    if (on_answer) on_answer();
    answers.push_back("continue");
  }
  void Cancel() override {
    if (on_answer) on_answer();
    answers.push_back("cancel");
  }
  std::function<void()> on_answer;
  std::vector<std::string> answers;
  IMPLEMENT_REFCOUNTING(FakeCallback);
};

// Runs a hook before each PDU is queued.
class HookedPipeClient : public RecordingPipeClient {
 public:
  bool Write(const uint8_t* bytes, size_t size) override {
    // An empty std::function throws when called, so the hook is optional and most tests leave it
    // unset.
    if (on_write) on_write();
    return RecordingPipeClient::Write(bytes, size);
  }
  std::function<void()> on_write;
};

// Whether another thread takes the control's navigation lock within ten seconds (a loaded machine is slow to
// start one). When it does not, that thread finishes once the lock is released.
bool LockIsFree(scoped_refptr<CBrowserCtrl> control) {
  std::promise<void> taken;
  std::future<void> done = taken.get_future();
  std::thread([control, taken = std::move(taken)]() mutable {
    control->GetCurrentURL();
    taken.set_value();
  }).detach();
  return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Returns null for text that is no JSON object; SetKmoConfig has to cope with null, and one test
// passes it directly.
CefRefPtr<CefDictionaryValue> Dictionary(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  return value && value->GetType() == VTYPE_DICTIONARY ? value->GetDictionary() : nullptr;
}

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_exit_codes.clear();
    SetProcessExitHandler(&RecordExit);
    pipe_ = std::make_shared<HookedPipeClient>();
    window_ = new FakeDelegate;
    NewControl();
  }

  // A fresh control, and a main frame that shows kPage.
  void NewControl() {
    control_ = new CBrowserCtrl(nullptr, pipe_, window_.get(), std::wstring());
    control_->OnBrowserCreate(kBrowserId);
    browser_ = new FakeBrowser(1, false, nullptr, kPage);
    pipe_->Clear();
  }

  // The handler is put back last: the control is released and its posted tasks get 20 ms to run
  // while exits are still only recorded.
  void TearDown() override {
    control_ = nullptr;
    PumpFor(20);
    SetProcessExitHandler(nullptr);
  }

  // A request of |type| for |url| in |frame| (the main frame when null), answered by |callback|.
  cef_return_value_t Request(const std::wstring& url, cef_resource_type_t type = RT_MAIN_FRAME,
                             CefRefPtr<CefFrame> frame = nullptr, CefRefPtr<FakeCallback> callback = nullptr) {
    // A null frame here means the main frame. A test that needs a request with no frame at all
    // must call the control itself.
    if (!frame) frame = browser_->main_frame().get();
    // The return value tells CEF what to do: RV_CONTINUE goes on at once, RV_CONTINUE_ASYNC waits
    // for the callback and RV_CANCEL drops the request. Without a callback from the caller a fresh
    // one is used, for tests that look only at this value.
    return control_->OnCefBeforeResourceLoad(browser_.get(), frame, new TypedRequest(url, type),
                                             callback ? callback : new FakeCallback);
  }

  // Keeps the order of sending, on which the matching of acks depends.
  std::vector<std::string> NavigateUrls() const {
    std::vector<std::string> urls;
    for (const hostsim::Pdu& pdu : pipe_->SentNamed("navigate")) urls.push_back(pdu.Text("url"));
    return urls;
  }

  void Configure(const std::string& json) { control_->SetKmoConfig(Dictionary(json)); }

  std::shared_ptr<HookedPipeClient> pipe_;
  scoped_refptr<FakeDelegate> window_;
  scoped_refptr<CBrowserCtrl> control_;
  CefRefPtr<FakeBrowser> browser_;
};

// --- Which requests are examined, on which address ---

TEST_F(NavigationTest, MainFrameNavigationAwayIsHandedOffOnItsOwnAddressAndAnsweredInOrder) {
  // The main frame still shows the page being left: the request's own address is what the host decides on.
  control_->OnBrowserSetURL(kBrowserId, kPage);
  CefRefPtr<FakeCallback> first = new FakeCallback, second = new FakeCallback;
  EXPECT_EQ(Request(kElsewhere, RT_MAIN_FRAME, nullptr, first), RV_CONTINUE_ASYNC);
  EXPECT_EQ(Request(L"http://127.0.0.1/third.html", RT_MAIN_FRAME, nullptr, second), RV_CONTINUE_ASYNC);
  ASSERT_EQ(NavigateUrls(), (std::vector<std::string>{"http://127.0.0.1/elsewhere.html",
                                                      "http://127.0.0.1/third.html"}));
  EXPECT_EQ(pipe_->SentNamed("navigate")[0].browser_id, kBrowserId);
  // An address becomes current only once the host allows it.
  EXPECT_EQ(control_->GetCurrentURL(), kPage);
  EXPECT_TRUE(first->answers.empty());

  control_->OnBrowserNavigateAck(kBrowserId, true);
  EXPECT_EQ(control_->GetCurrentURL(), kElsewhere);
  control_->OnBrowserNavigateAck(kBrowserId, false);
  EXPECT_EQ(control_->GetCurrentURL(), kElsewhere);
  EXPECT_EQ(first->answers, std::vector<std::string>{"continue"});
  EXPECT_EQ(second->answers, std::vector<std::string>{"cancel"});
  // An ack with nothing waiting changes nothing.
  control_->OnBrowserNavigateAck(kBrowserId, true);
  EXPECT_EQ(first->answers.size() + second->answers.size(), 2u);
}

TEST_F(NavigationTest, TheHostsOwnSetURLsAreNeverHandedBackToIt) {
  const std::wstring alpha = L"http://127.0.0.1/alpha.html", beta = L"http://127.0.0.1/beta.html";
  struct Case {
    const char* what;
    std::vector<std::wstring> set_urls;
    std::vector<std::wstring> requests;  // main-frame navigations, in the order CEF makes them
    std::wstring current;
  } cases[] = {
      // The first request comes after the second command.
      {"two back to back", {alpha, beta}, {alpha, beta}, beta},
      {"the same address twice around another", {alpha, beta, alpha}, {alpha, beta, alpha}, alpha},
      // CEF fixes the address up and canonicalises it.
      {"no scheme", {L"127.0.0.1/alpha.html"}, {alpha}, alpha},
      {"capitals and spaces", {L" HTTP://127.0.0.1/Alpha.html "}, {L"http://127.0.0.1/Alpha.html"},
       L"http://127.0.0.1/Alpha.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewControl();
    for (const std::wstring& url : c.set_urls) control_->OnBrowserSetURL(kBrowserId, url);
    for (const std::wstring& url : c.requests) EXPECT_EQ(Request(url), RV_CONTINUE);
    EXPECT_EQ(control_->GetCurrentURL(), c.current);
    // The page's requests are judged against the committed address as CEF reports it.
    browser_->main_frame()->SetURL(c.current);
    EXPECT_EQ(Request(L"http://127.0.0.1/data.json", RT_XHR), RV_CONTINUE);
    EXPECT_TRUE(pipe_->SentNamed("navigate").empty());
  }
  // Once its request has come, a replaced address is the page's own choice again.
  NewControl();
  control_->OnBrowserSetURL(kBrowserId, alpha);
  control_->OnBrowserSetURL(kBrowserId, beta);
  EXPECT_EQ(Request(beta), RV_CONTINUE);
  EXPECT_EQ(Request(alpha), RV_CONTINUE_ASYNC);
  EXPECT_EQ(NavigateUrls(), std::vector<std::string>{"http://127.0.0.1/alpha.html"});
}

TEST_F(NavigationTest, NavigationAddressIsWhatCefNavigatesTo) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"http://127.0.0.1/page.html", L"http://127.0.0.1/page.html"},
      {L"127.0.0.1:8080/a.html", L"http://127.0.0.1:8080/a.html"},
      {L"site.test", L"http://site.test/"},
      // What precedes the colon is a host with its port, not a scheme.
      {L"localhost:8080/a.html", L"http://localhost:8080/a.html"},
      {L"Site.test:8080", L"http://site.test:8080/"},
      {L"mailto:someone@site.test", L"mailto:someone@site.test"},
      {L"HTTPS://Site.TEST/Path?Q", L"https://site.test/Path?Q"},
      {L"\t http://site.test/a b \r\n", L"http://site.test/a%20b"},
      {L"about:blank", L"about:blank"},
      // Not an address CEF can navigate to: kept as it came.
      {L"http://exa mple/", L"http://exa mple/"},
      {L"  ", L"  "},
  };
  for (const auto& [url, address] : cases) {
    EXPECT_EQ(CBrowserCtrl::NavigationAddress(url), address) << CefString(url).ToString();
  }
}

TEST_F(NavigationTest, ARefusedAddressStaysRefusedAndLeavesTheCurrentURL) {
  const std::wstring huge = L"https://long.test/?q=" + std::wstring(70000, L'a');
  struct Case {
    const char* what;
    std::wstring url;
    const char* config;  // "kmoConfig", or null
    bool ack_zero;       // the host refuses the first request
    cef_return_value_t answer;
  } cases[] = {
      {"the host's ack 0", kElsewhere, nullptr, true, RV_CONTINUE_ASYNC},
      {"deny-listed, still waiting", kElsewhere, R"({"allowlist":["*://*/*"],"denylist":["*://*/elsewhere.html"]})",
       false, RV_CONTINUE_ASYNC},
      {"too long for the host", huge, nullptr, false, RV_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewControl();
    if (c.config) Configure(c.config);
    control_->OnBrowserSetURL(kBrowserId, kPage);
    CefRefPtr<FakeCallback> first = new FakeCallback;
    EXPECT_EQ(Request(c.url, RT_MAIN_FRAME, nullptr, first), c.answer);
    if (c.ack_zero) control_->OnBrowserNavigateAck(kBrowserId, false);
    EXPECT_EQ(control_->GetCurrentURL(), kPage);
    // The next request for it is judged afresh, and so is a page showing it.
    EXPECT_EQ(Request(c.url), c.answer);
    browser_->main_frame()->SetURL(c.url);
    EXPECT_EQ(Request(L"http://127.0.0.1/data.json", RT_XHR), c.answer);
    EXPECT_EQ(NavigateUrls().size(), c.answer == RV_CANCEL ? 0u : 3u);
    EXPECT_EQ(control_->GetCurrentURL(), kPage);
  }
}

TEST_F(NavigationTest, AnAllowedAddressBecomesCurrentUnlessANewerSetURLCame) {
  Configure(R"({"allowlist":["*://allowed.test/*"]})");
  EXPECT_EQ(Request(L"http://allowed.test/a"), RV_CONTINUE);
  EXPECT_EQ(control_->GetCurrentURL(), L"http://allowed.test/a");
  // The host allows it after its own newer set-URL: that one's address stays current.
  EXPECT_EQ(Request(kElsewhere), RV_CONTINUE_ASYNC);
  control_->OnBrowserSetURL(kBrowserId, kPage);
  control_->OnBrowserNavigateAck(kBrowserId, true);
  EXPECT_EQ(control_->GetCurrentURL(), kPage);
  EXPECT_EQ(Request(kElsewhere), RV_CONTINUE_ASYNC);
  control_->OnBrowserNavigateAck(kBrowserId, true);
  EXPECT_EQ(control_->GetCurrentURL(), kElsewhere);
  EXPECT_EQ(Request(kElsewhere), RV_CONTINUE);
}

TEST_F(NavigationTest, ASetURLThatComesWhileARequestIsMatchedStaysCurrentWhenTheHostAllowsTheRequest) {
  // The host's set-URL comes once the request has been judged, while its address is matched against the
  // lists outside the lock and before it is handed to the host.
  Configure(R"({"allowlist":["*://allowed.test/*"]})");
  TraceCapture traces;
  bool set = false;
  traces.SetHook([&](const std::vector<std::string>& message) {
    // Narrow texts come with their terminating NUL.
    if (set || message.empty() || message[0].c_str() != std::string("CBrowserCtrl::HandOffNavigationRequestToServer")) {
      return;
    }
    set = true;
    control_->OnBrowserSetURL(kBrowserId, kPage);
  });
  EXPECT_EQ(Request(kElsewhere), RV_CONTINUE_ASYNC);
  ASSERT_TRUE(set);
  control_->OnBrowserNavigateAck(kBrowserId, true);
  EXPECT_EQ(control_->GetCurrentURL(), kPage);
}

TEST_F(NavigationTest, RequestsThatAreNotExaminedContinueWithoutTheHost) {
  // The main frame shows another address than the current URL, so every request below gets past the
  // comparison with the current URL unless it names that URL itself.
  control_->OnBrowserSetURL(kBrowserId, kPage);
  browser_->main_frame()->SetURL(L"http://127.0.0.1/shown.html");
  CefRefPtr<CefFrame> sub_frame = new SubFrame(browser_->main_frame().get());
  // A null frame in this table stands for the main frame, through Request. The final-slash row
  // shows that kPage and kPage with "/" count as the same address. Sub-frame requests pass whether
  // they are navigations or XMLHttpRequests.
  struct Case {
    const char* what;
    std::wstring url;
    cef_resource_type_t type;
    CefRefPtr<CefFrame> frame;
  } cases[] = {
      {"about:blank", L"about:blank", RT_MAIN_FRAME, nullptr},
      {"the current URL", kPage, RT_MAIN_FRAME, nullptr},
      {"the current URL with a final slash", std::wstring(kPage) + L"/", RT_MAIN_FRAME, nullptr},
      {"an image", kElsewhere, RT_IMAGE, nullptr},
      {"a script", kElsewhere, RT_SCRIPT, nullptr},
      {"a sub-frame's navigation", kElsewhere, RT_SUB_FRAME, sub_frame},
      {"a sub-frame's XMLHttpRequest", kElsewhere, RT_XHR, sub_frame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Request(c.url, c.type, c.frame), RV_CONTINUE);
  }
  // A request that no frame started.
  EXPECT_EQ(control_->OnCefBeforeResourceLoad(browser_.get(), nullptr, new TypedRequest(kElsewhere, RT_XHR),
                                              new FakeCallback),
            RV_CONTINUE);
  // With neither frame nor request there is nothing to judge, and the answer is still to continue.
  EXPECT_EQ(control_->OnCefBeforeResourceLoad(browser_.get(), nullptr, nullptr, new FakeCallback), RV_CONTINUE);
  EXPECT_TRUE(pipe_->Sent().empty());
  // A hand-off would have moved the current URL, so this is a second sign that none took place.
  EXPECT_EQ(control_->GetCurrentURL(), kPage);
}

TEST_F(NavigationTest, XMLHttpRequestIsJudgedOnTheMainFramesAddress) {
  // The page's address differs from the current URL: the XMLHttpRequest hands that address off.
  control_->OnBrowserSetURL(kBrowserId, kElsewhere);
  // The address of the data itself is not what goes to the host: the PDU names page.html, which
  // the main frame shows.
  EXPECT_EQ(Request(L"http://127.0.0.1/data.json", RT_XHR), RV_CONTINUE_ASYNC);
  EXPECT_EQ(NavigateUrls(), std::vector<std::string>{"http://127.0.0.1/page.html"});
  // A main frame without an address falls back to the request's.
  browser_->main_frame()->SetURL(L"");
  // The hand-off before made page.html the current URL. data.json differs from it, so this request
  // is handed off too, now under its own address.
  EXPECT_EQ(Request(L"http://127.0.0.1/data.json", RT_XHR), RV_CONTINUE_ASYNC);
  EXPECT_EQ(NavigateUrls().back(), "http://127.0.0.1/data.json");
}

// --- The lists ---

TEST_F(NavigationTest, FilteringDecidesByDenyThenAllowOrAuthSiteLists) {
  // The deny list wins: both.test is on both lists and still goes to the host. The AuthSitesList
  // entry ends in a slash, which matches the site with or without it but not a path below it, so
  // /more is handed off. An address on no list is handed off as well.
  Configure(R"({"AllowList":["*://allowed.test/*","*://both.test/*"],"DenyList":["*://both.test/*"],)"
            R"("AuthSitesList":["https://login.test/"]})");
  struct Case {
    const wchar_t* url;
    cef_return_value_t expected;
  } cases[] = {
      {L"https://allowed.test/page", RV_CONTINUE},
      {L"http://both.test/page", RV_CONTINUE_ASYNC},
      {L"https://login.test", RV_CONTINUE},
      {L"https://login.test/more", RV_CONTINUE_ASYNC},
      {L"https://unknown.test/", RV_CONTINUE_ASYNC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CefString(c.url).ToString());
    EXPECT_EQ(Request(c.url), c.expected);
  }
  // Only the three rows expected to be asynchronous may have reached the host, in the order of the
  // table.
  EXPECT_EQ(NavigateUrls(), (std::vector<std::string>{"http://both.test/page", "https://login.test/more",
                                                      "https://unknown.test/"}));
}

TEST_F(NavigationTest, PatternsBecomeAnchoredExpressions) {
  const std::pair<const char*, const char*> cases[] = {
      {"*://a.b/*", "^(http|https)://a\\.b(/.*)?$"},
      {"*://a.b/", "^(http|https)://a\\.b/?$"},
      {"*.a.b", "^.*\\.a\\.b$"},
      {"http://x/[ab](c)?+^$|{1}\\", "^http://x/[ab]\\(c\\)\\?\\+\\^\\$\\|\\{1\\}\\\\$"},
      {"/", "^/$"},
  };
  for (const auto& [pattern, regex] : cases) EXPECT_EQ(CBrowserCtrl::UrlPatternToRegex(pattern), regex) << pattern;
}

TEST_F(NavigationTest, PatternMatchingIgnoresCaseAndSkipsBrokenPatterns) {
  struct Case {
    std::vector<std::string> patterns;
    const wchar_t* url;
    bool matches;
  } cases[] = {
      {{"*://*/*"}, L"http://site.test", true},
      {{"*://*/*"}, L"https://site.test/a/b?c", true},
      {{"*://*/*"}, L"ftp://site.test/", false},
      {{"https://site.test/app/"}, L"https://site.test/app", true},
      {{"https://site.test/app/"}, L"https://site.test/app/", true},
      {{"https://site.test/app/"}, L"https://site.test/app/more", false},
      {{"HTTPS://SITE.TEST/*"}, L"https://site.test/x", true},
      {{"https://site[0-9].test/*"}, L"https://site4.test/x", true},
      {{"https://site[0-9].test/*"}, L"https://siteX.test/x", false},
      // A pattern that does not compile is skipped; the next one still decides.
      {{"https://site[.test/*", "*://site[.test/*"}, L"https://site[.test/", false},
      {{"https://site[.test/*", "*://*.test/*"}, L"https://a.test/", true},
      {{}, L"https://a.test/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CefString(c.url).ToString());
    EXPECT_EQ(CBrowserCtrl::IsUrlInPatternList(c.patterns, c.url), c.matches);
  }
}

TEST_F(NavigationTest, AnAddressOfTwoMegabytesIsMatchedAndCancelledWithoutEndingTheProcess) {
  Configure(R"({"allowlist":["*://allowed.test/*"],"denylist":["*://*/*.exe"]})");
  // 2097152 letters after a prefix of 21 characters. A matcher that recurses for each character
  // could exhaust its stack on a text of this length.
  const std::wstring huge = L"https://long.test/?q=" + std::wstring(2 * 1024 * 1024, L'a');
  EXPECT_FALSE(CBrowserCtrl::IsUrlInPatternList({"*://*/*.exe"}, huge));
  EXPECT_TRUE(CBrowserCtrl::IsUrlInPatternList({"*://long.test/*"}, huge));
  // Too long for one PDU: that request is cancelled, nothing is sent and the process goes on.
  CefRefPtr<FakeCallback> callback = new FakeCallback;
  // The address is on neither list, so it would have to go to the host. Because it does not fit
  // into a PDU, only this request is cancelled; a PDU that the pipe refuses ends the process
  // instead.
  EXPECT_EQ(Request(huge, RT_MAIN_FRAME, nullptr, callback), RV_CANCEL);
  EXPECT_TRUE(pipe_->Sent().empty());
  EXPECT_TRUE(g_exit_codes.empty());
  // Nothing is left waiting for an ack.
  control_->OnBrowserNavigateAck(kBrowserId, true);
  // Had the callback been stored before the length was checked, this ack would have run it, and
  // the next real ack would have answered the wrong request.
  EXPECT_TRUE(callback->answers.empty());
}

// --- The hand-off ---

TEST_F(NavigationTest, NoLockIsHeldWhileThePDUIsQueuedOrTheCallbackAnswered) {
  // Each hook asks another thread to take the navigation lock.
  std::vector<std::string> held;
  auto check = [&](const char* where) {
    return [this, &held, where] {
      if (!LockIsFree(control_)) held.push_back(where);
    };
  };
  pipe_->on_write = check("navigate PDU");
  CefRefPtr<FakeCallback> callback = new FakeCallback;
  callback->on_answer = check("callback");
  EXPECT_EQ(Request(kElsewhere, RT_MAIN_FRAME, nullptr, callback), RV_CONTINUE_ASYNC);
  control_->OnBrowserNavigateAck(kBrowserId, true);
  EXPECT_EQ(callback->answers, std::vector<std::string>{"continue"});

  // Nor while CEF's frame and request are read, which take CEF's own locks.
  pipe_->on_write = nullptr;
  for (const cef_resource_type_t type : {RT_MAIN_FRAME, RT_XHR}) {
    CefRefPtr<HookedFrame> frame = new HookedFrame;
    frame->on_read = check("frame");
    CefRefPtr<TypedRequest> request = new TypedRequest(L"http://127.0.0.1/third.html", type);
    request->on_read = check("request");
    EXPECT_EQ(control_->OnCefBeforeResourceLoad(browser_.get(), frame, request, new FakeCallback), RV_CONTINUE_ASYNC);
  }
  EXPECT_EQ(held, std::vector<std::string>{});
}

TEST_F(NavigationTest, AnAckDeliveredWhileTheNavigatePDUIsQueuedContinuesTheRequest) {
  // A host as quick as can be: its ack comes before the send returns.
  pipe_->on_write = [this] { control_->OnBrowserNavigateAck(kBrowserId, true); };
  CefRefPtr<FakeCallback> callback = new FakeCallback;
  EXPECT_EQ(Request(kElsewhere, RT_MAIN_FRAME, nullptr, callback), RV_CONTINUE_ASYNC);
  EXPECT_EQ(callback->answers, std::vector<std::string>{"continue"});
  EXPECT_EQ(NavigateUrls(), std::vector<std::string>{"http://127.0.0.1/elsewhere.html"});
}

TEST_F(NavigationTest, AnUnqueuedNavigatePDUEndsTheProcessWithOne) {
  pipe_->Refuse("navigate");
  // The value is still the asynchronous one because the recording handler returns; with the real
  // handler the process would end before the caller saw it.
  EXPECT_EQ(Request(kElsewhere), RV_CONTINUE_ASYNC);
  EXPECT_EQ(g_exit_codes, std::vector<UINT>{1});
}

// --- "kmoConfig" ---

TEST_F(NavigationTest, KmoConfigReadsItsListsIgnoringCaseAndReplacesThemEachTime) {
  // The lists inside "apps" are added to the outer ones: b.test is allowed only by the app, and
  // /no/ is denied by the app although the outer list allows the whole of a.test. The number, the
  // empty string and the entry that is no object are passed over without spoiling the others.
  Configure(R"({"ALLOWLIST":["*://a.test/*", 5, ""],"apps":[{"DenyList":["*://a.test/no/*"],)"
            R"("allowList":["*://b.test/*"]}, "not an app"],"AuthSitesList":[],)"
            R"("preferences":{"other":1}})");
  EXPECT_EQ(Request(L"http://a.test/yes"), RV_CONTINUE);
  EXPECT_EQ(Request(L"http://b.test/yes"), RV_CONTINUE);
  EXPECT_EQ(Request(L"http://a.test/no/x"), RV_CONTINUE_ASYNC);
  // A later command replaces every list; an empty one leaves filtering on with nothing allowed.
  Configure("{}");
  // The app's list allowed b.test a moment ago, so the hand-off shows that the old lists are gone.
  // The address is a new one, which rules out a pass by comparison with the current URL.
  EXPECT_EQ(Request(L"http://b.test/again"), RV_CONTINUE_ASYNC);
  control_->SetKmoConfig(nullptr);
  // A null configuration acts like the empty object: filtering goes on and a.test is no longer
  // allowed.
  EXPECT_EQ(Request(L"http://a.test/again"), RV_CONTINUE_ASYNC);
  // The first configuration did have preferences, but without the delete-client-cache key, and
  // that alone sends no settings.
  EXPECT_TRUE(pipe_->SentNamed("settings").empty());
}

TEST_F(NavigationTest, DeleteClientCachePreferenceGoesToTheHostOnlyAsABoolean) {
  // The name is found in any letter case, but the host gets it in one fixed spelling. The string
  // "true" is not taken for a boolean, and preferences that are an array are ignored. False is
  // sent like true: it is a setting and not the lack of one.
  struct Case {
    const char* preferences;
    const char* sent;  // null: nothing
  } cases[] = {
      {R"({"DeleteClientCache":true})", R"({"deleteClientCache":true})"},
      {R"({"deleteclientcache":false})", R"({"deleteClientCache":false})"},
      {R"({"DeleteClientCache":"true"})", nullptr},
      {R"([true])", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferences);
    // Each row has to start with an empty record, or the PDU of the row before would be counted
    // again.
    pipe_->Clear();
    Configure(std::string(R"({"Preferences":)") + c.preferences + "}");
    const std::vector<hostsim::Pdu> sent = pipe_->SentNamed("settings");
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].browser_id, kBrowserId);
    EXPECT_EQ(sent[0].Text("json"), c.sent);
  }
}

TEST_F(NavigationTest, CaseInsensitiveReadersAnswerOnlyTheirOwnType) {
  CefRefPtr<CefDictionaryValue> config = Dictionary(R"({"List":["x"],"Dict":{"k":1},"Text":"t"})");
  EXPECT_TRUE(CBrowserCtrl::GetListCaseInsensitive(config, "list"));
  // The name matches "Dict" when case is ignored, but the value is no list, so the answer is null
  // and not a converted value.
  EXPECT_FALSE(CBrowserCtrl::GetListCaseInsensitive(config, "dict"));
  EXPECT_TRUE(CBrowserCtrl::GetDictionaryCaseInsensitive(config, "DICT"));
  EXPECT_FALSE(CBrowserCtrl::GetDictionaryCaseInsensitive(config, "text"));
  EXPECT_FALSE(CBrowserCtrl::GetDictionaryCaseInsensitive(config, "missing"));
  EXPECT_FALSE(CBrowserCtrl::GetListCaseInsensitive(nullptr, "list"));
  // The reader appends to what the caller passes in: "kept" stays in front of "x", and the second
  // call, on a value that is no list, adds nothing and clears nothing. This lets several lists be
  // gathered into one vector.
  std::vector<std::string> strings{"kept"};
  CBrowserCtrl::ReadStringListCaseInsensitive(config, "LIST", strings);
  CBrowserCtrl::ReadStringListCaseInsensitive(config, "text", strings);
  EXPECT_EQ(strings, (std::vector<std::string>{"kept", "x"}));
}

TEST_F(NavigationTest, KmoConfigArrivesAsAHostJsonCommand) {
  control_->OnBrowserJSONMessage(kBrowserId, R"({"source":"server","cmd":"kmoConfig","kmoConfig":)"
                                             R"({"allowlist":["*://a.test/*"],"preferences":{"deleteClientCache":true}}})");
  // The preference is part of the command so that its PDU shows the configuration arrived through
  // the JSON route.
  EXPECT_EQ(pipe_->SentNamed("settings").size(), 1u);
  EXPECT_EQ(Request(L"http://a.test/x"), RV_CONTINUE);
  // Not an object, or not "kmoConfig": nothing changes.
  control_->OnBrowserJSONMessage(kBrowserId, R"({"cmd":"kmoConfig","kmoConfig":[1]})");
  control_->OnBrowserJSONMessage(kBrowserId, "not json");
  control_->OnBrowserJSONMessage(kBrowserId, "");
  // Had one of the three bad commands been taken for an empty configuration, the allow list would
  // be gone and this request would be handed off. It uses /y so that the request for /x cannot
  // influence the result.
  EXPECT_EQ(Request(L"http://a.test/y"), RV_CONTINUE);
}

}  // namespace
