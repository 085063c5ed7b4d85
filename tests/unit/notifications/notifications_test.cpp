// What the browser control answers to CEF's notifications and which PDUs reach the host: the set-URL
// contract, load errors, titles, popups, renderer messages with the zoom report, media requests, and the
// calls it hands on to the instance window.
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser/browser_ctrl.h"
#include "fake_cef.h"
#include "foundation/lockdown_policy.h"
#include "foundation/process_exit.h"
#include "recording_pipe_client.h"
#include "test_support.h"
#include "trace_capture.h"
#include "../handler/cef_test_env.h"
#include "../handler/fake_delegate.h"
#include "include/cef_process_message.h"

namespace notifications_test {
namespace {

using handler_test::FakeDelegate;
using handler_test::PumpFor;
using handler_test::PumpUntil;
using handler_test::RunOn;

// The id the host gives the control in OnBrowserCreate, and the one expected in the PDUs. It
// differs from the 1 and 2 passed to FakeBrowser, so a PDU carrying one of those instead would
// fail the comparison.
constexpr uint16_t kBrowserId = 7;
// Held in 64 bits so that it stays the positive 4294967295. In a signed 32-bit type the same bits
// would read as -1 and would not equal the number decoded from the PDU.
constexpr int64_t kFailureCode = 0xFFFFFFFF;
constexpr char kLocalPopupUrl[] = "https://local.example/popup.html";

// Brings CEF up once for the whole test program and shuts it down after the last test. The popup
// list is set here and not in the fixture, because a value set after its first use would come too
// late.
class CefEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(handler_test::StartCef());
    // The local popup list is compiled at its first use, from the values in force then.
    LockdownPolicy::GetInstance()->SetJsonSettings(
        R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[)"
        R"({"config_name":"LocalPopupAcl","config_value":["https://local\\.example/.*"]}]}]})");
  }
  void TearDown() override { CefShutdown(); }
};
// The variable exists so that its initialiser runs before main, which is in time for GoogleTest to
// call SetUp ahead of the first test. GoogleTest takes ownership of the environment and deletes
// it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CefEnvironment);

std::vector<UINT> g_exit_codes;
// Stands in for the end of the process and returns, so the code under test runs on past the point
// where it would have stopped. The tests can therefore count the exits as well as check their
// code, and see what still happens afterwards.
void RecordExit(UINT code) { g_exit_codes.push_back(code); }

// A plain top-level window (never shown) of a given client size.
HWND MakeWindow(HWND parent, int width, int height) {
  static const wchar_t kClass[] = L"NotificationsTestWindow";
  // A function-local static, so the class is registered at the first call alone. Registering the
  // same name again in this process would fail.
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  // WS_CHILD needs a parent, so a window without one becomes a popup. Neither style adds a border
  // or a caption, which makes the client area exactly the width and height asked for.
  const DWORD style = parent ? WS_CHILD : WS_POPUP;
  return CreateWindowExW(0, kClass, L"", style, 0, 0, width, height, parent, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

// Builds the message as a renderer would send it, with the texts at consecutive argument positions
// from 0. With no texts the argument list stays empty, which the relay test uses as a case of its
// own.
CefRefPtr<CefProcessMessage> RendererMessage(const std::string& name, const std::vector<std::string>& args) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  for (size_t i = 0; i < args.size(); ++i) message->GetArgumentList()->SetString(i, args[i]);
  return message;
}

// One instance's control with its main browser created, a recording pipe and a recording window.
class NotificationsTest : public ::testing::Test {
 protected:
  // Order matters here: the exit handler is in place before the control exists, and the control
  // learns its host id before CEF's browser arrives. That browser is the first one announced,
  // which makes it the main browser.
  void SetUp() override {
    g_exit_codes.clear();
    SetProcessExitHandler(&RecordExit);
    // The pending status code lives outside the control, so a new control does not reset it.
    // Without this a failed set-URL in one test would show up in the next.
    ClearRunStatusCode();
    host_window_ = MakeWindow(nullptr, 640, 480);
    browser_window_ = MakeWindow(host_window_, 100, 100);
    pipe_ = std::make_shared<RecordingPipeClient>();
    window_ = new FakeDelegate;
    control_ = new CBrowserCtrl(host_window_, pipe_, window_.get(), std::wstring());
    browser_ = new FakeBrowser(1, false, browser_window_);
    control_->OnBrowserCreate(kBrowserId);
    control_->OnCefBrowserCreated(browser_.get());
    // Creation may itself have sent PDUs or called the window. Both records are emptied so that
    // the tests can compare total counts, not just look for one name.
    pipe_->Clear();
    window_->Clear();
  }

  // The browser is closed before the control's reference is dropped, and the pump then lets tasks
  // already posted run while the recording exit handler and the windows still exist. Destroying
  // the host window takes its child, the browser window, with it.
  void TearDown() override {
    control_->OnCefBrowserClosed(browser_.get());
    control_ = nullptr;
    PumpFor(20);
    SetProcessExitHandler(nullptr);
    ClearRunStatusCode();
    DestroyWindow(host_window_);
  }

  // The host's set-URL; its load is only recorded by the fake frame.
  void SetURL(const std::wstring& url) {
    // Leaves the set-URL outstanding: the answer comes later, from a navigation or a load error.
    // Clearing the pipe afterwards means that what a test finds there was caused by its own next
    // step.
    control_->OnBrowserSetURL(kBrowserId, url);
    pipe_->Clear();
  }

  // Returns what CEF would get: false lets the navigation go ahead, true would cancel it.
  bool BeforeBrowse(CefRefPtr<CefFrame> frame, const std::wstring& url) {
    return control_->OnCefBeforeBrowse(browser_.get(), frame, new FakeRequest(url), false);
  }

  // The error text is the same for every code, so a test that checks the net-error text looks for
  // net::ERR_TEST whatever number it passed.
  void LoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int code, const std::wstring& url) {
    control_->OnCefLoadError(browser, frame, static_cast<cef_errorcode_t>(code), "net::ERR_TEST", url);
  }

  HWND host_window_ = nullptr;
  HWND browser_window_ = nullptr;
  std::shared_ptr<RecordingPipeClient> pipe_;
  scoped_refptr<FakeDelegate> window_;
  scoped_refptr<CBrowserCtrl> control_;
  CefRefPtr<FakeBrowser> browser_;
};

// --- The set-URL contract ---

TEST_F(NotificationsTest, FirstNavigationOfAnyFrameAnswersTheSetURLOnce) {
  // The first pass uses up its set-URL, so the second needs a new one. The sub-frame pass shows
  // that the answer does not depend on which frame navigates first.
  for (bool main_frame : {true, false}) {
    SCOPED_TRACE(main_frame ? "main frame" : "sub-frame");
    SetURL(L"http://127.0.0.1/page.html");
    CefRefPtr<CefFrame> frame = main_frame ? CefRefPtr<CefFrame>(browser_->main_frame().get())
                                           : CefRefPtr<CefFrame>(browser_->sub_frame().get());
    // The address differs from the one the host set on purpose: the first navigation answers the
    // set-URL whatever its target. The second call finds nothing outstanding, so the count below
    // stays at one.
    EXPECT_FALSE(BeforeBrowse(frame, L"http://127.0.0.1/elsewhere.html"));
    EXPECT_FALSE(BeforeBrowse(frame, L"http://127.0.0.1/later.html"));
    const std::vector<hostsim::Pdu> sent = pipe_->SentNamed("seturl-response");
    // Counts every PDU and not just the named ones, so an extra message of another kind fails the
    // test too.
    ASSERT_EQ(pipe_->Sent().size(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].browser_id, kBrowserId);
    EXPECT_EQ(sent[0].Number("success"), 1);
    EXPECT_EQ(sent[0].Number("flag"), 1);
    EXPECT_EQ(sent[0].Number("code"), 200);
    EXPECT_TRUE(sent[0].problem.empty()) << sent[0].problem;
  }
}

TEST_F(NotificationsTest, NavigationWithoutSetURLSendsNothing) {
  EXPECT_FALSE(BeforeBrowse(browser_->main_frame().get(), L"http://127.0.0.1/page.html"));
  EXPECT_TRUE(pipe_->Sent().empty());
}

TEST_F(NotificationsTest, UnqueuedSetURLAnswerEndsTheProcessWithOne) {
  SetURL(L"http://127.0.0.1/page.html");
  pipe_->Refuse("seturl-response");
  EXPECT_FALSE(BeforeBrowse(browser_->main_frame().get(), L"http://127.0.0.1/page.html"));
  EXPECT_EQ(g_exit_codes, std::vector<UINT>{1});
}

// --- Load errors ---

TEST_F(NotificationsTest, LoadErrorOfTheOutstandingSetURLAnswersFailureAndEndsTheRun) {
  // One trailing slash is no difference.
  for (const wchar_t* failed : {L"http://127.0.0.1:9/", L"http://127.0.0.1:9"}) {
    SCOPED_TRACE(CefString(failed).ToString());
    // The first pass leaves a pending status code behind. Without clearing it, the check below
    // would succeed in the second pass even if that load error had set nothing.
    ClearRunStatusCode();
    SetURL(L"http://127.0.0.1:9/");
    LoadError(browser_.get(), browser_->main_frame().get(), -102, failed);
    ASSERT_EQ(pipe_->Names(), std::vector<std::string>{"seturl-response"});
    const hostsim::Pdu answer = pipe_->Sent()[0].pdu;
    EXPECT_EQ(answer.browser_id, kBrowserId);
    EXPECT_EQ(answer.Number("success"), 0);
    EXPECT_EQ(answer.Number("flag"), 0);
    EXPECT_EQ(answer.Number("code"), kFailureCode);
    ASSERT_TRUE(PendingRunStatusCode().has_value());
    EXPECT_EQ(*PendingRunStatusCode(), 0xFFFFFFFFu);
    // The mark is cleared: nothing answers the same set-URL again.
    pipe_->Clear();
    // A navigation is the probe for the mark: had the set-URL still been outstanding, this call
    // would have sent a success answer after the failure.
    BeforeBrowse(browser_->main_frame().get(), failed);
    EXPECT_TRUE(pipe_->Sent().empty());
  }
}

TEST_F(NotificationsTest, LoadErrorAfterTheAnswerSendsNetErrorThenStatusError) {
  SetURL(L"http://127.0.0.1:9/page.html");
  // This navigation answers the set-URL with success, which moves the later load error onto the
  // other path: it is reported as two PDUs, in this order, and leaves no pending status code for
  // the run.
  BeforeBrowse(browser_->main_frame().get(), L"http://127.0.0.1:9/page.html");
  pipe_->Clear();
  // The failed address has one slash more than the one the host set and still counts as the same
  // page.
  LoadError(browser_.get(), browser_->main_frame().get(), -102, L"http://127.0.0.1:9/page.html/");
  ASSERT_EQ(pipe_->Names(), (std::vector<std::string>{"net-error", "status-error"}));
  const hostsim::Pdu net_error = pipe_->Sent()[0].pdu;
  EXPECT_EQ(net_error.browser_id, kBrowserId);
  EXPECT_EQ(net_error.Number("error"), -102);
  EXPECT_EQ(net_error.Text("text"), "net::ERR_TEST");
  const hostsim::Pdu status = pipe_->Sent()[1].pdu;
  EXPECT_EQ(status.browser_id, kBrowserId);
  EXPECT_EQ(status.Number("flag"), 0);
  EXPECT_EQ(status.Number("code"), kFailureCode);
  EXPECT_FALSE(PendingRunStatusCode().has_value());
  EXPECT_TRUE(g_exit_codes.empty());
}

TEST_F(NotificationsTest, LoadErrorsThatSayNothingAboutTheHostsURLChangeNothing) {
  struct Case {
    const char* what;
    int code;
    const wchar_t* url;
  };
  const Case cases[] = {
      {"aborted", -3, L"http://127.0.0.1:9/page.html"},
      {"unknown scheme", -302, L"http://127.0.0.1:9/page.html"},
      {"another URL", -102, L"http://127.0.0.1:9/frame.html"},
      {"two trailing slashes", -102, L"http://127.0.0.1:9/page.html//"},
      {"other letter case", -102, L"http://127.0.0.1:9/PAGE.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the URL anew for each case, so that one case which wrongly used up the mark does not
    // make the following ones fail as well.
    SetURL(L"http://127.0.0.1:9/page.html");
    LoadError(browser_.get(), browser_->main_frame().get(), c.code, c.url);
    EXPECT_TRUE(pipe_->Sent().empty());
    // The set-URL stays open after such an error, so a later navigation or a real failure can
    // still answer it. An aborted load, for example, says nothing final about the page.
    EXPECT_TRUE(control_->IsSetURLOutstanding());
    EXPECT_FALSE(PendingRunStatusCode().has_value());
  }
}

TEST_F(NotificationsTest, OnlyTheMainFrameOfTheMainBrowserCanFailTheSetURL) {
  CefRefPtr<FakeBrowser> popup = new FakeBrowser(2, true, nullptr);
  // Announced after the main browser, so the control knows it but does not take it for the main
  // one. It is closed again at the end of the test, which leaves the main browser as the last to
  // close in TearDown.
  control_->OnCefBrowserCreated(popup.get());
  struct Case {
    const char* what;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefFrame> frame;
  };
  const Case cases[] = {
      {"sub-frame", browser_.get(), browser_->sub_frame().get()},
      {"popup", popup.get(), popup->main_frame().get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetURL(L"http://127.0.0.1:9/page.html");
    LoadError(c.browser, c.frame, -102, L"http://127.0.0.1:9/page.html");
    // Two decisions are kept apart here. The address matches, so the error is reported to the
    // host, but the source is not the main frame of the main browser, so the set-URL is neither
    // answered nor cleared.
    EXPECT_TRUE(pipe_->SentNamed("seturl-response").empty());
    EXPECT_FALSE(PendingRunStatusCode().has_value());
    // Still a load error of the current URL: the host hears of it.
    EXPECT_EQ(pipe_->Names(), (std::vector<std::string>{"net-error", "status-error"}));
    EXPECT_TRUE(control_->IsSetURLOutstanding());
  }
  control_->OnCefBrowserClosed(popup.get());
}

TEST_F(NotificationsTest, LoadErrorOffTheUiThreadIsHandledOnTheUiThread) {
  SetURL(L"http://127.0.0.1:9/page.html");
  BeforeBrowse(browser_->main_frame().get(), L"http://127.0.0.1:9/page.html");
  pipe_->Clear();
  // The error arrives on CEF's IO thread and the control passes it on to the UI thread. That task
  // runs only while this thread pumps messages, hence the wait for both PDUs before they are
  // examined.
  ASSERT_TRUE(RunOn(TID_IO, [&] {
    LoadError(browser_.get(), browser_->main_frame().get(), -105, L"http://127.0.0.1:9/page.html");
  }));
  ASSERT_TRUE(PumpUntil([&] { return pipe_->Sent().size() == 2; }));
  for (const SentPdu& sent : pipe_->Sent()) EXPECT_TRUE(sent.on_ui_thread) << sent.pdu.name;
  EXPECT_EQ(pipe_->Sent()[0].pdu.Number("error"), -105);
}

TEST_F(NotificationsTest, UnqueuedStatusErrorEndsTheProcessWithOne) {
  // Refused before SetURL, so the refusal has to outlast the Clear() in that helper. Only the
  // status-error is refused; the net-error before it can still be queued and must not add an exit
  // of its own.
  pipe_->Refuse("status-error");
  SetURL(L"http://127.0.0.1:9/page.html");
  BeforeBrowse(browser_->main_frame().get(), L"http://127.0.0.1:9/page.html");
  LoadError(browser_.get(), browser_->main_frame().get(), -102, L"http://127.0.0.1:9/page.html");
  EXPECT_EQ(g_exit_codes, std::vector<UINT>{1});
}

TEST_F(NotificationsTest, LoadStartAndEndSendNothingAndStayWithTheControl) {
  SetURL(L"http://127.0.0.1/page.html");
  control_->OnCefLoadStart(browser_.get(), browser_->main_frame().get(), TT_EXPLICIT);
  control_->OnCefLoadEnd(browser_.get(), browser_->main_frame().get(), 200);
  ASSERT_TRUE(RunOn(TID_IO, [&] {
    control_->OnCefLoadStart(browser_.get(), browser_->main_frame().get(), TT_EXPLICIT);
    control_->OnCefLoadEnd(browser_.get(), browser_->main_frame().get(), 404);
  }));
  // Gives tasks posted from the IO thread time to run. Without the pump the checks below could
  // pass merely because nothing had been handled yet.
  PumpFor(50);
  EXPECT_TRUE(pipe_->Sent().empty());
  EXPECT_TRUE(window_->Calls().empty());
  // Neither a load start nor a load end counts as the navigation that answers the set-URL.
  EXPECT_TRUE(control_->IsSetURLOutstanding());
}

// --- Titles ---

TEST_F(NotificationsTest, EachTitleChangeIsSentOnceAndEveryTitleReachesTheWindow) {
  // The control starts from an empty title, so the first entry is no change. Traced through: ""
  // nothing, "Page" sent, "Page" nothing, "Other" sent, "" sent, "" nothing. That makes three
  // PDUs, while the window gets all six calls.
  const std::vector<std::string> titles = {"", "Page", "Page", "Other", "", ""};
  for (const std::string& title : titles) control_->OnCefSetTitle(title);
  std::vector<std::string> sent;
  for (const hostsim::Pdu& pdu : pipe_->SentNamed("title")) {
    EXPECT_EQ(pdu.browser_id, kBrowserId);
    sent.push_back(pdu.Text("title"));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"Page", "Other", ""}));
  EXPECT_EQ(window_->CallsOf("OnCefSetTitle").size(), titles.size());
}

TEST_F(NotificationsTest, UnqueuedTitleEndsTheProcessWithOneAndStillReachesTheWindow) {
  pipe_->Refuse("title");
  control_->OnCefSetTitle("Page");
  EXPECT_EQ(g_exit_codes, std::vector<UINT>{1});
  // The title goes to the window even though its PDU was refused: a failed send does not cut the
  // rest of the notification short.
  EXPECT_EQ(window_->CallsOf("OnCefSetTitle").size(), 1u);
}

// --- Popups and new windows ---

TEST_F(NotificationsTest, PopupsGoToTheHostUnlessLocalOrBlank) {
  // suppressed is the value returned to CEF, where true stops the popup from opening, and sent
  // says whether the host is asked to open it instead. A blank popup is stopped without telling
  // the host; a local one is left to CEF.
  struct Case {
    const char* url;
    bool suppressed;
    bool sent;
  };
  const Case cases[] = {
      {"http://127.0.0.1/Popup.html?A=B", true, true},
      {"ABOUT:BLANK", true, false},
      {"about:blank", true, false},
      {kLocalPopupUrl, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    pipe_->Clear();
    CefPopupFeatures features;
    EXPECT_EQ(control_->OnBeforePopup(c.url, "frame", CEF_WOD_NEW_POPUP, features), c.suppressed);
    const std::vector<hostsim::Pdu> sent = pipe_->SentNamed("new-window");
    EXPECT_EQ(pipe_->Sent().size(), c.sent ? 1u : 0u);
    // The count is checked again because EXPECT_EQ lets the test run on after a failure, and
    // indexing an empty vector would end the program instead of reporting the case.
    if (c.sent && sent.size() == 1) {
      EXPECT_EQ(sent[0].browser_id, kBrowserId);
      EXPECT_EQ(sent[0].Text("url"), c.url);
    }
  }
}

TEST_F(NotificationsTest, PopupWhoseNewWindowRequestCannotBeQueuedOpensInCef) {
  pipe_->Refuse("new-window");
  CefPopupFeatures features;
  // Unlike a refused title or set-URL answer, a refused new-window request does not end the
  // process. The control returns false, so the page still gets its popup, from CEF.
  EXPECT_FALSE(control_->OnBeforePopup("http://127.0.0.1/popup.html", "", CEF_WOD_NEW_POPUP, features));
  EXPECT_TRUE(g_exit_codes.empty());
}

TEST_F(NotificationsTest, PopupWhoseDecisionThrewIsRefused) {
  pipe_->ThrowOn("new-window");
  CefPopupFeatures features;
  // The exception must not escape into CEF. Here the answer is true, so the popup is not opened,
  // which is the opposite of the outcome when the PDU is merely refused.
  EXPECT_TRUE(control_->OnBeforePopup("http://127.0.0.1/popup.html", "", CEF_WOD_NEW_POPUP, features));
  EXPECT_TRUE(g_exit_codes.empty());
}

TEST_F(NotificationsTest, PopupFirstNavigationAndNewTabsGoToTheHost) {
  CefRefPtr<FakeBrowser> popup = new FakeBrowser(2, true, nullptr);
  struct Case {
    const wchar_t* url;
    bool first_navigation_closes;
    bool sent;
  };
  const Case cases[] = {
      {L"http://127.0.0.1/tab.html", true, true},
      {L"about:blank", true, false},
      {L"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CefString(c.url).ToString());
    pipe_->Clear();
    EXPECT_EQ(control_->OnPopupBeforeFirstNavigation(popup.get(), c.url), c.first_navigation_closes);
    // Returning true tells CEF that the new tab has been dealt with, so CEF does not navigate.
    // This holds for blank and empty addresses too, although the host hears nothing of them.
    EXPECT_TRUE(control_->OnCefOpenURLFromTab(browser_.get(), browser_->main_frame().get(), c.url,
                                              CEF_WOD_NEW_FOREGROUND_TAB, true));
    const std::vector<hostsim::Pdu> sent = pipe_->SentNamed("new-window");
    // Two because both calls above go through the same address: one PDU for the popup's first
    // navigation and one for the new tab.
    ASSERT_EQ(sent.size(), c.sent ? 2u : 0u);
    for (const hostsim::Pdu& pdu : sent) EXPECT_EQ(pdu.Text("url"), CefString(c.url).ToString());
  }
  pipe_->Clear();
  // False lets the popup load its page, since an address on the local list is opened by CEF and
  // not by the host.
  EXPECT_FALSE(control_->OnPopupBeforeFirstNavigation(popup.get(), CefString(kLocalPopupUrl).ToWString()));
  EXPECT_TRUE(pipe_->Sent().empty());
}

// A page may make an address longer than one PDU carries: it is dropped, and the process goes on.
TEST_F(NotificationsTest, AddressTooLongForTheHostIsDroppedWithoutEndingTheProcess) {
  CefRefPtr<FakeBrowser> popup = new FakeBrowser(2, true, nullptr);
  const std::wstring url = L"http://127.0.0.1/long?" + std::wstring(70000, L'a');
  EXPECT_TRUE(control_->OnPopupBeforeFirstNavigation(popup.get(), url));
  EXPECT_TRUE(control_->OnCefOpenURLFromTab(browser_.get(), browser_->main_frame().get(), url,
                                            CEF_WOD_NEW_FOREGROUND_TAB, true));
  EXPECT_TRUE(pipe_->Sent().empty());
  EXPECT_TRUE(g_exit_codes.empty());

  // A renderer's popup request at the bound: a full counted text is sent, one byte more is not.
  const std::string start = "https://127.0.0.1/";
  for (size_t extra : {0, 1}) {
    // The whole address is 65533 bytes long in the first pass and 65534 in the second. The fixed
    // start takes 18 of them, so 65515 and then 65516 letters are appended.
    const std::string longest = start + std::string(65533 + extra - start.size(), 'a');
    pipe_->Clear();
    control_->OnProcessMessageReceived(browser_.get(), browser_->main_frame().get(), PID_RENDERER,
                                       RendererMessage("PopupOpenRequest", {longest, "link"}));
    const std::vector<hostsim::Pdu> sent = pipe_->SentNamed("new-window");
    ASSERT_EQ(sent.size(), extra == 0 ? 1u : 0u) << extra;
    if (extra == 0) {
      EXPECT_EQ(sent[0].Text("url"), longest);
    }
  }
  EXPECT_TRUE(g_exit_codes.empty());
}

// --- Renderer messages ---

TEST_F(NotificationsTest, RendererPopupRequestsReachTheHostOnlyForWebAddressesOutsideTheList) {
  struct Case {
    const char* url;
    bool sent;
  };
  const Case cases[] = {
      {"https://127.0.0.1/opened.html", true},
      {"HTTP://127.0.0.1/upper.html", true},
      {"about:blank", false},
      {kLocalPopupUrl, false},
      {"javascript:alert(1)", false},
      {"file:///C:/windows/win.ini", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    pipe_->Clear();
    // The message counts as handled even when its address is dropped, so the result alone does not
    // tell whether the host was asked. It comes from a sub-frame here, which is allowed to ask as
    // well.
    EXPECT_TRUE(control_->OnProcessMessageReceived(browser_.get(), browser_->sub_frame().get(), PID_RENDERER,
                                                   RendererMessage("PopupOpenRequest", {c.url, "window-open"})));
    const std::vector<hostsim::Pdu> sent = pipe_->SentNamed("new-window");
    ASSERT_EQ(pipe_->Sent().size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(sent[0].browser_id, kBrowserId);
      EXPECT_EQ(sent[0].Text("url"), c.url);
    }
  }
}

// A popup request's source is the page's text unless it is one of the scripts' labels: only those are traced.
TEST_F(NotificationsTest, PopupRequestSourcesAreTracedOnlyAsTheScriptsLabels) {
  // The labels are read from the fixture and not repeated here, so a label added there but unknown
  // to the control makes this test fail.
  const nlohmann::json fixture = nlohmann::json::parse(
      ReadWholeFile(Widen(SourceDir()) + L"\\tests\\fixtures\\page_bridge\\native_functions.json"));
  for (const nlohmann::json& label : fixture["popupSources"]) {
    SCOPED_TRACE(label.get<std::string>());
    // A new capture for each label, so that a trace left by an earlier pass cannot satisfy the
    // check.
    TraceCapture trace;
    control_->OnProcessMessageReceived(browser_.get(), browser_->main_frame().get(), PID_RENDERER,
                                       RendererMessage("PopupOpenRequest", {"https://127.0.0.1/a", label}));
    EXPECT_TRUE(trace.Mentions(label.get<std::string>()));
  }
  TraceCapture trace;
  control_->OnProcessMessageReceived(browser_.get(), browser_->main_frame().get(), PID_RENDERER,
                                     RendererMessage("PopupOpenRequest", {"https://127.0.0.1/a", "link SECRET"}));
  EXPECT_FALSE(trace.Mentions("SECRET"));
  // The length is traced in place of the text: "link SECRET" has 4 + 1 + 6 = 11 bytes.
  EXPECT_TRUE(trace.Mentions("unlisted source of 11 bytes"));
}

TEST_F(NotificationsTest, OtherRendererMessagesAreRelayedUnreadAsJson) {
  // The first argument is forwarded as it stands, whether or not it is valid JSON, and further
  // arguments are ignored. A message without arguments still produces a PDU, with an empty text.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* json;
  };
  const Case cases[] = {
      {"C2HJsonMessage", {R"({"source":"page","x":1})"}, R"({"source":"page","x":1})"},
      {"AnyOtherName", {"not json at all", "ignored"}, "not json at all"},
      {"NoArgument", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipe_->Clear();
    EXPECT_TRUE(control_->OnProcessMessageReceived(browser_.get(), browser_->main_frame().get(), PID_RENDERER,
                                                   RendererMessage(c.name, c.args)));
    const std::vector<hostsim::Pdu> sent = pipe_->SentNamed("json");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].browser_id, kBrowserId);
    ASSERT_TRUE(sent[0].json.has_value());
    EXPECT_EQ(*sent[0].json, c.json);
  }
}

std::string ZoomReport(const char* factor) {
  // Compared with the PDU as a plain string, so the spaces and the order of the members count. The
  // factor is a quoted text with four decimals, not a JSON number.
  return std::string(R"({ "source":"client", "cmd":"processUserInputEvent", "eventType":"setZoom", "zoomLevel":")") +
         factor + "\"}";
}

TEST_F(NotificationsTest, ZoomReportCarriesTheFactorOfTheLevel) {
  struct Case {
    double level;
    const char* factor;
  };
  // The factor is 1.2 raised to the level and rounded to four decimals: level -1 gives 1 / 1.2 =
  // 0.8333, and level 2.5 gives 1.44 * 1.0954 = 1.5774.
  const Case cases[] = {{0, "1.0000"}, {1, "1.2000"}, {-1, "0.8333"}, {2.5, "1.5774"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    pipe_->Clear();
    browser_->host()->SetZoom(c.level);
    control_->OnProcessMessageReceived(browser_.get(), browser_->main_frame().get(), PID_RENDERER,
                                       RendererMessage("C2HZoomWheel", {}));
    ASSERT_TRUE(PumpUntil([&] { return !pipe_->Sent().empty(); }, 2000));
    const hostsim::Pdu report = pipe_->Sent()[0].pdu;
    EXPECT_EQ(report.name, "json");
    EXPECT_EQ(report.browser_id, kBrowserId);
    EXPECT_EQ(report.json.value_or(""), ZoomReport(c.factor));
    EXPECT_TRUE(pipe_->Sent()[0].on_ui_thread);
  }
}

TEST_F(NotificationsTest, EachWheelMessageReportsTheLevelOfItsOwnMomentLater) {
  browser_->host()->SetZoom(0);
  // Taken before the first message, so the time measured below covers the delay of both reports.
  const auto start = std::chrono::steady_clock::now();
  control_->OnProcessMessageReceived(browser_.get(), browser_->main_frame().get(), PID_RENDERER,
                                     RendererMessage("C2HZoomWheel", {}));
  Sleep(10);
  control_->OnProcessMessageReceived(browser_.get(), browser_->main_frame().get(), PID_RENDERER,
                                     RendererMessage("C2HZoomWheel", {}));
  // The page's zoom changes after both wheel messages, before either report.
  browser_->host()->SetZoom(1);
  // Pumps for less than the report's delay. A report sent at once, or with the old level, would
  // already be in the pipe here.
  PumpFor(100);
  EXPECT_TRUE(pipe_->Sent().empty()) << "reported before its delay";
  ASSERT_TRUE(PumpUntil([&] { return pipe_->Sent().size() == 2; }, 2000));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Delayed tasks run off a timer of about 10 ms granularity.
  EXPECT_GE(elapsed, std::chrono::milliseconds(140));
  // The level was 0 when both messages came and 1 when the reports fell due. Both carry 1.2000, so
  // the level is read when the report is made and not when the wheel turns.
  for (const SentPdu& sent : pipe_->Sent()) EXPECT_EQ(sent.pdu.json.value_or(""), ZoomReport("1.2000"));
  // Waits beyond a further delay to show that two messages give exactly two reports.
  PumpFor(200);
  EXPECT_EQ(pipe_->Sent().size(), 2u);
}

TEST_F(NotificationsTest, ZoomReportWithoutMainBrowserSendsNothing) {
  // This control is never told of a created browser, so it has no main browser to read a level
  // from, although the message itself names one.
  scoped_refptr<CBrowserCtrl> bare = new CBrowserCtrl(host_window_, pipe_, nullptr, std::wstring());
  EXPECT_TRUE(bare->OnProcessMessageReceived(browser_.get(), browser_->main_frame().get(), PID_RENDERER,
                                             RendererMessage("C2HZoomWheel", {})));
  // The reference is dropped while the report may still be pending. The pump then runs past the
  // delay, so a late task has to cope with the control having been let go.
  bare = nullptr;
  PumpFor(300);
  EXPECT_TRUE(pipe_->Sent().empty());
  // The level must not be read from the browser that sent the message either: only the main
  // browser's zoom is reported.
  EXPECT_EQ(browser_->host()->zoom_reads(), 0);
}

// --- Media, downloads, file dialogs, fullscreen and the display calls ---

TEST_F(NotificationsTest, MicrophoneAndCameraAreGrantedOtherMediaLeftToCef) {
  struct Case {
    uint32_t requested;
    bool answered;
    uint32_t granted;
  };
  // The grant is the request reduced to the microphone and camera bits. Both bits together make 1
  // | 2 = 3, and a microphone asked for together with desktop video is granted alone. With neither
  // bit set the control returns false and leaves the callback untouched, so that CEF decides.
  const Case cases[] = {
      {CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE, true, CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE},
      {CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE, true, CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE},
      {CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE | CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE, true, 3},
      {CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE | CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE, true,
       CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE},
      {CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE, false, 0},
      {CEF_MEDIA_PERMISSION_DESKTOP_AUDIO_CAPTURE, false, 0},
      {CEF_MEDIA_PERMISSION_NONE, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    CefRefPtr<FakeMediaCallback> callback = new FakeMediaCallback;
    EXPECT_EQ(control_->OnRequestMediaAccessPermission(browser_.get(), browser_->main_frame().get(),
                                                       "http://127.0.0.1", c.requested, callback.get()),
              c.answered);
    EXPECT_EQ(callback->continued, c.answered ? std::vector<uint32_t>{c.granted} : std::vector<uint32_t>{});
    EXPECT_EQ(callback->cancels, 0);
  }
  EXPECT_TRUE(pipe_->Sent().empty());
}

TEST_F(NotificationsTest, DownloadsAndFileDialogsAreTheWindowsToAnswer) {
  const std::vector<CefString> none;
  // Both answers are tried, so a control that returned a fixed value instead of the window's would
  // fail one of the passes.
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    window_->Clear();
    window_->Answer("CefCanDownload", answer);
    window_->Answer("OnCefBeforeDownload", answer);
    window_->Answer("OnCefFileDialog", answer);
    EXPECT_EQ(control_->CefCanDownload(browser_.get(), "http://127.0.0.1/file.zip", "GET"), answer);
    EXPECT_EQ(control_->OnCefBeforeDownload(browser_.get(), nullptr, "file.zip", nullptr), answer);
    control_->OnCefDownloadUpdated(browser_.get(), nullptr, nullptr);
    EXPECT_EQ(control_->OnCefFileDialog(browser_.get(), FILE_DIALOG_OPEN, "Open", "", none, none, none, nullptr),
              answer);
    EXPECT_EQ(window_->CallsOf("CefCanDownload").size(), 1u);
    EXPECT_EQ(window_->CallsOf("OnCefBeforeDownload").size(), 1u);
    EXPECT_EQ(window_->CallsOf("OnCefDownloadUpdated").size(), 1u);
    EXPECT_EQ(window_->CallsOf("OnCefFileDialog").size(), 1u);
  }
  // After the last browser has closed the control has no window to ask: everything is refused.
  control_->OnCefBrowserClosed(browser_.get());
  // Drops whatever the closing itself told the window, so that the final check covers the four
  // calls below alone. TearDown closes the same browser once more, which the control has to
  // tolerate.
  window_->Clear();
  EXPECT_FALSE(control_->CefCanDownload(browser_.get(), "http://127.0.0.1/file.zip", "GET"));
  EXPECT_FALSE(control_->OnCefBeforeDownload(browser_.get(), nullptr, "file.zip", nullptr));
  control_->OnCefDownloadUpdated(browser_.get(), nullptr, nullptr);
  EXPECT_FALSE(control_->OnCefFileDialog(browser_.get(), FILE_DIALOG_SAVE, "", "", none, none, none, nullptr));
  EXPECT_TRUE(window_->Calls().empty());
}

TEST_F(NotificationsTest, FullscreenReachesTheWindowAndRefitsTheBrowser) {
  for (bool fullscreen : {true, false}) {
    SCOPED_TRACE(fullscreen);
    // Moves the browser window out of place in both passes. Otherwise the second would start with
    // the fit left by the first and pass without any refit.
    SetWindowPos(browser_window_, nullptr, 30, 40, 50, 60, SWP_NOZORDER);
    window_->Clear();
    control_->OnCefSetFullscreen(fullscreen);
    const std::vector<handler_test::Call> calls = window_->CallsOf("OnCefSetFullscreen");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{fullscreen ? "true" : "false"});
    RECT host{};
    RECT browser{};
    GetClientRect(host_window_, &host);
    GetWindowRect(browser_window_, &browser);
    // GetWindowRect answers in screen coordinates and GetClientRect in the host's own, so the
    // browser's two corners are converted first. The expected result is 0, 0, 640, 480.
    MapWindowPoints(HWND_DESKTOP, host_window_, reinterpret_cast<POINT*>(&browser), 2);
    EXPECT_EQ(browser.left, host.left);
    EXPECT_EQ(browser.top, host.top);
    EXPECT_EQ(browser.right, host.right);
    EXPECT_EQ(browser.bottom, host.bottom);
  }
}

TEST_F(NotificationsTest, DisplayCallsNobodyMakesArePassedToTheWindow) {
  control_->OnCefSetAddress("http://127.0.0.1/");
  control_->OnCefSetFavicon(nullptr);
  control_->OnCefAutoResize(CefSize(10, 20));
  control_->OnCefSetLoadingState(true, false, true);
  control_->OnCefSetDraggableRegions({});
  control_->OnCefTakeFocus(true);
  std::vector<std::string> names;
  // The names are compared as one ordered list, so a call that is missing, doubled or turned into
  // another fails the test.
  for (const handler_test::Call& call : window_->Calls()) names.push_back(call.name);
  EXPECT_EQ(names, (std::vector<std::string>{"OnCefSetAddress", "OnCefSetFavicon", "OnCefAutoResize",
                                             "OnCefSetLoadingState", "OnCefSetDraggableRegions",
                                             "OnCefTakeFocus"}));
  EXPECT_EQ(window_->CallsOf("OnCefSetAddress")[0].args, std::vector<std::string>{"http://127.0.0.1/"});
  EXPECT_TRUE(pipe_->Sent().empty());
}

// --- Subclassing ---

std::vector<UINT> g_render_widget_messages;

// The procedure of a window of Chromium's render widget class, as Chromium's own.
LRESULT CALLBACK RenderWidgetClassProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Recorded at the very bottom of the chain: a message appears here only if the subclasses above
  // passed it down, and appears twice if they sent it round again.
  g_render_widget_messages.push_back(message);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A browser whose window is itself a render widget: the load start subclasses it over the browser window's
// own subclass, and every message still goes once through both to Chromium's procedure.
TEST_F(NotificationsTest, ABrowserWindowThatIsItsOwnRenderWidgetIsSubclassedTwiceWithoutALoop) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &RenderWidgetClassProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    // The load start looks for a render widget by this class name, so the window created below is
    // found as one while it is also the browser's own window.
    wc.lpszClassName = L"Chrome_RenderWidgetHostHWND";
    return RegisterClassW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND widget = CreateWindowExW(0, L"Chrome_RenderWidgetHostHWND", L"", WS_CHILD, 0, 0, 100, 100, host_window_,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(widget);
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(2, false, widget);
  // A second control beside the fixture's, sharing its pipe and browser id. The pipe is cleared
  // once this one is set up, so that the PDU counted below comes from the message sent here.
  scoped_refptr<CBrowserCtrl> control = new CBrowserCtrl(host_window_, pipe_, window_.get(), std::wstring());
  control->OnBrowserCreate(kBrowserId);
  control->OnCefBrowserCreated(browser.get());
  control->OnCefLoadStart(browser.get(), browser->main_frame().get(), TT_EXPLICIT);
  pipe_->Clear();
  // Creating and subclassing the window has already sent it messages, which are dropped before the
  // probes.
  g_render_widget_messages.clear();

  SendMessageW(widget, WM_NULL, 0, 0);
  // SendMessageW returns once the message has been processed, so no pump is needed. One entry
  // shows that it went through both subclasses to the class procedure without being lost or
  // repeated.
  EXPECT_EQ(g_render_widget_messages, std::vector<UINT>{WM_NULL});
  // The browser window's subclass still acts below the render widget's.
  SendMessageW(widget, WM_CHILDACTIVATE, 0, 0);
  EXPECT_EQ(pipe_->SentNamed("window-message").size(), 1u);
  // The list is unchanged: the browser window's subclass reported WM_CHILDACTIVATE to the host and
  // did not pass it on to the class procedure.
  EXPECT_EQ(g_render_widget_messages, std::vector<UINT>{WM_NULL});

  control->OnCefBrowserClosed(browser.get());
  // Closing the browser has to undo both subclasses and restore the class's own procedure. One
  // left in place would still be called for this window after the control is gone.
  EXPECT_EQ(GetWindowLongPtrW(widget, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RenderWidgetClassProc));
  control = nullptr;
  // Tasks still posted for the control run before the widget is destroyed, as in TearDown.
  PumpFor(20);
  DestroyWindow(widget);
}

}  // namespace
}  // namespace notifications_test
