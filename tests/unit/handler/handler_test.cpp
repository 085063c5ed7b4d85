// The CEF client handler against the CEF stand-in's browsers: which callbacks reach the delegate, on which
// thread, with which arguments and answers; popups' first navigation; closing; F11 and ESC.
#include <windows.h>

#include <atomic>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser/nuv_browser_cef_handler.h"
#include "browser/nuv_browser_cef_handler_delegate.h"
#include "cef_test_env.h"
#include "fake_delegate.h"
#include "foundation/trace.h"
#include "hostsim/http_server.h"
#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_request_context.h"
#include "include/test/cef_standin_test.h"
#include "standin_record.h"
#include "test_support.h"
#include "trace_capture.h"

namespace handler_test {
namespace {

// Every trace site on, so that the handler's trace arguments are worked out too.
class CefEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The capture is started before CEF and dropped after its shutdown, so it also covers what the
    // handler traces while CEF starts and stops.
    trace_ = std::make_unique<TraceCapture>();
    ASSERT_TRUE(StartCef());
  }
  void TearDown() override {
    CefShutdown();
    trace_.reset();
  }

 private:
  std::unique_ptr<TraceCapture> trace_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CefEnvironment);

std::string Utf8(const std::wstring& text) {
  return CefString(text).ToString();
}

// A CHAR event carries its character as well as the code, whereas key-down and key-up events leave
// the character unset. This is how typing 'z' and pressing F11 differ although both have code
// 0x7A.
CefKeyEvent Key(cef_key_event_type_t type, int windows_key_code) {
  CefKeyEvent event;
  event.type = type;
  event.windows_key_code = windows_key_code;
  if (type == KEYEVENT_CHAR) event.character = event.unmodified_character = static_cast<char16_t>(windows_key_code);
  return event;
}

// Runs |work| on a thread other than the UI thread (CEF's IO thread, or a plain one standing for an instance's
// I/O thread) while the UI thread waits without running its tasks.
void RunOffUi(bool on_cef_io, const std::function<void()>& work) {
  if (!on_cef_io) {
    // Joining at once blocks the calling UI thread, so tasks that the work posts to it stay queued
    // until the test pumps.
    std::thread(work).join();
    return;
  }
  // The event is a manual-reset one and is set after the work has returned, so anything the work
  // wrote by reference can be read once this wait succeeds. A wait without pumping is the point
  // here: PumpUntil would run the very tasks whose delay the tests check.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CefPostTask(TID_IO, base::BindOnce(
                                      [](std::function<void()> w, HANDLE d) {
                                        w();
                                        SetEvent(d);
                                      },
                                      work, done)));
  // The limit turns an IO thread that hangs into a failed expectation rather than a test run that
  // does not end.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 10000));
  CloseHandle(done);
}

// The members are public because the case tables reach handler_ through a plain HandlerTest
// pointer, which protected access would not allow from a derived test class.
class HandlerTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The process identifier in the name keeps test binaries that run at the same time from
    // writing into one record. A file left by an earlier process with the same identifier is
    // removed next, since ScriptsRun would count its lines.
    record_path_ = Widen(BuildDir()) + L"\\handler_test_" + std::to_wstring(GetCurrentProcessId()) + L".jsonl";
    DeleteFileW(record_path_.c_str());
    // Set before any browser of this test exists, so that the calls made on its frames go into
    // this test's own record.
    SetEnvironmentVariableW(L"CEF_STANDIN_LOG", record_path_.c_str());
    // The window is not made visible. It plays the part of the window that holds the browser, and
    // the closing tests check that it survives.
    parent_ = CreateWindowExW(0, L"STATIC", L"handler test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 640, 480,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    delegate_ = new FakeDelegate;
    handler_ = new NuvBrowserCefHandler(delegate_.get(), L"C:\\cache");
  }

  // The order matters: the browsers are asked to close, then the window goes and takes the main
  // browser's child window with it, and only then can the list become empty. The record is deleted
  // after the browsers are gone, so they are not still adding to it.
  void TearDown() override {
    for (const CefRefPtr<CefBrowser>& browser : cef_standin_test::GetBrowsers()) browser->GetHost()->CloseBrowser(true);
    // The main browser's closing waits for its window to go (DoClose answered true).
    DestroyWindow(parent_);
    EXPECT_TRUE(PumpUntil([] { return cef_standin_test::GetBrowsers().empty(); }));
    SetEnvironmentVariableW(L"CEF_STANDIN_LOG", nullptr);
    DeleteFileW(record_path_.c_str());
  }

  // The main browser, a child of the test's window, once the delegate has heard of it.
  CefRefPtr<CefBrowser> CreateMain(const std::string& url = "") {
    CefWindowInfo info;
    info.SetAsChild(parent_, CefRect(0, 0, 640, 480));
    CefRefPtr<CefBrowser> browser =
        CefBrowserHost::CreateBrowserSync(info, handler_, url, CefBrowserSettings(), nullptr, nullptr);
    EXPECT_TRUE(browser);
    // The created notification can arrive after CreateBrowserSync has returned, so the test pumps
    // until the delegate has it. Otherwise it could turn up in the middle of a test that counts
    // calls.
    EXPECT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefBrowserCreated").empty(); }));
    // Without an address no load end is awaited. Tests that watch a first navigation from its
    // beginning therefore call this with none and load the page themselves.
    if (!url.empty()) {
      EXPECT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefLoadEnd").empty(); }));
    }
    // The calls of the start-up are dropped here, so a test sees only what it causes itself.
    delegate_->Clear();
    return browser;
  }

  // A popup opened by |opener|'s page, once it exists and has loaded |url|.
  CefRefPtr<CefBrowser> OpenPopup(CefRefPtr<CefBrowser> opener, const std::string& url = "about:blank") {
    // The number of browsers is taken before opening, because the popup may come into being later,
    // in a task. Growth of the list is the sign that it exists, and the last entry is taken as the
    // new one.
    const size_t before = cef_standin_test::GetBrowsers().size();
    EXPECT_TRUE(cef_standin_test::OpenPopup(opener, url, "", CEF_WOD_NEW_POPUP, true));
    EXPECT_TRUE(PumpUntil([&] { return cef_standin_test::GetBrowsers().size() > before; }));
    CefRefPtr<CefBrowser> popup = cef_standin_test::GetBrowsers().back();
    EXPECT_TRUE(popup->IsPopup());
    // Waits for this popup's own load end, as the opener may report one too. A popup that is
    // refused has none, so tests of refusals open theirs without this helper.
    EXPECT_TRUE(PumpUntil([&] { return LoadEndsOf(popup) > 0; }));
    delegate_->Clear();
    return popup;
  }

  // Browsers are compared with IsSame, since two pointers may stand for one browser. Calls
  // recorded without a browser are skipped.
  size_t LoadEndsOf(const CefRefPtr<CefBrowser>& browser) const {
    size_t n = 0;
    for (const Call& c : delegate_->CallsOf("OnCefLoadEnd")) n += c.browser && c.browser->IsSame(browser);
    return n;
  }

  // The scripts run in frames so far (code, script URL, start line), from the stand-in's call record.
  std::vector<nlohmann::json> ScriptsRun() const {
    return RecordedCalls(record_path_, "CefFrame::ExecuteJavaScript");
  }

  std::wstring record_path_;
  HWND parent_ = nullptr;
  scoped_refptr<FakeDelegate> delegate_;
  CefRefPtr<NuvBrowserCefHandler> handler_;
};

// --- The marshalled notifications -----------------------------------------------------------------------------

struct MarshalCase {
  // The slot's name serves both to find the call in the record and to label a failure. The
  // arguments are the text that FakeDelegate makes of them, without the browser and the frame,
  // which are compared separately.
  const char* slot;
  std::function<void(NuvBrowserCefHandler*, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>)> notify;
  std::vector<std::string> args;
};

std::vector<MarshalCase> MarshalCases() {
  // The title has characters outside ASCII, among them one outside Latin-1, so a conversion
  // through a narrow code page would change it.
  const std::wstring title = L"Gr\u00fc\u00dfe \u2713";
  return {
      {"OnCefBrowserCreated", [](auto* h, auto b, auto) { h->NotifyBrowserCreated(b); }, {}},
      {"OnCefBrowserClosed", [](auto* h, auto b, auto) { h->NotifyBrowserClosed(b); }, {}},
      {"OnCefLoadStart", [](auto* h, auto b, auto f) { h->NotifyLoadStart(b, f, TT_FORM_SUBMIT); },
       {std::to_string(TT_FORM_SUBMIT)}},
      {"OnCefLoadEnd", [](auto* h, auto b, auto f) { h->NotifyLoadEnd(b, f, 404); }, {"404"}},
      {"OnCefLoadError",
       [](auto* h, auto b, auto f) {
         // The error code travels as a number: ERR_CONNECTION_REFUSED is expected as "-102".
         h->NotifyLoadError(b, f, ERR_CONNECTION_REFUSED, "net::ERR_CONNECTION_REFUSED", "http://127.0.0.1:9/x");
       },
       {"-102", "net::ERR_CONNECTION_REFUSED", "http://127.0.0.1:9/x"}},
      {"OnCefSetTitle", [title](auto* h, auto, auto) { h->NotifyTitleChange(title); }, {Utf8(title)}},
      {"OnCefSetFullscreen", [](auto* h, auto, auto) { h->NotifyFullscreenModeChange(true); }, {"true"}},
  };
}

TEST_F(HandlerTest, NotificationsFromOtherThreadsReachTheDelegateLaterOnTheUiThreadWithTheSameArguments) {
  CefRefPtr<CefBrowser> browser = CreateMain();
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  // Both kinds of foreign thread are tried, since CEF knows its own IO thread but not a plain one,
  // and the notification has to be posted from either.
  for (bool on_cef_io : {true, false}) {
    for (const MarshalCase& c : MarshalCases()) {
      SCOPED_TRACE(std::string(c.slot) + (on_cef_io ? " from CEF's IO thread" : " from a plain thread"));
      delegate_->Clear();
      // 99 is a start value that no correct run leaves behind. If the work did not run, the
      // comparison with 0 would fail instead of passing by accident.
      size_t calls_at_return = 99;
      RunOffUi(on_cef_io, [&] {
        c.notify(handler_.get(), browser, frame);
        // Counted while the UI thread is still blocked, so a call found here must have been made
        // directly on the wrong thread.
        calls_at_return = delegate_->CallsOf(c.slot).size();
      });
      EXPECT_EQ(calls_at_return, 0u);
      ASSERT_TRUE(PumpUntil([&] { return !delegate_->CallsOf(c.slot).empty(); }));
      // A little more pumping lets a duplicate notification arrive before the calls are counted.
      PumpFor(30);
      const std::vector<Call> calls = delegate_->CallsOf(c.slot);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].thread, OnThread::UI);
      EXPECT_EQ(calls[0].args, c.args);
      // The title and fullscreen slots have no browser or frame to record, so these checks apply
      // only where one was passed on.
      if (calls[0].browser) {
        EXPECT_TRUE(calls[0].browser->IsSame(browser));
      }
      if (calls[0].frame) {
        EXPECT_EQ(calls[0].frame.get(), frame.get());
      }
      // The total is checked as well as the slot's own count, so a notification that also reached
      // some other slot would be noticed.
      EXPECT_EQ(delegate_->Calls().size(), 1u);
    }
  }
}

// The counterpart of the test above: nothing is pumped between the notification and the check, so
// a handler that posted even from the UI thread would fail here.
TEST_F(HandlerTest, NotificationsOnTheUiThreadReachTheDelegateBeforeReturning) {
  CefRefPtr<CefBrowser> browser = CreateMain();
  for (const MarshalCase& c : MarshalCases()) {
    SCOPED_TRACE(c.slot);
    delegate_->Clear();
    c.notify(handler_.get(), browser, browser->GetMainFrame());
    const std::vector<Call> calls = delegate_->CallsOf(c.slot);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, c.args);
  }
}

TEST_F(HandlerTest, PendingNotificationKeepsTheHandlerAndItsDelegateUntilItHasRun) {
  Watched watched;
  FakeDelegate* delegate = watched.Make(TID_IO);
  CefRefPtr<NuvBrowserCefHandler> handler = new NuvBrowserCefHandler(delegate, L"");
  delegate->Release();  // The handler holds the only reference now.
  // The UI thread is blocked during this call, so the notification is still queued when it
  // returns. The queued task has to hold the handler from here on.
  RunOffUi(true, [&] { handler->NotifyLoadEnd(nullptr, nullptr, 200); });
  // With this reference gone, the task alone keeps the handler and through it the delegate.
  // Without that hold the delegate would already be released here and the task would have nothing
  // valid to call.
  handler = nullptr;
  EXPECT_FALSE(watched.Deleted());
  ASSERT_TRUE(PumpUntil([&] { return watched.Deleted(); }));
  // The number of calls is stored by the delegate's destructor, so 1 proves that the notification
  // arrived before the deletion and not merely that the object went away.
  EXPECT_EQ(watched.calls_at_deletion.load(), 1) << "the notification was lost";
  // The last reference goes on the UI thread when the task is done, yet the deletion has to move
  // to the IO thread that the delegate names.
  EXPECT_EQ(watched.thread.load(), static_cast<int>(OnThread::IO));
  EXPECT_EQ(watched.deletions.load(), 1);
}

// --- A navigation in CEF's order -------------------------------------------------------------------------------

TEST_F(HandlerTest, NavigationOfAServedPageReachesTheDelegateOnCefsThreads) {
  // The browser is created without an address, so the order checked below belongs to a single
  // navigation. The served title contains a letter outside ASCII, which has to arrive as UTF-8.
  hostsim::HttpServer http;
  ASSERT_TRUE(http.ok());
  http.Serve("/page.html", hostsim::TitledPage("Seite \xc3\x9c"));
  CefRefPtr<CefBrowser> browser = CreateMain();
  browser->GetMainFrame()->LoadURL(http.Url("/page.html"));
  ASSERT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefLoadEnd").empty(); }, 15000));
  // Gives calls that should not come after the load end a chance to show up, since the whole list
  // is compared.
  PumpFor(50);

  std::vector<std::string> order;
  for (const Call& c : delegate_->Calls()) order.push_back(c.name);
  EXPECT_EQ(order, (std::vector<std::string>{"OnCefBeforeBrowse", "OnCefBeforeResourceLoad", "OnCefLoadStart",
                                             "OnCefSetTitle", "OnCefLoadEnd"}));
  const std::vector<Call> calls = delegate_->Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].thread, OnThread::UI);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{http.Url("/page.html"), "false"}));
  // The resource request is asked about on the IO thread, whereas the navigation, the load start
  // and the load end come on the UI thread. A delegate therefore has to expect calls from two
  // threads during one navigation.
  EXPECT_EQ(calls[1].thread, OnThread::IO);
  EXPECT_EQ(calls[1].args[0], http.Url("/page.html"));
  EXPECT_EQ(calls[2].thread, OnThread::UI);
  EXPECT_EQ(calls[3].args[0], "Seite \xc3\x9c");
  EXPECT_EQ(calls[4].thread, OnThread::UI);
  EXPECT_EQ(calls[4].args[0], "200");
}

// One page is loaded three times with different answers: stopped before browsing, cancelled at the
// resource request, then allowed. The server's count of 0, 0 and 1 requests shows whether an
// answer really stopped the traffic.
TEST_F(HandlerTest, DelegateAnswersOfBeforeBrowseAndBeforeResourceLoadDecideTheNavigation) {
  hostsim::HttpServer http;
  ASSERT_TRUE(http.ok());
  http.Serve("/a.html", hostsim::TitledPage("A"));
  CefRefPtr<CefBrowser> browser = CreateMain();

  delegate_->Answer("OnCefBeforeBrowse", true);
  browser->GetMainFrame()->LoadURL(http.Url("/a.html"));
  // A stopped navigation gives no event to wait for, so the test pumps for a fixed time and then
  // checks that nothing came.
  PumpFor(500);
  EXPECT_EQ(delegate_->CallsOf("OnCefBeforeBrowse").size(), 1u);
  EXPECT_TRUE(delegate_->CallsOf("OnCefBeforeResourceLoad").empty());
  EXPECT_EQ(http.RequestCount("/a.html"), 0u);

  // A request the delegate cancels fails as aborted, which is reported to nobody.
  delegate_->Answer("OnCefBeforeBrowse", false);
  delegate_->SetResourceLoadAnswer(RV_CANCEL);
  delegate_->Clear();
  browser->GetMainFrame()->LoadURL(http.Url("/a.html"));
  ASSERT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefBeforeResourceLoad").empty(); }));
  PumpFor(500);
  EXPECT_EQ(http.RequestCount("/a.html"), 0u);
  EXPECT_TRUE(delegate_->CallsOf("OnCefLoadEnd").empty());
  EXPECT_TRUE(delegate_->CallsOf("OnCefLoadError").empty());

  delegate_->SetResourceLoadAnswer(RV_CONTINUE);
  browser->GetMainFrame()->LoadURL(http.Url("/a.html"));
  // The record needs no clearing before this load: the checks above have just shown that it holds
  // no load end, so the one awaited here is new.
  ASSERT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefLoadEnd").empty(); }, 15000));
  EXPECT_EQ(http.RequestCount("/a.html"), 1u);
}

// --- Direct callbacks: routing and answers ---------------------------------------------------------------------

struct DirectCase {
  // The table is run twice per entry, once for each answer. The expected thread is the one that
  // the callback is made on, as these slots are called directly and not posted.
  const char* slot;
  OnThread thread;
  // Makes the callback happen and answers what the handler answered.
  std::function<bool(HandlerTest*, CefRefPtr<CefBrowser>)> act;
  std::vector<std::string> args;
};

TEST_F(HandlerTest, DirectCallbacksReachTheDelegateOnTheCallingThreadAndReturnItsAnswer) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  const std::vector<DirectCase> cases = {
      {"OnProcessMessageReceived", OnThread::UI,
       [](auto*, auto b) {
         return cef_standin_test::SendRendererMessage(b, CefProcessMessage::Create("C2HJsonMessage"));
       },
       {std::to_string(PID_RENDERER), "C2HJsonMessage"}},
      {"OnCefOpenURLFromTab", OnThread::UI,
       [](auto*, auto b) {
         // ClickLink answers the opposite of the handler: when the handler takes the click over,
         // it returns false. The negation turns this back into the handler's answer, which the
         // loop compares.
         return !cef_standin_test::ClickLink(b, "http://127.0.0.1:9/tab", CEF_WOD_NEW_FOREGROUND_TAB, true);
       },
       {"http://127.0.0.1:9/tab", std::to_string(CEF_WOD_NEW_FOREGROUND_TAB), "true"}},
      {"OnCefFileDialog", OnThread::UI,
       [](auto*, auto b) {
         return cef_standin_test::RunFileDialog(b, FILE_DIALOG_OPEN, "Pick", "C:\\x.txt", {".txt", ".log"}, {}, {},
                                                cef_standin_test::FileDialogDone());
       },
       {std::to_string(FILE_DIALOG_OPEN), "Pick", "C:\\x.txt", "2"}},
      {"OnRequestMediaAccessPermission", OnThread::UI,
       [](auto*, auto b) {
         return cef_standin_test::RequestMediaAccess(b, "http://127.0.0.1:9", CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE,
                                                     base::OnceCallback<void(uint32_t)>());
       },
       {"http://127.0.0.1:9", std::to_string(CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE)}},
      {"OnCefContextMenuCommand", OnThread::UI,
       [](auto*, auto b) {
         return cef_standin_test::ShowContextMenu(b, cef_standin_test::ContextMenuSpec(), MENU_ID_PRINT)
             .command_handled;
       },
       {std::to_string(MENU_ID_PRINT), "0"}},
      {"OnCefPreKeyEvent", OnThread::UI,
       [](auto*, auto b) {
         // A key that the handler consumes does not get to the page, so this result stands for the
         // answer true. 'A' is neither F11 nor ESC, so the handler has to leave it to the
         // delegate.
         return cef_standin_test::SendKey(b, Key(KEYEVENT_RAWKEYDOWN, 'A')) ==
                cef_standin_test::KeyResult::kConsumedBeforePage;
       },
       {std::to_string(KEYEVENT_RAWKEYDOWN), std::to_string('A'), "true", "true"}},
      {"OnCertificateError", OnThread::UI,
       [](auto* t, auto b) {
         return t->handler_->OnCertificateError(b, ERR_CERT_DATE_INVALID, "https://127.0.0.1:9/", nullptr, nullptr);
       },
       {std::to_string(ERR_CERT_DATE_INVALID), "https://127.0.0.1:9/"}},
      {"OnCefGetAuthCredentials", OnThread::IO,
       [](auto* t, auto b) {
         bool answer = false;
         // The call is made on the IO thread and the slot is expected there. RunOffUi waits for
         // the work, so the answer written by reference can be returned afterwards.
         RunOffUi(true, [&] {
           answer = t->handler_->GetAuthCredentials(b, "http://127.0.0.1:9", false, "127.0.0.1", 9, "realm",
                                                    "negotiate", nullptr);
         });
         return answer;
       },
       {"http://127.0.0.1:9", "false", "127.0.0.1", "9", "realm", "negotiate"}},
      {"CefCanDownload", OnThread::UI,
       [](auto* t, auto b) { return t->handler_->CanDownload(b, "http://127.0.0.1:9/f.zip", "GET"); },
       {"http://127.0.0.1:9/f.zip", "GET"}},
      {"OnCefBeforeDownload", OnThread::UI,
       [](auto* t, auto b) { return t->handler_->OnBeforeDownload(b, nullptr, "f.zip", nullptr); }, {"f.zip"}},
  };
  // Both answers are tried because a handler that returned a constant would pass with one of them.
  // The record is cleared for each round, so exactly one call must be found.
  for (const DirectCase& c : cases) {
    for (bool answer : {false, true}) {
      SCOPED_TRACE(std::string(c.slot) + (answer ? " answering true" : " answering false"));
      delegate_->Clear();
      delegate_->Answer(c.slot, answer);
      EXPECT_EQ(c.act(this, browser), answer);
      const std::vector<Call> calls = delegate_->CallsOf(c.slot);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].thread, c.thread);
      EXPECT_EQ(calls[0].args, c.args);
      if (calls[0].browser) {
        EXPECT_TRUE(calls[0].browser->IsSame(browser));
      }
    }
  }
}

TEST_F(HandlerTest, VoidCallbacksReachTheDelegate) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  // -1 picks no menu item, so the menu is prepared but no command follows, and the command slot
  // must stay silent.
  cef_standin_test::ShowContextMenu(browser, cef_standin_test::ContextMenuSpec(), -1);
  EXPECT_EQ(delegate_->CallsOf("OnCefBeforeContextMenu").size(), 1u);
  EXPECT_TRUE(delegate_->CallsOf("OnCefContextMenuCommand").empty());
  handler_->OnDownloadUpdated(browser, nullptr, nullptr);
  ASSERT_EQ(delegate_->CallsOf("OnCefDownloadUpdated").size(), 1u);
  EXPECT_EQ(delegate_->CallsOf("OnCefDownloadUpdated")[0].thread, OnThread::UI);
}

TEST_F(HandlerTest, PopupDecisionIsTheDelegatesWithTheTargetOfThePopup) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  // In CEF a true answer of OnBeforePopup cancels the popup, which is why OpenPopup is expected to
  // return false here.
  delegate_->Answer("OnBeforePopup", true);
  EXPECT_FALSE(cef_standin_test::OpenPopup(browser, "http://127.0.0.1:9/pop", "side", CEF_WOD_NEW_WINDOW, true));
  const std::vector<Call> calls = delegate_->CallsOf("OnBeforePopup");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, OnThread::UI);
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"http://127.0.0.1:9/pop", "side", std::to_string(CEF_WOD_NEW_WINDOW)}));
  EXPECT_EQ(cef_standin_test::GetBrowsers().size(), 1u);

  delegate_->Answer("OnBeforePopup", false);
  CefRefPtr<CefBrowser> popup = OpenPopup(browser);
  // The popup has this same client.
  EXPECT_EQ(popup->GetHost()->GetClient().get(), static_cast<CefClient*>(handler_.get()));
}

TEST_F(HandlerTest, AnAllowedPopupGetsACopyOfTheMainBrowsersExtraInformation) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  CefRefPtr<CefDictionaryValue> main_info = CefDictionaryValue::Create();
  main_info->SetBool("ServerClipboardEnabled", true);
  // The handler is given the dictionary once and has to hand each allowed popup its own copy.
  // Sharing the object itself would tie the popup's information to that of the main browser.
  handler_->SetPopupExtraInfo(main_info);
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    delegate_->Answer("OnBeforePopup", cancel);
    CefWindowInfo window_info;
    CefRefPtr<CefClient> client;
    CefBrowserSettings settings;
    CefRefPtr<CefDictionaryValue> extra_info;
    bool no_javascript_access = false;
    EXPECT_EQ(handler_->OnBeforePopup(browser, browser->GetMainFrame(), 1, "http://127.0.0.1:9/", "",
                                      CEF_WOD_NEW_POPUP, true, CefPopupFeatures(), window_info, client, settings,
                                      extra_info, &no_javascript_access),
              cancel);
    // A cancelled popup leaves extra_info null. For an allowed one the content must be equal and
    // the pointer different, which together prove a copy.
    ASSERT_EQ(extra_info != nullptr, !cancel);
    if (extra_info) {
      EXPECT_TRUE(extra_info->GetBool("ServerClipboardEnabled"));
      EXPECT_NE(extra_info.get(), main_info.get());
    }
  }
}

TEST_F(HandlerTest, OpenUrlFromTabAsksTheDelegateOnlyForNewTabsPopupsAndWindows) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  delegate_->Answer("OnCefOpenURLFromTab", true);
  for (int d = CEF_WOD_UNKNOWN; d <= CEF_WOD_NEW_PICTURE_IN_PICTURE; ++d) {
    const auto disposition = static_cast<cef_window_open_disposition_t>(d);
    SCOPED_TRACE(d);
    delegate_->Clear();
    // The range relies on the order of CEF's enumeration, where foreground tab, background tab,
    // popup and window stand next to each other. Values before and after it, such as the current
    // tab or saving to disk, must be answered false without a question even though the delegate
    // would say true.
    const bool asks = d >= CEF_WOD_NEW_FOREGROUND_TAB && d <= CEF_WOD_NEW_WINDOW;
    EXPECT_EQ(handler_->OnOpenURLFromTab(browser, browser->GetMainFrame(), "http://127.0.0.1:9/", disposition, false),
              asks);
    EXPECT_EQ(delegate_->CallsOf("OnCefOpenURLFromTab").size(), asks ? 1u : 0u);
  }
}

// --- Which load and title events are reported ------------------------------------------------------------------

TEST_F(HandlerTest, PopupTitlesAndLoadStartsAreNotReportedButTheirLoadEndsAndErrorsAre) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  CefRefPtr<CefBrowser> popup = OpenPopup(browser);
  // The callbacks are called on the handler directly, so each entry tests one filter without a
  // real load. Among the errors, ERR_ABORTED is held back and the unknown scheme is passed on.
  struct Case {
    const char* what;
    std::function<void()> callback;
    const char* slot;
    bool reported;
  } cases[] = {
      {"main title", [&] { handler_->OnTitleChange(browser, "T"); }, "OnCefSetTitle", true},
      {"popup title", [&] { handler_->OnTitleChange(popup, "T"); }, "OnCefSetTitle", false},
      {"main load start", [&] { handler_->OnLoadStart(browser, browser->GetMainFrame(), TT_LINK); }, "OnCefLoadStart",
       true},
      {"popup load start", [&] { handler_->OnLoadStart(popup, popup->GetMainFrame(), TT_LINK); }, "OnCefLoadStart",
       false},
      {"popup load end", [&] { handler_->OnLoadEnd(popup, popup->GetMainFrame(), 200); }, "OnCefLoadEnd", true},
      {"popup load error",
       [&] { handler_->OnLoadError(popup, popup->GetMainFrame(), ERR_NAME_NOT_RESOLVED, "e", "http://x.invalid/"); },
       "OnCefLoadError", true},
      {"aborted load",
       [&] { handler_->OnLoadError(browser, browser->GetMainFrame(), ERR_ABORTED, "aborted", "http://x/"); },
       "OnCefLoadError", false},
      {"unknown scheme",
       [&] { handler_->OnLoadError(browser, browser->GetMainFrame(), ERR_UNKNOWN_URL_SCHEME, "s", "zz://x/"); },
       "OnCefLoadError", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening the popup and the earlier entries have left calls behind, so the record is emptied
    // before each callback is made.
    delegate_->Clear();
    c.callback();
    EXPECT_EQ(delegate_->CallsOf(c.slot).size(), c.reported ? 1u : 0u);
  }
}

TEST_F(HandlerTest, RequestsOfPopupsAndWithoutBrowserContinueWithoutTheDelegate) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  CefRefPtr<CefBrowser> popup = OpenPopup(browser);
  // RV_CONTINUE_ASYNC tells the delegate's answer apart from the handler's own RV_CONTINUE. With
  // the fake's default both would look alike.
  delegate_->SetResourceLoadAnswer(RV_CONTINUE_ASYNC);
  // RV_CANCEL is expected from none of the three calls, so a result that was not written would be
  // noticed.
  cef_return_value_t main_answer = RV_CANCEL, popup_answer = RV_CANCEL, none_answer = RV_CANCEL;
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://127.0.0.1:9/xhr");
  RunOffUi(true, [&] {
    main_answer = handler_->OnBeforeResourceLoad(browser, browser->GetMainFrame(), request, nullptr);
    popup_answer = handler_->OnBeforeResourceLoad(popup, popup->GetMainFrame(), request, nullptr);
    none_answer = handler_->OnBeforeResourceLoad(nullptr, nullptr, request, nullptr);
  });
  EXPECT_EQ(main_answer, RV_CONTINUE_ASYNC);
  EXPECT_EQ(popup_answer, RV_CONTINUE);
  EXPECT_EQ(none_answer, RV_CONTINUE);
  const std::vector<Call> calls = delegate_->CallsOf("OnCefBeforeResourceLoad");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, OnThread::IO);
  // The one recorded call must be the main browser's, which shows that the popup's request and the
  // one without a browser did not reach the delegate.
  EXPECT_TRUE(calls[0].browser->IsSame(browser));
  // Both request handler getters answer the handler itself.
  bool disable = false;
  EXPECT_EQ(handler_->GetResourceRequestHandler(browser, nullptr, request, true, false, "", disable).get(),
            static_cast<CefResourceRequestHandler*>(handler_.get()));
  // The same method name comes from two CEF bases, the request handler and the context handler.
  // Calling through this pointer checks that the second base gets the handler too.
  CefRequestContextHandler* context_handler = handler_.get();
  EXPECT_EQ(context_handler->GetResourceRequestHandler(browser, nullptr, request, false, false, "", disable).get(),
            static_cast<CefResourceRequestHandler*>(handler_.get()));
}

// --- Cookies of responses ---

TEST_F(HandlerTest, ResponseCookiesReachTheHostAsOneClientCookiesReport) {
  hostsim::HttpServer http;
  // CEF's header map is ordered by name: "SET-COOKIE" comes before "Set-Cookie".
  http.Serve("/cookies", hostsim::HttpResponse{200, "", {{"Set-Cookie", "b=\"x\\y\""}, {"X-Other", "x"},
                                                        {"SET-COOKIE", "a=1; Path=/"}}, "<title>c</title>"});
  http.Serve("/plain", hostsim::TitledPage("plain"));
  http.Serve("/secret", hostsim::HttpResponse{401, "", {{"WWW-Authenticate", "Negotiate"}, {"Set-Cookie", "s=1"}},
                                              "no"});
  CefRefPtr<CefBrowser> browser = CreateMain();
  for (const char* path : {"/plain", "/secret", "/cookies?q=1"}) {
    delegate_->Clear();
    browser->GetMainFrame()->LoadURL(http.Url(path));
    ASSERT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefLoadEnd").empty(); })) << path;
  }
  // Only the response with Set-Cookie headers is reported, on CEF's IO thread, under CEF's browser identifier.
  const std::vector<Call> reports = delegate_->CallsOf("OnSetCookies");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].thread, OnThread::IO);
  EXPECT_EQ(reports[0].args[0], std::to_string(browser->GetIdentifier()));
  const std::string url = http.Url("/cookies?q=1");
  EXPECT_EQ(reports[0].args[1], "{ \"source\":\"clientCookies\", \"cmd\":\"setCookies\", \"url\":\"" + url +
                                    "\", \"cookies\":\"[\\\"a=1; Path=/\\\",\\\"b=\\\\\\\"x\\\\\\\\y\\\\\\\"\\\"]\"}");
  // The host reads the array text back unchanged.
  const nlohmann::json report = nlohmann::json::parse(reports[0].args[1]);
  EXPECT_EQ(nlohmann::json::parse(report["cookies"].get<std::string>()),
            (nlohmann::json{"a=1; Path=/", "b=\"x\\y\""}));

  // A popup's requests are not filtered, but its responses are scanned all the same.
  delegate_->Clear();
  ASSERT_TRUE(cef_standin_test::OpenPopup(browser, http.Url("/cookies?popup"), "", CEF_WOD_NEW_POPUP, true));
  ASSERT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefLoadEnd").empty(); }));
  CefRefPtr<CefBrowser> popup = cef_standin_test::GetBrowsers().back();
  ASSERT_TRUE(popup->IsPopup());
  const std::vector<Call> popup_reports = delegate_->CallsOf("OnSetCookies");
  ASSERT_EQ(popup_reports.size(), 1u);
  EXPECT_EQ(popup_reports[0].args[0], std::to_string(popup->GetIdentifier()));
  EXPECT_NE(popup_reports[0].args[1].find(http.Url("/cookies?popup")), std::string::npos);
}

TEST_F(HandlerTest, CookieReportEscapesItsURLAndSurvivesTextThatIsNotUTF8) {
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, and the JSON library by default throws when
  // asked to write such text. The report has to be built all the same, with its other cookie
  // intact.
  const std::string report = NuvBrowserCefHandler::BuildCookieReport("http://h/\"q\\", {"bad=\xff\xfe", "ok=1"});
  const nlohmann::json parsed = nlohmann::json::parse(report);
  EXPECT_EQ(parsed["url"], "http://h/\"q\\");
  EXPECT_EQ(parsed["source"], "clientCookies");
  // Only the second cookie is compared. What becomes of the bad bytes in the first is left open by
  // this test.
  EXPECT_EQ(nlohmann::json::parse(parsed["cookies"].get<std::string>())[1], "ok=1");
}

TEST_F(HandlerTest, RequestsThatNoBrowserStartedContinueAndTheirCookiesAreNotReported) {
  hostsim::HttpServer http;
  http.Serve("/worker", hostsim::HttpResponse{200, "", {{"Set-Cookie", "w=1"}}, "js"});
  CefRequestContextSettings settings;
  // The handler is attached to the request context and not to a browser, so the request reaches it
  // without one.
  CefRefPtr<CefRequestContext> context = CefRequestContext::CreateContext(settings, handler_.get());
  // 0 means that the load has not finished, since a real HTTP status is not 0. It is atomic
  // because the completion callback may run on another thread.
  std::atomic<int> status{0};
  cef_standin_test::LoadContextResource(
      context, http.Url("/worker"), RT_SERVICE_WORKER, "GET",
      base::BindOnce([](std::atomic<int>* s, const cef_standin_test::ResourceResult& r) { *s = r.status; },
                     &status));
  ASSERT_TRUE(PumpUntil([&] { return status.load() != 0; }));
  EXPECT_EQ(status.load(), 200);
  // The service worker's response does carry a Set-Cookie header, so the empty list further down
  // means that the report was withheld and not that there was nothing to report.
  EXPECT_TRUE(delegate_->CallsOf("OnCefBeforeResourceLoad").empty());
  EXPECT_TRUE(delegate_->CallsOf("OnSetCookies").empty());
}

// --- A popup's first navigation --------------------------------------------------------------------------------

TEST_F(HandlerTest, PopupsFirstMainFrameNavigationGoesToTheDelegatesPopupDecisionOnly) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  CefRefPtr<CefBrowser> popup;
  {
    // The steps of OpenPopup are repeated here because that helper clears the record at its end,
    // and this test is about the calls made while the popup loads for the first time.
    const size_t before = cef_standin_test::GetBrowsers().size();
    ASSERT_TRUE(cef_standin_test::OpenPopup(browser, "about:blank", "", CEF_WOD_NEW_POPUP, true));
    ASSERT_TRUE(PumpUntil([&] { return cef_standin_test::GetBrowsers().size() > before; }));
    popup = cef_standin_test::GetBrowsers().back();
    ASSERT_TRUE(PumpUntil([&] { return LoadEndsOf(popup) > 0; }));
  }
  const std::vector<Call> first = delegate_->CallsOf("OnPopupBeforeFirstNavigation");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].thread, OnThread::UI);
  EXPECT_TRUE(first[0].browser->IsSame(popup));
  EXPECT_EQ(first[0].args, (std::vector<std::string>{"about:blank"}));
  // The main browser may have calls of its own in the list, so the popup is looked for and the
  // list is not required to be empty.
  for (const Call& c : delegate_->CallsOf("OnCefBeforeBrowse")) EXPECT_FALSE(c.browser->IsSame(popup));

  // Later main-frame navigations of the popup are ordinary ones.
  delegate_->Clear();
  // The address is the same as the first time, so only the fact that this is a later navigation
  // can send it to OnCefBeforeBrowse.
  popup->GetMainFrame()->LoadURL("about:blank");
  ASSERT_TRUE(PumpUntil([&] { return LoadEndsOf(popup) > 0; }));
  EXPECT_TRUE(delegate_->CallsOf("OnPopupBeforeFirstNavigation").empty());
  ASSERT_EQ(delegate_->CallsOf("OnCefBeforeBrowse").size(), 1u);
  EXPECT_TRUE(delegate_->CallsOf("OnCefBeforeBrowse")[0].browser->IsSame(popup));
}

TEST_F(HandlerTest, PopupRefusedAtItsFirstNavigationIsClosedBeforeItLoads) {
  hostsim::HttpServer http;
  ASSERT_TRUE(http.ok());
  http.Serve("/pop.html", hostsim::TitledPage("Pop"));
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  delegate_->Answer("OnPopupBeforeFirstNavigation", true);
  ASSERT_TRUE(cef_standin_test::OpenPopup(browser, http.Url("/pop.html"), "", CEF_WOD_NEW_POPUP, true));
  // A refused popup ends with its closing and has no load end, so the closed notification is what
  // the test waits for.
  ASSERT_TRUE(PumpUntil([&] { return delegate_->CallsOf("OnCefBrowserClosed").size() == 1; }));
  // The copied call holds a reference to the browser, so it can still be asked whether it was a
  // popup after it has closed.
  const Call closed = delegate_->CallsOf("OnCefBrowserClosed")[0];
  EXPECT_TRUE(closed.browser->IsPopup());
  EXPECT_EQ(delegate_->CallsOf("OnPopupBeforeFirstNavigation").size(), 1u);
  EXPECT_EQ(LoadEndsOf(closed.browser), 0u);
  EXPECT_TRUE(delegate_->CallsOf("OnCefBeforeBrowse").empty());
  EXPECT_TRUE(delegate_->CallsOf("OnCefLoadStart").empty());
  // The server's count is the firm proof that the page was not fetched, as the delegate's record
  // only shows what was reported.
  EXPECT_EQ(http.RequestCount("/pop.html"), 0u);
  EXPECT_EQ(cef_standin_test::GetBrowsers().size(), 1u);

  // The next popup is asked again: the refused one left nothing behind.
  delegate_->Answer("OnPopupBeforeFirstNavigation", false);
  OpenPopup(browser, http.Url("/pop.html"));
  EXPECT_EQ(http.RequestCount("/pop.html"), 1u);
}

// --- Closing ---------------------------------------------------------------------------------------------------

TEST_F(HandlerTest, ClosingTheMainBrowserSendsNoCloseToTheWindowThatHoldsIt) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  HWND window = browser->GetHost()->GetWindowHandle();
  // For CEF, true means that the host takes care of the closing and that no close message is to be
  // sent to the top-level window. Were it false, closing the browser could close the window that
  // merely holds it.
  EXPECT_TRUE(handler_->DoClose(browser));
  EXPECT_EQ(GetParent(window), parent_);

  // The close is forced, yet it stays pending because of DoClose's answer: the holding window is
  // still there and no closed notification has been sent.
  browser->GetHost()->CloseBrowser(true);
  PumpFor(300);
  EXPECT_TRUE(IsWindow(parent_)) << "the holding window got a close";
  EXPECT_TRUE(delegate_->CallsOf("OnCefBrowserClosed").empty());
  // The closing ends with the browser's window.
  DestroyWindow(window);
  ASSERT_TRUE(PumpUntil([&] { return delegate_->CallsOf("OnCefBrowserClosed").size() == 1; }));
  EXPECT_EQ(delegate_->CallsOf("OnCefBrowserClosed")[0].thread, OnThread::UI);
}

TEST_F(HandlerTest, ClosingAPopupHostedInAnotherWindowClosesThePopupWindowAlone) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  CefRefPtr<CefBrowser> popup = OpenPopup(browser);
  HWND popup_window = popup->GetHost()->GetWindowHandle();
  // The control hosts popups inside the instance's window.
  SetWindowLongPtrW(popup_window, GWL_STYLE, (GetWindowLongPtrW(popup_window, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
  // SetParent does not change the window's style itself, so WS_CHILD has replaced WS_POPUP before
  // this call.
  SetParent(popup_window, parent_);

  popup->GetHost()->CloseBrowser(true);
  // In contrast to the main browser, nobody has to destroy the window here: the popup's close runs
  // to its end by itself once it has been detached from the holding window.
  ASSERT_TRUE(PumpUntil([&] { return delegate_->CallsOf("OnCefBrowserClosed").size() == 1; }));
  EXPECT_TRUE(delegate_->CallsOf("OnCefBrowserClosed")[0].browser->IsSame(popup));
  EXPECT_TRUE(IsWindow(parent_));
  EXPECT_FALSE(IsWindow(popup_window));
  EXPECT_EQ(cef_standin_test::GetBrowsers().size(), 1u);
  // The main browser has the same holding window, so its own window must still exist after the
  // popup has gone.
  EXPECT_TRUE(IsWindow(browser->GetHost()->GetWindowHandle()));
}

TEST_F(HandlerTest, DoCloseOfAPopupDetachesItsWindowAndLetsTheCloseProceed) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  CefRefPtr<CefBrowser> popup = OpenPopup(browser);
  HWND popup_window = popup->GetHost()->GetWindowHandle();
  SetParent(popup_window, parent_);
  // False lets CEF send its close message to the browser's top-level window. The popup has to be
  // detached first, or that would be the window holding it.
  EXPECT_FALSE(handler_->DoClose(popup));
  // GetAncestor answers the desktop for a window without a parent. GetParent would not do here, as
  // it can also answer an owner.
  EXPECT_EQ(GetAncestor(popup_window, GA_PARENT), GetDesktopWindow());
}

// --- F11 and ESC -------------------------------------------------------------------------------------------------

TEST_F(HandlerTest, F11AndEscToggleThePagesFullscreenModeOnRawKeyDownOnly) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  using cef_standin_test::KeyResult;
  // The scripts are compared word for word, so a change to what the handler runs in the page has
  // to be repeated here.
  const std::string enter = "document.documentElement.requestFullscreen();";
  const std::string leave = "document.webkitExitFullscreen();";
  // The steps build on each other: each starts from the fullscreen state that the earlier ones
  // left. Moving one changes what those after it should do, as ESC is consumed only while the page
  // is fullscreen.
  struct Step {
    const char* what;
    CefKeyEvent event;
    bool consumed;
    const char* script;  // null: none
  } steps[] = {
      {"ESC, not fullscreen", Key(KEYEVENT_RAWKEYDOWN, VK_ESCAPE), false, nullptr},
      {"'z' typed (WM_CHAR 0x7A, F11's code)", Key(KEYEVENT_CHAR, 'z'), false, nullptr},
      {"F11 enters", Key(KEYEVENT_RAWKEYDOWN, VK_F11), true, enter.c_str()},
      {"F11 key-up", Key(KEYEVENT_KEYUP, VK_F11), false, nullptr},
      {"'z' typed while fullscreen", Key(KEYEVENT_CHAR, 'z'), false, nullptr},
      {"ESC leaves", Key(KEYEVENT_RAWKEYDOWN, VK_ESCAPE), true, leave.c_str()},
      {"F11 enters again", Key(KEYEVENT_RAWKEYDOWN, VK_F11), true, enter.c_str()},
      {"F11 leaves", Key(KEYEVENT_RAWKEYDOWN, VK_F11), true, leave.c_str()},
      {"ESC, not fullscreen again", Key(KEYEVENT_RAWKEYDOWN, VK_ESCAPE), false, nullptr},
  };
  const std::string frame_url = browser->GetFocusedFrame()->GetURL().ToString();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    delegate_->Clear();
    // The record grows over the whole test, so the number of scripts before the key is kept and
    // compared with the number after it.
    const size_t scripts_before = ScriptsRun().size();
    const KeyResult result = cef_standin_test::SendKey(browser, s.event);
    EXPECT_EQ(result == KeyResult::kConsumedBeforePage, s.consumed);
    // A key is either consumed by the handler or offered to the delegate, not both, hence 0 calls
    // for a consumed key and 1 for the others.
    EXPECT_EQ(delegate_->CallsOf("OnCefPreKeyEvent").size(), s.consumed ? 0u : 1u);
    const std::vector<nlohmann::json> scripts = ScriptsRun();
    // This has to be an ASSERT, since reading the last element of an empty list below would be
    // undefined.
    ASSERT_EQ(scripts.size(), scripts_before + (s.script ? 1 : 0));
    if (s.script) {
      EXPECT_EQ(scripts.back().value("code", ""), s.script);
      EXPECT_EQ(scripts.back().value("script_url", ""), frame_url);
      EXPECT_EQ(scripts.back().value("start_line", -1), 0);
    }
  }
}

TEST_F(HandlerTest, FullscreenChangesOfThePageSetWhatEscAndF11Do) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  // Fullscreen is entered by the page and not by F11. That ESC is consumed afterwards shows that
  // the handler follows the page's state and does not just remember its own key presses.
  cef_standin_test::SetFullscreen(browser, true);
  ASSERT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefSetFullscreen").empty(); }));
  EXPECT_EQ(delegate_->CallsOf("OnCefSetFullscreen")[0].args, (std::vector<std::string>{"true"}));
  EXPECT_EQ(cef_standin_test::SendKey(browser, Key(KEYEVENT_RAWKEYDOWN, VK_ESCAPE)),
            cef_standin_test::KeyResult::kConsumedBeforePage);

  cef_standin_test::SetFullscreen(browser, true);
  // Leaving straight after entering must bring the state back, so the ESC that follows is no
  // longer the handler's and goes to the delegate.
  cef_standin_test::SetFullscreen(browser, false);
  delegate_->Clear();
  EXPECT_NE(cef_standin_test::SendKey(browser, Key(KEYEVENT_RAWKEYDOWN, VK_ESCAPE)),
            cef_standin_test::KeyResult::kConsumedBeforePage);
  EXPECT_EQ(delegate_->CallsOf("OnCefPreKeyEvent").size(), 1u);
}

// --- Without a delegate, and when the delegate throws -------------------------------------------------------------

TEST_F(HandlerTest, WithoutDelegateEveryCallbackAnswersCefsDefault) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  // The browser keeps the fixture's handler as its client. The handler without a delegate is
  // called directly and merely borrows the browser as an argument.
  CefRefPtr<NuvBrowserCefHandler> bare = new NuvBrowserCefHandler(nullptr, L"");
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://127.0.0.1:9/");
  bool shortcut = false;
  MSG msg = {};
  EXPECT_FALSE(bare->OnProcessMessageReceived(browser, frame, PID_RENDERER, CefProcessMessage::Create("x")));
  CefWindowInfo window_info;
  CefRefPtr<CefClient> client;
  CefBrowserSettings settings;
  CefRefPtr<CefDictionaryValue> extra_info;
  bool no_javascript_access = false;
  EXPECT_FALSE(bare->OnBeforePopup(browser, frame, 1, "http://127.0.0.1:9/", "", CEF_WOD_NEW_POPUP, true,
                                   CefPopupFeatures(), window_info, client, settings, extra_info,
                                   &no_javascript_access));
  EXPECT_FALSE(bare->OnBeforeBrowse(browser, frame, request, false, false));
  EXPECT_FALSE(bare->OnOpenURLFromTab(browser, frame, "http://127.0.0.1:9/", CEF_WOD_NEW_WINDOW, true));
  EXPECT_FALSE(bare->OnCertificateError(browser, ERR_CERT_INVALID, "https://x/", nullptr, nullptr));
  EXPECT_FALSE(bare->OnContextMenuCommand(browser, frame, nullptr, 1, EVENTFLAG_NONE));
  EXPECT_FALSE(bare->OnPreKeyEvent(browser, Key(KEYEVENT_RAWKEYDOWN, 'A'), &msg, &shortcut));
  EXPECT_FALSE(bare->CanDownload(browser, "http://x/", "GET"));
  EXPECT_FALSE(bare->OnBeforeDownload(browser, nullptr, "f", nullptr));
  EXPECT_FALSE(bare->OnFileDialog(browser, FILE_DIALOG_OPEN, "", "", {}, {}, {}, nullptr));
  EXPECT_FALSE(bare->OnRequestMediaAccessPermission(browser, frame, "http://x", 1, nullptr));
  bare->OnBeforeContextMenu(browser, frame, nullptr, nullptr);
  bare->OnDownloadUpdated(browser, nullptr, nullptr);
  bare->OnTitleChange(browser, "t");
  bare->OnLoadError(browser, frame, ERR_FAILED, "e", "http://x/");
  // Both start values are the opposite of what is expected, so a callback that did not run would
  // fail the checks.
  bool auth = true;
  cef_return_value_t load = RV_CANCEL;
  RunOffUi(true, [&] {
    auth = bare->GetAuthCredentials(browser, "http://x", false, "x", 80, "r", "basic", nullptr);
    load = bare->OnBeforeResourceLoad(browser, frame, request, nullptr);
    // Posted from the IO thread, so the missing delegate is met only later, in the UI task. The
    // pumping after this block is what runs that task.
    bare->NotifyLoadEnd(browser, frame, 200);
  });
  EXPECT_FALSE(auth);
  EXPECT_EQ(load, RV_CONTINUE);
  PumpFor(50);
  // F11 is the handler's own: it works without a delegate.
  EXPECT_TRUE(bare->OnPreKeyEvent(browser, Key(KEYEVENT_RAWKEYDOWN, VK_F11), &msg, &shortcut));
}

TEST_F(HandlerTest, AnExceptionOfTheDelegateNeverLeavesACefCallback) {
  // The stand-in calls handlers from noexcept frames: an escaping exception would end this process.
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  // The delegate would answer true, but its one call throws. The navigation going on shows that
  // the handler fell back to false and did not use the delegate's answer.
  delegate_->Answer("OnCefBeforeBrowse", true);
  delegate_->ThrowIn("OnCefBeforeBrowse");
  browser->GetMainFrame()->LoadURL("about:blank");
  ASSERT_TRUE(PumpUntil([&] { return !delegate_->CallsOf("OnCefLoadEnd").empty(); }))
      << "the navigation did not go on as if the handler had answered false";

  delegate_->ThrowIn("OnCefLoadEnd");
  // This covers the posted path: the exception arises inside a UI task during the pumping below,
  // where it would otherwise escape into the message loop. Clearing the record in between does not
  // disarm it.
  RunOffUi(true, [&] { handler_->NotifyLoadEnd(browser, browser->GetMainFrame(), 200); });
  delegate_->Clear();
  PumpFor(100);
  delegate_->ThrowIn("OnProcessMessageReceived");
  delegate_->Answer("OnProcessMessageReceived", true);
  // The fake is set to answer true, so false can only come from the handler having caught the
  // exception.
  EXPECT_FALSE(cef_standin_test::SendRendererMessage(browser, CefProcessMessage::Create("m")));
}

TEST_F(HandlerTest, APopupWhoseDecisionThrewIsRefused) {
  CefRefPtr<CefBrowser> browser = CreateMain("about:blank");
  // Here the fallback has to be true, since false would let the popup open although nobody decided
  // on it. The fake throws once and would answer false if asked again, so the single call checked
  // below also rules out a second attempt.
  delegate_->ThrowIn("OnBeforePopup");
  EXPECT_FALSE(cef_standin_test::OpenPopup(browser, "http://127.0.0.1:9/pop", "", CEF_WOD_NEW_POPUP, true));
  EXPECT_EQ(delegate_->CallsOf("OnBeforePopup").size(), 1u);
  // Gives a popup that was created in spite of the refusal time to appear before the browsers are
  // counted.
  PumpFor(50);
  EXPECT_EQ(cef_standin_test::GetBrowsers().size(), 1u);
}

}  // namespace
}  // namespace handler_test
