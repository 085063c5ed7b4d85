// A delegate released while CEF does not run its thread (before start, after shutdown) is deleted at once
// on the releasing thread: the deletion cannot be posted, and trying again would never end.
#include <gtest/gtest.h>

#include "cef_test_env.h"
#include "fake_delegate.h"

namespace handler_test {
namespace {

void ExpectDeletedHere(CefThreadId delete_thread) {
  Watched watched;
  FakeDelegate* delegate = watched.Make(delete_thread);
  delegate->Release();
  EXPECT_EQ(watched.deletions.load(), 1);
  EXPECT_EQ(watched.thread.load(), static_cast<int>(OnThread::Other));
}

TEST(HandlerDelegateDeletion, WithoutCefThreadsTheReleasingThreadDeletesAtOnce) {
  {
    SCOPED_TRACE("before start");
    ExpectDeletedHere(TID_IO);
    ExpectDeletedHere(TID_UI);
  }
  ASSERT_TRUE(StartCef());
  CefShutdown();
  {
    SCOPED_TRACE("after shutdown");
    ExpectDeletedHere(TID_IO);
    ExpectDeletedHere(TID_UI);
  }
}

}  // namespace
}  // namespace handler_test
