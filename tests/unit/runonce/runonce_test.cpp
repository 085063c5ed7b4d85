// The single-instance manager: its decisions against a scripted pipe, and one hand-over over real pipes
// inside this process (Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE and pipe DACLs, so two real processes
// would both become servers).
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/run_once_manager.h"

namespace {

// Runs NUVBrowserRunOnceManager over two pipe layers: FakePipeApi, which holds messages in queues
// and scripts failures, and RealPipeApi, which uses real named pipes. With the fake, the manager
// owns the api object while the test keeps the Shared state, scripts errors there first and reads
// the recorded calls afterwards. A message for the listener passes through connect, read, echo and
// disconnect, and an accepted name also reaches a LaunchLog. Listener tests call Initialize, set
// the launch function where one is needed, call StartCefAppServer, and then destroy the manager,
// which must end the listener. The last tests check the pipe's security descriptor and the search
// for the logon SID.
HANDLE const kServer = reinterpret_cast<HANDLE>(0x1001);
// Both values only tell the two ends apart: WriteFile and ReadFile compare a handle with kServer
// and treat every other value as the client end. No kernel object stands behind them, so they must
// not reach a real Win32 call.
HANDLE const kClient = reinterpret_cast<HANDLE>(0x2001);

// An in-memory message pipe with one server end. Client writes go to this process's own listener, or,
// with other_owner, to a simulated serving process whose answer the test chooses.
class FakePipeApi : public INuvBrowserNamedPipeApi {
 public:
  // Owned jointly by the fixture and the FakePipeApi, so the records can still be read after
  // manager.reset() has destroyed the api object. The listener thread and the test thread both use
  // it, which is why access while the listener runs goes through lock.
  struct Shared {
    std::mutex lock;
    // Signals deliveries, connects, echoes, disconnects and cancels alike. Each wait therefore
    // needs its own predicate, and notifiers use notify_all, because a single wake-up could go to
    // a waiter whose condition is still false.
    std::condition_variable changed;
    std::deque<DWORD> create_errors;  // one failing CreateNamedPipe each; then success
    std::deque<DWORD> open_errors;    // one failing CreateFile each; then success
    bool wait_succeeds = true;
    bool other_owner = false;
    // The simulated owner's answer: echo unless set; no_answer makes the client's read fail with read_error.
    std::string other_answer;
    // Takes effect only with other_owner set and no_answer clear, since WriteFile tests those two
    // first.
    bool answer_differs = false;
    bool no_answer = false;
    // The default is what a pipe read reports once the other end has closed.
    DWORD read_error = ERROR_BROKEN_PIPE;
    // WriteFile still returns TRUE and the whole message is still answered, so only the reported
    // count shows the failure. The value must not exceed the size of the write, as the unsigned
    // subtraction would wrap.
    DWORD short_write_by = 0;  // a client write reports this many bytes fewer
    bool write_fails = false;
    // Set by CancelSynchronousIo and used up by ConnectNamedPipe. It stays set when no connect is
    // waiting, so a cancel that comes early ends a later connect instead of getting lost.
    bool cancel = false;
    // Copied from from_own_client when the listener has read a message whole, and used by the
    // server's next write. This works because one message is read and answered before the next one
    // is read.
    bool echo_to_client = false;
    // A client came and went before the listener's connect: every connect fails with ERROR_NO_DATA until
    // the instance is disconnected.
    bool stale_client = false;
    // The next message to the server breaks off after its first piece.
    bool break_mid_message = false;
    // Runs at the start of each CreateFile, without the lock.
    std::function<void()> on_open;

    // One element per message, not per read: ReadFile hands the front element out in pieces and
    // removes it after the last one.
    std::deque<std::string> to_server, to_client;
    // Runs parallel to to_server. A push or pop on one needs the same on the other, or an echo
    // would be routed by another message's entry.
    std::deque<bool> from_own_client;  // per message to the server: whose echo goes back to this process
    // Bytes already read of the front message. Nonzero only between the pieces of one message, and
    // back at 0 whenever that message leaves the queue.
    size_t server_offset = 0, client_offset = 0;
    // The read counters count calls, not messages, and go up before the call blocks or fails. A
    // 1225-byte echo read through a 512-byte buffer counts as 3.
    int server_reads = 0, client_reads = 0, create_calls = 0, open_calls = 0, cancels = 0, flushes = 0,
        disconnects = 0, connects = 0;
    std::vector<DWORD> waits;
    std::vector<std::string> client_writes, echoes;
    std::vector<HANDLE> closed;
    std::wstring created_name;
    // Starting timeout, and share below, at 1 keeps a call that never happened from passing the
    // tests, which expect 0 for both.
    DWORD open_mode = 0, pipe_mode = 0, instances = 0, out_size = 0, in_size = 0, timeout = 1;
    DWORD access = 0, share = 1, creation = 0, client_mode = 0;

    // Another process connects and hands this message over.
    void Deliver(const std::string& message) {
      // Both queues grow under one lock, so the listener cannot see a message without its origin.
      // The notification wakes a listener blocked in its connect, which waits for a queued
      // message.
      std::lock_guard<std::mutex> hold(lock);
      to_server.push_back(message);
      from_own_client.push_back(false);
      changed.notify_all();
    }
  };

  explicit FakePipeApi(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

  // Records its arguments even when the call fails, then uses up one scripted error. With
  // create_errors = {ERROR_ACCESS_DENIED} the first attempt fails and a second one would get
  // kServer and own the pipe.
  HANDLE CreateNamedPipe(const wchar_t* name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances,
                         DWORD out_size, DWORD in_size, DWORD timeout) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    ++s_->create_calls;
    s_->created_name = name;
    s_->open_mode = open_mode;
    s_->pipe_mode = pipe_mode;
    s_->instances = max_instances;
    s_->out_size = out_size;
    s_->in_size = in_size;
    s_->timeout = timeout;
    return Fail(s_->create_errors) ? INVALID_HANDLE_VALUE : kServer;
  }
  HANDLE CreateFile(const wchar_t*, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD creation, DWORD,
                    HANDLE) override {
    // The callback takes the lock itself, through Deliver for example, and std::mutex is not
    // recursive: calling it below the lock_guard would deadlock.
    if (s_->on_open) s_->on_open();
    std::lock_guard<std::mutex> hold(s_->lock);
    ++s_->open_calls;
    s_->access = access;
    s_->share = share;
    s_->creation = creation;
    return Fail(s_->open_errors) ? INVALID_HANDLE_VALUE : kClient;
  }
  // A connection exists here only as its message: the call returns when something is queued, not
  // when a client opens the pipe. A client that opens and writes nothing therefore never wakes the
  // listener.
  BOOL ConnectNamedPipe(HANDLE, OVERLAPPED*) override {
    std::unique_lock<std::mutex> hold(s_->lock);
    // Counted and signalled before blocking. The lock is released only inside the wait below, so a
    // test that sees the new count knows that the listener has entered its connect.
    ++s_->connects;
    s_->changed.notify_all();
    if (s_->stale_client) {
      SetLastError(ERROR_NO_DATA);
      return FALSE;
    }
    s_->changed.wait(hold, [&] { return !s_->to_server.empty() || s_->cancel; });
    // Tested before success is reported, so a pending cancel wins over a queued message. Clearing
    // it makes one cancel end one connect; left set, it would fail the later ones too.
    if (s_->cancel) {
      s_->cancel = false;
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    return TRUE;
  }
  BOOL SetNamedPipeHandleState(HANDLE, DWORD* mode, DWORD*, DWORD*) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->client_mode = *mode;
    return TRUE;
  }
  // Returns at once and only notes the timeout, so a test can check a 20000 ms wait without
  // spending that time.
  BOOL WaitNamedPipe(const wchar_t*, DWORD timeout_ms) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->waits.push_back(timeout_ms);
    if (!s_->wait_succeeds) SetLastError(ERROR_SEM_TIMEOUT);
    return s_->wait_succeeds;
  }
  BOOL FlushFileBuffers(HANDLE) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    ++s_->flushes;
    return TRUE;
  }
  BOOL DisconnectNamedPipe(HANDLE) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    ++s_->disconnects;
    // Nothing else clears the flag. A listener that merely repeated its connect would keep failing
    // and never reach the queued message.
    s_->stale_client = false;
    // WaitForEchoes and several tests wait on the disconnect count and sleep until this
    // notification.
    s_->changed.notify_all();
    return TRUE;
  }
  // The handle gives the direction. A server write is an echo: it is always recorded, but queued
  // for the client only if the message came from this process. A client write goes to the own
  // listener or, with other_owner, straight to the scripted answer.
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, OVERLAPPED*) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    const std::string bytes(static_cast<const char*>(buffer), size);
    if (file == kServer) {
      s_->echoes.push_back(bytes);
      if (s_->echo_to_client) s_->to_client.push_back(bytes);
      s_->changed.notify_all();
      *written = size;
      return TRUE;
    }
    s_->client_writes.push_back(bytes);
    // The bytes are recorded before this check but not queued, so a failed write shows up in
    // client_writes and yet draws no answer.
    if (s_->write_fails) {
      SetLastError(ERROR_NO_DATA);
      return FALSE;
    }
    *written = size - s_->short_write_by;
    // No foreign owner: the message goes to the listener of this same process. The "stop" that a
    // manager sends to itself on shutdown takes this path.
    if (!s_->other_owner) {
      s_->to_server.push_back(bytes);
      s_->from_own_client.push_back(true);
    } else if (!s_->no_answer) {
      s_->to_client.push_back(s_->answer_differs ? s_->other_answer : bytes);
    }
    s_->changed.notify_all();
    return TRUE;
  }
  // Follows message read mode: a buffer too small for the rest of the message gets a piece, FALSE
  // and ERROR_MORE_DATA, and the call that takes the last piece returns TRUE. 1225 bytes read by
  // 512 come as 512, 512 and 201, so two of the three calls report failure although data arrived.
  BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED*) override {
    std::unique_lock<std::mutex> hold(s_->lock);
    const bool server = file == kServer;
    std::deque<std::string>& queue = server ? s_->to_server : s_->to_client;
    size_t& offset = server ? s_->server_offset : s_->client_offset;
    ++(server ? s_->server_reads : s_->client_reads);
    // Fails at once instead of sitting out the five-second wait below for an answer that the
    // script never queues.
    if (!server && s_->no_answer) {
      *read = 0;
      SetLastError(s_->read_error);
      return FALSE;
    }
    // The own listener answers on its thread.
    if (!s_->changed.wait_for(hold, std::chrono::seconds(5), [&] { return !queue.empty(); })) {
      // Five seconds without a message count as a broken pipe, so a wrong expectation ends in a
      // failed test and not in a hang. A cancel does not end this wait; only ConnectNamedPipe
      // looks at it.
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    // The offset condition lets the first piece through with ERROR_MORE_DATA, and the next read
    // then fails. Only a message longer than one read can break off: of 623 bytes, 512 arrive and
    // the other 111 never do.
    if (server && offset > 0 && s_->break_mid_message) {
      // The writer went after the first piece.
      s_->break_mid_message = false;
      // The unread rest has to go together with its origin entry and the offset. Otherwise the
      // next connect would find it queued and the next read would continue in the middle of it.
      queue.pop_front();
      s_->from_own_client.pop_front();
      offset = 0;
      *read = 0;
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    const std::string& message = queue.front();
    // An empty message gives a piece of 0 and succeeds with a read count of 0, so the listener
    // gets to see empty hand-overs as well.
    const size_t piece = std::min<size_t>(size, message.size() - offset);
    memcpy(buffer, message.data() + offset, piece);
    *read = static_cast<DWORD>(piece);
    offset += piece;
    if (offset < message.size()) {
      SetLastError(ERROR_MORE_DATA);
      return FALSE;
    }
    queue.pop_front();
    offset = 0;
    // Decided only once the message is complete, because a broken-off message gets no echo to
    // route.
    if (server) {
      s_->echo_to_client = s_->from_own_client.front();
      s_->from_own_client.pop_front();
    }
    return TRUE;
  }
  // Records the order of the closes, which lets a test check that the wake-up client is closed
  // before the server end.
  BOOL CloseHandle(HANDLE handle) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    s_->closed.push_back(handle);
    return TRUE;
  }
  // The thread handle is ignored, as the only call that a cancel can end here is the listener's
  // connect.
  BOOL CancelSynchronousIo(HANDLE) override {
    std::lock_guard<std::mutex> hold(s_->lock);
    ++s_->cancels;
    s_->cancel = true;
    s_->changed.notify_all();
    return TRUE;
  }

 private:
  // Moves the front error into the thread's last error, where the caller of the faked function
  // looks for it. An empty list means success and leaves the last error alone. The caller must
  // hold the lock.
  static bool Fail(std::deque<DWORD>& errors) {
    if (errors.empty()) return false;
    SetLastError(errors.front());
    errors.pop_front();
    return true;
  }

  std::shared_ptr<Shared> s_;
};

// The launches a listener asked for.
class LaunchLog {
 public:
  // The returned function keeps a pointer to this log and runs on the listener thread, so no
  // launch may come after the log is gone.
  NUVBrowserRunOnceManager::LaunchFunction Function() {
    return [this](const std::string& name) {
      std::lock_guard<std::mutex> hold(lock_);
      names_.push_back(name);
      changed_.notify_all();
    };
  }
  // True as soon as at least count launches have arrived, false after ten seconds. It cannot show
  // that no further launch follows, so tests also compare Names() with the exact list.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return names_.size() >= count; });
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> hold(lock_);
    return names_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
};

// GoogleTest builds a new fixture for each test, so every test starts with a fresh Shared. A test
// with several rounds replaces shared_ and then calls MakeManager again, since a manager stays
// with the Shared it was built on.
class RunOnceFake : public ::testing::Test {
 protected:
  std::unique_ptr<NUVBrowserRunOnceManager> MakeManager() {
    return std::make_unique<NUVBrowserRunOnceManager>(std::make_unique<FakePipeApi>(shared_));
  }
  // Waits until the listener has answered `count` connections.
  bool WaitForEchoes(size_t count) {
    // Requires the disconnect as well as the echo, so the connection is over when this returns and
    // the next Deliver opens a new one. Both counts run from the start of the test, not from the
    // last call.
    std::unique_lock<std::mutex> hold(shared_->lock);
    return shared_->changed.wait_for(hold, std::chrono::seconds(10), [&] {
      return shared_->echoes.size() >= count && static_cast<size_t>(shared_->disconnects) >= count;
    });
  }

  // Waits until the listener has entered its connect `count` times.
  bool WaitForConnects(int count) {
    // The count is cumulative: after three served hand-overs, a count of 4 means that the listener
    // is back and idle.
    std::unique_lock<std::mutex> hold(shared_->lock);
    return shared_->changed.wait_for(hold, std::chrono::seconds(10), [&] { return shared_->connects >= count; });
  }

  // A manager that owns the pipe with its listener running, launching into `launches`.
  std::unique_ptr<NUVBrowserRunOnceManager> StartListener(const wchar_t* user, LaunchLog& launches) {
    std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
    // EXPECT and not ASSERT, because a fatal assertion contains a plain return, which a function
    // with a return value cannot use.
    EXPECT_TRUE(manager->Initialize(L"NUVClientSideBrowser_1_1", user));
    // Set before the listener starts, so that even the first hand-over meets the test's function.
    manager->SetLaunchFunctionForTesting(launches.Function());
    manager->StartCefAppServer(nullptr);
    return manager;
  }

  std::shared_ptr<FakePipeApi::Shared> shared_ = std::make_shared<FakePipeApi::Shared>();
};

TEST_F(RunOnceFake, FirstStartOwnsThePipe) {
  std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
  EXPECT_FALSE(manager->OwnsPipe());
  ASSERT_TRUE(manager->Initialize(L"NUVClientSideBrowser_1_2", L"alice"));
  EXPECT_TRUE(manager->OwnsPipe());
  EXPECT_EQ(shared_->created_name, L"\\\\.\\pipe\\NUVBrowserCef_alice");
  EXPECT_EQ(1, shared_->create_calls);
  EXPECT_EQ(0, shared_->open_calls);
  // FILE_FLAG_FIRST_PIPE_INSTANCE decides who owns the pipe: on Windows a second creation under
  // the same name fails with ERROR_ACCESS_DENIED, although the instance limit checked below would
  // allow more.
  EXPECT_EQ(static_cast<DWORD>(PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE), shared_->open_mode);
  EXPECT_EQ(static_cast<DWORD>(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT), shared_->pipe_mode);
  EXPECT_EQ(255u, shared_->instances);
  EXPECT_EQ(512u, shared_->out_size);
  EXPECT_EQ(512u, shared_->in_size);
  EXPECT_EQ(0u, shared_->timeout);
  // No listener was started: nothing is woken.
  manager.reset();
  EXPECT_EQ(0, shared_->open_calls);
  // Destruction closes the server end and nothing else; a kClient entry here would mean that a
  // wake-up connection had been opened.
  EXPECT_EQ(std::vector<HANDLE>{kServer}, shared_->closed);
}

TEST_F(RunOnceFake, SecondStartHandsItsArgumentOverAndGetsTheEcho) {
  shared_->create_errors = {ERROR_ACCESS_DENIED};
  shared_->other_owner = true;
  std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
  ASSERT_TRUE(manager->Initialize(L"NUVClientSideBrowser_12_3_\u00e9", L"alice"));
  EXPECT_FALSE(manager->OwnsPipe());
  // The one wide character U+00E9 arrives as the two bytes C3 A9: the name crosses the pipe as
  // UTF-8, not in the system code page.
  EXPECT_EQ(std::vector<std::string>{"NUVClientSideBrowser_12_3_\xc3\xa9"}, shared_->client_writes);
  EXPECT_EQ(static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE), shared_->access);
  EXPECT_EQ(0u, shared_->share);
  EXPECT_EQ(static_cast<DWORD>(OPEN_EXISTING), shared_->creation);
  // CreateFile opens a pipe client in byte read mode, so message mode has to be set afterwards;
  // without it the end of the echo could not be told from a piece of it.
  EXPECT_EQ(static_cast<DWORD>(PIPE_READMODE_MESSAGE), shared_->client_mode);
  manager.reset();
  EXPECT_EQ(std::vector<HANDLE>{kClient}, shared_->closed);
}

TEST_F(RunOnceFake, HandOverResultFollowsWriteAndEcho) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because none of the lambdas below captures anything; each
    // gets the fresh Shared as its argument.
    void (*setup)(FakePipeApi::Shared&);
    bool handed_over;
  };
  const Case cases[] = {
      {"echo longer than one read", [](FakePipeApi::Shared&) {}, true},
      {"different answer",
       [](FakePipeApi::Shared& s) {
         s.answer_differs = true;
         s.other_answer = "NUVClientSideBrowser_9_9";
       },
       false},
      {"shorter answer",
       [](FakePipeApi::Shared& s) {
         // "NUV" is a prefix of the expected echo, so a comparison limited to the bytes received
         // would accept it. The length has to match too.
         s.answer_differs = true;
         s.other_answer = "NUV";
       },
       false},
      // Nothing says that the owner took the name: the check fails and the host is told.
      {"owner hangs up before the echo", [](FakePipeApi::Shared& s) { s.no_answer = true; }, false},
      {"echo read fails", [](FakePipeApi::Shared& s) { s.no_answer = true, s.read_error = ERROR_INVALID_HANDLE; },
       false},
      {"short write", [](FakePipeApi::Shared& s) { s.short_write_by = 1; }, false},
      {"failed write", [](FakePipeApi::Shared& s) { s.write_fails = true; }, false},
  };
  const std::wstring argument = L"NUVClientSideBrowser_5_6_" + std::wstring(1200, L'x');
  for (const Case& c : cases) {
    // Counters, queues and scripted errors would carry over from one case to the next, so each
    // case gets its own Shared before its manager is made.
    shared_ = std::make_shared<FakePipeApi::Shared>();
    shared_->create_errors = {ERROR_ACCESS_DENIED};
    shared_->other_owner = true;
    c.setup(*shared_);
    std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
    EXPECT_EQ(c.handed_over, manager->Initialize(argument, L"bob")) << c.what;
    EXPECT_FALSE(manager->OwnsPipe()) << c.what;
    // One open even in the failing cases: once the pipe has been opened the result of the exchange
    // is final, and no further attempt is made.
    EXPECT_EQ(1, shared_->open_calls) << c.what;
    // A whole 1225-byte echo takes three 512-byte reads.
    if (c.handed_over && !shared_->no_answer) {
      EXPECT_EQ(3, shared_->client_reads) << c.what;
    }
  }
}

TEST_F(RunOnceFake, BusyPipeIsWaitedForThenOpened) {
  shared_->create_errors = {ERROR_ACCESS_DENIED};
  shared_->open_errors = {ERROR_PIPE_BUSY};
  shared_->other_owner = true;
  std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
  EXPECT_TRUE(manager->Initialize(L"NUVClientSideBrowser_1_1", L"carol"));
  EXPECT_EQ(std::vector<DWORD>{20000}, shared_->waits);
  // The second open has to follow the wait directly. Another create attempt in between would
  // succeed, as create_errors is used up, and leave this count at 1.
  EXPECT_EQ(2, shared_->open_calls);
}

TEST_F(RunOnceFake, AttemptsEndAfterThreeFailuresOrWithTheFirstSuccess) {
  // Neither server nor client three times.
  shared_->create_errors = {ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER};
  // One error per attempt. The busy pipe in the second attempt leads to a wait, which fails, so
  // that attempt ends without opening again and three attempts make exactly three opens.
  shared_->open_errors = {ERROR_FILE_NOT_FOUND, ERROR_PIPE_BUSY, ERROR_FILE_NOT_FOUND};
  shared_->wait_succeeds = false;
  std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
  EXPECT_FALSE(manager->Initialize(L"NUVClientSideBrowser_1_1", L"dave"));
  EXPECT_FALSE(manager->OwnsPipe());
  EXPECT_EQ(3, shared_->create_calls);
  EXPECT_EQ(3, shared_->open_calls);
  EXPECT_TRUE(shared_->client_writes.empty());

  // The owner went away between the first and the second attempt.
  shared_ = std::make_shared<FakePipeApi::Shared>();
  // First attempt: create is denied and open finds no pipe. Second attempt: both lists are empty,
  // so create succeeds and this process becomes the owner.
  shared_->create_errors = {ERROR_ACCESS_DENIED};
  shared_->open_errors = {ERROR_FILE_NOT_FOUND};
  manager = MakeManager();
  EXPECT_TRUE(manager->Initialize(L"NUVClientSideBrowser_1_1", L"dave"));
  EXPECT_TRUE(manager->OwnsPipe());
  EXPECT_EQ(2, shared_->create_calls);
}

TEST_F(RunOnceFake, ListenerEchoesHandOversAndLaunchesTheNonEmptyOnes) {
  std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
  ASSERT_TRUE(manager->Initialize(L"NUVClientSideBrowser_1_1", L"erin"));
  LaunchLog launches;
  manager->SetLaunchFunctionForTesting(launches.Function());
  manager->StartCefAppServer(nullptr);

  const std::string long_name = "NUVClientSideBrowser_" + std::string(1102, '7') + "_8";
  shared_->Deliver(long_name);
  ASSERT_TRUE(launches.WaitFor(1));
  // The message holds the bare name; the listener puts the pipe prefix in front before it
  // launches.
  EXPECT_EQ(std::vector<std::string>{"\\\\.\\pipe\\" + long_name}, launches.Names());
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    EXPECT_EQ(std::vector<std::string>{long_name}, shared_->echoes);
    EXPECT_EQ(3, shared_->server_reads);  // 1125 bytes: 512 + 512 + 101
    // Flushing a real pipe waits until the client has read everything. Without it, the disconnect
    // that follows could discard an echo not yet read.
    EXPECT_EQ(1, shared_->flushes);
  }

  // An empty hand-over is answered like any other but launches nothing, so the test waits for the
  // echo and not for a launch.
  shared_->Deliver("");
  ASSERT_TRUE(WaitForEchoes(2));
  shared_->Deliver("NUVClientSideBrowser_7_9");
  ASSERT_TRUE(launches.WaitFor(2));
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    EXPECT_EQ("", shared_->echoes[1]);
  }

  // Shutdown wakes the listener, back in its connect after the launch, with "stop", which is answered and
  // launches nothing.
  ASSERT_TRUE(WaitForConnects(4));
  // The three deliveries used up three connects, so "stop" meets the idle fourth one. That makes
  // four disconnects in the end and leaves nothing to cancel.
  manager.reset();
  EXPECT_EQ((std::vector<std::string>{"\\\\.\\pipe\\" + long_name, "\\\\.\\pipe\\NUVClientSideBrowser_7_9"}),
            launches.Names());
  EXPECT_EQ(std::vector<std::string>{"stop"}, shared_->client_writes);
  EXPECT_EQ("stop", shared_->echoes.back());
  EXPECT_EQ(4, shared_->disconnects);
  EXPECT_EQ(0, shared_->cancels);
  // The wake-up connection is closed first and the server end last.
  EXPECT_EQ((std::vector<HANDLE>{kClient, kServer}), shared_->closed);
}

// Any process of the session can write to the pipe: only a whole host pipe name of the host's form is
// launched; everything read whole is still echoed.
TEST_F(RunOnceFake, OnlyWholeHostPipeNamesAreLaunched) {
  LaunchLog launches;
  std::unique_ptr<NUVBrowserRunOnceManager> manager = StartListener(L"gina", launches);

  // Apart from "stop", the entries break the accepted form in one place each: a missing number, a
  // letter, another separator, a different case, or text before or after the name. Both "_" and
  // "-" pass as separators between the numbers, as the two names delivered at the end show.
  const char* refused[] = {"stop",
                           "NUVClientSideBrowser_",
                           "NUVClientSideBrowser_12",
                           "NUVClientSideBrowser_12_",
                           "NUVClientSideBrowser__5",
                           "NUVClientSideBrowser_12_5x",
                           "NUVClientSideBrowser_12\\5",
                           "NUVClientSideBrowser_12/5",
                           "NUVClientSideBrowser_12 5",
                           "NUVClientSideBrowser_x1_5",
                           "nuvclientsidebrowser_12_5",
                           "..\\NUVClientSideBrowser_12_5",
                           "NUVClientSideBrowser_12_5\\..\\other"};
  size_t handled = 0;
  for (const char* text : refused) {
    // Waiting after every delivery ties a failure to the text that caused it and keeps handled
    // equal to the number of finished connections.
    shared_->Deliver(text);
    ASSERT_TRUE(WaitForEchoes(++handled)) << text;
  }
  // Only part of a valid name arrives before the writer goes (its first piece would pass for a name):
  // neither echoed nor launched.
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->break_mid_message = true;
  }
  shared_->Deliver("NUVClientSideBrowser_3_" + std::string(600, '4'));
  {
    // WaitForEchoes would run into its timeout here because no echo is due. The disconnect alone
    // marks the end: the 13 refused texts account for 13 disconnects, and this message brings the
    // fourteenth.
    std::unique_lock<std::mutex> hold(shared_->lock);
    ASSERT_TRUE(shared_->changed.wait_for(hold, std::chrono::seconds(10),
                                          [&] { return static_cast<size_t>(shared_->disconnects) > handled; }));
    EXPECT_EQ(shared_->echoes.size(), handled);
  }
  shared_->Deliver("NUVClientSideBrowser_12_5");
  shared_->Deliver("NUVClientSideBrowser_9-65535");
  ASSERT_TRUE(launches.WaitFor(2));
  // The refused texts were handled before these two, so a wrong launch would already be in the
  // list. Comparing the whole list therefore covers them too.
  EXPECT_EQ(launches.Names(),
            (std::vector<std::string>{"\\\\.\\pipe\\NUVClientSideBrowser_12_5",
                                      "\\\\.\\pipe\\NUVClientSideBrowser_9-65535"}));
}

// A client that connects and leaves before the listener's connect leaves the instance closing: the listener
// disconnects it and serves the next start instead of spinning on ERROR_NO_DATA.
TEST_F(RunOnceFake, AClientThatLeftBeforeTheConnectIsDisconnected) {
  std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
  ASSERT_TRUE(manager->Initialize(L"NUVClientSideBrowser_1_1", L"hank"));
  // Set before the listener starts, so its very first connect meets the closing instance.
  shared_->stale_client = true;
  LaunchLog launches;
  manager->SetLaunchFunctionForTesting(launches.Function());
  manager->StartCefAppServer(nullptr);
  shared_->Deliver("NUVClientSideBrowser_3_4");
  ASSERT_TRUE(launches.WaitFor(1));
  std::lock_guard<std::mutex> hold(shared_->lock);
  // One connect fails with ERROR_NO_DATA, one takes the hand-over, and a third may already be
  // waiting for the next start. A listener that retried without disconnecting would go far beyond
  // that.
  EXPECT_LE(shared_->connects, 3);
}

// A hand-over read once the shutdown has begun is not echoed, so that the later start tells its host,
// and not launched.
TEST_F(RunOnceFake, AHandOverDuringShutdownIsNeitherEchoedNorLaunched) {
  LaunchLog launches;
  std::unique_ptr<NUVBrowserRunOnceManager> manager = StartListener(L"ida", launches);
  {
    std::unique_lock<std::mutex> hold(shared_->lock);
    ASSERT_TRUE(shared_->changed.wait_for(hold, std::chrono::seconds(10), [&] { return shared_->connects > 0; }));
    // The wake-up finds the pipe busy with a later start's hand-over.
    shared_->open_errors = {ERROR_PIPE_BUSY};
  }
  // Runs inside the manager's own wake-up attempt, when the shutdown has already begun. It
  // delivers a hand-over and holds the attempt back until the listener has dealt with it; only
  // then does the open report the busy pipe. This fixes an order that would otherwise depend on
  // thread timing.
  shared_->on_open = [this] {
    shared_->Deliver("NUVClientSideBrowser_5_6");
    std::unique_lock<std::mutex> hold(shared_->lock);
    shared_->changed.wait_for(hold, std::chrono::seconds(10), [&] { return shared_->disconnects > 0; });
  };
  const ULONGLONG start = GetTickCount64();
  manager.reset();
  // Well below the 20000 ms that a starting client waits for a busy pipe, so the same wait during
  // shutdown would fail here.
  EXPECT_LT(GetTickCount64() - start, 5000u);
  EXPECT_TRUE(shared_->echoes.empty());
  EXPECT_TRUE(shared_->waits.empty());  // a busy pipe is not waited for
  EXPECT_TRUE(launches.Names().empty());
}

TEST_F(RunOnceFake, ShutdownWithoutWakeUpConnectionCancelsTheListener) {
  std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
  ASSERT_TRUE(manager->Initialize(L"NUVClientSideBrowser_1_1", L"frank"));
  LaunchLog launches;
  manager->SetLaunchFunctionForTesting(launches.Function());
  manager->StartCefAppServer(nullptr);
  {
    std::unique_lock<std::mutex> hold(shared_->lock);
    ASSERT_TRUE(shared_->changed.wait_for(hold, std::chrono::seconds(10), [&] { return shared_->connects > 0; }));
    // Set only once the listener is in its connect. The wake-up then finds no pipe to open, and
    // cancelling is the one way left to end the blocked call.
    shared_->open_errors = {ERROR_FILE_NOT_FOUND};
  }
  manager.reset();
  // A lower bound, as shutdown may cancel more than once: on Windows a cancel reaches only a call
  // already in progress and can come too early.
  EXPECT_GE(shared_->cancels, 1);
  EXPECT_TRUE(launches.Names().empty());
  EXPECT_EQ(std::vector<HANDLE>{kServer}, shared_->closed);
}

TEST_F(RunOnceFake, WithoutThePipeNothingListensOrStops) {
  std::unique_ptr<NUVBrowserRunOnceManager> manager = MakeManager();
  manager->StartCefAppServer(nullptr);  // Initialize never called: any other start
  manager.reset();
  // Without a pipe of its own the manager must not send "stop" either, as that could reach another
  // process's listener.
  EXPECT_EQ(0, shared_->open_calls);
  EXPECT_TRUE(shared_->closed.empty());
}

// Wine lets a second server instance of the same name be made; a later start meets access denied on
// Windows, so the client side here gets that answer from this wrapper.
class RealPipeApi : public WindowsNamedPipeApi {
 public:
  // A plain bool is enough because it is set before the manager gets the api. refuse_open below is
  // atomic, as it changes while the listener is running.
  bool deny_server = false;
  std::atomic<bool> refuse_open{false};

  HANDLE CreateNamedPipe(const wchar_t* name, DWORD open_mode, DWORD pipe_mode, DWORD instances, DWORD out_size,
                         DWORD in_size, DWORD timeout) override {
    if (deny_server) {
      // No system call is made on this path, so the last error has to be set by hand to look like
      // a real refusal.
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    return WindowsNamedPipeApi::CreateNamedPipe(name, open_mode, pipe_mode, instances, out_size, in_size, timeout);
  }
  HANDLE CreateFile(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD creation,
                    DWORD flags, HANDLE template_file) override {
    if (refuse_open) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return WindowsNamedPipeApi::CreateFile(name, access, share, security, creation, flags, template_file);
  }
};

// The process id keeps test processes that run at the same time off each other's pipes, and the
// tag does the same for the tests within one process.
std::wstring UniqueUser(const wchar_t* tag) { return std::wstring(tag) + std::to_wstring(GetCurrentProcessId()); }

TEST(RunOnceReal, LaterStartHandsItsNameToTheListener) {
  const std::wstring user = UniqueUser(L"runonce_real_");
  auto server = std::make_unique<NUVBrowserRunOnceManager>(std::make_unique<RealPipeApi>());
  ASSERT_TRUE(server->Initialize(L"NUVClientSideBrowser_1_1", user));
  ASSERT_TRUE(server->OwnsPipe());
  LaunchLog launches;
  server->SetLaunchFunctionForTesting(launches.Function());
  server->StartCefAppServer(nullptr);

  // Longer than one 512-byte piece each way.
  const std::wstring name = L"NUVClientSideBrowser_" + std::wstring(700, L'4') + L"_7";
  // Plain variables written by the other thread; join() below makes both writes visible before
  // they are read.
  bool handed_over = false;
  bool client_owns = true;
  std::thread later_start([&] {
    auto api = std::make_unique<RealPipeApi>();
    api->deny_server = true;
    NUVBrowserRunOnceManager client(std::move(api));
    handed_over = client.Initialize(name, user);
    client_owns = client.OwnsPipe();
  });
  later_start.join();
  EXPECT_TRUE(handed_over);
  EXPECT_FALSE(client_owns);
  // The hand-over is complete once the echo has been read, which does not show that the launch has
  // run, so the launch is waited for separately before shutdown.
  ASSERT_TRUE(launches.WaitFor(1));

  server.reset();  // wakes the listener with "stop" over the real pipe
  EXPECT_EQ(std::vector<std::string>{"\\\\.\\pipe\\NUVClientSideBrowser_" + std::string(700, '4') + "_7"},
            launches.Names());
}

// A later start that hands a name over from another thread of this process; whether it was handed over.
bool HandOver(const std::wstring& name, const std::wstring& user) {
  // Written on the second thread and read only after join(). The client manager is destroyed on
  // that thread too, so its pipe handle is closed by the time this returns.
  bool handed_over = false;
  std::thread later_start([&] {
    auto api = std::make_unique<RealPipeApi>();
    api->deny_server = true;
    NUVBrowserRunOnceManager client(std::move(api));
    handed_over = client.Initialize(name, user);
  });
  later_start.join();
  return handed_over;
}

std::wstring InstancePipeName(const std::wstring& user) { return L"\\\\.\\pipe\\NUVBrowserCef_" + user; }

TEST(RunOnceReal, AClientThatLeftBeforeTheFirstConnectDoesNotShutOutLaterStarts) {
  const std::wstring user = UniqueUser(L"runonce_left_");
  auto server = std::make_unique<NUVBrowserRunOnceManager>(std::make_unique<RealPipeApi>());
  ASSERT_TRUE(server->Initialize(L"NUVClientSideBrowser_1_1", user));
  // Connects and leaves before the listener exists.
  HANDLE early = CreateFileW(InstancePipeName(user).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
  ASSERT_NE(early, INVALID_HANDLE_VALUE);
  // Closing the handle before StartCefAppServer leaves the server's instance with a client that is
  // already gone, so the first real ConnectNamedPipe fails with ERROR_NO_DATA.
  CloseHandle(early);
  LaunchLog launches;
  server->SetLaunchFunctionForTesting(launches.Function());
  server->StartCefAppServer(nullptr);

  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(HandOver(L"NUVClientSideBrowser_8_9", user));
  // Less than the 20000 ms wait for a busy pipe: a hand-over that got through only after waiting
  // that long would fail here.
  EXPECT_LT(GetTickCount64() - start, 10000u);
  ASSERT_TRUE(launches.WaitFor(1));
  EXPECT_EQ(launches.Names(), std::vector<std::string>{"\\\\.\\pipe\\NUVClientSideBrowser_8_9"});
}

// A later start is connected and has not written yet when the shutdown comes: the pipe is busy, and the
// shutdown cancels the listener at once instead of waiting for the pipe.
TEST(RunOnceReal, ShutdownDuringAHandOverDoesNotWaitForThePipe) {
  const std::wstring user = UniqueUser(L"runonce_busy_");
  auto server = std::make_unique<NUVBrowserRunOnceManager>(std::make_unique<RealPipeApi>());
  ASSERT_TRUE(server->Initialize(L"NUVClientSideBrowser_1_1", user));
  // No launch function is set, since the silent client never writes and no name can arrive.
  server->StartCefAppServer(nullptr);
  HANDLE silent = CreateFileW(InstancePipeName(user).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  Sleep(100);  // let the listener take the connection and block in its read
  const ULONGLONG start = GetTickCount64();
  server.reset();
  EXPECT_LT(GetTickCount64() - start, 5000u);
  // Closed only after the time check, so the client's departure cannot be what released the
  // listener from its read.
  CloseHandle(silent);
}

TEST(RunOnceReal, ThePipeHandleIsNotInherited) {
  WindowsNamedPipeApi api;
  const std::wstring name = InstancePipeName(UniqueUser(L"runonce_inherit_"));
  // Calls the api directly, without a manager, because the inherit flag comes from the way this
  // call creates the handle. An inheritable handle could pass to child processes, which would then
  // keep the pipe alive after its owner has ended.
  HANDLE pipe = api.CreateNamedPipe(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                                    512, 512, 0);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(pipe, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  CloseHandle(pipe);
}

TEST(RunOnceReal, ShutdownCancelsTheListenerWhenItCannotWakeIt) {
  auto owned = std::make_unique<RealPipeApi>();
  // The manager takes over the api object, so this pointer is valid only until server.reset() has
  // finished.
  RealPipeApi* api = owned.get();
  auto server = std::make_unique<NUVBrowserRunOnceManager>(std::move(owned));
  ASSERT_TRUE(server->Initialize(L"NUVClientSideBrowser_1_1", UniqueUser(L"runonce_cancel_")));
  server->StartCefAppServer(nullptr);
  Sleep(100);  // let the listener block in ConnectNamedPipe
  // Switched on only after the listener has had time to block. From here the "stop" connection
  // cannot be made, and a real CancelSynchronousIo has to end the wait.
  api->refuse_open = true;
  const ULONGLONG start = GetTickCount64();
  server.reset();
  EXPECT_LT(GetTickCount64() - start, 5000u);
}

// Returns an empty string when the conversion fails. ConvertSidToStringSidW allocates its text
// with LocalAlloc, hence LocalFree after the copy.
std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

TEST(RunOnceDescriptor, AllowsOnlyTheLogonSessionAndDeniesNetworkLogons) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  PSID logon = nullptr;
  // The SID comes back as a copy of its own on the process heap, so it outlives the token handle
  // and is released with HeapFree.
  ASSERT_TRUE(GetLogonSid(token, &logon));
  CloseHandle(token);
  const std::wstring logon_text = SidText(logon);
  HeapFree(GetProcessHeap(), 0, logon);
  // rfind with position 0 can match only at the start, which makes this a prefix test. S-1-5-5-X-Y
  // is the form of a logon session SID, with X and Y differing for each session.
  EXPECT_EQ(0u, logon_text.rfind(L"S-1-5-5-", 0)) << logon_text;

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(init_secure_descriptor(&descriptor));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  // A protected DACL takes no entries from a parent, so the two checked below are all there are.
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  ASSERT_EQ(2, dacl->AceCount);
  struct Expected {
    BYTE type;
    std::wstring sid;
  };
  // The order is part of the check: Windows goes through the entries from first to last, so the
  // denial for S-1-5-2, the network logon group, has to come before the entry that allows the
  // session.
  const Expected expected[] = {{ACCESS_DENIED_ACE_TYPE, L"S-1-5-2"}, {ACCESS_ALLOWED_ACE_TYPE, logon_text}};
  for (DWORD i = 0; i < 2; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    // Allowed and denied ACEs share their layout.
    const ACCESS_ALLOWED_ACE* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(expected[i].type, entry->Header.AceType) << i;
    EXPECT_EQ(0, entry->Header.AceFlags) << i;
    // The generic bits stand here unmapped; they are translated into pipe rights when the
    // descriptor is applied to a pipe.
    EXPECT_EQ(static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE), entry->Mask) << i;
    // SidStart is the first DWORD of a SID stored inside the entry itself, so its address serves
    // as the SID pointer.
    EXPECT_EQ(expected[i].sid, SidText(const_cast<DWORD*>(&entry->SidStart))) << i;
  }
  // The DACL and the entries read above lie within the descriptor, so they must not be used after
  // this.
  LocalFree(descriptor);
}

TEST(RunOnceDescriptor, LogonSidIsTheFirstGroupWithBothLogonBits) {
  PSID world = nullptr, first = nullptr, second = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-1-0", &world));
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-5-0-111", &first));
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-5-0-222", &second));
  // TOKEN_GROUPS already contains one array element, so three more are enough for the three groups
  // used here.
  std::vector<unsigned char> block(sizeof(TOKEN_GROUPS) + 3 * sizeof(SID_AND_ATTRIBUTES));
  TOKEN_GROUPS* groups = reinterpret_cast<TOKEN_GROUPS*>(block.data());
  groups->GroupCount = 3;
  // SE_GROUP_LOGON_ID is 0xC0000000, two bits. A test for any common bit would pick this group;
  // only comparing the masked value with the whole constant passes it over.
  groups->Groups[0] = {world, 0x40000000};  // one of the two bits only
  // The additional enabled bit means that the attributes cannot be compared for plain equality
  // either.
  groups->Groups[1] = {first, SE_GROUP_LOGON_ID | SE_GROUP_ENABLED};
  groups->Groups[2] = {second, SE_GROUP_LOGON_ID};

  PSID found = nullptr;
  ASSERT_TRUE(FindAndCopyLogonSid(&found, groups));
  EXPECT_NE(first, found);  // a copy
  EXPECT_EQ(L"S-1-5-5-0-111", SidText(found));
  // The copy comes from the process heap, while the three SIDs converted from strings belong to
  // LocalFree.
  HeapFree(GetProcessHeap(), 0, found);

  // The two logon groups are still in the block, but GroupCount now covers only the first entry,
  // so the search must stop before reaching them.
  groups->GroupCount = 1;
  found = nullptr;
  EXPECT_FALSE(FindAndCopyLogonSid(&found, groups));
  EXPECT_EQ(nullptr, found);
  LocalFree(world);
  LocalFree(first);
  LocalFree(second);
}

}  // namespace
