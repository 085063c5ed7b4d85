// The stand-in's browsers: windows, navigation in CEF's order and threads
// against a page served on 127.0.0.1, network errors, closing, popups and
// what the test interface drives.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http_test_server.h"
#include "image_decode.h"
#include "include/cef_parser.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_devtools_message_observer.h"
#include "include/test/cef_standin_test.h"
#include "include/wrapper/cef_closure_task.h"
#include "standin_test_util.h"

namespace {

using standin_test::HttpTestServer;
using standin_test::PumpUntil;
using standin_test::RecordFile;

// This process's DevTools windows: other test processes on the same desktop may have theirs open.
std::vector<HWND> DevToolsWindows() {
  std::vector<HWND> windows;
  // The callback captures nothing, so that it converts to the plain function pointer EnumWindows
  // takes; the vector travels as the LPARAM. EnumWindows passes top-level windows and returns only
  // after its last callback, so the pointer to the local vector stays valid throughout.
  EnumWindows(
      [](HWND hwnd, LPARAM param) {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == GetCurrentProcessId() && std::wstring(name) == L"CefStandinDevToolsWindow")
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
        // TRUE goes on with the enumeration. FALSE would stop it at the first window seen, of
        // whatever class, and the tests that count DevTools windows would miss theirs.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Names the calling thread for the suffix of an event. The tests compare whole strings, so a
// callback that moves from the UI thread to the IO thread fails them even when its place in the
// order is unchanged.
std::string Thread() {
  return CefCurrentlyOn(TID_UI) ? "UI" : CefCurrentlyOn(TID_IO) ? "IO" : "other";
}

// Records every callback as "Name@thread" and answers as configured.
class TestClient : public CefClient,
                   public CefLifeSpanHandler,
                   public CefLoadHandler,
                   public CefDisplayHandler,
                   public CefRequestHandler,
                   public CefResourceRequestHandler,
                   public CefKeyboardHandler,
                   public CefDownloadHandler {
 public:
  // How OnBeforeResourceLoad answers. kContinue and kCancel answer by the return value. The two
  // async kinds return RV_CONTINUE_ASYNC and use the callback 30 ms later from a file thread.
  // kHold also returns RV_CONTINUE_ASYNC but only stores the callback, so the request waits until
  // the test uses it or ends the request another way.
  enum class ResourceAnswer { kContinue, kCancel, kAsyncContinue, kAsyncCancel, kHold };

  // Configuration, set before the browser runs.
  bool cancel_before_browse = false;
  ResourceAnswer resource_answer = ResourceAnswer::kContinue;
  bool do_close_handled = false;
  bool cancel_popup = false;
  bool consume_pre_key = false;
  // Runs inside OnBeforeBrowse (after it is recorded).
  std::function<void(CefRefPtr<CefBrowser>)> during_before_browse;

  // Observations.
  std::vector<std::string> events() {
    // Returns a copy taken under the lock, because the IO thread may append while the test looks
    // through the list.
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The events of one thread ("UI", "IO"), in order.
  std::vector<std::string> events_on(const std::string& thread) {
    std::vector<std::string> on;
    for (const std::string& event : events()) {
      // Matches the "@thread" suffix. For "OnLoadEnd@UI" and "UI" the comparison starts at 12 - 2
      // - 1 = 9, where "@UI" begins. The size check comes first because a shorter event would make
      // that subtraction wrap around.
      if (event.size() > thread.size() &&
          event.compare(event.size() - thread.size() - 1, std::string::npos, "@" + thread) == 0)
        on.push_back(event);
    }
    return on;
  }
  // Forgets the events only. The load completions, the visited addresses, the title and the last
  // status stay, so a test that checks those after a second navigation must know that the
  // navigation has set them again.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  // Looks for the exact string, thread suffix included, in everything recorded since the last
  // Clear. An event of an earlier navigation therefore still counts, which is why tests that
  // navigate repeatedly clear the list or look at its last entry instead.
  bool Saw(const std::string& event) {
    auto all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
  }
  // Open browsers in order of creation, filled by OnAfterCreated and emptied by OnBeforeClose. It
  // has no lock: both callbacks come on the UI thread, which is also the thread the test body runs
  // and pumps on.
  std::vector<CefRefPtr<CefBrowser>> browsers;
  // The frame's URL at the first OnBeforeBrowse only. The starting value tells "never asked" from
  // the empty URL that a browser without a document really reports.
  std::string url_during_before_browse = "unset";
  std::vector<std::string> before_browse_urls;
  // The status and the headers are written on the IO thread without the lock. They are to be read
  // only after a later event, such as the final "OnLoadingStateChange:false@UI", has been seen.
  int response_status = 0;
  CefResponse::HeaderMap response_headers;
  // Each OnResourceLoadComplete: its status and the response's error.
  std::vector<std::pair<int, int>> load_completes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return load_completes_;
  }
  // The callback of a request held with ResourceAnswer::kHold.
  CefRefPtr<CefCallback> held_callback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_callback_;
  }
  std::string title;
  // Starts at -1 because 0 is a real answer here: about:blank, Chromium's error pages and pages
  // restored from the cache all end their load with status 0.
  int load_end_status = -1;
  std::string url_at_load_end;
  std::string url_at_load_error;
  int error_code = 0;
  std::string error_text;
  std::string failed_url;
  int popup_id = 0;
  std::string popup_target;
  cef_window_open_disposition_t popup_disposition = CEF_WOD_UNKNOWN;
  bool closed = false;
  // Whether the render widget window still existed at OnBeforeClose.
  bool widget_alive_at_close = false;

  // CefClient methods:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    // Gives, for example, "OnProcessMessageReceived:page-said:renderer@UI". The ":renderer" part
    // is left out for any other source process, so a message from the wrong side does not match.
    Add("OnProcessMessageReceived:" + message->GetName().ToString() +
        (source == PID_RENDERER ? ":renderer" : ""));
    return true;
  }

  // CefLifeSpanHandler methods:
  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int id,
                     const CefString& target_url, const CefString&,
                     cef_window_open_disposition_t disposition, bool,
                     const CefPopupFeatures&, CefWindowInfo&,
                     CefRefPtr<CefClient>&, CefBrowserSettings&,
                     CefRefPtr<CefDictionaryValue>&, bool*) override {
    Add("OnBeforePopup");
    popup_id = id;
    popup_target = target_url.ToString();
    popup_disposition = disposition;
    // True cancels the popup. The arguments are stored before that, so a test can check them for a
    // refused popup too.
    return cancel_popup;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    Add("OnAfterCreated");
    browsers.push_back(browser);
  }
  bool DoClose(CefRefPtr<CefBrowser>) override {
    Add("DoClose");
    // False lets CEF go on with the close; true says that the application takes care of it, and
    // CEF then leaves the browser open.
    return do_close_handled;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    Add("OnBeforeClose");
    closed = true;
    // Chromium's windows (the views widget with the render widget in it)
    // are gone by then.
    widget_alive_at_close =
        GetWindow(browser->GetHost()->GetWindowHandle(), GW_CHILD) != nullptr;
    // Compares with IsSame, which asks whether two references mean the same browser, rather than
    // comparing pointers. Dropping the entry also releases the client's reference and lets
    // TearDown's wait for an empty list end.
    browsers.erase(std::remove_if(browsers.begin(), browsers.end(),
                                  [&](auto& b) { return b->IsSame(browser); }),
                   browsers.end());
  }

  // CefLoadHandler methods:
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool,
                            bool) override {
    Add(isLoading ? "OnLoadingStateChange:true" : "OnLoadingStateChange:false");
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                   TransitionType) override {
    Add("OnLoadStart");
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                 int httpStatusCode) override {
    // The event is recorded before the fields below are set. A waiting test still finds them set,
    // because it pumps on the UI thread and cannot test its condition until this callback has
    // returned. The same holds for OnLoadError and OnTitleChange.
    Add("OnLoadEnd");
    load_end_status = httpStatusCode;
    url_at_load_end = frame->GetURL().ToString();
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                   ErrorCode errorCode, const CefString& errorText,
                   const CefString& failedUrl) override {
    Add("OnLoadError");
    url_at_load_error = frame->GetURL().ToString();
    error_code = errorCode;
    error_text = errorText.ToString();
    failed_url = failedUrl.ToString();
  }

  // CefDisplayHandler methods:
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                       const CefString&) override {
    Add("OnAddressChange");
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& t) override {
    Add("OnTitleChange");
    title = t.ToString();
  }
  void OnFullscreenModeChange(CefRefPtr<CefBrowser>, bool fullscreen) override {
    Add(fullscreen ? "OnFullscreenModeChange:on" : "OnFullscreenModeChange:off");
  }

  // CefRequestHandler methods:
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request, bool,
                      bool is_redirect) override {
    Add(is_redirect ? "OnBeforeBrowse:redirect" : "OnBeforeBrowse");
    // Keeps the first answer only; redirects and later navigations leave it alone.
    if (url_during_before_browse == "unset")
      url_during_before_browse = frame->GetURL().ToString();
    before_browse_urls.push_back(request->GetURL().ToString());
    // Runs after the address has been added, so the hook can tell by the size of
    // before_browse_urls which navigation it is in: 1 means the first.
    if (during_before_browse)
      during_before_browse(browser);
    return cancel_before_browse;
  }
  bool OnOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                        const CefString&, cef_window_open_disposition_t, bool) override {
    Add("OnOpenURLFromTab");
    return true;
  }
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool,
      bool, const CefString&, bool&) override {
    Add("GetResourceRequestHandler");
    return this;
  }

  // CefResourceRequestHandler methods:
  ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                   CefRefPtr<CefRequest> request,
                                   CefRefPtr<CefCallback> callback) override {
    Add("OnBeforeResourceLoad");
    // The last argument overwrites a header of the same name. The navigation test finds this
    // header in the request that reached the server, which shows that changes made here are sent.
    request->SetHeaderByName("X-Added", "by-handler", true);
    switch (resource_answer) {
      case ResourceAnswer::kContinue:
        return RV_CONTINUE;
      case ResourceAnswer::kCancel:
        return RV_CANCEL;
      case ResourceAnswer::kAsyncContinue:
      case ResourceAnswer::kAsyncCancel: {
        // Answered later from another thread.
        const bool proceed = resource_answer == ResourceAnswer::kAsyncContinue;
        // The bound task holds its own reference to the callback until it runs. The answer is
        // computed here, on the calling thread, and passed by value, so a later change of
        // resource_answer does not alter it.
        CefPostDelayedTask(TID_FILE_USER_BLOCKING,
                           base::BindOnce(
                               [](CefRefPtr<CefCallback> c, bool p) {
                                 p ? c->Continue() : c->Cancel();
                               },
                               callback, proceed),
                           30);
        return RV_CONTINUE_ASYNC;
      }
      case ResourceAnswer::kHold: {
        // This runs on the IO thread while the test may call held_callback() on the UI thread, so
        // the pointer is stored under the lock. A second held request would replace the first
        // one's callback.
        std::lock_guard<std::mutex> lock(mutex_);
        held_callback_ = callback;
        return RV_CONTINUE_ASYNC;
      }
    }
    return RV_CONTINUE;
  }
  bool OnResourceResponse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                          CefRefPtr<CefRequest>,
                          CefRefPtr<CefResponse> response) override {
    Add("OnResourceResponse");
    response_status = response->GetStatus();
    response->GetHeaderMap(response_headers);
    // False lets the response go on unchanged; true would tell CEF that the request was modified
    // and is to be started again.
    return false;
  }
  void OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                              CefRefPtr<CefRequest>, CefRefPtr<CefResponse> response,
                              URLRequestStatus status, int64_t) override {
    Add("OnResourceLoadComplete");
    // Taken only after Add has returned: Add locks the same mutex, which is not recursive, so
    // calling it with the lock held would never return.
    std::lock_guard<std::mutex> lock(mutex_);
    load_completes_.emplace_back(status, response->GetError());
  }

  // CefKeyboardHandler methods:
  bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event,
                     CefEventHandle os_event, bool*) override {
    // Holds the key code and the Windows message, as in "OnPreKeyEvent:116:256" for VK_F5 with
    // WM_KEYDOWN. The message is 0 when the event comes without an MSG.
    Add("OnPreKeyEvent:" + std::to_string(event.windows_key_code) + ":" +
        std::to_string(os_event ? os_event->message : 0));
    return consume_pre_key;
  }
  bool OnKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent&,
                  CefEventHandle) override {
    Add("OnKeyEvent");
    return false;
  }

  // CefDownloadHandler methods:
  bool CanDownload(CefRefPtr<CefBrowser>, const CefString&,
                   const CefString& method) override {
    Add("CanDownload:" + method.ToString());
    return true;
  }
  bool OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override {
    Add("OnBeforeDownload:" + suggested_name.ToString());
    // Accepts the download without a dialog (false) under a fixed folder. For "file.bin" the path
    // is C:\downloads\file.bin, which OnDownloadUpdated then reports back.
    callback->Continue("C:\\downloads\\" + suggested_name.ToString(), false);
    return true;
  }
  void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback>) override {
    // Unfinished updates carry the full path, and the finished one the word "complete" in its
    // place. A test can so wait for the end and still check the path that an earlier update gave.
    Add(item->IsComplete() ? "OnDownloadUpdated:complete"
                           : "OnDownloadUpdated:" + item->GetFullPath().ToString());
  }

 private:
  // Appends the name with the thread it is called on, so it must be called from the callback
  // itself and not from a task posted elsewhere. It takes the lock, so callers must not hold it.
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(name + "@" + Thread());
  }

  // Guards events_, load_completes_ and held_callback_, which the IO thread writes while the test
  // reads them. The public fields are not covered.
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::pair<int, int>> load_completes_;
  CefRefPtr<CefCallback> held_callback_;

  IMPLEMENT_REFCOUNTING(TestClient);
};

// The application's top-level window: answers CEF's close notification the
// way CEF's samples do (TryCloseBrowser, then destroy).
LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                LPARAM lparam) {
  if (message == WM_CLOSE) {
    // The pointer is null until SetUp has stored the client, and for a window created without one;
    // such a window is simply destroyed.
    auto* client = reinterpret_cast<TestClient*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (client && !client->browsers.empty() &&
        !client->browsers.front()->GetHost()->TryCloseBrowser()) {
      // TryCloseBrowser answers false while the browser has yet to agree to close, and the host
      // must then stay. Once the close is accepted, CEF sends WM_CLOSE again; the call then
      // answers true and the host goes, taking the child browser window with it.
      return 0;
    }
    DestroyWindow(hwnd);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Runs CEF in the test's own thread for one test: SetUp initializes CEF, creates the host window
// and the client, and TearDown undoes it. Browser creation, navigation and close all need messages
// to be pumped, so tests wait through PumpUntil or WaitFor instead of sleeping.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CefSettings settings;
    ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings,
                              nullptr, nullptr));
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = &HostWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"StandinTestHost";
    // A later test in the same process finds the class registered already and this call fails. The
    // result is not checked, since the window below can be created from the class in either case.
    RegisterClassExW(&wc);
    host_ = CreateWindowExW(0, L"StandinTestHost", L"host", WS_OVERLAPPEDWINDOW,
                            10, 10, 640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(host_);
    client_ = new TestClient();
    // The window holds a plain pointer, not a reference. client_ has to outlive the window, and a
    // test that replaces client_ or the host must store the pointer again.
    SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(client_.get()));
  }

  // Destroying the host destroys its child browsers, which leave client_->browsers at
  // OnBeforeClose. The wait of up to 2 s comes before CefShutdown because CEF requires browsers to
  // be closed by then. Some tests call this themselves to start CEF anew; IsWindow lets it run
  // again after the host has gone.
  void TearDown() override {
    if (IsWindow(host_))
      DestroyWindow(host_);
    PumpUntil([&] { return client_->browsers.empty(); }, 2000);
    CefShutdown();
  }

  // Creates a child browser of the host window and waits for it.
  CefRefPtr<CefBrowser> CreateBrowser(const std::string& url) {
    // For the first browser of a client only: it expects an empty list both before and right after
    // the call, since creation is answered by a later task. A test that wants a second browser
    // calls CefBrowserHost::CreateBrowser itself. Answers null when OnAfterCreated does not come
    // in time.
    CefWindowInfo info;
    info.SetAsChild(host_, CefRect(5, 6, 300, 200));
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client_, url,
                                              CefBrowserSettings(), nullptr,
                                              nullptr));
    EXPECT_TRUE(client_->browsers.empty()) << "OnAfterCreated must come later";
    PumpUntil([&] { return !client_->browsers.empty(); });
    return client_->browsers.empty() ? nullptr : client_->browsers.front();
  }

  // Pumps until the event is in the list and answers false when time runs out. It returns at once
  // for an event that was recorded earlier, so repeated navigations need Clear before they start.
  bool WaitFor(const std::string& event) {
    return PumpUntil([&] { return client_->Saw(event); });
  }

  HttpTestServer server_;
  HWND host_ = nullptr;
  CefRefPtr<TestClient> client_;
};

TEST_F(BrowserTest, NavigationRunsCefStagesInOrderOnTheirThreads) {
  // The title has outer spaces and a double space in it, and "Hello page" is expected: leading and
  // trailing spaces go and inner runs become one. The two cookies check that repeated headers are
  // kept apart.
  server_.Route("/page", {200, "OK",
                          {{"X-Test", "a"}, {"Set-Cookie", "one=1"},
                           {"Set-Cookie", "two=2"}},
                          "<html><head><title> Hello  page </title></head></html>"});
  // The answer comes from a third thread, so the order below also shows that the request waits for
  // the callback and that the later stages still run on the IO and UI threads.
  client_->resource_answer = TestClient::ResourceAnswer::kAsyncContinue;
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/page"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));

  EXPECT_EQ(client_->events(),
            (std::vector<std::string>{
                "OnAfterCreated@UI", "OnLoadingStateChange:true@UI",
                "OnBeforeBrowse@UI", "GetResourceRequestHandler@IO",
                "OnBeforeResourceLoad@IO", "OnResourceResponse@IO",
                "OnResourceLoadComplete@IO", "OnLoadStart@UI",
                "OnAddressChange@UI", "OnTitleChange@UI", "OnLoadEnd@UI",
                "OnLoadingStateChange:false@UI"}));
  // At OnBeforeBrowse nothing is committed yet, so the frame still has the empty URL of a new
  // browser; the requested address is in the request.
  EXPECT_EQ(client_->url_during_before_browse, "");
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), server_.Url("/page"));
  EXPECT_EQ(client_->title, "Hello page");
  EXPECT_EQ(client_->load_end_status, 200);
  EXPECT_EQ(client_->response_status, 200);
  EXPECT_EQ(client_->response_headers.count("Set-Cookie"), 2u);
  EXPECT_EQ(client_->response_headers.find("X-Test")->second.ToString(), "a");
  // The handler's header went on the wire.
  auto requests = server_.requests();
  // One request also means that the asynchronous answer did not start the load twice. The server's
  // header map is looked up by the lower-case name.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["x-added"], "by-handler");
}

TEST_F(BrowserTest, BrowserWindowIsAChildWithARenderWidget) {
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  EXPECT_GE(browser->GetIdentifier(), 1);
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), "");
  HWND window = browser->GetHost()->GetWindowHandle();
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(GetParent(window), host_);
  EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
  RECT rect;
  GetWindowRect(window, &rect);
  // GetWindowRect answers in screen coordinates. Mapped to the host's client area, the RECT taken
  // as two points, the corner must be the 5, 6 that CreateBrowser passed to SetAsChild.
  MapWindowPoints(HWND_DESKTOP, host_, reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.top, 6);
  EXPECT_EQ(rect.right - rect.left, 300);
  EXPECT_EQ(rect.bottom - rect.top, 200);
  // Chromium's tree under CEF's browser window: the views widget, and in it the render widget.
  HWND views = FindWindowExW(window, nullptr, L"Chrome_WidgetWin_0", nullptr);
  ASSERT_TRUE(IsWindow(views));
  HWND widget = FindWindowExW(views, nullptr, L"Chrome_RenderWidgetHostHWND", nullptr);
  EXPECT_TRUE(IsWindow(widget));
  GetClientRect(widget, &rect);
  EXPECT_EQ(rect.right, 300);
  EXPECT_EQ(rect.bottom, 200);
}

TEST_F(BrowserTest, AnotherSiteGetsANewRenderWidget) {
  server_.Route("/page", {200, "OK", {}, "<html></html>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/page"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd@UI"));
  HWND views = FindWindowExW(browser->GetHost()->GetWindowHandle(), nullptr, L"Chrome_WidgetWin_0", nullptr);
  auto widget = [&] { return FindWindowExW(views, nullptr, L"Chrome_RenderWidgetHostHWND", nullptr); };
  const HWND first = widget();
  ASSERT_TRUE(IsWindow(first));

  auto load = [&](const std::string& url) {
    // Without this the wait below would be met at once by the OnLoadEnd of the previous page, and
    // the widget would be compared too early.
    client_->Clear();
    browser->GetMainFrame()->LoadURL(url);
    return WaitFor("OnLoadEnd@UI");
  };
  ASSERT_TRUE(load(server_.Url("/page?again")));
  EXPECT_EQ(first, widget()) << "the same site keeps its renderer";
  std::string other = server_.Url("/page");
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  ASSERT_TRUE(load(other));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(widget()));
}

TEST_F(BrowserTest, DropDownIsAnOwnedToolWindowWhoseShowingIsRaised) {
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  // The hook's callback is a plain function pointer and carries no user data, so the handle it
  // sees goes into a static. It is set to null again below because a static keeps its value when
  // the test is repeated in one process.
  static HWND shown = nullptr;
  shown = nullptr;
  // Limited to this process and thread. With WINEVENT_OUTOFCONTEXT the event is delivered through
  // the message queue, so it arrives only while the test pumps, not within ShowToolWindow.
  HWINEVENTHOOK hook = SetWinEventHook(
      EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr,
      [](HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
        // Show events are raised for other objects as well; this keeps those of a window itself.
        if (object == OBJID_WINDOW && child == CHILDID_SELF) shown = hwnd;
      },
      GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
  ASSERT_TRUE(hook);
  const HWND list = cef_standin_test::CreateToolWindow(browser, 20, 30, 100, 80);
  ASSERT_TRUE(IsWindow(list));
  wchar_t name[64] = {};
  GetClassNameW(list, name, 64);
  EXPECT_STREQ(name, L"Chrome_WidgetWin_1");
  EXPECT_TRUE(GetWindowLongW(list, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(IsWindowVisible(list));
  cef_standin_test::ShowToolWindow(list);
  EXPECT_TRUE(IsWindowVisible(list));
  EXPECT_TRUE(PumpUntil([&] { return shown == list; }));
  UnhookWinEvent(hook);
  DestroyWindow(list);
}

TEST_F(BrowserTest, ARendererProcessStartsWithTheFirstBrowserAndEndsWithCef) {
  RecordFile record;
  ASSERT_TRUE(CreateBrowser(""));
  // The launch is waited for, since CreateBrowser returns as soon as OnAfterCreated has come,
  // which says nothing about the renderer process.
  ASSERT_TRUE(PumpUntil(
      [&] { return !record.Calls("CefStandin::RendererProcessLaunched").empty(); }));
  const auto launches = record.Calls("CefStandin::RendererProcessLaunched");
  ASSERT_EQ(launches.size(), 1u);
  const std::string command_line = launches[0]["command_line"];
  EXPECT_NE(command_line.find("--type=renderer"), std::string::npos);
  // Opened while the process runs. The handle keeps the process object, so its end and its exit
  // code can still be read after CEF has shut down, and the id cannot pass to another process
  // meanwhile.
  HANDLE renderer = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                FALSE, launches[0]["process_id"].get<DWORD>());
  ASSERT_TRUE(renderer);
  // A timeout is the wanted answer here: after half a second the process is still running.
  EXPECT_EQ(WaitForSingleObject(renderer, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  // Called in the middle of the test to close the browser and shut CEF down, since that is what
  // should end the renderer. CEF is then initialized again at the end, so that the fixture's own
  // TearDown has something to shut down.
  TearDown();
  EXPECT_EQ(WaitForSingleObject(renderer, 20000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed GetExitCodeProcess does not pass for a clean exit.
  DWORD exit_code = 1;
  GetExitCodeProcess(renderer, &exit_code);
  EXPECT_EQ(exit_code, 0u);
  CloseHandle(renderer);
  // What TearDown shuts down again is already gone.
  CefSettings settings;
  ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings,
                            nullptr, nullptr));
}

// An application whose command line asks for Chromium's single process, and which has a renderer side.
class SingleProcessApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
 public:
  void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> command_line) override {
    // Added before CEF reads the command line, so the switch is in force from the start. The
    // renderer then runs as a thread of this process and its callbacks reach this same object.
    command_line->AppendSwitch("single-process");
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine>) override { Add("OnBeforeChildProcessLaunch"); }
  void OnWebKitInitialized() override { Add("OnWebKitInitialized" + Where()); }
  void OnBrowserCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefDictionaryValue>) override {
    Add("OnBrowserCreated" + Where());
  }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
    // Records the event first and remembers the context afterwards: Add takes and gives back the
    // mutex, which the next line then locks for the list.
    Add("OnContextCreated:" + frame->GetURL().ToString() + Where());
    std::lock_guard<std::mutex> lock(mutex_);
    contexts_.emplace_back(context, frame->GetURL().ToString());
  }
  // Named by the address of the context's document.
  void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) override {
    std::string url;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [created, created_url] : contexts_) {
        // Finds the address noted when the context was created. The frame's own URL would not do,
        // since the frame may show another page by the time a cached page's context goes. Without
        // a match the event ends in an empty address.
        if (created->IsSame(context)) url = created_url;
      }
    }
    // Outside the block above, so that the lock is released before Add takes it again.
    Add("OnContextReleased:" + url + Where());
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  // On the renderer's thread, in this process, which is not the UI thread.
  static std::string Where() {
    // Both checks are needed: the callback must be on the renderer's thread, and that thread must
    // be a different one from the UI thread. Any other combination gives "@elsewhere" and fails
    // the comparison.
    return CefCurrentlyOn(TID_RENDERER) && !CefCurrentlyOn(TID_UI) ? "@renderer" : "@elsewhere";
  }
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::pair<CefRefPtr<CefV8Context>, std::string>> contexts_;
  IMPLEMENT_REFCOUNTING(SingleProcessApp);
};

TEST_F(BrowserTest, WithSingleProcessTheRendererIsAThreadAskingTheApplicationGivenToCefInitialize) {
  // The fixture has already initialized CEF without an application. It is shut down first, because
  // the application can only be given to CefInitialize. The client stays in use, with no browsers
  // left in it.
  TearDown();
  RecordFile record;
  CefRefPtr<SingleProcessApp> app = new SingleProcessApp();
  ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), CefSettings(), app, nullptr));
  // TearDown destroyed the first host. The new one goes into host_, where CreateBrowser and the
  // final TearDown look for it, and it needs the client pointer stored again.
  host_ = CreateWindowExW(0, L"StandinTestHost", L"host", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(client_.get()));
  ASSERT_TRUE(CreateBrowser("about:blank"));
  const std::vector<std::string> expected = {"OnWebKitInitialized@renderer", "OnBrowserCreated@renderer",
                                             "OnContextCreated:about:blank@renderer"};
  // Waits for the count and compares the whole list afterwards, so a wrong order, a wrong thread
  // or an extra event seen by then fails as well.
  EXPECT_TRUE(PumpUntil([&] { return app->events().size() >= expected.size(); }));
  EXPECT_EQ(app->events(), expected);
  // No renderer process: no child process was launched.
  EXPECT_TRUE(record.Calls("CefStandin::RendererProcessLaunched").empty());
  // TearDown shuts down: the renderer's thread ends with it.
}

// Uses the single-process renderer to watch script contexts from inside the test. A context should
// live as long as its page is current or cached, so each release must match a page leaving the
// cache: b when its forward entry is dropped, c likewise, and a when the cache is full.
TEST_F(BrowserTest, CachedPagesKeepTheirContextsUntilTheyLeaveTheCache) {
  TearDown();
  CefRefPtr<SingleProcessApp> app = new SingleProcessApp();
  ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), CefSettings(), app, nullptr));
  host_ = CreateWindowExW(0, L"StandinTestHost", L"host", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(client_.get()));
  for (const char* path : {"/a", "/b", "/c", "/1", "/2", "/3", "/4", "/5", "/6", "/7"})
    server_.Route(path, {200, "OK", {}, std::string("<title>") + (path + 1) + "</title>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/a"));
  ASSERT_TRUE(browser);
  // Clears the events before the navigation starts, so that the wait is met only by the end of
  // this one, and what is seen afterwards belongs to it alone.
  auto settle = [&](std::function<void()> go) {
    client_->Clear();
    go();
    return WaitFor("OnLoadingStateChange:false@UI");
  };
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
  auto released = [&] {
    std::vector<std::string> urls;
    for (const std::string& event : app->events()) {
      // rfind from position 0 tests whether the event starts with the prefix.
      if (event.rfind("OnContextReleased:", 0) == 0) urls.push_back(event);
    }
    return urls;
  };
  // a goes to the cache as b loads, and comes back; b goes to the cache in turn.
  ASSERT_TRUE(settle([&] { browser->GetMainFrame()->LoadURL(server_.Url("/b")); }));
  ASSERT_TRUE(settle([&] { browser->GoBack(); }));
  // The condition is never true, so this pumps for the full 300 ms. Showing that nothing was
  // released needs time in which a release could have come.
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(released().empty());
  // A new entry drops the one ahead (b): its page leaves the cache, its context with it; a stays cached.
  ASSERT_TRUE(settle([&] { browser->GetMainFrame()->LoadURL(server_.Url("/c")); }));
  const std::vector<std::string> expected = {"OnContextReleased:" + server_.Url("/b") + "@renderer"};
  EXPECT_TRUE(PumpUntil([&] { return !released().empty(); }));
  // Waits on after the expected release, so that a second, unwanted one would be seen too.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(released(), expected);
  // Back restores a, from the cache.
  ASSERT_TRUE(settle([&] { browser->GoBack(); }));
  // A restored page makes no navigation request, so the lack of OnBeforeBrowse shows that it came
  // from the cache.
  EXPECT_FALSE(client_->Saw("OnBeforeBrowse@UI"));

  // Chromium's cache holds six pages: the seventh page left evicts the least recently cached, a.
  for (const char* path : {"/1", "/2", "/3", "/4", "/5", "/6", "/7"})
    ASSERT_TRUE(settle([&] { browser->GetMainFrame()->LoadURL(server_.Url(path)); }));
  // Three releases in all. Loading /1 drops the forward entry c and puts a in the cache; /2 to /7
  // add the pages 1 to 6. That makes seven, one more than fits, so a goes as the oldest. The order
  // is b, c, a.
  PumpUntil([&] { return released().size() >= 3; });
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(released(), (std::vector<std::string>{"OnContextReleased:" + server_.Url("/b") + "@renderer",
                                                   "OnContextReleased:" + server_.Url("/c") + "@renderer",
                                                   "OnContextReleased:" + server_.Url("/a") + "@renderer"}));
  // Back through the six cached pages without a request; the evicted one loads again.
  for (int i = 0; i < 6; ++i) {
    // The history is a, 1, 2, 3, 4, 5, 6, 7 with 7 current. Six steps back reach 6, 5, 4, 3, 2 and
    // 1, which are still cached; the next step reaches a, which has to be requested again.
    ASSERT_TRUE(settle([&] { browser->GoBack(); }));
    EXPECT_FALSE(client_->Saw("OnBeforeBrowse@UI")) << i;
  }
  ASSERT_TRUE(settle([&] { browser->GoBack(); }));
  EXPECT_TRUE(client_->Saw("OnBeforeBrowse@UI"));
  EXPECT_EQ(client_->url_at_load_end, server_.Url("/a"));
}

// One failing navigation and what the client should see of it. The last three fields have
// defaults, so a case names them only when it differs: a plain failure happens after
// OnBeforeBrowse, commits no error page and completes as UR_FAILED.
struct FailureCase {
  const char* name;
  // A function, because the address depends on the port of a server that belongs to the fixture
  // and does not exist yet when the cases are built.
  std::string (*url)(HttpTestServer&);
  bool cancel_before_browse;
  TestClient::ResourceAnswer answer;
  int error;
  bool expect_before_browse;
  bool expect_resource_handler;
  // Failed by the test interface before OnBeforeBrowse.
  bool fail_before_browse = false;
  // Chromium commits an error page for the failed URL, which then loads.
  bool error_page = false;
  // How the resource handler heard of the request's end.
  int completes_as = UR_FAILED;
};

class BrowserFailureTest : public BrowserTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// Starts each case from a browser without a document, so that any URL the frame reports later was
// set by the failed navigation. All cases share one ending, OnLoadError and then the end of
// loading; a case with an error page has an OnLoadEnd between the two.
TEST_P(BrowserFailureTest, FailsWithChromiumsNetErrorCode) {
  const FailureCase& c = GetParam();
  server_.Route("/ok", {200, "OK", {}, "<title>ok</title>"});
  server_.Route("/empty-404", {404, "Not Found", {}, ""});
  server_.Route("/empty-503", {503, "Service Unavailable", {}, ""});
  client_->cancel_before_browse = c.cancel_before_browse;
  client_->resource_answer = c.answer;
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  const std::string url = c.url(server_);
  if (c.fail_before_browse)
    cef_standin_test::SetNavigationFailureBeforeBrowse(url, ERR_INVALID_URL);
  browser->GetMainFrame()->LoadURL(url);
  // On the UI thread the navigation starts within LoadURL.
  EXPECT_EQ(client_->Saw("OnBeforeBrowse@UI"), c.expect_before_browse);
  ASSERT_TRUE(WaitFor("OnLoadError@UI"));
  EXPECT_EQ(client_->error_code, c.error);
  EXPECT_EQ(client_->failed_url, url);
  EXPECT_EQ(client_->Saw("OnBeforeResourceLoad@IO"), c.expect_resource_handler);
  // A request that a handler saw ends once for it.
  if (c.expect_resource_handler) {
    // The request and the navigation may end differently. An empty 404 was received in full, so
    // its handler hears UR_SUCCESS with ERR_NONE, while OnLoadError still reports
    // ERR_HTTP_RESPONSE_CODE_FAILURE. In the other cases the handler gets the same error code as
    // OnLoadError.
    const int error = c.completes_as == UR_SUCCESS ? ERR_NONE : c.error;
    EXPECT_EQ(client_->load_completes(), (std::vector<std::pair<int, int>>{{c.completes_as, error}}));
  } else {
    EXPECT_TRUE(client_->load_completes().empty());
  }
  // Checked for the cases with an error page as well: that page reports OnLoadEnd but no
  // OnLoadStart.
  EXPECT_FALSE(client_->Saw("OnLoadStart@UI"));
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
  std::vector<std::string> events = client_->events();
  // Entry 0 is OnAfterCreated, so the loading state is the first thing that a navigation reports,
  // even one that fails before OnBeforeBrowse.
  EXPECT_EQ(events[1], "OnLoadingStateChange:true@UI");
  // Cuts off all that came before the error. What remains is on the UI thread, so its order can be
  // compared exactly whatever stages the case went through on the IO thread.
  events.erase(events.begin(), std::find(events.begin(), events.end(), "OnLoadError@UI"));
  if (c.error_page) {
    EXPECT_EQ(events, (std::vector<std::string>{"OnLoadError@UI", "OnLoadEnd@UI",
                                                "OnLoadingStateChange:false@UI"}));
    // The error page has no HTTP status of its own, and 0 is reported even for an empty 404. The
    // failed URL is already committed when OnLoadError comes, so the frame gives it in both
    // callbacks.
    EXPECT_EQ(client_->load_end_status, 0);
    EXPECT_EQ(client_->url_at_load_error, url);
    EXPECT_EQ(client_->url_at_load_end, url);
  } else {
    EXPECT_EQ(events, (std::vector<std::string>{"OnLoadError@UI",
                                                "OnLoadingStateChange:false@UI"}));
    // Nothing was committed, so the frame keeps the empty URL that it had before.
    EXPECT_EQ(client_->url_at_load_error, "");
  }
}

TEST_F(BrowserTest, LoadUrlStartsWithinTheCallOnlyOnTheUiThread) {
  server_.Route("/a", {200, "OK", {}, "<title>a</title>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  browser->GetMainFrame()->LoadURL(server_.Url("/a"));
  // The request goes on meanwhile on the IO thread.
  EXPECT_EQ(client_->events_on("UI"),
            (std::vector<std::string>{"OnAfterCreated@UI",
                                      "OnLoadingStateChange:true@UI",
                                      "OnBeforeBrowse@UI"}));
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));

  // From another thread: posted to the UI thread.
  const size_t before = client_->events().size();
  // Manual-reset and not signalled at first: the worker sets it once its LoadURL has returned.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CefPostTask(TID_FILE_USER_BLOCKING,
              base::BindOnce(
                  [](CefRefPtr<CefBrowser> b, std::string url, HANDLE event) {
                    b->GetMainFrame()->LoadURL(url);
                    SetEvent(event);
                  },
                  browser, server_.Url("/a"), done));
  // Waits without pumping on purpose. The UI thread runs no task meanwhile, so the navigation
  // posted to it cannot have started and the number of events must be the same as before.
  ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  CloseHandle(done);
  EXPECT_EQ(client_->events().size(), before);
  // The list is not cleared in this test: the first address is from the load above, and the second
  // shows that the posted one has started.
  EXPECT_TRUE(PumpUntil([&] { return client_->before_browse_urls.size() == 2; }));
}

TEST_F(BrowserTest, NavigationInsideANavigationCallbackIsHeldTheLatestKept) {
  server_.Route("/a", {200, "OK", {}, "<title>a</title>"});
  server_.Route("/b", {200, "OK", {}, "<title>b</title>"});
  server_.Route("/c", {200, "OK", {}, "<title>c</title>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  size_t started_inside = 0;
  client_->during_before_browse = [&](CefRefPtr<CefBrowser> b) {
    // The hook runs for each navigation, but only the first may start others. The address is added
    // before the hook runs, so the size is 1 for /a and 2 for /c; without this check /c would
    // start further loads from its own callback.
    if (client_->before_browse_urls.size() != 1)
      return;
    b->GetMainFrame()->LoadURL(server_.Url("/b"));
    b->GetMainFrame()->LoadURL(server_.Url("/c"));
    // Taken after both LoadURL calls and still inside the callback. It stays 1 if neither of them
    // started a navigation there.
    started_inside = client_->before_browse_urls.size();
  };
  browser->GetMainFrame()->LoadURL(server_.Url("/a"));
  EXPECT_EQ(started_inside, 1u) << "nothing starts inside OnBeforeBrowse";
  EXPECT_EQ(client_->before_browse_urls.size(), 1u) << "held until a later task";
  ASSERT_TRUE(PumpUntil([&] { return client_->title == "c"; }));
  // /b never appears: only the last address asked for inside the callback is kept, so /c takes its
  // place before anything is requested.
  EXPECT_EQ(client_->before_browse_urls,
            (std::vector<std::string>{server_.Url("/a"), server_.Url("/c")}));
  EXPECT_EQ(client_->error_code, ERR_ABORTED);  // /a, replaced by /c
  EXPECT_EQ(client_->failed_url, server_.Url("/a"));
}

// After the address, each case gives cancel_before_browse, the resource answer, the error, and
// whether OnBeforeBrowse and the resource handler are expected. The optional rest is
// fail_before_browse, error_page and completes_as. "refused" so passes both callbacks and ends
// with an error page, while "failed_before_browse" reaches neither.
INSTANTIATE_TEST_SUITE_P(
    Errors, BrowserFailureTest,
    ::testing::Values(
        FailureCase{"refused",
                    [](HttpTestServer&) {
                      return "http://127.0.0.1:" +
                             std::to_string(HttpTestServer::RefusedPort()) + "/";
                    },
                    false, TestClient::ResourceAnswer::kContinue,
                    ERR_CONNECTION_REFUSED, true, true, false, true},
        FailureCase{"failed_before_browse",
                    [](HttpTestServer& s) { return s.Url("/ok"); }, false,
                    TestClient::ResourceAnswer::kContinue, ERR_INVALID_URL,
                    false, false, true},
        FailureCase{"unknown_scheme",
                    [](HttpTestServer&) { return std::string("nosuch:thing"); },
                    false, TestClient::ResourceAnswer::kContinue,
                    ERR_UNKNOWN_URL_SCHEME, true, true},
        FailureCase{"cancel_before_browse",
                    [](HttpTestServer& s) { return s.Url("/ok"); }, true,
                    TestClient::ResourceAnswer::kContinue, ERR_ABORTED, true,
                    false},
        FailureCase{"cancel_resource_load",
                    [](HttpTestServer& s) { return s.Url("/ok"); }, false,
                    TestClient::ResourceAnswer::kCancel, ERR_ABORTED, true, true},
        FailureCase{"cancel_async",
                    [](HttpTestServer& s) { return s.Url("/ok"); }, false,
                    TestClient::ResourceAnswer::kAsyncCancel, ERR_ABORTED, true,
                    true},
        // An HTTP error without a body gets Chromium's error page.
        FailureCase{"empty_404",
                    [](HttpTestServer& s) { return s.Url("/empty-404"); }, false,
                    TestClient::ResourceAnswer::kContinue,
                    ERR_HTTP_RESPONSE_CODE_FAILURE, true, true, false, true, UR_SUCCESS},
        FailureCase{"empty_503",
                    [](HttpTestServer& s) { return s.Url("/empty-503"); }, false,
                    TestClient::ResourceAnswer::kContinue,
                    ERR_HTTP_RESPONSE_CODE_FAILURE, true, true, false, true, UR_SUCCESS}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      // The case name becomes part of the test's name, so it must be unique and made of letters,
      // digits and underscores only.
      return std::string(info.param.name);
    });

TEST_F(BrowserTest, AddressesAreFixedUpOrStartNoNavigation) {
  RecordFile record;
  server_.Route("/a", {200, "OK", {}, "<title>a</title>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  const std::string with_scheme = server_.Url("/a");
  const std::string without_scheme = with_scheme.substr(std::string("http://").size());
  struct Case {
    std::string address;
    std::string navigates_to;  // Empty: no navigation at all.
  };
  // A host with its port where the scheme would be: the URL fixer reads it as a host.
  const std::string local = "localhost" + without_scheme.substr(without_scheme.find(':'));
  // With port 8080, local is localhost:8080/a. The first three addresses are completed or trimmed
  // and then loaded. The one with a space in its host and the empty one start nothing, and only
  // the former is recorded as invalid.
  const Case cases[] = {
      {without_scheme, with_scheme},
      {"  " + with_scheme + " ", with_scheme},
      {local, "http://" + local},
      {"http://exa mple/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    client_->before_browse_urls.clear();
    const size_t events = client_->events().size();
    browser->GetMainFrame()->LoadURL(c.address);
    if (c.navigates_to.empty()) {
      // Pumps for 200 ms, so that a navigation put off to a later task would be noticed and not
      // just one started within the call.
      PumpUntil([] { return false; }, 200);
      EXPECT_EQ(client_->events().size(), events) << "no callback of any kind";
    } else {
      EXPECT_EQ(client_->before_browse_urls,
                std::vector<std::string>{c.navigates_to});
      ASSERT_TRUE(PumpUntil([&] {
        // Looks at the last event, because the same one from an earlier case is still in the list.
        // It cannot be met too early: LoadURL has already added newer events by the time it
        // returns.
        return client_->events().back() == "OnLoadingStateChange:false@UI";
      }));
    }
  }
  const auto invalid = record.Calls("CefStandin::InvalidURL");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0]["url"], "http://exa mple/");
}

TEST_F(BrowserTest, ErrorTextAndStatusOfAMissingPage) {
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  // Nothing listens on this port, so the connection itself is refused and there is no HTTP status.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/";
  browser->GetMainFrame()->LoadURL(refused);
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
  EXPECT_EQ(client_->error_text, "net::ERR_CONNECTION_REFUSED");

  browser->GetMainFrame()->LoadURL(server_.Url("/missing"));
  // The path has no route, yet the server answers 404 with a page of its own. An error status with
  // a body is loaded like any page: it has a title, ends with its real status and keeps its
  // address. Only an empty one gets Chromium's error page.
  ASSERT_TRUE(PumpUntil([&] { return client_->title == "Missing"; }));
  ASSERT_TRUE(PumpUntil([&] {
    // The failed load before this one left the same event in the list, so only the last entry
    // tells that this load has ended.
    return client_->events().back() == "OnLoadingStateChange:false@UI";
  }));
  EXPECT_EQ(client_->load_end_status, 404);
  EXPECT_EQ(client_->url_at_load_end, server_.Url("/missing"));
}

TEST_F(BrowserTest, AnAbortedRequestEndsOnceForItsHandler) {
  // A page that answers slowly, so that the request is on the network when it goes.
  server_.Route("/slow", [](const HttpTestServer::Request&) {
    // Runs while the server answers. The pump after the abort lasts 1800 ms, longer than this, so
    // a response that still got through would be seen by the end of the case.
    Sleep(1500);
    return HttpTestServer::Response{200, "OK", {}, "<title>slow</title>"};
  });
  struct Case {
    const char* name;
    TestClient::ResourceAnswer answer;
    std::function<void(CefRefPtr<CefBrowser>)> abort;
  };
  const Case cases[] = {
      {"held, then a newer navigation", TestClient::ResourceAnswer::kHold,
       [](CefRefPtr<CefBrowser> b) { b->GetMainFrame()->LoadURL("about:blank"); }},
      {"held, then a stop", TestClient::ResourceAnswer::kHold, [](CefRefPtr<CefBrowser> b) { b->StopLoad(); }},
      {"on the network, then a stop", TestClient::ResourceAnswer::kContinue,
       [](CefRefPtr<CefBrowser> b) { b->StopLoad(); }},
      {"held, then the browser's close", TestClient::ResourceAnswer::kHold,
       [](CefRefPtr<CefBrowser> b) { b->GetHost()->CloseBrowser(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each case, so that completions and events start empty. The window's pointer
    // is replaced right after it, since the old client may be gone once client_ lets go of it.
    client_ = new TestClient();
    SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(client_.get()));
    client_->resource_answer = c.answer;
    CefRefPtr<CefBrowser> browser = CreateBrowser("");
    ASSERT_TRUE(browser);
    browser->GetMainFrame()->LoadURL(server_.Url("/slow"));
    ASSERT_TRUE(WaitFor("OnBeforeResourceLoad@IO"));
    // The handler has been asked by now. For the case that continues, this gives the request time
    // to get onto the network before it is aborted.
    PumpUntil([] { return false; }, 100);
    c.abort(browser);
    // The abort is reported by the IO thread, so it is waited for, also in the case that closes
    // the browser.
    ASSERT_TRUE(PumpUntil([&] { return !client_->load_completes().empty(); }));
    // CEF reports the abort as its network service ends the request (UR_FAILED, ERR_ABORTED).
    EXPECT_EQ(client_->load_completes(), (std::vector<std::pair<int, int>>{{UR_FAILED, ERR_ABORTED}}));
    // An answer after the request has gone changes nothing.
    if (CefRefPtr<CefCallback> held = client_->held_callback()) held->Continue();
    PumpUntil([] { return false; }, 1800);
    // Still one completion after the late answer and after the server's slow reply: neither of
    // them may end the request a second time.
    EXPECT_EQ(client_->load_completes().size(), 1u);
    EXPECT_FALSE(client_->Saw("OnResourceResponse@IO"));
    // In the last case the abort itself was the close, and the browser may already be gone; the
    // others are closed here before the next case takes a new client.
    if (browser->IsValid()) {
      browser->GetHost()->CloseBrowser(true);
      ASSERT_TRUE(PumpUntil([&] { return client_->closed; }));
    }
    // Closing the browser makes the host destroy itself through WM_CLOSE. The next case needs a
    // host, and stores its client in it at the top of the loop.
    if (!IsWindow(host_)) {
      host_ = CreateWindowExW(0, L"StandinTestHost", L"host", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
      ASSERT_TRUE(host_);
    }
  }
}

// One step of page script in the renderer, from another thread while this one pumps (the renderer's
// answers and the browser's tasks both need it).
nlohmann::json PageStep(CefRefPtr<CefBrowser> browser, const std::string& step) {
  std::string answer;
  std::atomic_bool done{false};
  // The thread works on this function's locals by reference, so it must be joined before they go,
  // even when the pump below has timed out. The answer is read only after the join; the atomic
  // flag just ends the pumping.
  std::thread runner([&] {
    answer = cef_standin_test::RunPageStep(browser, step);
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 15000);
  runner.join();
  // With exceptions off, an answer that is not JSON gives a discarded value instead of throwing
  // here.
  return nlohmann::json::parse(answer, nullptr, false);
}

// Uses a script variable to tell documents apart: a value set in one page must not be visible in
// the error page that replaces it, and the error page must still run script of its own.
TEST_F(BrowserTest, AnErrorPageIsADocumentOfItsOwnInTheRenderer) {
  server_.Route("/page", {200, "OK", {}, "<title>page</title>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/page"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
  // Tried again until the step reports that the value was set, as the end of loading on the
  // browser side does not promise that the page's script is ready in the renderer.
  ASSERT_TRUE(PumpUntil([&] { return PageStep(browser, R"({"set":"mark","value":1})")["set"] == true; }));
  EXPECT_EQ(PageStep(browser, R"({"describe":"mark"})")["value"], 1);

  client_->Clear();
  const std::string refused = "http://127.0.0.1:" + std::to_string(HttpTestServer::RefusedPort()) + "/";
  browser->GetMainFrame()->LoadURL(refused);
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
  // The page's context went with its document; the error page has one of its own.
  ASSERT_TRUE(PumpUntil([&] {
    // An undefined value is reported as an object with "$undefined", so this means that the step
    // ran and found no such variable, not that it failed.
    return PageStep(browser, R"({"describe":"mark"})")["value"] == nlohmann::json{{"$undefined", true}};
  }));
  EXPECT_EQ(PageStep(browser, R"({"set":"mark","value":2})")["set"], true);
  EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), refused) << "the browser side keeps the failed URL";
}

// Marks each page with a script variable when it is loaded. After going back or forward, the mark
// tells a page restored with its old context from one loaded anew, and the server's request count
// confirms it.
TEST_F(BrowserTest, BackAndForwardRestoreCachedPagesWithoutARequest) {
  server_.Route("/a", {200, "OK", {}, "<title>a</title>"});
  server_.Route("/b", {200, "OK", {}, "<title>b</title>"});
  server_.Route("/kept-out", {200, "OK", {{"Cache-Control", "no-store"}}, "<title>kept out</title>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser(server_.Url("/a"));
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
  auto load = [&](const std::string& path, const std::string& mark) {
    client_->Clear();
    browser->GetMainFrame()->LoadURL(server_.Url(path));
    // For the mark b the step reads {"set":"mark","value":"b"}. The mark is inserted without
    // escaping, so it must hold no quotes or backslashes.
    return WaitFor("OnLoadingStateChange:false@UI") &&
           PumpUntil([&] { return PageStep(browser, R"({"set":"mark","value":")" + mark + R"("})")["set"] == true; });
  };
  auto mark = [&] { return PageStep(browser, R"({"describe":"mark"})")["value"]; };
  auto requests = [&](const std::string& path) {
    size_t count = 0;
    // The comparison counts as 1 or 0, so this adds up the requests for the given path.
    for (const auto& request : server_.requests()) count += request.path == path;
    return count;
  };
  ASSERT_TRUE(PumpUntil([&] { return PageStep(browser, R"({"set":"mark","value":"a"})")["set"] == true; }));
  ASSERT_TRUE(load("/b", "b"));

  // Back: the page comes back from the cache, with its script context, and CEF's own load notifications.
  struct Step {
    const char* name;
    std::function<void()> go;
    std::string path;
    bool can_go_back, can_go_forward;
  };
  const Step steps[] = {
      {"back", [&] { browser->GoBack(); }, "/a", false, true},
      {"forward", [&] { browser->GoForward(); }, "/b", true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    client_->Clear();
    step.go();
    ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
    // The order differs from that of a page loaded from the network: no OnBeforeBrowse and no
    // resource callbacks, and OnLoadEnd comes before the address and the title.
    EXPECT_EQ(client_->events(),
              (std::vector<std::string>{"OnLoadingStateChange:true@UI", "OnLoadStart@UI", "OnLoadEnd@UI",
                                        "OnAddressChange@UI", "OnTitleChange@UI",
                                        "OnLoadingStateChange:false@UI"}));
    EXPECT_EQ(client_->load_end_status, 0);
    EXPECT_EQ(client_->url_at_load_end, server_.Url(step.path));
    // Each page's title and mark are its path without the slash, so one expression gives both: "a"
    // for "/a".
    EXPECT_EQ(client_->title, step.path.substr(1));
    EXPECT_EQ(requests(step.path), 1u) << "no request";
    EXPECT_EQ(mark(), step.path.substr(1)) << "the page's own context";
    EXPECT_EQ(browser->CanGoBack(), step.can_go_back);
    EXPECT_EQ(browser->CanGoForward(), step.can_go_forward);
  }

  // A page whose response forbids storing it is loaded again, into a new document.
  ASSERT_TRUE(load("/kept-out", "kept out"));
  // The history is now a, b, kept-out and a second entry for /a, which was requested again and has
  // the mark "a again". Going back from there leads to the page sent with no-store.
  ASSERT_TRUE(load("/a", "a again"));
  client_->Clear();
  browser->GoBack();
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
  EXPECT_TRUE(client_->Saw("OnBeforeBrowse@UI"));
  EXPECT_EQ(client_->load_end_status, 200);
  // One request for the first load and one for going back, as the page was not kept.
  EXPECT_EQ(requests("/kept-out"), 2u);
  ASSERT_TRUE(PumpUntil([&] { return mark() == nlohmann::json{{"$undefined", true}}; }));
  // The page left for it (a new entry's, which has no store header) is kept: forward restores it.
  client_->Clear();
  browser->GoForward();
  ASSERT_TRUE(WaitFor("OnLoadingStateChange:false@UI"));
  EXPECT_FALSE(client_->Saw("OnBeforeBrowse@UI"));
  EXPECT_EQ(mark(), "a again");
}

// Follows a close that is not forced from the call to the end: DoClose is asked, the host gets
// WM_CLOSE and destroys itself, and the browser goes with it. Each step appears once, so the
// second TryCloseBrowser must not ask DoClose again.
TEST_F(BrowserTest, CloseBrowserAsksDoCloseThenClosesTheRootWindow) {
  RecordFile record;
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  browser->GetHost()->CloseBrowser(false);
  // No unload handlers to run: DoClose within the call.
  EXPECT_TRUE(client_->Saw("DoClose@UI"));
  EXPECT_TRUE(browser->GetHost()->TryCloseBrowser()) << "the close is accepted";
  ASSERT_TRUE(PumpUntil([&] { return client_->closed; }));
  // TearDown copes with this, as it checks the host with IsWindow before destroying it.
  EXPECT_FALSE(IsWindow(host_));  // The host answered WM_CLOSE by destroying.
  EXPECT_FALSE(browser->IsValid());
  // DoClose, then (through the host's WM_CLOSE and destruction) OnBeforeClose.
  EXPECT_EQ(client_->events(),
            (std::vector<std::string>{"OnAfterCreated@UI", "DoClose@UI",
                                      "OnBeforeClose@UI"}));
  // At the browser window's WM_NCDESTROY: its child windows are gone.
  EXPECT_FALSE(client_->widget_alive_at_close);
  const auto calls = record.Calls("CefBrowserHost::CloseBrowser");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["force_close"], false);
}

TEST_F(BrowserTest, DevToolsOpenOneTopLevelWindowThatGoesWithItsBrowser) {
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  EXPECT_FALSE(host->HasDevTools());
  host->ShowDevTools(CefWindowInfo(), nullptr, CefBrowserSettings(), CefPoint());
  ASSERT_TRUE(host->HasDevTools());
  ASSERT_EQ(DevToolsWindows().size(), 1u);
  HWND devtools = DevToolsWindows().front();
  // The parent of a top-level window is the desktop window, so this shows that the DevTools window
  // is not a child of the host or of the browser.
  EXPECT_EQ(GetAncestor(devtools, GA_PARENT), GetDesktopWindow());
  EXPECT_TRUE(IsWindowVisible(devtools));
  // A second call shows the same window.
  host->ShowDevTools(CefWindowInfo(), nullptr, CefBrowserSettings(), CefPoint());
  EXPECT_EQ(DevToolsWindows(), std::vector<HWND>{devtools});
  // The user closes it.
  SendMessageW(devtools, WM_CLOSE, 0, 0);
  EXPECT_FALSE(host->HasDevTools());

  host->ShowDevTools(CefWindowInfo(), nullptr, CefBrowserSettings(), CefPoint());
  ASSERT_EQ(DevToolsWindows().size(), 1u);
  // Fetched again, because the user's close destroyed the first window and this is a new one.
  devtools = DevToolsWindows().front();
  host->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return client_->closed; }));
  EXPECT_FALSE(IsWindow(devtools));
}

// Runs CefRunMessageLoop with a quit asked for at once and |steps| as UI tasks
// 300 ms apart; answers how many steps ran before the loop ended, or -1 when
// it still ran after 10 s (then it is ended with WM_QUIT).
int StepsRunBeforeTheQuitEnds(std::vector<std::function<void()>> steps) {
  // The flags are shared with the tasks and not captured by reference: delayed tasks may still be
  // waiting when the loop ends and may run under a later pump, after this function has returned.
  // They then find ended set and do nothing.
  auto ended = std::make_shared<bool>(false);
  auto ran = std::make_shared<int>(0);
  auto stuck = std::make_shared<bool>(false);
  // Posted before the steps, so the quit is already asked for when the first step runs 300 ms
  // later. Any step that runs shows that the loop went on after it.
  CefPostTask(TID_UI, base::BindOnce([] { CefQuitMessageLoop(); }));
  for (size_t i = 0; i < steps.size(); ++i) {
    CefPostDelayedTask(TID_UI,
                       base::BindOnce(
                           [](std::shared_ptr<bool> ended, std::shared_ptr<int> ran,
                              std::function<void()> step) {
                             if (*ended)
                               return;
                             // Counted before the step runs, so that a step which ends the loop is
                             // included.
                             ++*ran;
                             step();
                           },
                           ended, ran, steps[i]),
                       300 * static_cast<int64_t>(i + 1));
  }
  CefPostDelayedTask(TID_UI,
                     base::BindOnce(
                         [](std::shared_ptr<bool> ended, std::shared_ptr<bool> stuck) {
                           if (*ended)
                             return;
                           *stuck = true;
                           // Ends the loop by WM_QUIT, so that a loop kept open too long gives a
                           // -1 to compare and does not hang the test.
                           PostQuitMessage(0);
                         },
                         ended, stuck),
                     10000);
  CefRunMessageLoop();
  *ended = true;
  return *stuck ? -1 : *ran;
}

TEST_F(BrowserTest, OpenDevToolsWindowsKeepTheMessageLoopRunningPastAQuit) {
  CefRefPtr<CefBrowser> first = CreateBrowser("");
  ASSERT_TRUE(first);
  CefWindowInfo info;
  info.SetAsChild(host_, CefRect(5, 6, 300, 200));
  // Called directly, because the fixture's CreateBrowser expects that the client has no browser
  // yet. Both browsers share the client and the place in the host.
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_, "", CefBrowserSettings(),
                                            nullptr, nullptr));
  ASSERT_TRUE(PumpUntil([&] { return client_->browsers.size() == 2; }));
  CefRefPtr<CefBrowser> second = client_->browsers.back();
  // Opens |browser|'s DevTools window and answers it.
  auto show = [](CefRefPtr<CefBrowser> browser) {
    // Remembers the windows open before the call and answers the one that is new. The class name
    // alone would not do, since the other browser's DevTools window has the same one.
    const std::vector<HWND> before = DevToolsWindows();
    browser->GetHost()->ShowDevTools(CefWindowInfo(), nullptr, CefBrowserSettings(),
                                     CefPoint());
    for (HWND window : DevToolsWindows()) {
      if (std::find(before.begin(), before.end(), window) == before.end())
        return window;
    }
    return HWND{};
  };
  ASSERT_TRUE(show(first));
  const HWND second_devtools = show(second);
  ASSERT_TRUE(second_devtools);
  ASSERT_TRUE(first->GetHost()->HasDevTools() && second->GetHost()->HasDevTools());
  // The loop ends with the last DevTools window: CloseDevTools ends one, the
  // user's close the other.
  EXPECT_EQ(StepsRunBeforeTheQuitEnds(
                {[&] { first->GetHost()->CloseDevTools(); },
                 [&] { SendMessageW(second_devtools, WM_CLOSE, 0, 0); }}),
            2);
  // The loop was to end only after both steps, at 300 and 600 ms. With one window closed and the
  // other open it must go on, which the answer 2 shows; an answer of 1 would mean that it ended
  // too early.
  EXPECT_FALSE(first->GetHost()->HasDevTools() || second->GetHost()->HasDevTools());

  // Without a DevTools window the quit ends the loop at once.
  EXPECT_EQ(StepsRunBeforeTheQuitEnds({[] {}}), 0);

  // A DevTools window that goes with its browser.
  ASSERT_TRUE(show(first));
  // The single step closes the browser, and its DevTools window goes with it. That must end the
  // loop just as closing the window itself does.
  EXPECT_EQ(StepsRunBeforeTheQuitEnds({[&] { first->GetHost()->CloseBrowser(true); }}), 1);
  EXPECT_FALSE(first->IsValid());
  EXPECT_TRUE(DevToolsWindows().empty());
}

// With DoClose answering true, CEF drops the close and the browser stays open until its window is
// destroyed. The forced close is treated no differently here, which is why each attempt raises the
// count by one.
TEST_F(BrowserTest, DoCloseTrueResetsTheCloseAndLeavesItToTheWindow) {
  client_->do_close_handled = true;
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  auto do_closes = [&] {
    auto all = client_->events();
    return std::count(all.begin(), all.end(), "DoClose@UI");
  };
  browser->GetHost()->CloseBrowser(true);
  EXPECT_EQ(do_closes(), 1);
  // Not closing any more: each further attempt asks DoClose again.
  EXPECT_FALSE(browser->GetHost()->TryCloseBrowser());
  EXPECT_EQ(do_closes(), 2);
  browser->GetHost()->CloseBrowser(true);
  EXPECT_EQ(do_closes(), 3);
  // Gives a WM_CLOSE that was sent by mistake the time to arrive; the host would destroy itself on
  // it.
  PumpUntil([] { return false; }, 100);
  EXPECT_FALSE(client_->closed);
  EXPECT_TRUE(IsWindow(host_));
  // Destroying the window ends the browser within the call: closed is already set on the next
  // line, without any pumping.
  DestroyWindow(browser->GetHost()->GetWindowHandle());
  EXPECT_TRUE(client_->closed);
  EXPECT_FALSE(client_->widget_alive_at_close);
  EXPECT_EQ(do_closes(), 3) << "a destroyed window asks no DoClose";
}

// First a popup that the client refuses, then one that it allows. Both pass through OnBeforePopup
// with the target, the disposition and an id; the allowed one becomes a browser of its own on the
// opener's client, without a parent window.
TEST_F(BrowserTest, PopupsComeThroughOnBeforePopupAsTopLevelBrowsers) {
  server_.Route("/popup", {200, "OK", {}, "<title>popup</title>"});
  CefRefPtr<CefBrowser> opener = CreateBrowser("");
  ASSERT_TRUE(opener);
  client_->cancel_popup = true;
  EXPECT_FALSE(cef_standin_test::OpenPopup(opener, server_.Url("/popup"), "",
                                           CEF_WOD_NEW_POPUP, true));
  EXPECT_EQ(client_->popup_target, server_.Url("/popup"));
  EXPECT_EQ(client_->popup_disposition, CEF_WOD_NEW_POPUP);
  // Kept to check that ids are not used again: the popup allowed below must get a greater one,
  // though this one never became a browser.
  const int first_id = client_->popup_id;

  client_->cancel_popup = false;
  ASSERT_TRUE(cef_standin_test::OpenPopup(opener, server_.Url("/popup"), "",
                                          CEF_WOD_NEW_FOREGROUND_TAB, true));
  EXPECT_GT(client_->popup_id, first_id);
  // The popup exists when OpenPopup returns, so the list is checked without pumping. The opener is
  // the first entry and the popup the last.
  ASSERT_EQ(client_->browsers.size(), 2u);
  CefRefPtr<CefBrowser> popup = client_->browsers.back();
  EXPECT_TRUE(popup->IsPopup());
  EXPECT_NE(popup->GetIdentifier(), opener->GetIdentifier());
  EXPECT_EQ(GetParent(popup->GetHost()->GetWindowHandle()), nullptr);
  // The opener was created without an address and has loaded nothing, so this OnLoadEnd can only
  // be the popup's.
  ASSERT_TRUE(WaitFor("OnLoadEnd@UI"));
  EXPECT_EQ(popup->GetMainFrame()->GetURL().ToString(), server_.Url("/popup"));

  // Its own window's WM_CLOSE goes through the close flow: DoClose, then the
  // WM_CLOSE that the flow sends destroys it.
  SendMessageW(popup->GetHost()->GetWindowHandle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(client_->Saw("DoClose@UI"));
  EXPECT_TRUE(IsWindow(popup->GetHost()->GetWindowHandle()));
  ASSERT_TRUE(PumpUntil([&] { return client_->closed; }));
  EXPECT_FALSE(popup->IsValid());
  // The opener does not depend on its popup: closing one leaves the other open.
  EXPECT_TRUE(opener->IsValid());
}

// Sends the events that a page or a user would cause and checks that each reaches its handler on
// the UI thread. Apart from the download's end they are answered within the call, so most checks
// follow without a wait.
TEST_F(BrowserTest, TestInterfaceDrivesPageAndUserEvents) {
  CefRefPtr<CefBrowser> browser = CreateBrowser("about:blank");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd@UI"));
  EXPECT_EQ(client_->load_end_status, 0);
  EXPECT_FALSE(client_->Saw("OnBeforeResourceLoad@IO"));  // No network.

  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("page-said");
  EXPECT_TRUE(cef_standin_test::SendRendererMessage(browser, message));
  // Once delivered the message can no longer be changed, as for a message received from a real
  // renderer.
  EXPECT_TRUE(message->IsReadOnly());
  EXPECT_TRUE(client_->Saw("OnProcessMessageReceived:page-said:renderer@UI"));

  cef_standin_test::SetFullscreen(browser, true);
  EXPECT_TRUE(client_->Saw("OnFullscreenModeChange:on@UI"));
  EXPECT_TRUE(browser->GetHost()->IsFullscreen());

  // The client answers true in OnOpenURLFromTab, which cancels the navigation, so the click
  // reports false.
  EXPECT_FALSE(cef_standin_test::ClickLink(browser, "http://x/", CEF_WOD_NEW_BACKGROUND_TAB, true));
  EXPECT_TRUE(client_->Saw("OnOpenURLFromTab@UI"));

  CefKeyEvent key;
  key.type = KEYEVENT_RAWKEYDOWN;
  key.windows_key_code = VK_F5;
  // Neither key callback consumes the key on this first try, so it passes both and comes back
  // unhandled. With consume_pre_key set below, it ends at OnPreKeyEvent, before the page.
  EXPECT_EQ(cef_standin_test::SendKey(browser, key),
            cef_standin_test::KeyResult::kUnhandled);
  EXPECT_TRUE(client_->Saw("OnPreKeyEvent:116:256@UI"));  // WM_KEYDOWN
  EXPECT_TRUE(client_->Saw("OnKeyEvent@UI"));
  client_->consume_pre_key = true;
  EXPECT_EQ(cef_standin_test::SendKey(browser, key),
            cef_standin_test::KeyResult::kConsumedBeforePage);

  cef_standin_test::StartDownload(browser, "http://x/file.bin", "file.bin",
                                  "application/octet-stream", 10);
  EXPECT_TRUE(client_->Saw("CanDownload:GET@UI"));
  EXPECT_TRUE(client_->Saw("OnBeforeDownload:file.bin@UI"));
  // The end comes from a later task and is waited for. The earlier update with the path is then in
  // the list as well, since completed updates do not carry it.
  ASSERT_TRUE(WaitFor("OnDownloadUpdated:complete@UI"));
  EXPECT_TRUE(client_->Saw("OnDownloadUpdated:C:\\downloads\\file.bin@UI"));
}

// Leaves CEF's context menu as it is and keeps the type flags of the last one.
class MenuClient : public CefClient, public CefContextMenuHandler {
 public:
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel>) override {
    type_flags = params->GetTypeFlags();
  }
  // Starts at -1, which no combination of flags gives, so a menu that never reached the handler
  // does not match any case.
  int type_flags = -1;
  IMPLEMENT_REFCOUNTING(MenuClient);
};

TEST_F(BrowserTest, ContextMenuFlagsFollowWhatWasClickedAndTheMenuKeepsItsSeparators) {
  // This client has no life span handler, so the fixture's client never hears of the browser. Its
  // list stays empty, and TearDown's wait for it ends at once.
  CefRefPtr<MenuClient> menu_client = new MenuClient();
  CefWindowInfo info;
  info.SetAsChild(host_, CefRect(0, 0, 200, 100));
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, menu_client, "about:blank", CefBrowserSettings(), nullptr,
                                            nullptr));
  CefRefPtr<CefBrowser> browser;
  // Finds the browser through the test interface, as no OnAfterCreated is received. It also waits
  // for a URL, which is empty until about:blank has been committed.
  ASSERT_TRUE(PumpUntil([&] {
    auto browsers = cef_standin_test::GetBrowsers();
    if (!browsers.empty()) browser = browsers.front();
    return browser && !browser->GetMainFrame()->GetURL().empty();
  }));
  constexpr int kSeparator = cef_standin_test::kContextMenuSeparator;
  struct Case {
    const char* what;
    cef_standin_test::ContextMenuSpec spec;
    int type_flags;
    std::vector<std::pair<int, std::string>> items;  // CEF's default items
  };
  // Each spec sets a single field and leaves the rest at their defaults, so each case tests one
  // kind of target. The page flag is expected in all of them, with the flag of that kind added.
  cef_standin_test::ContextMenuSpec link, image, selection, editable;
  link.link_url = "http://127.0.0.1:1/";
  image.source_url = "http://127.0.0.1:1/a.png";
  selection.selection_text = "some words";
  editable.editable = true;
  // Shared by the page, link and image cases: a link or an image changes the flags but not the
  // default items. Selected text and editable fields have lists of their own.
  const std::vector<std::pair<int, std::string>> page_items = {
      {MENU_ID_BACK, "&Back"}, {MENU_ID_FORWARD, "&Forward"}, {kSeparator, ""},
      {MENU_ID_PRINT, "&Print..."}, {MENU_ID_VIEW_SOURCE, "&View source"}};
  const Case cases[] = {
      {"page", {}, CM_TYPEFLAG_PAGE, page_items},
      {"link", link, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK, page_items},
      {"image", image, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_MEDIA, page_items},
      {"selection", selection, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_SELECTION, {{MENU_ID_COPY, "&Copy"}}},
      {"editable", editable, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_EDITABLE,
       {{MENU_ID_UNDO, "&Undo"}, {MENU_ID_REDO, "&Redo"}, {kSeparator, ""}, {MENU_ID_CUT, "Cu&t"},
        {MENU_ID_COPY, "&Copy"}, {MENU_ID_PASTE, "&Paste"}, {MENU_ID_DELETE, "&Delete"}, {kSeparator, ""},
        {MENU_ID_SELECT_ALL, "Select &all"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cef_standin_test::ContextMenuResult result = cef_standin_test::ShowContextMenu(browser, c.spec, -1);
    // Checked twice, as the client saw the flags and as the test interface reports them. The
    // client's value is overwritten by each menu, so it belongs to this case.
    EXPECT_EQ(menu_client->type_flags, c.type_flags);
    EXPECT_EQ(result.type_flags, c.type_flags);
    EXPECT_EQ(result.items, c.items);
  }
  // The browser goes with the host window.
}

// Keeps the DevTools method results it is given.
class DevToolsObserver : public CefDevToolsMessageObserver {
 public:
  std::vector<std::pair<int, std::string>> results;  // id, result JSON
  std::vector<bool> successes;

  void OnDevToolsMethodResult(CefRefPtr<CefBrowser>, int message_id,
                              bool success, const void* result,
                              size_t result_size) override {
    // The result is a buffer with a length and no promised terminating zero, and it belongs to the
    // caller, so it is copied by size.
    results.emplace_back(message_id,
                         std::string(static_cast<const char*>(result), result_size));
    successes.push_back(success);
  }

 private:
  IMPLEMENT_REFCOUNTING(DevToolsObserver);
};

TEST_F(BrowserTest, DevToolsMethodsGetIncreasingIdsAndAnswerObservers) {
  RecordFile record;
  // A document to capture: the screenshot is answered at once.
  CefRefPtr<CefBrowser> browser = CreateBrowser("about:blank");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor("OnLoadEnd@UI"));
  CefRefPtr<DevToolsObserver> observer = new DevToolsObserver();
  CefRefPtr<CefRegistration> registration =
      browser->GetHost()->AddDevToolsMessageObserver(observer);
  ASSERT_TRUE(registration);
  cef_standin_test::SetDevToolsMethodResult("Failing.method", false,
                                            R"({"message":"no"})");
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  // An id of 0 asks for the next free one, here 1. The 10 is above the last id and is used as
  // given; the 5 is not, so the method gets 11. An empty method name is refused with 0 and uses up
  // no id.
  EXPECT_EQ(host->ExecuteDevToolsMethod(0, "Page.captureScreenshot", nullptr), 1);
  EXPECT_EQ(host->ExecuteDevToolsMethod(10, "Page.enable", nullptr), 10);
  EXPECT_EQ(host->ExecuteDevToolsMethod(5, "Failing.method", nullptr), 11)
      << "ids always increase";
  EXPECT_EQ(host->ExecuteDevToolsMethod(0, "", nullptr), 0);

  // Off the UI thread: 0, and the call runs on the UI thread.
  std::atomic_int off_ui{-1};
  CefPostTask(TID_FILE_USER_BLOCKING,
              base::BindOnce(
                  [](CefRefPtr<CefBrowserHost> h, std::atomic_int* answer) {
                    *answer = h->ExecuteDevToolsMethod(0, "Page.reload", nullptr);
                  },
                  host, &off_ui));
  ASSERT_TRUE(PumpUntil([&] { return observer->results.size() == 4; }));
  // A worker thread cannot learn the id and gets 0, but the method still runs: its result is the
  // fourth one and has the next id, 12.
  EXPECT_EQ(off_ui, 0);
  EXPECT_EQ(observer->results[0].first, 1);
  EXPECT_NE(observer->results[0].second.find("\"data\""), std::string::npos);
  // Results come in the order of the calls, so entry 2 is the third call, with the failure and the
  // JSON set for it above.
  EXPECT_EQ(observer->results[2],
            (std::pair<int, std::string>{11, R"({"message":"no"})"}));
  EXPECT_FALSE(observer->successes[2]);
  EXPECT_EQ(observer->results[3].first, 12);
  // Five calls were made up to here but four are recorded, as many as there were results.
  EXPECT_EQ(record.Calls("CefBrowserHost::ExecuteDevToolsMethod").size(), 4u);

  registration = nullptr;  // Removes the observer.
  host->ExecuteDevToolsMethod(0, "Page.enable", nullptr);
  // Pumps for a moment, so that a result sent to the removed observer would show up in the count.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(observer->results.size(), 4u);
}

TEST_F(BrowserTest, RecordHoldsBrowserCalls) {
  RecordFile record;
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  browser->GetMainFrame()->LoadURL("about:blank");
  browser->GetMainFrame()->ExecuteJavaScript("x=1", "about:blank", 0);
  browser->GetHost()->SetZoomLevel(1.5);
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("to-page");
  // The arguments are taken by sending, so they can be checked only in the record afterwards,
  // where the list appears as a JSON array.
  message->GetArgumentList()->SetString(0, "v");
  browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
  EXPECT_FALSE(message->IsValid()) << "sending takes the arguments";

  const auto create = record.Calls("CefBrowserHost::CreateBrowser");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0]["window_info"]["bounds"],
            (nlohmann::json{{"x", 5}, {"y", 6}, {"width", 300}, {"height", 200}}));
  // The record holds the window handle as a number, so host_ is converted to an integer for the
  // comparison.
  EXPECT_EQ(create[0]["window_info"]["parent_window"],
            reinterpret_cast<uintptr_t>(host_));
  EXPECT_EQ(record.Calls("CefFrame::LoadURL")[0]["url"], "about:blank");
  EXPECT_EQ(record.Calls("CefFrame::ExecuteJavaScript")[0]["code"], "x=1");
  EXPECT_EQ(record.Calls("CefBrowserHost::SetZoomLevel")[0]["zoomLevel"], 1.5);
  const auto sent = record.Calls("CefFrame::SendProcessMessage");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["name"], "to-page");
  EXPECT_EQ(sent[0]["arguments"], nlohmann::json::array({"v"}));
  EXPECT_EQ(browser->GetHost()->GetZoomLevel(), 1.5);
}

// Keeps every DevTools method result it observes.
class ResultObserver : public CefDevToolsMessageObserver {
 public:
  struct Result {
    int id = 0;
    bool success = false;
    nlohmann::json result;
  };
  std::vector<Result> results;

  void OnDevToolsMethodResult(CefRefPtr<CefBrowser>, int message_id,
                              bool success, const void* result,
                              size_t result_size) override {
    // Parses the given range, since no terminating zero is promised. With exceptions off, bad JSON
    // becomes a discarded value and nothing is thrown into the caller.
    results.push_back({message_id, success,
                       nlohmann::json::parse(static_cast<const char*>(result),
                                             static_cast<const char*>(result) + result_size,
                                             nullptr, false)});
  }

  IMPLEMENT_REFCOUNTING(ResultObserver);
};

// Adds a loaded page with visible text and a registered observer to the browser fixture, so that
// each test can take screenshots straight away. The page is 300 by 200, the size that
// CreateBrowser gives the browser, and the tests compare image sizes with it.
class CaptureTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    server_.Route("/shot", {200, "OK", {},
                            "<html><head><title>Shot page</title></head>"
                            "<body><p>Some words of the page</p></body></html>"});
    browser_ = CreateBrowser(server_.Url("/shot"));
    ASSERT_TRUE(browser_);
    ASSERT_TRUE(WaitFor("OnLoadEnd@UI"));
    observer_ = new ResultObserver();
    registration_ = browser_->GetHost()->AddDevToolsMessageObserver(observer_);
  }
  void TearDown() override {
    // The registration and the browser are released before the base class shuts CEF down, as CEF
    // objects must not be held beyond CefShutdown.
    registration_ = nullptr;
    browser_ = nullptr;
    BrowserTest::TearDown();
  }

  // Runs the method and waits for its result.
  std::optional<ResultObserver::Result> Run(nlohmann::json params,
                                            DWORD timeout_ms = 5000) {
    // Turns the test's JSON into CEF's dictionary by way of its text. The params must be a JSON
    // object: the dictionary is taken from the parsed value without a check, which is why the
    // default case passes an empty object and not null.
    CefRefPtr<CefValue> value = CefParseJSON(params.dump(), JSON_PARSER_RFC);
    const int id = browser_->GetHost()->ExecuteDevToolsMethod(
        0, "Page.captureScreenshot", value->GetDictionary());
    EXPECT_NE(id, 0);
    // Searches by id, because the observer keeps the results of all earlier calls of the test too.
    auto found = [&]() -> const ResultObserver::Result* {
      for (const auto& r : observer_->results) {
        if (r.id == id) return &r;
      }
      return nullptr;
    };
    PumpUntil([&] { return found() != nullptr; }, timeout_ms);
    // No result in time gives an empty optional, which the test of dropped results relies on. A
    // result that reports failure is still returned, with success false.
    if (!found()) return std::nullopt;
    return *found();
  }

  static std::optional<DecodedImage> Decode(const ResultObserver::Result& r) {
    CefRefPtr<CefBinaryValue> bytes =
        CefBase64Decode(r.result.value("data", std::string()));
    if (!bytes) return std::nullopt;
    std::string data(bytes->GetSize(), '\0');
    bytes->GetData(data.data(), data.size(), 0);
    return DecodeImage(data);
  }

  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<ResultObserver> observer_;
  CefRefPtr<CefRegistration> registration_;
};

TEST_F(CaptureTest, ScreenshotIsTheRenderWidgetsPageInTheRequestedFormat) {
  auto jpeg = Run({{"format", "jpeg"}, {"quality", 60}});
  ASSERT_TRUE(jpeg);
  ASSERT_TRUE(jpeg->success) << jpeg->result;
  auto image = Decode(*jpeg);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, "jpeg");
  // The image has the size of the render widget, without the host's frame or its remaining client
  // area.
  EXPECT_EQ(image->width, 300u);
  EXPECT_EQ(image->height, 200u);
  EXPECT_GT(image->dark_pixels, 100u) << "the page's title and text are painted";

  // Chromium's default format is PNG.
  auto png = Run(nlohmann::json::object());
  ASSERT_TRUE(png && png->success);
  auto png_image = Decode(*png);
  ASSERT_TRUE(png_image);
  EXPECT_EQ(png_image->format, "png");
  EXPECT_EQ(png_image->width, 300u);
}

TEST_F(CaptureTest, JpegQualityChangesTheEncoding) {
  auto low = Run({{"format", "jpeg"}, {"quality", 5}});
  auto high = Run({{"format", "jpeg"}, {"quality", 100}});
  ASSERT_TRUE(low && low->success && high && high->success);
  // At least twice the length is asked for, not just more: an encoder that ignored the quality
  // would give two images of about the same size.
  EXPECT_LT(low->result["data"].get<std::string>().size() * 2,
            high->result["data"].get<std::string>().size());
}

TEST_F(CaptureTest, HiddenBrowserStillGivesItsPage) {
  // Chromium keeps a captured page producing frames while it is hidden.
  ShowWindow(host_, SW_HIDE);
  // Both windows are hidden, so the page cannot come from what is on the screen; the dark pixels
  // show that it was painted all the same.
  ShowWindow(browser_->GetHost()->GetWindowHandle(), SW_HIDE);
  auto shot = Run({{"format", "jpeg"}, {"quality", 40}});
  ASSERT_TRUE(shot && shot->success) << (shot ? shot->result.dump() : "none");
  auto image = Decode(*shot);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 300u);
  EXPECT_GT(image->dark_pixels, 100u);
}

TEST_F(CaptureTest, EmptyViewAndUnknownFormatFailAsChromiumAnswers) {
  // Sets the size to 0 by 0; SWP_NOMOVE makes the position arguments ignored.
  SetWindowPos(browser_->GetHost()->GetWindowHandle(), nullptr, 0, 0, 0, 0,
               SWP_NOZORDER | SWP_NOMOVE);
  auto empty = Run({{"format", "jpeg"}, {"quality", 40}});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->success);
  EXPECT_EQ(empty->result.value("message", ""), "Unable to capture screenshot");
  // The view is still empty here, yet the answer is about the format. The format is thus checked
  // before the capture is tried.
  auto bad = Run({{"format", "gif"}});
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->success);
  EXPECT_EQ(bad->result.value("message", ""), "Invalid image format");
}

TEST_F(CaptureTest, TestInterfaceDelaysFailsAndDropsResults) {
  const nlohmann::json params = {{"format", "jpeg"}, {"quality", 40}};
  cef_standin_test::SetDevToolsMethodDropped("Page.captureScreenshot", true);
  // A dropped method is accepted and given an id, but no result follows. Run has to use up its
  // whole time to show that, so it gets only 500 ms.
  EXPECT_FALSE(Run(params, 500));

  // Takes back the setting before the next one is made, so that the delayed call is not dropped as
  // well. The same is done before the forced failure, which would otherwise be delayed too.
  cef_standin_test::ResetDevToolsMethod("Page.captureScreenshot");
  cef_standin_test::SetDevToolsMethodDelay("Page.captureScreenshot", 600);
  const ULONGLONG start = GetTickCount64();
  auto late = Run(params);
  ASSERT_TRUE(late && late->success);
  // Asks for 550 ms and not the full 600, as GetTickCount64 moves in steps of some 10 to 16 ms and
  // the difference may come out a little short.
  EXPECT_GE(GetTickCount64() - start, 550u);

  cef_standin_test::ResetDevToolsMethod("Page.captureScreenshot");
  cef_standin_test::SetDevToolsMethodResult("Page.captureScreenshot", false,
                                            R"({"code":-32000,"message":"x"})");
  auto failed = Run(params);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->success);
  EXPECT_EQ(failed->result.value("message", ""), "x");
  cef_standin_test::ResetDevToolsMethod("Page.captureScreenshot");
}

TEST_F(BrowserTest, CaptureBeforeTheFirstDocumentIsAnsweredWithTheFirstPaintedPage) {
  // Chromium copies the frame presented after the capture's forced redraw, and its renderer presents
  // none for the initially empty document: the answer is the first page the widget paints.
  server_.Route("/first", {200, "OK", {},
                           "<html><head><title>First page</title></head>"
                           "<body><p>Painted words</p></body></html>"});
  CefRefPtr<CefBrowser> browser = CreateBrowser("");
  ASSERT_TRUE(browser);
  CefRefPtr<ResultObserver> observer = new ResultObserver();
  CefRefPtr<CefRegistration> registration =
      browser->GetHost()->AddDevToolsMessageObserver(observer);
  CefRefPtr<CefValue> params =
      CefParseJSON(R"({"format":"jpeg","quality":60})", JSON_PARSER_RFC);
  // Sent while the browser has no document. The id is given at once, but the result has to wait,
  // so the command must stay pending across the navigation below.
  const int id = browser->GetHost()->ExecuteDevToolsMethod(
      0, "Page.captureScreenshot", params->GetDictionary());
  ASSERT_NE(id, 0);
  // Time in which an early answer, such as an empty image or an error, would arrive and fail the
  // next check.
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(observer->results.empty()) << "nothing painted yet";

  browser->GetMainFrame()->LoadURL(server_.Url("/first"));
  ASSERT_TRUE(PumpUntil([&] { return !observer->results.empty(); }));
  // One result and not two: the load must answer the waiting capture once. The id below ties it to
  // the call made before the page existed.
  ASSERT_EQ(observer->results.size(), 1u);
  const ResultObserver::Result& shot = observer->results[0];
  EXPECT_EQ(shot.id, id);
  ASSERT_TRUE(shot.success) << shot.result;
  CefRefPtr<CefBinaryValue> bytes =
      CefBase64Decode(shot.result.value("data", std::string()));
  ASSERT_TRUE(bytes);
  std::string data(bytes->GetSize(), '\0');
  bytes->GetData(data.data(), data.size(), 0);
  std::optional<DecodedImage> image = DecodeImage(data);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 300u);
  EXPECT_GT(image->dark_pixels, 100u) << "the first page's title and text";
}

}  // namespace
