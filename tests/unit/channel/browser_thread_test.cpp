// The browser I/O thread over a real pipe, with CEF's UI thread (the stand-in) on the test's main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "channel/browser_pipe_client.h"
#include "channel/browser_thread.h"
#include "channel/browser_window_messages.h"
#include "channel/pdu.h"
#include "channel/pipe_worker_window.h"
#include "channel_test_util.h"
#include "include/base/cef_scoped_refptr.h"
#include "include/cef_app.h"

// The instance window as the I/O thread sees it: a test double of the window side's three functions.
class NuvBrowserCefWindow {
 public:
  // Atomic because the I/O thread and the test's main thread may both touch them. refs is the
  // balance of the add and release calls below, so 0 means that nobody holds the window.
  std::atomic<int> refs{0};
  std::atomic<int> exits{0};
  std::atomic<uint32_t> exit_code{0};
  std::atomic<DWORD> exit_thread{0};
  std::atomic<DWORD> release_thread{0};
};

// These three stay outside the unnamed namespace: they need external linkage for the channel
// code's calls to bind to them.
void AddRefPipeWorkerWindow(NuvBrowserCefWindow* window) { ++window->refs; }
void ReleasePipeWorkerWindow(NuvBrowserCefWindow* window) {
  // Stored before the count drops, so a test that sees refs at 0 also reads the final thread id.
  window->release_thread = GetCurrentThreadId();
  --window->refs;
}
void HandPipeWorkerExitToWindow(NuvBrowserCefWindow* window, uint32_t exit_code) {
  // Counted before the code and thread id are stored. Tests poll exits on the UI thread, where the
  // hand-off itself is expected to run, so they see all three values together.
  ++window->exits;
  window->exit_code = exit_code;
  window->exit_thread = GetCurrentThreadId();
}

namespace {

// Lowest byte first: 0x01020304 becomes 04 03 02 01.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// Ten fixed bytes, the text's length in four bytes, then the text without a terminator: "{}{}"
// gives 10 + 4 + 4 = 18 bytes.
Bytes SettingsPdu(const std::string& json) {
  return Concat({{1, 0, 0xFF, 0xFF, 0, 0, 10, 0, 0, 0}, Le32(static_cast<uint32_t>(json.size())),
                 Bytes(json.begin(), json.end())});
}
// The tests expect pdu::BuildCreateBrowserResponse(3, 0) as the answer to this request.
const Bytes kCreatePdu = {3, 0, 2, 0, 0, 0};

// A thread that still runs yields STILL_ACTIVE (259), so the code means something only after the
// thread has ended.
DWORD ExitCodeOf(CBrowserThread* thread) {
  DWORD code = 0;
  GetExitCodeThread(thread->GetHandle(), &code);
  return code;
}

// A zero timeout makes this a poll that never blocks.
bool HasEnded(CBrowserThread* thread) { return WaitForSingleObject(thread->GetHandle(), 0) == WAIT_OBJECT_0; }

bool g_cef_started = false;
// Starts CEF for the first fixture that needs it. Later tests share the running instance, and
// CefEnvironment shuts it down once, after the last test.
void EnsureCef() {
  if (g_cef_started) return;
  CefMainArgs args(GetModuleHandleW(nullptr));
  CefSettings settings;
  settings.no_sandbox = true;
  g_cef_started = CefInitialize(args, settings, nullptr, nullptr);
  ASSERT_TRUE(g_cef_started);
}

class CefEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_cef_started) CefShutdown();
  }
};
// Registered during static initialisation, before the tests run; googletest takes ownership and
// deletes the object.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CefEnvironment);

// A client whose reads the test can follow.
class TestClient : public BrowserPipeClient {
 public:
  TestClient() : BrowserPipeClient(nullptr) {}
  void OnPipeMessageRead(const uint8_t* data, size_t size) override {
    // Sampled before the base class handles the message, because handling it can queue an answer
    // and raise the count.
    queued_at_read = GetPipeClient()->GetQueuedMessageCount();
    BrowserPipeClient::OnPipeMessageRead(data, size);
    // Raised last, so a test that sees the new count knows the message was handled. A handler that
    // throws leaves it unchanged.
    ++reads;
  }
  std::atomic<int> reads{0};
  std::atomic<size_t> queued_at_read{0};
};

// No test before this one starts CEF: a thread object released before CEF's context exists is deleted at
// once on the releasing thread.
TEST(BrowserThreadNoCefTest, ReleasedBeforeCefStartsIsDeletedAtOnce) {
  // Holds only while this test runs ahead of every fixture that calls EnsureCef; shuffled tests
  // would fail here.
  ASSERT_FALSE(g_cef_started);
  auto client = std::make_shared<TestClient>();
  NuvBrowserCefWindow window;
  {
    scoped_refptr<CBrowserThread> thread(CBrowserThread::Create(client));
    ASSERT_TRUE(thread);
    thread->SetWindow(&window);
    EXPECT_EQ(window.refs, 1);
    // One reference is the test's, the other the thread object's; the second must go with the
    // thread at the end of the block.
    EXPECT_EQ(client.use_count(), 2);
  }
  EXPECT_EQ(client.use_count(), 1);
  EXPECT_EQ(window.refs, 0);
  EXPECT_EQ(window.release_thread, GetCurrentThreadId());
}

// Keeps what is posted to the instance window, whichever loop dispatches it: CefDoMessageLoopWork runs the
// thread's whole message queue, as the test's own loop does.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* posted = reinterpret_cast<std::vector<PostedMessage>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Once TearDown has cleared the user data, late messages fall through to DefWindowProcW and no
  // longer touch the vector.
  if (posted && message >= WM_USER) {
    posted->push_back({hwnd, message, wparam, lparam});
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Each test gets a connected pipe and a thread that is created but not started, so it can prepare
// messages, callbacks or windows before calling Start. The test's main thread plays the UI thread
// and must pump for CEF tasks and window messages to arrive.
class BrowserThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureCef();
    SetWindowLongPtrW(window_.hwnd(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&posted_));
    SetWindowLongPtrW(window_.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc));
    client_ = std::make_shared<TestClient>();
    ASSERT_TRUE(client_->Connect(server_.name(), 0));
    ASSERT_TRUE(server_.Accept());
    client_->SetWindow(window_.hwnd());
    thread_ = CBrowserThread::Create(client_);
    ASSERT_TRUE(thread_);
    // Takes the reference that brings refs to 1; tests later check that the run gave it back.
    thread_->SetWindow(&instance_window_);
  }
  void TearDown() override {
    // The order matters: the thread ends first, then its object is released on the UI thread, then
    // a short pump delivers what is still queued. Only after that is the window cut off from
    // posted_ and the kept records freed.
    if (thread_) thread_->Stop(true);
    thread_ = nullptr;
    PumpFor(20);
    SetWindowLongPtrW(window_.hwnd(), GWLP_USERDATA, 0);
    for (const PostedMessage& m : posted_) FreeRecord(m);
  }

  // Runs the UI thread (its CEF tasks and messages) until done; messages for the instance window are kept.
  bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is checked before the deadline, so it is asked at least once even with a
    // timeout of 0.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      CefDoMessageLoopWork();
      // Sleeps at most 5 ms, so changes made by the I/O thread without a message are noticed too.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
  }
  // The condition never holds, so this pumps for the whole span; the false answer is expected and
  // dropped.
  void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }
  bool WasPosted(UINT message) const {
    for (const PostedMessage& m : posted_) {
      if (m.message == message) return true;
    }
    return false;
  }
  static void FreeRecord(const PostedMessage& m) {
    // These two messages carry a BrowserIdRecord in lparam that the receiver has to take over.
    // RecordingProc only stores the message, so the record is taken here.
    if (m.message == WM_BROWSER_CREATE || m.message == WM_BROWSER_SET_BROWSER_ID) {
      TakeBrowserRecord<BrowserIdRecord>(m.window, m.message, m.lparam);
    }
  }
  // Waits until the I/O thread has a read pending (its read event is down).
  bool ReadPends() {
    HANDLE read_event = client_->GetPipeClient()->GetReadEvent();
    return PumpUntil([&] { return WaitForSingleObject(read_event, 0) == WAIT_TIMEOUT; });
  }

  // Members are destroyed in reverse order, so thread_ goes before the client, the instance window
  // and the pipe server it works with.
  TestPipeServer server_{"iothread"};
  MessageWindow window_;
  NuvBrowserCefWindow instance_window_;
  std::shared_ptr<TestClient> client_;
  scoped_refptr<CBrowserThread> thread_;
  std::vector<PostedMessage> posted_;
};

// One request has two effects: an answer on the pipe and a WM_BROWSER_CREATE post to the window.
// The thread must go on running afterwards.
TEST_F(BrowserThreadTest, ServesHostCommandsAndWritesTheAnswers) {
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(server_.WriteMessage(kCreatePdu));
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildCreateBrowserResponse(3, 0));
  ASSERT_TRUE(PumpUntil([&] { return WasPosted(WM_BROWSER_CREATE); }));
  EXPECT_FALSE(HasEnded(thread_.get()));
}

TEST_F(BrowserThreadTest, StopFromTheUiThreadEndsWithZeroAndNoHandOff) {
  ASSERT_TRUE(thread_->Start());
  // Makes sure Stop meets a thread that is waiting with a read open, not one still starting up.
  ASSERT_TRUE(ReadPends());
  EXPECT_FALSE(thread_->IsStopRequested());
  EXPECT_TRUE(thread_->Stop(true));
  EXPECT_TRUE(thread_->IsStopRequested());
  EXPECT_TRUE(HasEnded(thread_.get()));
  EXPECT_EQ(ExitCodeOf(thread_.get()), 0u);
  // Gives a hand-off that should not exist time to arrive before the count is checked.
  PumpFor(50);
  EXPECT_EQ(instance_window_.exits, 0);
  EXPECT_EQ(instance_window_.refs, 0);  // the run dropped its window reference
}

TEST_F(BrowserThreadTest, StopFromTheThreadItselfEndsAfterTheStep) {
  // -1 tells a callback that never ran from an answer of false (0) or true (1).
  std::atomic<int> stop_result{-1};
  client_->SetClientSettingsCallback([&](uint16_t, const std::string&) {
    // The callback runs on the I/O thread, where waiting for the thread's end would never return;
    // Stop answers false and the loop ends after this step.
    stop_result = thread_->Stop(true) ? 1 : 0;  // no join on itself
  });
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(server_.WriteMessage(SettingsPdu("{}{}")));
  ASSERT_TRUE(PumpUntil([&] { return HasEnded(thread_.get()); }));
  EXPECT_EQ(stop_result, 0);
  EXPECT_EQ(ExitCodeOf(thread_.get()), 0u);
  EXPECT_EQ(instance_window_.exits, 0);
}

TEST_F(BrowserThreadTest, ReadsBeforeItWritesWhenBothEventsAreSignalled) {
  // Both the request and the outgoing message are in place before Start, so the first wait finds
  // two events signalled and the choice between them shows.
  ASSERT_TRUE(server_.WriteMessage(kCreatePdu));
  client_->SendMessage_BrowserStatusErrorC2H(3, 0, 0xFFFFFFFF);  // the write event is up as well
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(PumpUntil([&] { return client_->reads == 1; }));
  // The status error is the one message queued. Had the write come first, the count would be 0.
  // The create answer is queued behind it, hence the order of the two reads below.
  EXPECT_EQ(client_->queued_at_read, 1u);  // nothing had been written yet
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildStatusError(3, 0, 0xFFFFFFFF));
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildCreateBrowserResponse(3, 0));
}

TEST_F(BrowserThreadTest, AHostThatBreaksThePipeLeavesTheThreadWaitingForItsStop) {
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(ReadPends());
  server_.Close();
  // The window is told of the break, but the loop does not end by itself: only the later Stop ends
  // it, with code 0 and no hand-off.
  ASSERT_TRUE(PumpUntil([&] { return WasPosted(WM_BROWSER_PIPE_DISCONNECT); }));
  PumpFor(100);
  EXPECT_FALSE(HasEnded(thread_.get()));
  EXPECT_TRUE(thread_->Stop(true));
  EXPECT_EQ(ExitCodeOf(thread_.get()), 0u);
  EXPECT_EQ(instance_window_.exits, 0);
}

TEST_F(BrowserThreadTest, AFailedReadStepEndsWith30AndHandsOffToTheUiThreadOnce) {
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(ReadPends());
  // A read cancelled from another thread completes with ERROR_OPERATION_ABORTED.
  ASSERT_TRUE(client_->GetPipeClient()->CancelPendingRead());
  ASSERT_TRUE(PumpUntil([&] { return instance_window_.exits > 0; }));
  // Pumps on after the first hand-off so that a second one would be counted.
  PumpFor(50);
  EXPECT_EQ(ExitCodeOf(thread_.get()), 30u);
  EXPECT_EQ(instance_window_.exits, 1);
  EXPECT_EQ(instance_window_.exit_code, 30u);
  EXPECT_EQ(instance_window_.exit_thread, GetCurrentThreadId());
  EXPECT_EQ(instance_window_.refs, 0);  // the task's reference went with it
}

TEST_F(BrowserThreadTest, ExceptionsInsideAStepBecomeItsFailureCode) {
  // Thrown on the I/O thread inside the read step, which turns it into 30, the same code a failed
  // read gives. The pipe itself stays connected.
  client_->SetClientSettingsCallback([](uint16_t, const std::string&) { throw std::runtime_error("boom"); });
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(server_.WriteMessage(SettingsPdu("{}{}")));
  ASSERT_TRUE(PumpUntil([&] { return instance_window_.exits > 0; }));
  EXPECT_EQ(ExitCodeOf(thread_.get()), 30u);
  EXPECT_EQ(instance_window_.exit_code, 30u);
  EXPECT_TRUE(client_->GetPipeClient()->IsConnected());
}

TEST_F(BrowserThreadTest, ARaisedStatusCodeEndsTheRunAtTheNextWriteStep) {
  std::atomic<bool> raised{false};
  client_->SetClientSettingsCallback([&](uint16_t, const std::string&) {
    raised = true;
    // The suffix makes this an unsigned long, the type behind DWORD on Windows. Handlers match the
    // thrown type without converting numbers, so a plain int would not be the same case.
    throw 1234ul;
  });
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(server_.WriteMessage(SettingsPdu("{}{}")));
  ASSERT_TRUE(PumpUntil([&] { return raised.load(); }));
  PumpFor(100);
  EXPECT_FALSE(HasEnded(thread_.get()));  // no further read starts; the loop waits for a write
  // Queuing a message triggers the write step. The message still reaches the host, and then the
  // run ends with the raised 1234.
  client_->SendMessage_BrowserStatusErrorC2H(1, 0, 0xFFFFFFFF);
  ASSERT_TRUE(PumpUntil([&] { return instance_window_.exits > 0; }));
  EXPECT_EQ(ExitCodeOf(thread_.get()), 1234u);
  EXPECT_EQ(instance_window_.exit_code, 1234u);
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildStatusError(1, 0, 0xFFFFFFFF));
}

// The thread's CPU time, user and kernel, in 100 ns units.
uint64_t CpuTime(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  // Joins the two 32-bit halves: high 1 and low 0 give 4294967296 units, about 429 seconds.
  auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return ticks(kernel) + ticks(user);
}

TEST_F(BrowserThreadTest, InputInTheThreadsQueueIsDrained) {
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(ReadPends());
  // PostThreadMessageW fails for a thread without a message queue, so the true answers also show
  // that the I/O thread has one.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(PostThreadMessageW(thread_->GetThreadId(), WM_USER + 1, 0, 0));
  // Input left in the queue would wake every later wait at once: the thread would spin.
  const uint64_t before = CpuTime(thread_->GetHandle());
  PumpFor(500);
  // The limit is 1000000 units of 100 ns. A spinning thread would use close to 5000000 in this
  // time, a waiting one next to nothing.
  EXPECT_LT(CpuTime(thread_->GetHandle()) - before, 1000000u) << "more than 100 ms of CPU in 500 ms";
  ASSERT_TRUE(server_.WriteMessage(kCreatePdu));
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildCreateBrowserResponse(3, 0));
  EXPECT_TRUE(thread_->Stop(true));
  EXPECT_EQ(ExitCodeOf(thread_.get()), 0u);
}

TEST_F(BrowserThreadTest, ASecondThreadServesThePipeAfterATemporaryOneLeftWithAReadPending) {
  // The start-up settings fetch when the host stays silent: a temporary thread without window waits with
  // a read pending until it is stopped, and is then destroyed by its owner.
  client_->ClearWindow();
  scoped_refptr<CBrowserThread> temporary(CBrowserThread::Create(client_));
  ASSERT_TRUE(temporary->Start());
  ASSERT_TRUE(ReadPends());
  // Only asks for the stop; the wait is the separate Join below.
  EXPECT_TRUE(temporary->Stop(false));
  ASSERT_TRUE(temporary->Join());
  EXPECT_EQ(ExitCodeOf(temporary.get()), 0u);
  temporary = nullptr;  // deleted on this, the UI, thread

  // The instance's own thread takes over the same pipe.
  client_->SetWindow(window_.hwnd());
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(server_.WriteMessage(kCreatePdu));
  // The request must reach the second thread although the first one left while its read was open.
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildCreateBrowserResponse(3, 0));
  ASSERT_TRUE(PumpUntil([&] { return WasPosted(WM_BROWSER_CREATE); }));
  PumpFor(50);
  EXPECT_FALSE(HasEnded(thread_.get()));
  EXPECT_EQ(instance_window_.exits, 0);
}

TEST_F(BrowserThreadTest, TheSettingsCallbackStopsItsThreadWithoutWaiting) {
  scoped_refptr<CBrowserThread> temporary(CBrowserThread::Create(client_));
  client_->ClearWindow();
  // A plain string is enough: the I/O thread writes it, and the test reads it only after Join,
  // which orders the two.
  std::string settings;
  client_->SetClientSettingsCallback([&](uint16_t, const std::string& json) {
    settings = json;
    // Called on the temporary thread itself, so it must not wait; the owner joins from the main
    // thread.
    temporary->Stop(false);
  });
  ASSERT_TRUE(temporary->Start());
  ASSERT_TRUE(ReadPends());
  ASSERT_TRUE(server_.WriteMessage(SettingsPdu("{\"a\":1}")));
  ASSERT_TRUE(temporary->Join());
  EXPECT_EQ(ExitCodeOf(temporary.get()), 0u);
  EXPECT_EQ(settings, "{\"a\":1}");
  // The callback refers to the local settings and temporary, so it is removed before temporary is
  // released and before thread_ serves the same client.
  client_->SetClientSettingsCallback(nullptr);
  temporary = nullptr;

  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(server_.WriteMessage(kCreatePdu));
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildCreateBrowserResponse(3, 0));
}

TEST_F(BrowserThreadTest, WithoutAConnectionTheRunEndsAtOnceAndHandsOff) {
  class Unconnected : public BrowserPipeClient {
   public:
    Unconnected() : BrowserPipeClient(nullptr) {}
  };
  struct Case {
    const char* name;
    std::shared_ptr<BrowserPipeClient> client;
  };
  // Both kinds of missing connection must end the same way: a client pointer that is null and a
  // client that was never connected.
  const Case cases[] = {{"no client", nullptr}, {"client without connection", std::make_shared<Unconnected>()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the thread, so it outlives the object that holds a reference to it.
    NuvBrowserCefWindow window;
    scoped_refptr<CBrowserThread> thread(CBrowserThread::Create(c.client));
    thread->SetWindow(&window);
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(thread->Join());
    EXPECT_EQ(ExitCodeOf(thread.get()), 0x80004003u);
    // Join proves only that the thread has ended; the hand-off reaches the window when the UI
    // thread pumps.
    ASSERT_TRUE(PumpUntil([&] { return window.exits == 1; }));
    EXPECT_EQ(window.exit_code, 0x80004003u);
    // Released before the check, so that neither the thread object nor the finished hand-off may
    // still hold the window.
    thread = nullptr;
    EXPECT_EQ(window.refs, 0);
  }
}

TEST_F(BrowserThreadTest, ReleasedOffTheUiThreadIsDeletedOnIt) {
  CBrowserThread* raw = CBrowserThread::Create(client_);
  // The only reference, so the Release on the other thread is the last one; raw must not be used
  // after it.
  raw->AddRef();
  NuvBrowserCefWindow window;
  raw->SetWindow(&window);
  std::thread([raw] { raw->Release(); }).join();
  // Nothing has been pumped since the release, so the window reference is still held.
  EXPECT_EQ(window.refs, 1);  // not yet: the deletion waits for the UI thread
  ASSERT_TRUE(PumpUntil([&] { return window.refs == 0; }));
  EXPECT_EQ(window.release_thread, GetCurrentThreadId());
}

TEST_F(BrowserThreadTest, SetWindowReplacesTheReferenceHeld) {
  NuvBrowserCefWindow other;
  // Swaps the references: the fixture's window falls from 1 to 0 and the new one rises to 1. A
  // null window afterwards just drops the one held.
  thread_->SetWindow(&other);
  EXPECT_EQ(instance_window_.refs, 0);
  EXPECT_EQ(other.refs, 1);
  thread_->SetWindow(nullptr);
  EXPECT_EQ(other.refs, 0);
}

TEST_F(BrowserThreadTest, OnWindowDestroyStopsThePosts) {
  // Called before Start, so the whole run has no window to post to. The host still gets its
  // answer, but no WM_BROWSER_CREATE may arrive.
  thread_->OnWindowDestroy();
  ASSERT_TRUE(thread_->Start());
  ASSERT_TRUE(server_.WriteMessage(kCreatePdu));
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildCreateBrowserResponse(3, 0));
  PumpFor(50);
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
