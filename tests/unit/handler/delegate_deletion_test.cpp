// Where a handler delegate dies: on the CEF thread it names, whichever thread drops the last reference.
#include <windows.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "cef_test_env.h"
#include "fake_delegate.h"

namespace handler_test {
namespace {

// Google Test sets this up once before the first test and tears it down after the last, so the
// tests of this binary share one run of CEF.
class CefEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(StartCef()); }
  void TearDown() override { CefShutdown(); }
};
// The pointer exists so that the registration runs during static initialisation, before the tests
// start. Google Test owns and deletes the environment.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CefEnvironment);

// Holds CEF's IO thread in a task until Open().
class IoGate {
 public:
  // The event is a manual-reset one, so it stays open once Open has run. The 10 second limit keeps
  // a failed test from blocking the IO thread for good.
  IoGate() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    HANDLE event = event_;
    CefPostTask(TID_IO, base::BindOnce([](HANDLE e) { WaitForSingleObject(e, 10000); }, event));
  }
  ~IoGate() {
    Open();
    CloseHandle(event_);
  }
  void Open() { SetEvent(event_); }

 private:
  HANDLE event_;
};

// The gate makes the middle check certain. Without it the IO thread could delete the delegate
// before the test looks, and a correct deletion there would look like one on the UI thread.
TEST(HandlerDelegateDeletion, ControlReleasedLastOnUiIsDeletedLaterOnIoOnce) {
  Watched watched;
  FakeDelegate* control = watched.Make(TID_IO);
  {
    IoGate gate;
    control->Release();
    EXPECT_FALSE(watched.Deleted()) << "deleted on the UI thread";
    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return watched.Deleted(); }));
  }
  EXPECT_EQ(watched.thread.load(), static_cast<int>(OnThread::IO));
  // One deletion has been seen by now. The extra pumping gives a second one time to show up before
  // the count is checked.
  PumpFor(100);
  EXPECT_EQ(watched.deletions.load(), 1);
}

// Joining the thread blocks the UI thread, so a deletion posted to it cannot run before the
// pumping starts. The flag starts as true so that a thread body that did not run would fail the
// test.
TEST(HandlerDelegateDeletion, WindowReleasedLastOnAnotherThreadIsDeletedLaterOnUi) {
  Watched watched;
  FakeDelegate* window = watched.Make(TID_UI);
  bool deleted_before_return = true;
  // Stands for the instance's I/O thread; the UI thread does not pump while it runs.
  std::thread io([&] {
    window->Release();
    deleted_before_return = watched.Deleted();
  });
  io.join();
  EXPECT_FALSE(deleted_before_return);
  ASSERT_TRUE(PumpUntil([&] { return watched.Deleted(); }));
  EXPECT_EQ(watched.thread.load(), static_cast<int>(OnThread::UI));
  PumpFor(100);
  EXPECT_EQ(watched.deletions.load(), 1);
}

// Both the release and the check sit in one task on the named thread, so a deletion that was
// merely posted there could not have run between them.
TEST(HandlerDelegateDeletion, ReleasedLastOnItsOwnThreadIsDeletedBeforeReleaseReturns) {
  for (CefThreadId thread : {TID_UI, TID_IO}) {
    SCOPED_TRACE(thread == TID_UI ? "UI" : "IO");
    Watched watched;
    FakeDelegate* delegate = watched.Make(thread);
    bool deleted_before_return = false;
    ASSERT_TRUE(RunOn(thread, [&] {
      delegate->Release();
      deleted_before_return = watched.Deleted();
    }));
    EXPECT_TRUE(deleted_before_return);
    EXPECT_EQ(watched.thread.load(), static_cast<int>(thread == TID_UI ? OnThread::UI : OnThread::IO));
    EXPECT_EQ(watched.deletions.load(), 1);
  }
}

// The reference from Make is held throughout, so none of the 4 x 2000 AddRef and Release pairs may
// bring the count to zero. The single Release after the join is the one that deletes.
TEST(HandlerDelegateDeletion, ReferencesTakenOnSeveralThreadsDeleteOnceOnTheNamedThread) {
  Watched watched;
  FakeDelegate* control = watched.Make(TID_IO);
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        control->AddRef();
        control->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(watched.Deleted());
  control->Release();
  ASSERT_TRUE(PumpUntil([&] { return watched.Deleted(); }));
  PumpFor(100);
  EXPECT_EQ(watched.deletions.load(), 1);
  EXPECT_EQ(watched.thread.load(), static_cast<int>(OnThread::IO));
}

TEST(HandlerDelegateDefaults, BaseBodiesAnswerCefDefaults) {
  // The fake overrides every slot; the base bodies are called by name.
  scoped_refptr<FakeDelegate> fake = new FakeDelegate;
  NuvBrowserCefHandler::Delegate* base = fake.get();
  EXPECT_FALSE(base->NuvBrowserCefHandler::Delegate::OnPopupBeforeFirstNavigation(nullptr, L"http://x/"));
  EXPECT_FALSE(
      base->NuvBrowserCefHandler::Delegate::OnProcessMessageReceived(nullptr, nullptr, PID_RENDERER, nullptr));
  EXPECT_FALSE(base->NuvBrowserCefHandler::Delegate::OnRequestMediaAccessPermission(nullptr, nullptr, "", 1, nullptr));
  // This default is true, unlike the fake's own answer, which is false until a test sets it.
  EXPECT_TRUE(base->NuvBrowserCefHandler::Delegate::AuthorizationHeaders(7, "host", {"Negotiate"}));
  EXPECT_EQ(base->NuvBrowserCefHandler::Delegate::GetDeleteThreadId(), TID_UI);
}

}  // namespace
}  // namespace handler_test
