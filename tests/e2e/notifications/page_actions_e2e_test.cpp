// What a page does that only the CEF stand-in's test interface can make happen: popups, links that want a
// new window, and renderer messages with the zoom report. The interface works inside the browser process,
// so this test is that process: the library's main routine runs on a thread of its own (which becomes
// CEF's UI thread) against the host simulator over a real named pipe, with pages served on 127.0.0.1.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/screenshot.h"
#include "hostsim/session.h"
#include "include/base/cef_bind.h"
#include "include/cef_process_message.h"
#include "include/cef_task.h"
#include "include/test/cef_standin_test.h"
#include "include/wrapper/cef_closure_task.h"
#include "in_process_instance.h"
#include "test_support.h"

namespace {

constexpr DWORD kAnswerMs = 15000;
// Long enough for a delayed zoom report or a stray PDU to show up.
constexpr DWORD kQuietMs = 1000;

// Runs |work| on CEF's UI thread and waits for it.
bool OnUi(std::function<void()> work) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const bool posted = CefPostTask(TID_UI, base::BindOnce(
                                              [](std::function<void()> w, HANDLE d) {
                                                w();
                                                SetEvent(d);
                                              },
                                              std::move(work), done));
  const bool ran = posted && WaitForSingleObject(done, kAnswerMs) == WAIT_OBJECT_0;
  CloseHandle(done);
  return ran;
}


// The page's JSON messages, without the periodic screenshots that run alongside.

// The browser process of one instance, inside this test, created by the host and showing a served page.
class PageActionsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instance_ = new InProcessInstance(L"pageactions_" + std::to_wstring(GetCurrentProcessId()), "Page", kAnswerMs);
    http_ = &instance_->http();
    session_ = &instance_->session();
  }

  static void TearDownTestSuite() {
    delete instance_;
    instance_ = nullptr;
    http_ = nullptr;
    session_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(instance_ && instance_->ok());
    ASSERT_FALSE(cef_standin_test::GetBrowsers().empty());
    browser_ = cef_standin_test::GetBrowsers().front();
    // Nothing left over from an earlier test.
    while (session_->WaitFor(hostsim::Session::Predicate(hostsim::NotScreenshot), 200)) {
    }
  }

  static CefRefPtr<CefProcessMessage> Message(const std::string& name, const std::vector<std::string>& args) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    for (size_t i = 0; i < args.size(); ++i) message->GetArgumentList()->SetString(i, args[i]);
    return message;
  }

  static size_t BrowserCount() { return cef_standin_test::GetBrowsers().size(); }

  static InProcessInstance* instance_;
  static hostsim::HttpServer* http_;
  static hostsim::Session* session_;
  CefRefPtr<CefBrowser> browser_;
};

InProcessInstance* PageActionsE2E::instance_ = nullptr;
hostsim::HttpServer* PageActionsE2E::http_ = nullptr;
hostsim::Session* PageActionsE2E::session_ = nullptr;

TEST_F(PageActionsE2E, PopupOutsideTheListBecomesOneNewWindowRequest) {
  const std::string url = "http://127.0.0.1:9/Elsewhere.html?q=1";
  bool made = true;
  ASSERT_TRUE(OnUi([&] { made = cef_standin_test::OpenPopup(browser_, url, "", CEF_WOD_NEW_POPUP, true); }));
  EXPECT_FALSE(made) << "the popup opened in the overlay";
  std::optional<hostsim::Pdu> request = session_->WaitFor("new-window", kAnswerMs);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->browser_id, session_->browser_id());
  EXPECT_EQ(request->Text("url"), url);
  EXPECT_FALSE(session_->WaitFor("new-window", kQuietMs));
  EXPECT_EQ(BrowserCount(), 1u);
}

TEST_F(PageActionsE2E, BlankPopupIsDroppedAndListedPopupOpensInTheOverlay) {
  bool made = true;
  ASSERT_TRUE(OnUi([&] { made = cef_standin_test::OpenPopup(browser_, "About:Blank", "", CEF_WOD_NEW_POPUP, true); }));
  EXPECT_FALSE(made);

  const std::string local = http_->Url("/local/popup.html");
  ASSERT_TRUE(OnUi([&] { made = cef_standin_test::OpenPopup(browser_, local, "", CEF_WOD_NEW_POPUP, true); }));
  EXPECT_TRUE(made);
  // Its first navigation keeps it: the page is fetched and nothing goes to the host.
  EXPECT_TRUE(http_->WaitForRequest("/local/popup.html", kAnswerMs));
  EXPECT_FALSE(session_->WaitFor("new-window", kQuietMs));
  EXPECT_EQ(BrowserCount(), 2u);
  CefRefPtr<CefBrowser> popup = cef_standin_test::GetBrowsers().back();
  ASSERT_TRUE(OnUi([&] { popup->GetHost()->CloseBrowser(true); }));
}

TEST_F(PageActionsE2E, LinkForANewTabGoesToTheHostAndTheBrowserStays) {
  const std::string url = http_->Url("/tab.html");
  bool navigated = true;
  ASSERT_TRUE(OnUi([&] {
    navigated = cef_standin_test::ClickLink(browser_, url, CEF_WOD_NEW_FOREGROUND_TAB, true);
  }));
  EXPECT_FALSE(navigated);
  std::optional<hostsim::Pdu> request = session_->WaitFor("new-window", kAnswerMs);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Text("url"), url);
  EXPECT_EQ(http_->RequestCount("/tab.html"), 0u);
}

TEST_F(PageActionsE2E, RendererPopupRequestsOnlyForWebAddresses) {
  const std::string url = "https://127.0.0.1:9/asked.html";
  ASSERT_TRUE(OnUi([&] {
    cef_standin_test::SendRendererMessage(browser_, Message("PopupOpenRequest", {"javascript:alert(1)", "link"}));
    cef_standin_test::SendRendererMessage(browser_, Message("PopupOpenRequest", {url, "window-open"}));
  }));
  std::optional<hostsim::Pdu> request = session_->WaitFor("new-window", kAnswerMs);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Text("url"), url);
  EXPECT_FALSE(session_->WaitFor("new-window", kQuietMs));
}

TEST_F(PageActionsE2E, PageMessagesAreRelayedAsTheyCame) {
  const std::string text = R"({"source":"page","cmd":"hello","n":[1,2]})";
  ASSERT_TRUE(OnUi([&] { cef_standin_test::SendRendererMessage(browser_, Message("C2HJsonMessage", {text})); }));
  std::optional<hostsim::Pdu> relayed = session_->WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->json.value_or(""), text);
}

TEST_F(PageActionsE2E, ZoomWheelIsReportedWithTheFactorOfTheLevel) {
  struct Case {
    double level;
    const char* factor;
  };
  const Case cases[] = {{0, "1.0000"}, {1, "1.2000"}, {-1, "0.8333"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    ASSERT_TRUE(OnUi([&] {
      browser_->GetHost()->SetZoomLevel(c.level);
      cef_standin_test::SendRendererMessage(browser_, Message("C2HZoomWheel", {}));
    }));
    std::optional<hostsim::Pdu> report = session_->WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->browser_id, session_->browser_id());
    EXPECT_EQ(report->json.value_or(""),
              std::string(R"({ "source":"client", "cmd":"processUserInputEvent", "eventType":"setZoom", )") +
                  R"("zoomLevel":")" + c.factor + "\"}");
    EXPECT_FALSE(session_->WaitFor("json", 300, hostsim::NotScreenshot)) << "one report per wheel message";
  }
}

TEST_F(PageActionsE2E, FileDialogIsCancelledAndOnlyMicrophoneAndCameraAreGranted) {
  bool answered = false;
  bool accepted = true;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(OnUi([&] {
    answered = cef_standin_test::RunFileDialog(
        browser_, FILE_DIALOG_OPEN, "Open", "", {}, {}, {},
        base::BindOnce([](bool* out, HANDLE d, bool ok, std::vector<CefString>) { *out = ok, SetEvent(d); },
                       &accepted, done));
  }));
  ASSERT_EQ(WaitForSingleObject(done, kAnswerMs), WAIT_OBJECT_0);
  CloseHandle(done);
  EXPECT_TRUE(answered);
  EXPECT_FALSE(accepted);

  struct Case {
    uint32_t requested;
    bool answered;
    uint32_t allowed;
  };
  const Case cases[] = {
      {CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE | CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE, true,
       CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE},
      {CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE, true, CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE},
      {CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    uint32_t allowed = 0xFFFF;
    HANDLE got = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool result = !c.answered;
    ASSERT_TRUE(OnUi([&] {
      result = cef_standin_test::RequestMediaAccess(
          browser_, http_->BaseUrl(), c.requested,
          base::BindOnce([](uint32_t* out, HANDLE d, uint32_t bits) { *out = bits, SetEvent(d); }, &allowed, got));
    }));
    ASSERT_EQ(WaitForSingleObject(got, kAnswerMs), WAIT_OBJECT_0);
    CloseHandle(got);
    EXPECT_EQ(result, c.answered);
    EXPECT_EQ(allowed, c.allowed);
  }
  EXPECT_FALSE(session_->WaitFor(hostsim::Session::Predicate(hostsim::NotScreenshot), 300));
}

TEST_F(PageActionsE2E, AProxysChallengeGetsTheSameSignInDialog) {
  struct Answer {
    bool continued = false;
    std::wstring username, password;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  } answer;
  ASSERT_TRUE(cef_standin_test::ChallengeProxyAuth(
      browser_, http_->Url("/page.html"), "proxy.example", 3128, "Proxy Realm", "ntlm",
      base::BindOnce(
          [](Answer* out, bool continued, CefString username, CefString password) {
            out->continued = continued;
            out->username = username.ToWString();
            out->password = password.ToWString();
            SetEvent(out->done);
          },
          &answer)));
  // The dialog of this process: it runs on CEF's IO thread.
  HWND dialog = WaitForDialogOf(GetCurrentProcessId(), 15000);
  ASSERT_NE(dialog, nullptr);
  wchar_t realm[64] = {};
  GetDlgItemTextW(dialog, 1003, realm, 64);
  EXPECT_EQ(std::wstring(realm), L"Proxy Realm");
  SetDlgItemTextW(dialog, 1001, L"DOMAIN\\\u00e9mile");
  SetDlgItemTextW(dialog, 1002, L"pr\u00f6xy");
  PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  ASSERT_EQ(WaitForSingleObject(answer.done, kAnswerMs), WAIT_OBJECT_0);
  CloseHandle(answer.done);
  EXPECT_TRUE(answer.continued);
  EXPECT_EQ(answer.username, L"DOMAIN\\\u00e9mile");
  EXPECT_EQ(answer.password, L"pr\u00f6xy");
  // Proxy credentials concern nobody at the host.
  EXPECT_FALSE(session_->WaitFor(hostsim::Session::Predicate(hostsim::NotScreenshot), 300));
}

TEST_F(PageActionsE2E, TheHostsProxyCredentialsAnswerOnlyTheProxyTheyWereGivenFor) {
  // The host names the page server as its proxy, with credentials (127.0.0.1 still goes direct: Chromium
  // bypasses loopback addresses). Only that proxy's challenge gets them; every other one gets the dialog,
  // which is cancelled here, and leaves them for the proxy.
  const int port = http_->port();
  ASSERT_TRUE(session_->Send(
      hostsim::h2c::BrowserSetProxy(session_->browser_id(), "someone:secret@127.0.0.1:" + std::to_string(port))));
  struct Answer {
    bool continued = false;
    std::wstring username;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  };
  // A challenge of the proxy at |host|:|port|; true when the dialog asked, which is then cancelled.
  auto challenge = [&](const char* host, int at, Answer* answer) {
    EXPECT_TRUE(cef_standin_test::ChallengeProxyAuth(
        browser_, http_->Url("/page.html"), host, at, "Proxy Realm", "basic",
        base::BindOnce(
            [](Answer* out, bool continued, CefString username, CefString) {
              out->continued = continued;
              out->username = username.ToWString();
              SetEvent(out->done);
            },
            answer)));
    HWND dialog = WaitForDialogOf(GetCurrentProcessId(), 3000);
    if (dialog) PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(WaitForSingleObject(answer->done, kAnswerMs), WAIT_OBJECT_0);
    CloseHandle(answer->done);
    return dialog != nullptr;
  };
  struct Case {
    const char* what;
    const char* host;
    int port;
  } others[] = {{"another host", "localhost", port}, {"another port", "127.0.0.1", port + 1}};
  for (const Case& c : others) {
    SCOPED_TRACE(c.what);
    Answer answer;
    EXPECT_TRUE(challenge(c.host, c.port, &answer));
    EXPECT_FALSE(answer.continued);
  }

  // A server's 401 at the proxy's very host and port gets the dialog too.
  http_->Serve("/signin.html", [](const hostsim::HttpRequest&) {
    hostsim::HttpResponse denied = hostsim::TitledPage("Denied");
    denied.status = 401;
    denied.headers.emplace_back("WWW-Authenticate", "Basic realm=\"server\"");
    return denied;
  });
  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserSetURL(session_->browser_id(), http_->Url("/signin.html"))));
  HWND dialog = WaitForDialogOf(GetCurrentProcessId(), kAnswerMs);
  ASSERT_NE(dialog, nullptr);
  PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_TRUE(session_->WaitFor("title", kAnswerMs, [](const hostsim::Pdu& p) { return p.Text("title") == "Denied"; }));
  EXPECT_EQ(http_->RequestCount("/signin.html"), 1u);

  // The proxy itself: answered with them, without a dialog.
  Answer answer;
  EXPECT_FALSE(challenge("127.0.0.1", port, &answer));
  EXPECT_TRUE(answer.continued);
  EXPECT_EQ(answer.username, L"someone");

  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserSetURL(session_->browser_id(), http_->Url("/page.html"))));
  EXPECT_TRUE(session_->WaitFor("title", kAnswerMs, [](const hostsim::Pdu& p) { return p.Text("title") == "Page"; }));
}

// --- Navigation filtering; these change the page and the lists, so they come last ---

TEST_F(PageActionsE2E, TwoHandOffsAnsweredOneThenZeroContinueTheFirstAndCancelTheSecond) {
  http_->Serve("/away.html", hostsim::TitledPage("Away"));
  http_->Serve("/data.json", hostsim::HttpResponse{200, "", {{"Content-Type", "application/json"}}, "{}"});
  // The host's URL becomes a page that is slow to come, so the page still shown is no longer the current URL.
  HANDLE arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  http_->Serve("/held.html", [arrived, release](const hostsim::HttpRequest&) {
    SetEvent(arrived);
    WaitForSingleObject(release, kAnswerMs);
    return hostsim::TitledPage("Held");
  });
  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserSetURL(session_->browser_id(), http_->Url("/held.html"))));
  ASSERT_EQ(WaitForSingleObject(arrived, kAnswerMs), WAIT_OBJECT_0);
  // A link away from the host's URL, then an XMLHttpRequest of the page that is still shown: each is handed to
  // the host (the request on the page's own address, which is not the current URL).
  bool navigated = false;
  ASSERT_TRUE(OnUi([&] { navigated = cef_standin_test::ClickLink(browser_, http_->Url("/away.html"),
                                                                   CEF_WOD_CURRENT_TAB, true); }));
  ASSERT_TRUE(navigated);
  std::optional<hostsim::Pdu> first = session_->WaitFor("navigate", kAnswerMs);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Text("url"), http_->Url("/away.html"));
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  cef_standin_test::ResourceResult xhr;
  cef_standin_test::LoadResource(
      browser_, http_->Url("/data.json"), RT_XHR, "GET",
      base::BindOnce([](cef_standin_test::ResourceResult* out, HANDLE d,
                        const cef_standin_test::ResourceResult& r) { *out = r, SetEvent(d); },
                     &xhr, done));
  std::optional<hostsim::Pdu> second = session_->WaitFor("navigate", kAnswerMs);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Text("url"), http_->Url("/page.html"));
  EXPECT_EQ(http_->RequestCount("/away.html") + http_->RequestCount("/data.json"), 0u);

  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserNavigateAck(session_->browser_id(), 1)));
  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserNavigateAck(session_->browser_id(), 0)));
  EXPECT_TRUE(http_->WaitForRequest("/away.html", kAnswerMs));
  EXPECT_TRUE(session_->WaitFor("title", kAnswerMs, [](const hostsim::Pdu& p) { return p.Text("title") == "Away"; }));
  ASSERT_EQ(WaitForSingleObject(done, kAnswerMs), WAIT_OBJECT_0);
  CloseHandle(done);
  EXPECT_EQ(xhr.error, ERR_ABORTED);
  EXPECT_EQ(http_->RequestCount("/data.json"), 0u);
  SetEvent(release);
  EXPECT_TRUE(http_->WaitForRequest("/held.html", kAnswerMs));
  CloseHandle(arrived);
  CloseHandle(release);
}

TEST_F(PageActionsE2E, AnAddressOfTwoMegabytesIsRefusedAndTheProcessGoesOn) {
  http_->Serve("/allowed/next.html", hostsim::TitledPage("Next"));
  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserJSONMessage(
      session_->browser_id(),
      R"({"source":"server","cmd":"kmoConfig","kmoConfig":{"allowlist":["*://127.0.0.1:*/allowed/*"],)"
      R"("denylist":["*://*/*.exe"],"preferences":{"deleteClientCache":false}}})")));
  // The preference's answer shows that the lists are in force.
  ASSERT_TRUE(session_->WaitFor("settings", kAnswerMs));
  const std::string huge = http_->Url("/allowed/huge.html?q=") + std::string(2 * 1024 * 1024, 'a') + "/x.exe";
  ASSERT_TRUE(OnUi([&] { cef_standin_test::ClickLink(browser_, huge, CEF_WOD_CURRENT_TAB, true); }));
  // Its navigation has started by the time a later task runs; it ends when the filter has decided.
  bool loading = true;
  for (int i = 0; i < 300 && loading; ++i) {
    ASSERT_TRUE(OnUi([&] { loading = browser_->IsLoading(); }));
    if (loading) Sleep(100);
  }
  EXPECT_FALSE(loading);
  ASSERT_TRUE(OnUi([&] {
    cef_standin_test::ClickLink(browser_, http_->Url("/allowed/next.html"), CEF_WOD_CURRENT_TAB, true);
  }));
  // Matched against every list without exhausting the stack, refused, and the next link goes on unasked.
  EXPECT_TRUE(session_->WaitFor("title", kAnswerMs, [](const hostsim::Pdu& p) { return p.Text("title") == "Next"; }));
  EXPECT_FALSE(session_->WaitFor("navigate", 200));
  EXPECT_EQ(http_->RequestCount("/allowed/huge.html"), 0u);
}

}  // namespace
