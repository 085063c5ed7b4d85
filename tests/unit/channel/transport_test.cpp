// The pipe transport over real named pipes, the test playing the host's server end.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "channel/browser_pipe.h"
#include "channel/pipe_connection.h"
#include "channel/thread.h"
#include "channel_test_util.h"

namespace {

struct Recorded {
  PipeEvent event;
  Bytes data;
};

struct Recorder {
  std::vector<Recorded> events;
  size_t Count(PipeEvent e) const {
    size_t n = 0;
    for (const Recorded& r : events) n += r.event == e;
    return n;
  }
  static void Callback(PipeEvent event, PipeConnection*, const uint8_t* data, size_t size, void* context) {
    static_cast<Recorder*>(context)->events.push_back({event, Bytes(data, data + size)});
  }
};

bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

class PipeConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TestPipeServer>("conn", in_buffer_);
    ASSERT_TRUE(server_->IsValid());
    client_ = PipeClient::Create(server_->name(), &Recorder::Callback, &recorder_, 0);
    ASSERT_TRUE(client_);
    ASSERT_TRUE(server_->Accept());
  }

  size_t DataCount() const { return recorder_.Count(PipeEvent::Data); }

  DWORD in_buffer_ = 64 * 1024;
  Recorder recorder_;
  std::unique_ptr<TestPipeServer> server_;
  std::shared_ptr<PipeClient> client_;
};

TEST_F(PipeConnectionTest, ConnectReportsConnectedAndLeavesReadEventSignalled) {
  ASSERT_EQ(recorder_.events.size(), 1u);
  EXPECT_EQ(recorder_.events[0].event, PipeEvent::Connected);
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_TRUE(IsSignalled(client_->GetReadEvent()));
  EXPECT_FALSE(IsSignalled(client_->GetWriteEvent()));
  EXPECT_EQ(client_->GetReadCapacity(), 2048u);
  EXPECT_FALSE(client_->IsServer());
}

TEST_F(PipeConnectionTest, BufferGrowsByDoublingAndDeliversWholeMessages) {
  struct Step {
    size_t size;
    size_t capacity_after;
  };
  const Step steps[] = {{2048, 2048}, {2049, 4096}, {100, 4096}, {5000, 8192}, {8192, 8192}};
  uint8_t seed = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.size);
    const Bytes message = Pattern(step.size, seed++);
    const size_t before = DataCount();
    ASSERT_TRUE(server_->WriteMessage(message));
    ASSERT_TRUE(Pump(*client_, [&] { return DataCount() > before; }));
    EXPECT_EQ(recorder_.events.back().data, message);
    EXPECT_EQ(client_->GetReadCapacity(), step.capacity_after);
  }
  EXPECT_EQ(DataCount(), std::size(steps));
}

TEST_F(PipeConnectionTest, ZeroLengthAndShortMessagesArriveAsTheyAre) {
  ASSERT_TRUE(server_->WriteMessage({}));
  ASSERT_TRUE(server_->WriteMessage({1, 2, 3}));
  ASSERT_TRUE(Pump(*client_, [&] { return DataCount() == 2; }));
  EXPECT_TRUE(recorder_.events[1].data.empty());
  EXPECT_EQ(recorder_.events[2].data, (Bytes{1, 2, 3}));
}

TEST_F(PipeConnectionTest, QueuedMessagesGoOutInOrderEachAsOneMessage) {
  const Bytes a = Pattern(10, 1), b = Pattern(3000, 2), c = {};
  client_->Write(a.data(), a.size());
  client_->Write(b.data(), b.size());
  client_->Write(c.data(), c.size());
  EXPECT_TRUE(IsSignalled(client_->GetWriteEvent()));
  ASSERT_TRUE(Flush(*client_));
  EXPECT_FALSE(IsSignalled(client_->GetWriteEvent()));
  EXPECT_EQ(server_->ReadMessage(), a);
  EXPECT_EQ(server_->ReadMessage(), b);
  EXPECT_EQ(server_->ReadMessage(), c);
}

class SmallQuotaPipeConnectionTest : public PipeConnectionTest {
 protected:
  SmallQuotaPipeConnectionTest() { in_buffer_ = 1; }
};

TEST_F(SmallQuotaPipeConnectionTest, WritesFromSeveralThreadsKeepEachThreadsOrder) {
  // The host reads only after everything was queued, so writes pend while the threads queue more.
  constexpr int kThreads = 4, kPerThread = 40;
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::thread io([&] {
    HANDLE events[] = {client_->GetReadEvent(), client_->GetWriteEvent()};
    while (!stop) {
      DWORD wait = WaitForMultipleObjects(2, events, FALSE, 20);
      uint32_t status = 0;
      if (wait == WAIT_OBJECT_0 && !client_->PollRead(&status)) failed = true;
      if (wait == WAIT_OBJECT_0 + 1 && !client_->PollWrite(&status)) failed = true;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Bytes message = Pattern(200 + 37 * i, static_cast<uint8_t>(t));
        message[0] = static_cast<uint8_t>(t);
        message[1] = static_cast<uint8_t>(i);
        client_->Write(message.data(), message.size());
      }
    });
  }
  for (std::thread& w : writers) w.join();
  std::map<int, int> next;
  for (int n = 0; n < kThreads * kPerThread; ++n) {
    std::optional<Bytes> message = server_->ReadMessage();
    ASSERT_TRUE(message) << n;
    const int t = (*message)[0], i = (*message)[1];
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    Bytes expected = Pattern(200 + 37 * i, static_cast<uint8_t>(t));
    expected[0] = static_cast<uint8_t>(t);
    expected[1] = static_cast<uint8_t>(i);
    EXPECT_EQ(*message, expected);
  }
  // The host has read the last message; its write completes on the I/O thread a moment later.
  for (int waited = 0; client_->GetQueuedMessageCount() != 0 && waited < 2000; waited += 10) Sleep(10);
  stop = true;
  io.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(client_->GetQueuedMessageCount(), 0u);
}

// A fresh server end with a client connected to it.
struct ConnectedPair {
  ConnectedPair() : server("conn_end") {
    if (!server.IsValid()) return;
    client = PipeClient::Create(server.name(), &Recorder::Callback, &recorder, 0);
    if (client && !server.Accept()) client = nullptr;
  }
  Recorder recorder;
  TestPipeServer server;
  std::shared_ptr<PipeClient> client;
};

// Closing the server end fails the pending read with ERROR_BROKEN_PIPE; disconnecting it first fails it
// with ERROR_PIPE_NOT_CONNECTED. Either is the end of the connection, not a failed step.
TEST(PipeConnectionEndTest, HostEndingThePipeEndsTheConnectionOnce) {
  for (bool disconnect_first : {false, true}) {
    SCOPED_TRACE(disconnect_first ? "disconnect, then close" : "close");
    ConnectedPair pair;
    ASSERT_TRUE(pair.client);
    TestPipeServer& server = pair.server;
    PipeClient* client = pair.client.get();
    Recorder& recorder = pair.recorder;
    ASSERT_TRUE(Pump(*client, [&] { return !IsSignalled(client->GetReadEvent()); }));  // a read now pends
    server.Close(disconnect_first);
    ASSERT_TRUE(Pump(*client, [&] { return recorder.Count(PipeEvent::Disconnected) == 1; }));
    EXPECT_FALSE(client->IsConnected());
    EXPECT_FALSE(IsSignalled(client->GetReadEvent()));
    EXPECT_FALSE(IsSignalled(client->GetWriteEvent()));

    // A message queued afterwards is kept but never sent, and no further event is reported.
    const Bytes late = {9, 9};
    EXPECT_TRUE(client->Write(late.data(), late.size()));
    EXPECT_EQ(client->GetQueuedMessageCount(), 1u);
    EXPECT_FALSE(IsSignalled(client->GetWriteEvent()));
    uint32_t status = 0;
    EXPECT_TRUE(client->PollRead(&status));
    EXPECT_EQ(status, kPipeStatusDisconnected);
    EXPECT_EQ(recorder.Count(PipeEvent::Disconnected), 1u);
  }
}

// Senders tell by a message's number whether it is still queued: a message leaves the queue once written,
// or when the connection's end drops it.
TEST(PipeConnectionEndTest, QueuedMessagesAreNumberedAndLeaveWhenWrittenOrDropped) {
  ConnectedPair pair;
  ASSERT_TRUE(pair.client);
  PipeClient* client = pair.client.get();
  EXPECT_EQ(client->GetLastQueuedNumber(), 0u);
  EXPECT_TRUE(client->HasLeftQueue(0));
  const Bytes a = {1}, b = {2};
  client->Write(a.data(), a.size());
  client->Write(b.data(), b.size());
  EXPECT_EQ(client->GetLastQueuedNumber(), 2u);
  EXPECT_FALSE(client->HasLeftQueue(1));
  uint32_t status = 0;
  ASSERT_TRUE(client->PollWrite(&status));
  EXPECT_EQ(pair.server.ReadMessage(), std::optional<Bytes>(a));
  EXPECT_TRUE(client->HasLeftQueue(1));
  EXPECT_FALSE(client->HasLeftQueue(2));
  pair.server.Close(false);
  ASSERT_TRUE(client->PollWrite(&status));
  EXPECT_EQ(status, kPipeStatusDisconnected);
  EXPECT_TRUE(client->HasLeftQueue(2)) << "dropped with the connection";
  EXPECT_EQ(client->GetLastQueuedNumber(), 2u);
}

TEST(PipeConnectionEndTest, WriteToAnEndedPipeEndsTheConnectionAndDropsTheQueue) {
  for (bool disconnect_first : {false, true}) {
    SCOPED_TRACE(disconnect_first ? "disconnect, then close" : "close");
    ConnectedPair pair;
    ASSERT_TRUE(pair.client);
    TestPipeServer& server = pair.server;
    PipeClient* client = pair.client.get();
    Recorder& recorder = pair.recorder;
    server.Close(disconnect_first);
    const Bytes a = {1}, b = {2};
    client->Write(a.data(), a.size());
    client->Write(b.data(), b.size());
    uint32_t status = 0;
    ASSERT_TRUE(client->PollWrite(&status));
    EXPECT_EQ(status, kPipeStatusDisconnected);
    EXPECT_EQ(recorder.Count(PipeEvent::Disconnected), 1u);
    EXPECT_EQ(client->GetQueuedMessageCount(), 0u);
    // A late wake of the write step after the end touches nothing.
    EXPECT_TRUE(client->PollWrite(&status));
    EXPECT_EQ(status, kPipeStatusDisconnected);
    EXPECT_EQ(recorder.Count(PipeEvent::Disconnected), 1u);
  }
}

TEST_F(PipeConnectionTest, ReadCancelledFromAnotherThreadFailsTheStep) {
  ASSERT_TRUE(Pump(*client_, [&] { return !IsSignalled(client_->GetReadEvent()); }));
  std::thread([&] { EXPECT_TRUE(client_->CancelPendingRead()); }).join();
  ASSERT_EQ(WaitForSingleObject(client_->GetReadEvent(), 5000), WAIT_OBJECT_0);
  uint32_t status = 0;
  EXPECT_FALSE(client_->PollRead(&status));
  EXPECT_EQ(status, kPipeStatusOk);
  EXPECT_TRUE(client_->IsConnected());
}

TEST_F(PipeConnectionTest, ANewThreadServesAReadThatItsPredecessorSettled) {
  // The first thread leaves a read pending; without settling it, the system would cancel it at the
  // thread's exit and the next thread's read step would fail.
  std::thread([&] {
    EXPECT_TRUE(Pump(*client_, [&] { return !IsSignalled(client_->GetReadEvent()); }));
    client_->SettlePendingIo();
  }).join();
  EXPECT_TRUE(IsSignalled(client_->GetReadEvent()));
  const Bytes message = Pattern(50, 7);
  ASSERT_TRUE(server_->WriteMessage(message));
  std::thread([&] { EXPECT_TRUE(Pump(*client_, [&] { return DataCount() == 1; })); }).join();
  ASSERT_EQ(DataCount(), 1u);
  EXPECT_EQ(recorder_.events.back().data, message);
}

TEST_F(PipeConnectionTest, SettlingLeavesACompletedReadForTheNextThread) {
  std::thread([&] {
    EXPECT_TRUE(Pump(*client_, [&] { return !IsSignalled(client_->GetReadEvent()); }));
    ASSERT_TRUE(server_->WriteMessage(Pattern(20, 3)));
    ASSERT_EQ(WaitForSingleObject(client_->GetReadEvent(), 5000), WAIT_OBJECT_0);
    client_->SettlePendingIo();
  }).join();
  std::thread([&] { EXPECT_TRUE(Pump(*client_, [&] { return DataCount() == 1; })); }).join();
  EXPECT_EQ(recorder_.events.back().data, Pattern(20, 3));
}

// The start-up settings fetch's thread may leave a write in flight (a create-browser response queued during
// the fetch): settled, it is issued afresh by the next serving thread and reaches the host whole.
TEST_F(SmallQuotaPipeConnectionTest, ANewThreadWritesOutAWriteItsPredecessorSettled) {
  const Bytes message = Pattern(4096, 9);
  std::thread([&] {
    client_->Write(message.data(), message.size());
    uint32_t status = 0;
    EXPECT_TRUE(client_->PollWrite(&status));
    EXPECT_FALSE(IsSignalled(client_->GetWriteEvent()));  // the write pends: the host has not read
    client_->SettlePendingIo();
  }).join();
  std::optional<Bytes> received;
  std::thread host([&] { received = server_->ReadMessage(); });
  bool flushed = false;
  std::thread([&] { flushed = Flush(*client_); }).join();
  host.join();
  EXPECT_TRUE(flushed);
  EXPECT_EQ(received, message);
}

TEST(PipeClientTest, CreateFailsWithoutAServer) {
  Recorder recorder;
  EXPECT_FALSE(PipeClient::Create(UniquePipeName("absent"), &Recorder::Callback, &recorder, 100));
  EXPECT_TRUE(recorder.events.empty());
}

// A connection that never connected (the system has no server end; this one exists for the test).
class UnconnectedConnection : public PipeConnection {
 public:
  UnconnectedConnection() { CreateBufferAndEvents(); }
  bool IsServer() const override { return true; }
};

TEST(PipeClientTest, ReadStepWithoutConnectionResetsTheEventAndReportsNothing) {
  UnconnectedConnection connection;
  Recorder recorder;
  connection.SetCallback(&Recorder::Callback, &recorder);
  ASSERT_TRUE(IsSignalled(connection.GetReadEvent()));
  uint32_t status = 0;
  EXPECT_TRUE(connection.PollRead(&status));
  EXPECT_EQ(status, kPipeStatusDisconnected);
  EXPECT_FALSE(IsSignalled(connection.GetReadEvent()));
  EXPECT_TRUE(recorder.events.empty());
}

// BrowserPipe

class RecordingPipe : public BrowserPipe {
 public:
  void OnPipeConnected() override { ++connected; }
  void OnPipeDisconnected() override { ++disconnected; }
  void OnPipeReadError() override { ++read_errors; }
  void OnPipeMessageRead(const uint8_t* data, size_t size) override { messages.emplace_back(data, data + size); }
  int connected = 0, disconnected = 0, read_errors = 0;
  std::vector<Bytes> messages;
};

TEST(BrowserPipeTest, DispatchesMessagesAndTurnsShortOnesIntoReadErrors) {
  TestPipeServer server("bp");
  RecordingPipe pipe;
  ASSERT_TRUE(pipe.Connect(server.name(), 0));
  ASSERT_TRUE(server.Accept());
  EXPECT_EQ(pipe.connected, 1);
  EXPECT_FALSE(pipe.Connect(server.name(), 0));

  std::shared_ptr<PipeClient> client = pipe.GetPipeClient();
  const Bytes six = {1, 0, 2, 0, 0, 0};
  for (const Bytes& m : {Bytes{}, Bytes{1, 2, 3, 4, 5}, six}) ASSERT_TRUE(server.WriteMessage(m));
  ASSERT_TRUE(Pump(*client, [&] { return pipe.messages.size() == 1; }));
  EXPECT_EQ(pipe.read_errors, 2);
  EXPECT_EQ(pipe.messages[0], six);

  const Bytes reply = {7, 7, 7};
  EXPECT_TRUE(pipe.Write(reply.data(), reply.size()));
  ASSERT_TRUE(Flush(*client));
  EXPECT_EQ(server.ReadMessage(), reply);

  server.Close();
  ASSERT_TRUE(Pump(*client, [&] { return pipe.disconnected == 1; }));
}

TEST(BrowserPipeTest, ADestroyedPipeNoLongerHearsItsConnection) {
  TestPipeServer server("bpgone");
  std::shared_ptr<PipeClient> client;
  {
    RecordingPipe pipe;
    ASSERT_TRUE(pipe.Connect(server.name(), 0));
    client = pipe.GetPipeClient();
  }
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.WriteMessage(Pattern(10)));
  // The message is read and dropped: nothing calls into the destroyed endpoint.
  ASSERT_TRUE(Pump(*client, [&] { return !IsSignalled(client->GetReadEvent()); }));
  EXPECT_TRUE(client->IsConnected());
}

TEST(BrowserPipeTest, WriteWithoutConnectionFails) {
  RecordingPipe pipe;
  const Bytes b = {1};
  EXPECT_FALSE(pipe.Write(b.data(), b.size()));
  EXPECT_FALSE(pipe.Connect(UniquePipeName("none"), 50));
  EXPECT_FALSE(pipe.GetPipeClient());
}

// Thread

class TestThread : public Thread {
 public:
  std::function<void()> prepare = [] {};
  std::function<uint32_t()> execute = [] { return 0u; };
  std::atomic<bool> prepared{false};
  void Prepare() override {
    prepare();
    prepared = true;
  }
  uint32_t Execute() override { return execute(); }
};

DWORD ExitCodeOf(Thread& thread) {
  DWORD code = 0;
  GetExitCodeThread(thread.GetHandle(), &code);
  return code;
}

TEST(ThreadTest, StartReturnsAfterPrepareAndTheBodysResultIsTheExitCode) {
  TestThread thread;
  thread.prepare = [] { Sleep(50); };
  thread.execute = [] { return 77u; };
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.prepared);
  EXPECT_TRUE(thread.Stop(true));
  EXPECT_EQ(ExitCodeOf(thread), 77u);
}

TEST(ThreadTest, ExceptionsBecomeExitCodes) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<uint32_t()> execute;
    DWORD code;
  };
  const Case cases[] = {
      {"execute throws a status code", [] {}, []() -> uint32_t { throw 1234ul; }, 1234},
      {"execute throws something else", [] {}, []() -> uint32_t { throw std::runtime_error("x"); }, 0xFFFFFFFF},
      {"prepare throws a status code", [] { throw 55ul; }, [] { return 0u; }, 55},
      {"prepare throws something else", [] { throw 1; }, [] { return 0u; }, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestThread thread;
    thread.prepare = c.prepare;
    thread.execute = c.execute;
    ASSERT_TRUE(thread.Start());  // returns even when Prepare throws
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(ExitCodeOf(thread), c.code);
  }
}

TEST(ThreadTest, JoinRefusesWithoutThreadAndOnTheThreadItself) {
  TestThread never;
  EXPECT_EQ(never.GetHandle(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(never.Join());
  EXPECT_TRUE(never.Stop(false));

  TestThread self;
  std::atomic<int> joined{-1};
  self.execute = [&] {
    joined = self.Join() ? 1 : 0;
    return 0u;
  };
  ASSERT_TRUE(self.Start());
  ASSERT_TRUE(self.Join());
  EXPECT_EQ(joined, 0);
}

}  // namespace
