// The browser control and the instance window with the CEF stand-in's real browsers and windows: the
// browser's life as the host sees it, the dispatch of host commands, the fatal pipe paths and the
// I/O thread's hand-off.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browserctrl_fixture.h"
#include "foundation/lockdown_policy.h"
#include "foundation/text_util.h"
#include "hostsim/pipe_server.h"
#include "include/cef_auth_callback.h"
#include "include/base/cef_bind.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/test/cef_standin_test.h"
#include "record_watch.h"

namespace browserctrl_test {
namespace {

// Posts a record as the I/O thread does: registered as travelling with its message to that window, so that
// the window takes it.
template <typename Record>
BOOL PostRegistered(HWND hwnd, UINT message, Record* record) {
  // The registration comes first because the window may take the message as soon as it is posted,
  // and a record it can't find registered is neither used nor freed. After the post the record
  // belongs to the window: a test may still compare its address, but not read it.
  RegisterPostedBrowserRecord(record, message, hwnd);
  return PostMessageW(hwnd, message, 0, reinterpret_cast<LPARAM>(record));
}

using std::chrono::milliseconds;

// Held in 64 bits so that it stays 4294967295; in a 32-bit int the same bits would read as -1 and
// not match the number decoded from the PDU.
constexpr int64_t kStatusErrorCode = 0xFFFFFFFF;

// Recorded calls and watches are shared by the whole process, so each test starts by emptying
// them; checks for exact counts, such as one CloseBrowser, rely on it. SetUp runs once per test,
// so a test that loops over cases and counts calls clears the record again itself.
class BrowserCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeCefOnce();
    ClearRecord();
    ClearWatches();
  }
};

// Keeps the order of arrival, so index 0 is the first PDU sent under that name. The result holds
// copies and is empty when nothing matches; tests check the size before they index it.
std::vector<hostsim::Pdu> Named(const std::vector<hostsim::Pdu>& pdus, const std::string& name) {
  std::vector<hostsim::Pdu> found;
  for (const hostsim::Pdu& pdu : pdus) {
    if (pdu.name == name) found.push_back(pdu);
  }
  return found;
}

HWND BrowserWindow(const CefRefPtr<CefBrowser>& browser) {
  return browser->GetHost()->GetWindowHandle();
}

// Closes a browser the way CEF does when its window goes away on its own.
void CloseByDestroyingBrowserWindow(Instance& instance) {
  // Needs a main browser, whose host is used without a check. State 0 comes only when the last
  // listed browser is gone, so with a popup still open this wait would run out; the callers have
  // the main browser alone.
  DestroyWindow(BrowserWindow(instance.control->main_browser()));
  PumpUntil([&] { return instance.control->state() == 0; });
}

// A host pipe served by the test, with the client-to-host PDUs that arrive on it.
class HostPipe {
 public:
  // Members are built in the order of their declaration, not of this list, so server_ stands last
  // in the class: its callback uses mutex_ and received_, which must exist before the first
  // message and outlive the server on destruction. The callback holds this, so the object has to
  // stay where it was built.
  explicit HostPipe(const std::wstring& name)
      : full_name_(L"\\\\.\\pipe\\" + name),
        server_(full_name_, hostsim::PipeServer::Callbacks{
                                nullptr,
                                [this](hostsim::Bytes message) {
                                  std::lock_guard<std::mutex> lock(mutex_);
                                  received_.push_back(
                                      hostsim::Decode(hostsim::Direction::kClientToHost, message));
                                },
                                nullptr}) {}

  std::shared_ptr<BrowserPipeClient> Connect() {
    return BrowserPipeClient::Create(nullptr, WStringToUtf8(full_name_));
  }
  // Hands out a copy made under the lock, so a test can walk through the PDUs while further ones
  // arrive.
  std::vector<hostsim::Pdu> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Looks at everything received since the pipe was made, so a PDU that came before the call
  // satisfies it at once. It pumps messages while it waits, which lets the windows and browsers of
  // this thread do the work that leads to the PDU.
  bool WaitFor(const std::string& name) {
    return PumpUntil([&] { return !Named(Received(), name).empty(); });
  }

 private:
  std::wstring full_name_;
  std::mutex mutex_;
  std::vector<hostsim::Pdu> received_;
  hostsim::PipeServer server_;
};

// The process id keeps test processes that run side by side apart, the counter keeps the pipes of
// one process apart. In process 1234 the first call with the stem "browserctrl_destroy_" gives
// "browserctrl_destroy_1234_1". The counter is shared by all stems and has no lock, so call this
// from the test thread only.
std::wstring UniqueName(const std::wstring& stem) {
  static int counter = 0;
  return stem + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

TEST(IsSameURLTest, DropsOneTrailingSlashAndComparesExactly) {
  // One slash at most goes from each side: "x//" against "x/" leaves "x/" against "x", which
  // differ. Empty text equals nothing, not even itself, yet "/" equals "/": emptiness is judged on
  // the text as given, not on what is left after the slash is dropped.
  struct Case {
    std::wstring a;
    std::wstring b;
    bool same;
  } cases[] = {
      {L"http://a.test/x", L"http://a.test/x", true},
      {L"http://a.test/x/", L"http://a.test/x", true},
      {L"http://a.test/x", L"http://a.test/x/", true},
      {L"http://a.test/x//", L"http://a.test/x", false},
      {L"http://a.test/x//", L"http://a.test/x/", false},
      {L"http://a.test/X", L"http://a.test/x", false},
      {L"", L"", false},
      {L"", L"http://a.test/", false},
      {L"/", L"/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CBrowserCtrl::IsSameURL(c.a, c.b), c.same) << WStringToUtf8(c.a) << " vs " << WStringToUtf8(c.b);
  }
}

TEST_F(BrowserCtrlTest, ControlIsDeletedOnCefsIOThread) {
  std::atomic<unsigned long> io_thread{0};
  // The thread's id is learnt from a task that runs on it. The variable is atomic because that
  // task writes it while this thread polls it, and 0 can stand for "not yet" because no Windows
  // thread has that id.
  CefPostTask(TID_IO, base::BindOnce([](std::atomic<unsigned long>* id) { *id = GetCurrentThreadId(); }, &io_thread));
  ASSERT_TRUE(PumpUntil([&] { return io_thread != 0; }));

  // The IO thread waits until the release has been looked at: otherwise it may delete the control before
  // the check below.
  HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Tasks of one thread run in the order they were posted, so a deletion posted later waits behind
  // this one. The ten-second limit lets the I/O thread go on even when the event is never set. The
  // event is manual-reset, so it stays set however late the wait begins.
  CefPostTask(TID_IO, base::BindOnce([](HANDLE event) { WaitForSingleObject(event, 10000); }, hold));
  CBrowserCtrl* control = new CBrowserCtrl(nullptr, nullptr, nullptr, L"");
  Watch(control);
  scoped_refptr<CBrowserCtrl> last(control);
  // Drops the only reference on this thread. The control must not be deleted here: its destruction
  // is handed to the I/O thread, which is still held, so it can't have been freed yet. From here
  // on the pointer serves only as an address to look up.
  last = nullptr;
  EXPECT_FALSE(WasFreed(control));
  SetEvent(hold);
  ASSERT_TRUE(PumpUntil([&] { return WasFreed(control); }));
  CloseHandle(hold);
  EXPECT_EQ(FreedOnThread(control), io_thread.load());
}

TEST_F(BrowserCtrlTest, MainBrowserIsListedAndAnsweredOnce) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  // The id is set before the browser exists, so that the create response, sent when the browser is
  // reported, already carries 42.
  instance.control->OnBrowserCreate(42);
  ASSERT_TRUE(instance.CreateMainBrowser());
  CefRefPtr<CefBrowser> main = instance.control->main_browser();

  EXPECT_EQ(instance.control->state(), 1u);
  EXPECT_EQ(GetParent(BrowserWindow(main)), instance.hwnd());
  CBrowserCtrl::BrowserEntry* entry = instance.control->FindBrowser(main);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->previous_parent, nullptr);
  EXPECT_TRUE(entry->close_together);
  std::vector<hostsim::Pdu> responses = Named(client->Sent(), "create-response");
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].browser_id, 42);
  EXPECT_EQ(responses[0].Number("status"), 0);

  // The same browser reported again changes nothing and answers nothing.
  instance.control->OnCefBrowserCreated(main);
  // The entry's address is compared, not just its presence: the same pointer shows that the list
  // neither added a second entry nor replaced the first.
  EXPECT_EQ(instance.control->FindBrowser(main), entry);
  EXPECT_EQ(instance.control->main_browser(), main);
  EXPECT_EQ(Named(client->Sent(), "create-response").size(), 1u);
}

TEST_F(BrowserCtrlTest, ClosedMainBrowserSendsOneStatusErrorAndStopsDispatch) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  instance.control->OnBrowserCreate(7);
  CefRefPtr<CefBrowser> main = instance.control->main_browser();

  CloseByDestroyingBrowserWindow(instance);
  EXPECT_EQ(instance.control->main_browser(), nullptr);
  // The local reference keeps the browser object alive after its close, so the list can still be
  // asked about it.
  EXPECT_EQ(instance.control->FindBrowser(main), nullptr);
  std::vector<hostsim::Pdu> errors = Named(client->Sent(), "status-error");
  ASSERT_EQ(errors.size(), 1u);
  // The final status error goes out with browser id 0, even though the control knows its id as 7.
  EXPECT_EQ(errors[0].browser_id, 0);
  EXPECT_EQ(errors[0].Number("flag"), 0);
  EXPECT_EQ(errors[0].Number("code"), kStatusErrorCode);

  // Host commands no longer reach the control; their records are still freed.
  ASSERT_TRUE(IsWindow(instance.hwnd()));
  // The id 99 differs from the control's 7, so a command that still got through would show in
  // browser_id(). The wait is for the freeing of the record, which proves that the message was
  // handled and not merely left in the queue.
  auto* record = new BrowserIdRecord{99};
  Watch(record);
  PostRegistered(instance.hwnd(), WM_BROWSER_CREATE, record);
  EXPECT_TRUE(PumpUntil([&] { return WasFreed(record); }));
  EXPECT_EQ(instance.control->browser_id(), 7);

  // Without browsers, WM_CLOSE takes the default road and destroys the window.
  SendMessageW(instance.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(instance.hwnd()));
}

TEST_F(BrowserCtrlTest, WmCloseClosesTheBrowsersAndThenDestroysTheWindow) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  HWND hwnd = instance.hwnd();

  // SendMessageW returns only after the window has handled the message, so the next checks see the
  // state straight after WM_CLOSE: the browser has been asked to close, but the window is still
  // there. It goes later, once the last browser has been reported closed.
  EXPECT_EQ(SendMessageW(hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(RecordedCalls("CefBrowserHost::CloseBrowser").size(), 1u);

  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd) && instance.control->state() == 0; }));
  EXPECT_EQ(Named(client->Sent(), "status-error").size(), 1u);
}

TEST_F(BrowserCtrlTest, CloseBrowserClosesOnlyListedBrowsers) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance first(client, false);
  Instance second(std::make_shared<CapturingPipeClient>(), false);
  ASSERT_TRUE(first.CreateMainBrowser());
  ASSERT_TRUE(second.CreateMainBrowser());
  CefRefPtr<CefBrowser> other = second.control->main_browser();

  EXPECT_EQ(first.control->FindBrowser(other), nullptr);
  // Each control works on its own list alone. Removing or closing a browser of another instance
  // must leave this list as it is and must not reach CEF, hence the empty record of CloseBrowser
  // calls below.
  first.control->RemoveBrowser(other);
  EXPECT_NE(first.control->FindBrowser(first.control->main_browser()), nullptr);
  first.control->CloseBrowser(other);
  EXPECT_TRUE(RecordedCalls("CefBrowserHost::CloseBrowser").empty());

  first.control->CloseBrowser(first.control->main_browser());
  std::vector<nlohmann::json> closes = RecordedCalls("CefBrowserHost::CloseBrowser");
  ASSERT_EQ(closes.size(), 1u);
  // The default of false makes the check fail when the recorded call has no force_close field at
  // all.
  EXPECT_EQ(closes[0].value("force_close", false), true);
}

TEST_F(BrowserCtrlTest, DestroyBrowserDetachesAndClosesOnlyWithAMainBrowser) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  HWND parent = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  SetParent(instance.hwnd(), parent);
  // False means that there was no main browser to close, not that nothing happened: the window is
  // taken out of its host parent in either case.
  EXPECT_FALSE(instance.control->DestroyBrowser());
  EXPECT_NE(GetParent(instance.hwnd()), parent);

  ASSERT_TRUE(instance.CreateMainBrowser());
  EXPECT_TRUE(instance.control->DestroyBrowser());
  EXPECT_EQ(RecordedCalls("CefBrowserHost::CloseBrowser").size(), 1u);
  DestroyWindow(parent);
}

// A popup that the local popup list keeps inside the overlay (the list is compiled at the first popup of
// the process, so every popup test sets the same one).
CefRefPtr<CefBrowser> OpenLocalPopup(Instance& instance) {
  LockdownPolicy::GetInstance()->SetJsonSettings(
      R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":)"
      R"([{"config_name":"LocalPopupAcl","config_value":["about:blank"]}]}]})");
  CefRefPtr<CefBrowser> main = instance.control->main_browser();
  // Checked with EXPECT because gtest's ASSERT macros return without a value and can't be used in
  // a function that returns one. A failure therefore shows up as a null popup, which each caller
  // asserts on.
  EXPECT_TRUE(cef_standin_test::OpenPopup(main, "about:blank", "", CEF_WOD_NEW_POPUP, true));
  CefRefPtr<CefBrowser> popup;
  // Looks through the browsers of the whole process, so it filters twice: IsPopup() leaves out
  // main browsers, FindBrowser() leaves out popups of other instances. The popup has to be waited
  // for, as it is listed only once CEF has reported it created.
  PumpUntil([&] {
    for (const CefRefPtr<CefBrowser>& browser : cef_standin_test::GetBrowsers()) {
      if (browser->IsPopup() && instance.control->FindBrowser(browser)) popup = browser;
    }
    return popup != nullptr;
  });
  return popup;
}

TEST_F(BrowserCtrlTest, PopupIsListedAndItsCloseReachesNeitherHostNorWindow) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  CefRefPtr<CefBrowser> main = instance.control->main_browser();
  CefRefPtr<CefBrowser> popup = OpenLocalPopup(instance);
  ASSERT_TRUE(popup);
  EXPECT_EQ(instance.control->main_browser(), main);
  // Only the main browser is answered to the host; the popup adds no second create response.
  EXPECT_EQ(Named(client->Sent(), "create-response").size(), 1u);

  popup->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return !instance.control->FindBrowser(popup); }));
  EXPECT_EQ(instance.control->state(), 1u);
  EXPECT_NE(instance.control->FindBrowser(main), nullptr);
  EXPECT_TRUE(Named(client->Sent(), "status-error").empty());
  // The window was not told: host commands still reach the control.
  PostRegistered(instance.hwnd(), WM_BROWSER_CREATE, new BrowserIdRecord{31});
  EXPECT_TRUE(PumpUntil([&] { return instance.control->browser_id() == 31; }));
}

TEST_F(BrowserCtrlTest, ClosingOneListedBrowserClosesThemAll) {
  Instance instance(std::make_shared<CapturingPipeClient>(), false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  CefRefPtr<CefBrowser> main = instance.control->main_browser();
  CefRefPtr<CefBrowser> popup = OpenLocalPopup(instance);
  ASSERT_TRUE(popup);

  instance.control->CloseBrowser(popup);
  std::vector<nlohmann::json> closes = RecordedCalls("CefBrowserHost::CloseBrowser");
  ASSERT_EQ(closes.size(), 2u);
  // The closes go out in list order, main browser first, although the popup was the one named in
  // the call.
  EXPECT_EQ(closes[0].value("browser_id", 0), main->GetIdentifier());
  EXPECT_EQ(closes[1].value("browser_id", 0), popup->GetIdentifier());
  EXPECT_TRUE(closes[1].value("force_close", false));
  // Entries stay until CEF reports each browser closed: the main browser's window is the application's
  // to destroy, so it is still listed.
  ASSERT_TRUE(PumpUntil([&] { return !instance.control->FindBrowser(popup); }));
  EXPECT_NE(instance.control->FindBrowser(main), nullptr);
}

TEST_F(BrowserCtrlTest, MainBrowserClosedBeforeItsPopupReportsAtOnce) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  CefRefPtr<CefBrowser> main = instance.control->main_browser();
  CefRefPtr<CefBrowser> popup = OpenLocalPopup(instance);
  ASSERT_TRUE(popup);

  DestroyWindow(BrowserWindow(main));
  ASSERT_TRUE(PumpUntil([&] { return !instance.control->FindBrowser(main); }));
  // The status error is tied to the main browser's close, not to the last one. Until the popup is
  // gone too, the control keeps state 1 and main_browser() still returns the closed browser,
  // although the list no longer holds it. The popup's close then resets both without a second
  // status error.
  EXPECT_EQ(Named(client->Sent(), "status-error").size(), 1u);
  EXPECT_EQ(instance.control->state(), 1u);
  EXPECT_EQ(instance.control->main_browser(), main);

  popup->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return instance.control->state() == 0; }));
  EXPECT_EQ(instance.control->main_browser(), nullptr);
  EXPECT_EQ(Named(client->Sent(), "status-error").size(), 1u);
}

// Every host command that carries a record, as the I/O thread posts it.
struct PostedRecord {
  // The addresses are plain pointers without ownership: once the message is posted, the window
  // frees the record. After that they may only be compared with the watched addresses, never
  // followed.
  UINT message;
  std::vector<const void*> blocks;  // the record and what it owns on the heap
  LPARAM lparam;
};

// WM_BROWSER_DESTROY carries a record as well but is left out, since it would destroy the window
// in the middle of the run. The test of destroy and disconnect watches that record instead.
std::vector<PostedRecord> MakeEveryRecord() {
  // Longer than a string object can hold inside itself, so the text gets a heap block of its own.
  // With a short text, data() would point into the record and there would be no second block to
  // watch.
  const std::wstring long_text(200, L'u');
  std::vector<PostedRecord> records;
  // Puts the record in front of what it owns, so blocks[0] is the address that travels as the
  // LPARAM. The owned addresses have to be collected here, while the record is still alive.
  auto add = [&](UINT message, auto* record, std::vector<const void*> owned = {}) {
    owned.insert(owned.begin(), record);
    records.push_back({message, owned, reinterpret_cast<LPARAM>(record)});
  };
  add(WM_BROWSER_CREATE, new BrowserIdRecord{1});
  add(WM_BROWSER_SET_BROWSER_ID, new BrowserIdRecord{1});
  auto* url = new BrowserWStringRecord{1, L"about:blank#" + long_text};
  add(WM_BROWSER_SET_URL, url, {url->text.data()});
  auto* proxy = new BrowserWStringRecord{1, L"proxy.test:8080;" + long_text};
  add(WM_BROWSER_SET_PROXY, proxy, {proxy->text.data()});
  for (UINT message : {WM_BROWSER_NAVIGATE_ACK, WM_BROWSER_SET_VISIBLE, WM_BROWSER_SEAMLESS, WM_BROWSER_PANNING,
                       WM_BROWSER_SCALING, WM_BROWSER_SERVER_DELEGATED_NEGOTIATE_KERBEROS}) {
    add(message, new BrowserFlagRecord{1, false});
  }
  add(WM_BROWSER_SET_PARENT, new BrowserParentRecord{1, nullptr});
  add(WM_BROWSER_SET_RECT, new BrowserRectRecord{1, RECT{0, 0, 10, 10}});
  // The first number is the browser id, the second the count of rectangles, which has to match the
  // length of the array that the record owns.
  auto* clip = new BrowserClipRecord{1, 2, std::make_unique<RECT[]>(2)};
  add(WM_BROWSER_SET_CLIP, clip, {clip->rects.get()});
  add(WM_BROWSER_DIRECTIONAL_NAV, new BrowserDirectionRecord{1, 0});
  for (UINT message : {WM_BROWSER_WND_VIEW_OFFSET, WM_BROWSER_WND_VIEW_SIZE, WM_BROWSER_WND_MAIN_VIEW_SIZE}) {
    add(message, new BrowserPairRecord{1, 3, 4});
  }
  add(WM_BROWSER_MONITOR_LAYOUT, new BrowserMonitorLayoutRecord{});
  auto* json = new BrowserStringRecord{1, std::string(200, 'j')};
  add(WM_BROWSER_JSON_MESSAGE, json, {json->text.data()});
  return records;
}

// Posts every record to |hwnd| and expects each of them, with what it owns, to be freed.
void ExpectEveryRecordFreed(HWND hwnd) {
  // Watches from earlier steps go first: the heap can hand out the address of a freed block again,
  // and an old "freed" mark would then pass for the new record.
  ClearWatches();
  std::vector<PostedRecord> records = MakeEveryRecord();
  for (const PostedRecord& record : records) {
    // Watching and registering both come before the post, because afterwards the record may be
    // freed at any moment the window handles messages.
    for (const void* block : record.blocks) Watch(block);
    RegisterPostedBrowserRecord(reinterpret_cast<const void*>(record.lparam), record.message, hwnd);
    ASSERT_TRUE(PostMessageW(hwnd, record.message, 0, record.lparam));
  }
  // The result of the wait is not checked here. If some block is never freed, the loop below
  // reports each one with the number of its message, which says more than a single failed wait.
  PumpUntil([&] {
    for (const PostedRecord& record : records) {
      for (const void* block : record.blocks) {
        if (!WasFreed(block)) return false;
      }
    }
    return true;
  });
  for (const PostedRecord& record : records) {
    for (const void* block : record.blocks) EXPECT_TRUE(WasFreed(block)) << "message " << record.message;
  }
  // Messages without a record are ignored safely.
  for (const PostedRecord& record : records) PostMessageW(hwnd, record.message, 0, 0);
  // Nothing observable follows from these messages, so there is no condition to wait for; the
  // pumping merely gives the window time to handle them.
  PumpFor(milliseconds(50));
}

TEST_F(BrowserCtrlTest, EveryRecordIsFreedWithAControl) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  ExpectEveryRecordFreed(instance.hwnd());
}

TEST_F(BrowserCtrlTest, EveryRecordIsFreedWithoutAControl) {
  Instance instance(std::make_shared<CapturingPipeClient>(), false);
  // With no control set, the window itself has to free the records it takes. The control is put
  // back at the end, so that the instance is taken down in the state it was built in.
  instance.window->SetBrowserCtrl(nullptr);
  ExpectEveryRecordFreed(instance.hwnd());
  instance.window->SetBrowserCtrl(instance.control.get());
}

TEST_F(BrowserCtrlTest, EveryRecordIsFreedAfterTheLastBrowserClosed) {
  Instance instance(std::make_shared<CapturingPipeClient>(), false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  CloseByDestroyingBrowserWindow(instance);
  ExpectEveryRecordFreed(instance.hwnd());
}

TEST_F(BrowserCtrlTest, EveryRecordIsFreedByAWindowWithoutObject) {
  InitializeCefOnce();
  Instance instance(std::make_shared<CapturingPipeClient>(), false);  // registers the class
  // Created directly from the class with a null create parameter, so the window procedure finds no
  // object behind this window. It still has to free records that were registered for it.
  HWND bare = CreateWindowExW(0, L"NuvBrowserCefWindowClass", L"bare", 0, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(bare, nullptr);
  ExpectEveryRecordFreed(bare);
  DestroyWindow(bare);
}

TEST_F(BrowserCtrlTest, DestroyAndDisconnectStopTheThreadAndDestroyTheWindow) {
  // The two messages share most of the outcome, but only the destroy message carries a record. A
  // disconnect comes with an LPARAM of 0, so it is posted without registration.
  for (UINT message : {WM_BROWSER_DESTROY, WM_BROWSER_PIPE_DISCONNECT}) {
    SCOPED_TRACE(message);
    ClearRecord();
    ClearWatches();
    HostPipe host(UniqueName(L"browserctrl_teardown_"));
    std::shared_ptr<BrowserPipeClient> client = host.Connect();
    ASSERT_TRUE(client);
    Instance instance(client, true);
    ASSERT_TRUE(instance.CreateMainBrowser());
    ASSERT_TRUE(host.WaitFor("create-response"));
    HWND hwnd = instance.hwnd();

    auto* record = message == WM_BROWSER_DESTROY ? new BrowserIdRecord{1} : nullptr;
    if (record) {
      Watch(record);
      PostRegistered(hwnd, message, record);
    } else {
      PostMessageW(hwnd, message, 0, 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd) && instance.control->state() == 0; }));
    EXPECT_TRUE(instance.thread->IsStopRequested());
    // A timeout of 0 only asks and does not wait: by the time the window is gone, the I/O thread
    // must already have ended, not just been told to stop.
    EXPECT_EQ(WaitForSingleObject(instance.thread->GetHandle(), 0), WAIT_OBJECT_0);
    if (record) {
      EXPECT_TRUE(WasFreed(record));
    }
    // A destroy takes the browser's window with it; a disconnect closes the browsers first.
    EXPECT_EQ(RecordedCalls("CefBrowserHost::CloseBrowser").size(), message == WM_BROWSER_DESTROY ? 0u : 1u);
  }
}

// The window class is public: a record that this process did not post is neither used nor freed.
TEST_F(BrowserCtrlTest, ForeignRecordsAreIgnored) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  HWND hwnd = instance.hwnd();
  // Allocated like any other record but never registered, which is what makes them foreign to the
  // window. They stay the property of the test, which deletes them at the end; if the window freed
  // them too, that would be a double delete.
  auto* url = new BrowserWStringRecord{1, L"http://foreign.test/"};
  auto* destroy = new BrowserIdRecord{1};
  Watch(url);
  Watch(destroy);
  PostMessageW(hwnd, WM_BROWSER_SET_URL, 0, reinterpret_cast<LPARAM>(url));
  PostMessageW(hwnd, WM_BROWSER_DESTROY, 0, reinterpret_cast<LPARAM>(destroy));
  PostMessageW(hwnd, WM_BROWSER_DESTROY, 0, 0);
  // A registered command behind them shows that they have all been handled.
  auto* marker = new BrowserIdRecord{42};
  Watch(marker);
  // Messages posted to one window from one thread are handled in the order of posting. Once the
  // marker has been freed, the three messages before it have been dealt with, so the checks that
  // nothing happened are meaningful.
  PostRegistered(hwnd, WM_BROWSER_SET_BROWSER_ID, marker);
  ASSERT_TRUE(PumpUntil([&] { return WasFreed(marker); }));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(WasFreed(url));
  EXPECT_FALSE(WasFreed(destroy));
  EXPECT_NE(instance.control->GetCurrentURL(), L"http://foreign.test/");
  delete url;
  delete destroy;
}

// A record of this process in flight is taken only with the message that carries it, by the window it was
// posted to: a program that re-posts its address with another message, or to another instance window, gets
// nothing read or freed.
TEST_F(BrowserCtrlTest, RecordInFlightIsTakenOnlyWithItsMessageAtItsWindow) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  Instance other(std::make_shared<CapturingPipeClient>(), false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  HWND hwnd = instance.hwnd();

  // A 2-byte id record of this window, re-posted as a clip record before its own message arrives.
  auto* id = new BrowserIdRecord{77};
  Watch(id);
  // Registered for its true message, which is held back until later. The two posts that follow
  // name the same address under other messages: read as a clip record, it would be read past its
  // end; taken as a destroy, it would end the window.
  RegisterPostedBrowserRecord(id, WM_BROWSER_SET_BROWSER_ID, hwnd);
  PostMessageW(hwnd, WM_BROWSER_SET_CLIP, 0, reinterpret_cast<LPARAM>(id));
  PostMessageW(hwnd, WM_BROWSER_DESTROY, 0, reinterpret_cast<LPARAM>(id));
  // The other instance's record, posted to this window too.
  auto* others = new BrowserIdRecord{88};
  Watch(others);
  RegisterPostedBrowserRecord(others, WM_BROWSER_SET_BROWSER_ID, other.hwnd());
  PostMessageW(hwnd, WM_BROWSER_SET_BROWSER_ID, 0, reinterpret_cast<LPARAM>(others));
  // Success means that nothing happens, so there is no event to wait for and the pump runs for a
  // fixed time.
  PumpFor(milliseconds(100));
  EXPECT_FALSE(WasFreed(id));
  EXPECT_FALSE(WasFreed(others));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_NE(instance.control->browser_id(), 88);

  // Their own messages still deliver them, once.
  PostMessageW(hwnd, WM_BROWSER_SET_BROWSER_ID, 0, reinterpret_cast<LPARAM>(id));
  ASSERT_TRUE(PumpUntil([&] { return WasFreed(id); }));
  EXPECT_EQ(instance.control->browser_id(), 77);
  PostMessageW(other.hwnd(), WM_BROWSER_SET_BROWSER_ID, 0, reinterpret_cast<LPARAM>(others));
  ASSERT_TRUE(PumpUntil([&] { return WasFreed(others); }));
  EXPECT_EQ(other.control->browser_id(), 88);
  EXPECT_EQ(instance.control->browser_id(), 77);
}

TEST_F(BrowserCtrlTest, HostCommandsOfTheInstanceReachTheControl) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  ASSERT_TRUE(instance.CreateMainBrowser());
  HWND hwnd = instance.hwnd();
  // Pumps after each post, so the command has taken effect before the next line checks it. The
  // record passes to the window here and must not be touched afterwards.
  auto post = [hwnd](UINT message, auto* record) {
    PostRegistered(hwnd, message, record);
    PumpFor(milliseconds(30));
  };

  post(WM_BROWSER_CREATE, new BrowserIdRecord{11});
  EXPECT_EQ(instance.control->browser_id(), 11);
  post(WM_BROWSER_SET_BROWSER_ID, new BrowserIdRecord{12});
  EXPECT_EQ(instance.control->browser_id(), 12);
  post(WM_BROWSER_SET_VISIBLE, new BrowserFlagRecord{12, true});
  EXPECT_TRUE(instance.control->visible());
  post(WM_BROWSER_SERVER_DELEGATED_NEGOTIATE_KERBEROS, new BrowserFlagRecord{12, true});
  EXPECT_TRUE(instance.handler->IsServerDelegatedNegotiateKerberos());

  // Of the four values only -1 goes back and only 1 goes forward; 0 and 2 must do nothing. That is
  // why four commands leave exactly one GoBack and one GoForward.
  post(WM_BROWSER_DIRECTIONAL_NAV, new BrowserDirectionRecord{12, -1});
  post(WM_BROWSER_DIRECTIONAL_NAV, new BrowserDirectionRecord{12, 1});
  post(WM_BROWSER_DIRECTIONAL_NAV, new BrowserDirectionRecord{12, 0});
  post(WM_BROWSER_DIRECTIONAL_NAV, new BrowserDirectionRecord{12, 2});
  EXPECT_EQ(RecordedCalls("CefBrowser::GoBack").size(), 1u);
  EXPECT_EQ(RecordedCalls("CefBrowser::GoForward").size(), 1u);

  post(WM_BROWSER_SET_URL, new BrowserWStringRecord{12, L"about:blank"});
  std::vector<nlohmann::json> loads = RecordedCalls("CefFrame::LoadURL");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].value("url", ""), "about:blank");
  EXPECT_EQ(instance.control->GetCurrentURL(), L"about:blank");
}

TEST_F(BrowserCtrlTest, SetURLAnswersTheOutstandingOneBeforeLoadingTheNext) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  CBrowserCtrl& control = *instance.control;

  // An empty URL is dropped before anything is marked, so it neither becomes the current URL nor
  // leaves a response owed.
  control.OnBrowserSetURL(3, L"");
  EXPECT_FALSE(control.IsSetURLOutstanding());
  EXPECT_EQ(control.GetCurrentURL(), L"");

  // Before the main browser exists: marked and current, nothing loaded, nothing sent.
  control.OnBrowserSetURL(3, L"http://127.0.0.1:1/first");
  EXPECT_TRUE(control.IsSetURLOutstanding());
  EXPECT_EQ(control.GetCurrentURL(), L"http://127.0.0.1:1/first");
  EXPECT_TRUE(RecordedCalls("CefFrame::LoadURL").empty());
  EXPECT_TRUE(client->Sent().empty());

  ASSERT_TRUE(instance.CreateMainBrowser());
  control.OnBrowserSetURL(4, L"about:blank");
  EXPECT_EQ(control.GetCurrentURL(), L"about:blank");
  EXPECT_EQ(RecordedCalls("CefFrame::LoadURL").size(), 1u);
  // The superseded one is answered first; the new one's navigation answers the new one.
  ASSERT_TRUE(PumpUntil([&] { return Named(client->Sent(), "seturl-response").size() >= 2; }));
  std::vector<hostsim::Pdu> responses = Named(client->Sent(), "seturl-response");
  ASSERT_EQ(responses.size(), 2u);
  // The answer to the superseded command of id 3 already carries id 4, that of the command which
  // replaced it. The two responses are told apart by their codes: 0xFFFFFFFE for the superseded
  // one, 200 for the page that loaded.
  EXPECT_EQ(responses[0].browser_id, 4);
  EXPECT_EQ(responses[0].Number("success"), 1);
  EXPECT_EQ(responses[0].Number("flag"), 0);
  EXPECT_EQ(responses[0].Number("code"), 0xFFFFFFFE);
  EXPECT_EQ(responses[1].Number("code"), 200);

  // Sent after everything has been answered, an empty URL must change nothing: the counts stay at
  // two responses and one load.
  control.OnBrowserSetURL(5, L"");
  PumpFor(milliseconds(50));
  EXPECT_EQ(Named(client->Sent(), "seturl-response").size(), 2u);
  EXPECT_EQ(RecordedCalls("CefFrame::LoadURL").size(), 1u);
}

TEST_F(BrowserCtrlTest, ReportsThatCannotBeQueuedEndTheProcessWithOne) {
  struct Case {
    const char* what;
    // Each case brings the instance to the point where a report to the host can't be made. The
    // write result is switched to false as late as possible, so that only the report in question
    // fails and the steps leading up to it still succeed.
    std::function<void(Instance&, CapturingPipeClient&)> run;
  } cases[] = {
      {"pipe error message",
       [](Instance& instance, CapturingPipeClient&) {
         PostMessageW(instance.hwnd(), WM_BROWSER_PIPE_ERROR, 0, 0);
         PumpFor(milliseconds(50));
       }},
      {"pipe connect without a handler",
       [](Instance& instance, CapturingPipeClient&) {
         instance.control->SetHandler(nullptr);
         instance.control->OnBrowserPipeConnect();
         EXPECT_TRUE(RecordedCalls("CefBrowserHost::CreateBrowser").empty());
       }},
      {"superseded set-URL response",
       [](Instance& instance, CapturingPipeClient& client) {
         // Without a main browser this only marks the URL as outstanding and sends nothing. The
         // second command then has to answer it first, and that write is the one that fails.
         instance.control->OnBrowserSetURL(1, L"about:blank");
         client.set_write_result(false);
         instance.control->OnBrowserSetURL(1, L"about:blank#2");
       }},
      {"final status error",
       [](Instance& instance, CapturingPipeClient& client) {
         ASSERT_TRUE(instance.CreateMainBrowser());
         // Comes after the creation of the browser, whose create response must still be written;
         // otherwise the case would end at the wrong report.
         client.set_write_result(false);
         CloseByDestroyingBrowserWindow(instance);
       }},
      {"new-window request",
       [](Instance& instance, CapturingPipeClient& client) {
         client.set_write_result(false);
         EXPECT_TRUE(instance.control->NewBrowserWindow(1, L"http://127.0.0.1:1/new"));
       }},
      {"authentication request",
       [](Instance& instance, CapturingPipeClient& client) {
         client.set_write_result(false);
         EXPECT_FALSE(instance.control->AuthorizationHeaders(7, "127.0.0.1", {"Negotiate"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecord();
    auto client = std::make_shared<CapturingPipeClient>();
    Instance instance(client, false);
    // Has to be in place before the case runs, so that the exit is recorded and the test goes on.
    // Comparing the whole list demands exactly one exit, with code 1; a second one would fail as
    // well.
    ExitCapture exits;
    c.run(instance, *client);
    EXPECT_EQ(exits.codes(), std::vector<UINT>{1});
  }
}

TEST_F(BrowserCtrlTest, NewBrowserWindowDropsOnlyExactAboutBlankAndEmpty) {
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  EXPECT_TRUE(instance.control->NewBrowserWindow(8, L""));
  EXPECT_TRUE(instance.control->NewBrowserWindow(8, L"about:blank"));
  EXPECT_TRUE(client->Sent().empty());
  // The comparison is case-sensitive, so this spelling is not the dropped "about:blank" and
  // reaches the host unchanged. The return value is true for dropped and sent URLs alike and
  // doesn't tell them apart.
  EXPECT_TRUE(instance.control->NewBrowserWindow(8, L"About:Blank"));
  std::vector<hostsim::Pdu> sent = Named(client->Sent(), "new-window");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].browser_id, 8);
  EXPECT_EQ(sent[0].Text("url"), "About:Blank");
}

TEST_F(BrowserCtrlTest, FailedIOThreadTearsTheInstanceDownAndQuitsTheLoop) {
  // A pipe client without a connection makes the I/O thread fail as soon as the window starts it.
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, true);
  HWND hwnd = instance.hwnd();
  EXPECT_TRUE(RunLoopUntilQuit([&] { PostMessageW(hwnd, WM_BROWSER_PIPE_CONNECT, 0, 0); }));

  // The loop may quit before the browser's close is complete, so pumping goes on until the window
  // and the browser are both gone. Only then are the counts below final.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd) && instance.control->state() == 0; }));
  EXPECT_EQ(Named(client->Sent(), "create-response").size(), 1u);
  EXPECT_TRUE(instance.thread->IsStopRequested());
  EXPECT_EQ(RecordedCalls("CefBrowserHost::CloseBrowser").size(), 1u);
  EXPECT_EQ(RecordedCalls("CefQuitMessageLoop").size(), 1u);
  EXPECT_EQ(Named(client->Sent(), "status-error").size(), 1u);
}

TEST_F(BrowserCtrlTest, PipeWorkerExitQuitsTheLoopWithoutABrowser) {
  Instance instance(std::make_shared<CapturingPipeClient>(), false);
  HWND hwnd = instance.hwnd();
  // Without a browser there is no close to wait for: the window is destroyed and the loop quits,
  // and the check below needs no further pumping.
  EXPECT_TRUE(RunLoopUntilQuit([&] { instance.window->OnPipeWorkerExit(); }));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(RecordedCalls("CefQuitMessageLoop").size(), 1u);
  EXPECT_TRUE(RecordedCalls("CefBrowserHost::CloseBrowser").empty());
}

TEST_F(BrowserCtrlTest, WindowDestroyedAfterTheLastBrowserStopsTheIOThread) {
  HostPipe host(UniqueName(L"browserctrl_destroy_"));
  std::shared_ptr<BrowserPipeClient> client = host.Connect();
  ASSERT_TRUE(client);
  Instance instance(client, true);
  ASSERT_TRUE(instance.CreateMainBrowser());
  ASSERT_TRUE(host.WaitFor("create-response"));
  EXPECT_NE(instance.thread->GetHandle(), INVALID_HANDLE_VALUE);

  CloseByDestroyingBrowserWindow(instance);
  // The thread has to outlive the last browser, because the status error still travels through it
  // to the host. It is stopped only when the window goes.
  ASSERT_TRUE(host.WaitFor("status-error"));
  EXPECT_FALSE(instance.thread->IsStopRequested());

  // DestroyWindow returns after the window has handled its own destruction, so the stop must be
  // complete by now and the wait below can use a timeout of 0. The null from ClearWindow() shows
  // that the client had already let go of the window.
  DestroyWindow(instance.hwnd());
  EXPECT_TRUE(instance.thread->IsStopRequested());
  EXPECT_EQ(WaitForSingleObject(instance.thread->GetHandle(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(client->ClearWindow(), nullptr);
}

TEST_F(BrowserCtrlTest, WindowDestroyedWhileTheBrowserLivesOnlyClearsTheTarget) {
  HostPipe host(UniqueName(L"browserctrl_target_"));
  std::shared_ptr<BrowserPipeClient> client = host.Connect();
  ASSERT_TRUE(client);
  Instance instance(client, true);
  ASSERT_TRUE(instance.CreateMainBrowser());
  ASSERT_TRUE(host.WaitFor("create-response"));

  // The browser's window is a child of this one, so it is destroyed along with it while the
  // control still lists the browser. The I/O thread must keep running here, or the close could not
  // be reported.
  DestroyWindow(instance.hwnd());
  EXPECT_EQ(client->ClearWindow(), nullptr);
  // The I/O thread goes on serving the pipe: the browser's close is still reported.
  ASSERT_TRUE(host.WaitFor("status-error"));
  EXPECT_FALSE(instance.thread->IsStopRequested());
}

TEST_F(BrowserCtrlTest, BrowserIdComesFromThePipeNameUnlessKnown) {
  struct Case {
    std::wstring pipe_name;
    int known_id;
    int expected_id;
  } cases[] = {
      {L"NUVClientSideBrowser_" + std::to_wstring(GetCurrentProcessId()) + L"_321", 0, 321},
      {L"NUVClientSideBrowser_" + std::to_wstring(GetCurrentProcessId()) + L"_322", 5, 5},
      // Shorter than the client-pipe prefix, whatever the process id: no id can be read from it.
      {L"bcnoid" + std::to_wstring(GetCurrentProcessId()), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WStringToUtf8(c.pipe_name));
    HostPipe host(c.pipe_name);
    std::shared_ptr<BrowserPipeClient> client = host.Connect();
    ASSERT_TRUE(client);
    Instance instance(client, true);
    if (c.known_id) instance.control->OnBrowserCreate(static_cast<uint16_t>(c.known_id));
    ASSERT_TRUE(instance.CreateMainBrowser());
    ASSERT_TRUE(host.WaitFor("create-response"));
    EXPECT_EQ(instance.control->browser_id(), c.expected_id);
    // The response carries the id as well, which shows that it was settled before the response
    // went out.
    EXPECT_EQ(Named(host.Received(), "create-response")[0].browser_id, c.expected_id);
  }
}

// Answers whether CEF was handed |expected| as the password, compared without a copy.
class ProxyPasswordCallback : public CefAuthCallback {
 public:
  explicit ProxyPasswordCallback(const std::wstring& expected) : expected_(expected) {}
  void Continue(const CefString&, const CefString& password) override {
    // The length is compared first, so std::equal never reads past the end of the password.
    // Converting it to a std::wstring would be simpler, but would create and free one more copy of
    // the secret.
    matched = password.length() == expected_.size() &&
              std::equal(expected_.begin(), expected_.end(), password.c_str());
  }
  void Cancel() override {}

  // Stays false when Continue() is never called, which is what the dropped and the refused cases
  // expect.
  bool matched = false;

 private:
  // A reference, not a copy, for the same reason. The string it refers to has to outlive the
  // callback; the table of cases does.
  const std::wstring& expected_;
  IMPLEMENT_REFCOUNTING(ProxyPasswordCallback);
};

// The host's proxy password leaves no copy on the heap when its memory is freed: from the proxy command to
// the answer of its proxy's challenge, or to the next command that names no credentials. Short passwords
// live inside the strings' own objects, long ones in blocks of their own.
TEST_F(BrowserCtrlTest, TheHostsProxyPasswordIsWipedBeforeItsMemoryGoes) {
  enum class Then { kAnswered, kDropped, kRefused };
  const struct {
    const char* what;
    std::wstring password;
    // The challenge takes the credentials, the next command drops them, or the parse refuses the command.
    Then then;
  } cases[] = {
      {"short, answered", L"S3cr", Then::kAnswered},
      {"long, answered", L"S3cretPasswordOfTheHostsProxy", Then::kAnswered},
      {"long, dropped", L"S3cretPasswordOfTheHostsProxy", Then::kDropped},
      {"long, refused at the port", L"S3cretPasswordOfTheHostsProxy", Then::kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Instance instance(std::make_shared<CapturingPipeClient>(), false);
    ASSERT_TRUE(instance.CreateMainBrowser());
    // Built before the watch begins, so the temporaries of this concatenation, which contain the
    // password, are freed unnoticed. The refused case ends in ":3128:9", a port that can't be
    // parsed, after the credentials have already been read.
    const std::wstring command =
        L"http://me:" + c.password + L"@proxy.test:3128" + (c.then == Then::kRefused ? L":9" : L"");
    CefRefPtr<ProxyPasswordCallback> callback = new ProxyPasswordCallback(c.password);
    WatchSecret(c.password);
    instance.control->OnBrowserSetProxy(1, command);
    if (c.then == Then::kAnswered) {
      // Host and port match those of the command, and the flag says that a proxy is asking; the
      // stored credentials go to the callback.
      EXPECT_TRUE(instance.control->OnCefGetAuthCredentials(nullptr, "http://127.0.0.1/", true, "proxy.test", 3128,
                                                            "r", "basic", callback));
    } else if (c.then == Then::kDropped) {
      instance.control->OnBrowserSetProxy(1, L"other.test:3128");
    }
    // The watch ends before the command string and the case's own password are freed at the end of
    // their scopes; those copies belong to the test and are not wiped.
    StopWatchingSecret();
    EXPECT_EQ(callback->matched, c.then == Then::kAnswered);
    EXPECT_FALSE(SecretFreed());
  }
}

}  // namespace
}  // namespace browserctrl_test
