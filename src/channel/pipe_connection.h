// One overlapped, message-mode named-pipe connection that never blocks: an I/O thread waits on its read
// event and write event and runs PollRead or PollWrite, each one step of the read or write cycle under
// the connection's lock, and whole pipe messages are reported to one callback.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class PipeConnection;

enum class PipeEvent : uint32_t {
  Data = 0,          // one whole pipe message in data and size
  Connected = 1,     // data null, size 0
  Disconnected = 2,  // data null, size 0
};

// Runs on the thread that polls the connection, while the connection's lock is held.
using PipeCallback = void (*)(PipeEvent event, PipeConnection* connection, const uint8_t* data, size_t size,
                              void* context);

// What a step did, for tracing: 1 when it ended the connection, 2 otherwise.
constexpr uint32_t kPipeStatusDisconnected = 1;
constexpr uint32_t kPipeStatusOk = 2;

class PipeConnection {
 public:
  static constexpr size_t kInitialReadCapacity = 2048;

  virtual ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  virtual bool IsServer() const = 0;

  // One step each; false only for an unexpected I/O error, which the caller treats as fatal for the
  // connection.
  bool PollRead(uint32_t* status);
  bool PollWrite(uint32_t* status);
  // Queues a copy of the bytes as one pipe message; always true. While not connected the message stays
  // queued and is never sent.
  bool Write(const uint8_t* bytes, size_t size);

  // CancelIoEx of the pending read; true when no pipe is open.
  bool CancelPendingRead();
  // Overlapped I/O is cancelled by the system when the thread that issued it exits. The thread that ends
  // its service of this connection calls this first: a pending read or write is cancelled and waited for;
  // one that was aborted is forgotten and its event set again, so the next serving thread issues it afresh;
  // one that had completed is left for that thread to collect.
  void SettlePendingIo();
  // Keeps reads from starting until the read event is set again.
  void ResetReadEvent();
  // Waits up to timeout_ms for the write queue to be written out (or the connection to end); true when
  // nothing is left to write.
  bool WaitForWriteQueueEmpty(DWORD timeout_ms);

  void SetCallback(PipeCallback callback, void* context);

  void OnConnected();
  void OnDisconnected();

  // Taken once by the I/O thread when it starts.
  HANDLE GetReadEvent() const { return read_op_.hEvent; }
  HANDLE GetWriteEvent() const { return write_op_.hEvent; }

  bool IsConnected();
  size_t GetReadCapacity();
  size_t GetQueuedMessageCount();
  // Messages are numbered from 1 in the order they are queued. The number of the last one queued so far
  // (0 when none was), and whether every message up to |number| has left the queue, written out or
  // dropped when the connection ended. A sender that keeps the number after queuing can so tell whether
  // the host has taken its message.
  uint64_t GetLastQueuedNumber();
  bool HasLeftQueue(uint64_t number);
  const std::string& GetPipeName() const { return pipe_name_; }

 protected:
  PipeConnection();

  // Buffer and events; false (traced) when one cannot be made.
  bool CreateBufferAndEvents();
  // Waits for the pending operation, if any, after it has been cancelled.
  void WaitForCancelledOperation(OVERLAPPED* op, bool* pending);

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::string pipe_name_;
  CRITICAL_SECTION lock_;

 private:
  class AutoLock;

  bool ReadStep(uint32_t* status);
  bool WriteStep(uint32_t* status);
  void RearmAfterIncomplete(OVERLAPPED* op);

  PipeCallback callback_ = nullptr;
  void* context_ = nullptr;
  OVERLAPPED read_op_{};
  OVERLAPPED write_op_{};
  bool read_pending_ = false;
  bool write_pending_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  size_t fill_ = 0;
  std::deque<std::vector<uint8_t>> queue_;
  size_t front_written_ = 0;
  // Messages ever queued and ever taken off the queue (the difference is the queue's length).
  uint64_t queued_total_ = 0;
  uint64_t left_total_ = 0;
  bool connected_ = false;
};

// The client end, opened on a pipe that the host serves, in message read mode.
class PipeClient : public PipeConnection {
 public:
  // Empty when the pipe cannot be opened and connected.
  static std::shared_ptr<PipeClient> Create(const std::string& pipe_name, PipeCallback callback, void* context,
                                            uint32_t timeout_ms);

  bool IsServer() const override { return false; }

  // Opens and connects; timeout_ms 0 means the pipe's default wait time.
  bool Initialize(const std::string& pipe_name, uint32_t timeout_ms);

 private:
  PipeClient(PipeCallback callback, void* context);
};
