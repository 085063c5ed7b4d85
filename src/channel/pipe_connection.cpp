#include "channel/pipe_connection.h"

#include <cstring>
#include <new>

#include "foundation/trace.h"

NUV_TRACE_FILE("pipe_connection.cpp")

#define PIPE_ODS(...)                     \
  do {                                    \
    if (ODSLogEnabled) ODSLog(__VA_ARGS__); \
  } while (0)

class PipeConnection::AutoLock {
 public:
  explicit AutoLock(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
  ~AutoLock() { LeaveCriticalSection(lock_); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};

PipeConnection::PipeConnection() { InitializeCriticalSection(&lock_); }

PipeConnection::~PipeConnection() {
  if (pipe_ != INVALID_HANDLE_VALUE) {
    // The buffer and the operation records must outlive any cancelled operation still writing into them.
    if (read_pending_) CancelIoEx(pipe_, &read_op_);
    if (write_pending_) CancelIoEx(pipe_, &write_op_);
    WaitForCancelledOperation(&read_op_, &read_pending_);
    WaitForCancelledOperation(&write_op_, &write_pending_);
    TRACE_PIPE_EVENT("PipeConnection::~PipeConnection", "closing", pipe_name_);
    PIPE_ODS("%s(): Closing pipe.", "PipeConnection::~PipeConnection");
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  if (read_op_.hEvent) CloseHandle(read_op_.hEvent);
  if (write_op_.hEvent) CloseHandle(write_op_.hEvent);
  DeleteCriticalSection(&lock_);
}

bool PipeConnection::CreateBufferAndEvents() {
  buffer_.reset(new (std::nothrow) uint8_t[kInitialReadCapacity]);
  capacity_ = buffer_ ? kInitialReadCapacity : 0;
  fill_ = 0;
  if (!read_op_.hEvent) read_op_.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!write_op_.hEvent) write_op_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!buffer_ || !read_op_.hEvent || !write_op_.hEvent) {
    TRACE_PIPE_FAILURE("PipeConnection::CreateBufferAndEvents", GetLastError());
    return false;
  }
  return true;
}

void PipeConnection::WaitForCancelledOperation(OVERLAPPED* op, bool* pending) {
  if (!*pending) return;
  DWORD transferred = 0;
  GetOverlappedResult(pipe_, op, &transferred, TRUE);
  *pending = false;
}

void PipeConnection::RearmAfterIncomplete(OVERLAPPED* op) {
  ResetEvent(op->hEvent);
  // A completion between the collect and the reset would otherwise leave the event down for good.
  if (HasOverlappedIoCompleted(op)) SetEvent(op->hEvent);
}

bool PipeConnection::PollRead(uint32_t* status) {
  AutoLock lock(&lock_);
  *status = kPipeStatusOk;
  if (!connected_) {
    // Also what a read cancelled by OnDisconnected meets when its completion sets the event afterwards.
    ResetEvent(read_op_.hEvent);
    *status = kPipeStatusDisconnected;
    OnDisconnected();
    return true;
  }
  return ReadStep(status);
}

bool PipeConnection::ReadStep(uint32_t* status) {
  DWORD transferred = 0;
  BOOL ok;
  if (read_pending_) {
    ok = GetOverlappedResult(pipe_, &read_op_, &transferred, FALSE);
  } else {
    ok = ReadFile(pipe_, buffer_.get() + fill_, static_cast<DWORD>(capacity_ - fill_), &transferred, &read_op_);
  }
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  read_pending_ = false;

  if (ok) {
    const size_t size = fill_ + transferred;
    // Between messages before the callback runs, so that a throwing handler leaves no stale fill behind.
    fill_ = 0;
    TRACE_PIPE_EVENT("PipeConnection::PollRead", "read", static_cast<uint64_t>(size));
    if (callback_) callback_(PipeEvent::Data, this, buffer_.get(), size, context_);
    return true;
  }
  switch (error) {
    case ERROR_MORE_DATA: {
      PIPE_ODS("%s(): Read = false (error=ERROR_MORE_DATA).", "PipeConnection::PollRead");
      fill_ = capacity_;
      const size_t grown = capacity_ * 2;
      std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
      if (!bigger) {
        // Reading on without free space would meet ERROR_MORE_DATA for ever.
        TRACE_PIPE_FAILURE("PipeConnection::PollRead", "buffer cannot grow", static_cast<uint64_t>(capacity_),
                           static_cast<uint64_t>(grown));
        PIPE_ODS("%s(): Receive buffer realloc from %llu to %llu failed.", "PipeConnection::PollRead",
                 static_cast<unsigned long long>(capacity_), static_cast<unsigned long long>(grown));
        return false;
      }
      std::memcpy(bigger.get(), buffer_.get(), fill_);
      buffer_ = std::move(bigger);
      capacity_ = grown;
      TRACE_PIPE_EVENT("PipeConnection::PollRead", "buffer grown", static_cast<uint64_t>(capacity_));
      SetEvent(read_op_.hEvent);
      return true;
    }
    case ERROR_IO_PENDING:
      read_pending_ = true;
      return true;
    case ERROR_IO_INCOMPLETE:
      // Woken while the read is still in flight: wait for its completion instead of failing.
      read_pending_ = true;
      RearmAfterIncomplete(&read_op_);
      return true;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    // What a read meets when the server disconnected its end (DisconnectNamedPipe) before closing it.
    case ERROR_PIPE_NOT_CONNECTED:
      if (error == ERROR_BROKEN_PIPE) {
        PIPE_ODS("%s(): Pipe client disconnected (ERROR_BROKEN_PIPE).", "PipeConnection::PollRead");
      } else {
        PIPE_ODS("%s(): Pipe client disconnected (ERROR_NO_DATA).", "PipeConnection::PollRead");
      }
      TRACE_PIPE_EVENT("PipeConnection::PollRead", "disconnected", error);
      *status = kPipeStatusDisconnected;
      OnDisconnected();
      return true;
    default:
      TRACE_PIPE_FAILURE("PipeConnection::PollRead", "read failed", error);
      PIPE_ODS("%s(): Pipe read failed.  Error: %d", "PipeConnection::PollRead", static_cast<int>(error));
      return false;
  }
}

bool PipeConnection::PollWrite(uint32_t* status) {
  AutoLock lock(&lock_);
  *status = kPipeStatusOk;
  if (!connected_) {
    // A write event left set after the end (a completion that came late) must not start a write from an
    // emptied queue.
    write_pending_ = false;
    ResetEvent(write_op_.hEvent);
    *status = kPipeStatusDisconnected;
    OnDisconnected();
    return true;
  }
  if (!write_pending_ && queue_.empty()) {
    ResetEvent(write_op_.hEvent);
    return true;
  }
  return WriteStep(status);
}

bool PipeConnection::WriteStep(uint32_t* status) {
  DWORD transferred = 0;
  BOOL ok;
  std::vector<uint8_t>& front = queue_.front();
  if (write_pending_) {
    ok = GetOverlappedResult(pipe_, &write_op_, &transferred, FALSE);
  } else {
    ok = WriteFile(pipe_, front.data() + front_written_, static_cast<DWORD>(front.size() - front_written_),
                   &transferred, &write_op_);
  }
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  write_pending_ = false;

  if (ok) {
    TRACE_PIPE_EVENT("PipeConnection::PollWrite", "wrote", transferred);
    PIPE_ODS("%s(): connected=%d  server=%d, wrote %lu bytes to pipe (name=%s, handle=%p)",
             "PipeConnection::PollWrite", connected_ ? 1 : 0, IsServer() ? 1 : 0,
             static_cast<unsigned long>(transferred), pipe_name_.c_str(), pipe_);
    front_written_ += transferred;
    if (front_written_ < front.size()) {
      // In message mode the rest would leave as a second message, which the host would misread.
      TRACE_PIPE_FAILURE("PipeConnection::PollWrite", "partial write", transferred,
                         static_cast<uint64_t>(front.size()));
      return false;
    }
    queue_.pop_front();
    ++left_total_;
    front_written_ = 0;
    if (queue_.empty()) {
      ResetEvent(write_op_.hEvent);
    } else {
      SetEvent(write_op_.hEvent);
    }
    return true;
  }
  switch (error) {
    case ERROR_IO_PENDING:
      write_pending_ = true;
      return true;
    case ERROR_IO_INCOMPLETE:
      // Still in flight: it stays pending (issuing it again would send the message twice).
      write_pending_ = true;
      RearmAfterIncomplete(&write_op_);
      return true;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      if (error == ERROR_BROKEN_PIPE) {
        PIPE_ODS("%s(): Pipe disconnected (ERROR_BROKEN_PIPE).", "PipeConnection::PollWrite");
      } else {
        PIPE_ODS("%s(): Pipe client disconnected (ERROR_NO_DATA).", "PipeConnection::PollWrite");
      }
      TRACE_PIPE_EVENT("PipeConnection::PollWrite", "disconnected", error);
      *status = kPipeStatusDisconnected;
      OnDisconnected();
      return true;
    default:
      TRACE_PIPE_FAILURE("PipeConnection::PollWrite", "write failed", error);
      PIPE_ODS("%s(): Pipe write failed.  Error: %d", "PipeConnection::PollWrite", static_cast<int>(error));
      return false;
  }
}

bool PipeConnection::Write(const uint8_t* bytes, size_t size) {
  bool wake = false;
  {
    AutoLock lock(&lock_);
    queue_.emplace_back(bytes, bytes + size);
    ++queued_total_;
    wake = connected_ && !write_pending_;
  }
  // Signalled after the lock is left: the I/O thread wakes at once and takes the lock for its write step,
  // and would otherwise have to wait for the sender to leave it. A late signal only gives that thread a
  // step with nothing or a pending write to do, which it settles as it does any other.
  if (wake) SetEvent(write_op_.hEvent);
  return true;
}

bool PipeConnection::CancelPendingRead() {
  if (pipe_ == INVALID_HANDLE_VALUE) return true;
  return CancelIoEx(pipe_, &read_op_) != FALSE;
}

void PipeConnection::SettlePendingIo() {
  AutoLock lock(&lock_);
  if (pipe_ == INVALID_HANDLE_VALUE) return;
  struct Operation {
    OVERLAPPED* op;
    bool* pending;
  };
  for (Operation o : {Operation{&read_op_, &read_pending_}, Operation{&write_op_, &write_pending_}}) {
    if (!*o.pending) continue;
    CancelIoEx(pipe_, o.op);
    DWORD transferred = 0;
    if (GetOverlappedResult(pipe_, o.op, &transferred, TRUE) || GetLastError() != ERROR_OPERATION_ABORTED) {
      // Completed before the cancel took hold: the next serving thread collects it.
      continue;
    }
    *o.pending = false;
    SetEvent(o.op->hEvent);
  }
  // Nothing queued and nothing pending: an idle write event must not wake the next thread.
  if (!write_pending_ && queue_.empty()) ResetEvent(write_op_.hEvent);
  TRACE_PIPE_EVENT("PipeConnection::SettlePendingIo", read_pending_, write_pending_);
}

void PipeConnection::ResetReadEvent() { ResetEvent(read_op_.hEvent); }

bool PipeConnection::WaitForWriteQueueEmpty(DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    {
      AutoLock lock(&lock_);
      if (!connected_ || (queue_.empty() && !write_pending_)) return queue_.empty() && !write_pending_;
    }
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}

void PipeConnection::SetCallback(PipeCallback callback, void* context) {
  // Taken so that a step on the I/O thread never sees a callback without its context.
  AutoLock lock(&lock_);
  callback_ = callback;
  context_ = context;
}

void PipeConnection::OnConnected() {
  AutoLock lock(&lock_);
  TRACE_PIPE_EVENT("PipeConnection::OnConnected", "client side connected");
  PIPE_ODS("%s(): client side connected", "PipeConnection::OnConnected");
  const bool was_connected = connected_;
  connected_ = true;
  read_pending_ = false;
  write_pending_ = false;
  SetEvent(read_op_.hEvent);
  if (was_connected) {
    TRACE_PIPE_FAILURE("PipeConnection::OnConnected", "already connected");
  } else if (callback_) {
    callback_(PipeEvent::Connected, this, nullptr, 0, context_);
  }
  if (!queue_.empty()) SetEvent(write_op_.hEvent);
}

void PipeConnection::OnDisconnected() {
  AutoLock lock(&lock_);
  TRACE_PIPE_EVENT("PipeConnection::OnDisconnected", pipe_name_);
  PIPE_ODS("%s()", "PipeConnection::OnDisconnected");
  const bool was_connected = connected_;
  connected_ = false;
  if (pipe_ != INVALID_HANDLE_VALUE) {
    DisconnectNamedPipe(pipe_);
    if (read_pending_) CancelIoEx(pipe_, &read_op_);
    if (write_pending_) CancelIoEx(pipe_, &write_op_);
    // The buffer and the queue's front message stay valid until the cancelled operations have ended.
    WaitForCancelledOperation(&read_op_, &read_pending_);
    WaitForCancelledOperation(&write_op_, &write_pending_);
  }
  read_pending_ = false;
  write_pending_ = false;
  ResetEvent(read_op_.hEvent);
  ResetEvent(write_op_.hEvent);
  left_total_ += queue_.size();
  queue_.clear();
  front_written_ = 0;
  fill_ = 0;
  if (!was_connected) {
    TRACE_PIPE_FAILURE("PipeConnection::OnDisconnected", "not connected");
  } else if (callback_) {
    callback_(PipeEvent::Disconnected, this, nullptr, 0, context_);
  }
}

bool PipeConnection::IsConnected() {
  AutoLock lock(&lock_);
  return connected_;
}

size_t PipeConnection::GetReadCapacity() {
  AutoLock lock(&lock_);
  return capacity_;
}

size_t PipeConnection::GetQueuedMessageCount() {
  AutoLock lock(&lock_);
  return queue_.size();
}

uint64_t PipeConnection::GetLastQueuedNumber() {
  AutoLock lock(&lock_);
  return queued_total_;
}

bool PipeConnection::HasLeftQueue(uint64_t number) {
  AutoLock lock(&lock_);
  return left_total_ >= number;
}

// PipeClient

PipeClient::PipeClient(PipeCallback callback, void* context) { SetCallback(callback, context); }

std::shared_ptr<PipeClient> PipeClient::Create(const std::string& pipe_name, PipeCallback callback, void* context,
                                               uint32_t timeout_ms) {
  std::shared_ptr<PipeClient> client(new (std::nothrow) PipeClient(callback, context));
  if (!client || !client->Initialize(pipe_name, timeout_ms)) return nullptr;
  return client;
}

bool PipeClient::Initialize(const std::string& pipe_name, uint32_t timeout_ms) {
  TRACE_PIPE_EVENT("PipeClient::Initialize", pipe_name, timeout_ms);
  PIPE_ODS("%s(%s, timeout=%u)", "PipeClient::Initialize", pipe_name.c_str(), timeout_ms);
  if (!CreateBufferAndEvents()) return false;
  pipe_name_ = pipe_name;
  if (pipe_ != INVALID_HANDLE_VALUE) {
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  if (!WaitNamedPipeA(pipe_name.c_str(), timeout_ms)) {
    TRACE_PIPE_FAILURE("PipeClient::Initialize", "WaitNamedPipe", GetLastError());
    return false;
  }
  // Identification only: the host may learn who the client is, but not act as it.
  pipe_ = CreateFileA(pipe_name.c_str(), FILE_GENERIC_READ | FILE_GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe_ == INVALID_HANDLE_VALUE) {
    TRACE_PIPE_FAILURE("PipeClient::Initialize", "CreateFile", GetLastError());
    return false;
  }
  PIPE_ODS("%s: CreateFile() successfully returned handle to pipe client: %p", "PipeClient::Initialize", pipe_);
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe_, &mode, nullptr, nullptr)) {
    TRACE_PIPE_FAILURE("PipeClient::Initialize", "SetNamedPipeHandleState", GetLastError());
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    return false;
  }
  OnConnected();
  return true;
}
