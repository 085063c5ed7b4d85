/*
 * Serves one client on a message-mode named pipe. A thread waits for the client, reads whole
 * messages and passes each to a callback, then closes the handle itself. Write runs on the
 * caller's thread and shares the handle under write_mutex_, while mutex_ guards the connected and
 * closed flags; where both are held, write_mutex_ is taken first. Break sets a stop event that
 * ends the thread's waits for a client, for data or for a resume, then joins the thread.
 */
#include "hostsim/pipe_server.h"

namespace hostsim {
namespace {

constexpr DWORD kBufferSize = 65536;
// What a client's WaitNamedPipe with the default time waits at most.
constexpr DWORD kDefaultWaitMs = 5000;
constexpr size_t kInitialReadSize = 4096;

}  // namespace

PipeServer::PipeServer(const std::wstring& full_name, Callbacks callbacks) : callbacks_(std::move(callbacks)) {
  // Manual reset keeps the stop event set, so a wait that begins after Break still sees it.
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  read_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  write_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Created set, so reading is allowed until PauseReading resets it.
  reading_event_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!stop_event_ || !read_event_ || !write_event_ || !reading_event_) {
    create_error_ = GetLastError();
    return;
  }
  // Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE; on Windows it keeps a second server off the name.
  pipe_ = CreateNamedPipeW(full_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, kBufferSize, kBufferSize,
                           kDefaultWaitMs, nullptr);
  if (pipe_ == INVALID_HANDLE_VALUE) {
    create_error_ = GetLastError();
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

// The thread waits on these events, so it is joined before they are closed.
PipeServer::~PipeServer() {
  Break();
  for (HANDLE h : {stop_event_, read_event_, write_event_, reading_event_}) {
    if (h) CloseHandle(h);
  }
}

bool PipeServer::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

// True when the I/O finished, false when the stop event ended the wait. If both are set the I/O
// wins, as it has the lower index. After a cancel it waits for the operation to end, because the
// system may still write to the caller's OVERLAPPED and buffer.
bool PipeServer::WaitIo(HANDLE event, OVERLAPPED* overlapped) {
  HANDLE handles[2] = {event, stop_event_};
  if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) return true;
  CancelIoEx(pipe_, overlapped);
  DWORD ignored = 0;
  GetOverlappedResult(pipe_, overlapped, &ignored, TRUE);
  return false;
}

void PipeServer::Run() {
  OVERLAPPED ov = {};
  ov.hEvent = read_event_;
  DWORD error = 0;
  bool stopped = false;
  if (!ConnectNamedPipe(pipe_, &ov)) {
    error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      DWORD ignored = 0;
      if (!WaitIo(read_event_, &ov)) {
        stopped = true;
      } else {
        error = GetOverlappedResult(pipe_, &ov, &ignored, FALSE) ? 0 : GetLastError();
      }
    } else if (error == ERROR_PIPE_CONNECTED) {
      error = 0;  // the client came before the wait began
    }
  }
  const bool was_connected = !stopped && error == 0;
  if (was_connected) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = true;
    }
    if (callbacks_.on_connected) callbacks_.on_connected();

    Bytes buffer(kInitialReadSize);
    size_t fill = 0;
    for (;;) {
      HANDLE resume[2] = {reading_event_, stop_event_};
      if (WaitForMultipleObjects(2, resume, FALSE, INFINITE) != WAIT_OBJECT_0) {
        stopped = true;
        break;
      }
      ov = {};
      ov.hEvent = read_event_;
      DWORD n = 0;
      BOOL ok = ReadFile(pipe_, buffer.data() + fill, static_cast<DWORD>(buffer.size() - fill), nullptr, &ov);
      DWORD e = ok ? 0 : GetLastError();
      if (!ok && e == ERROR_IO_PENDING && !WaitIo(read_event_, &ov)) {
        stopped = true;
        break;
      }
      if (ok || e == ERROR_IO_PENDING || e == ERROR_MORE_DATA) {
        // ReadFile was given no count pointer, so the byte count comes from here, for immediate
        // and pending reads alike.
        ok = GetOverlappedResult(pipe_, &ov, &n, FALSE);
        e = ok ? 0 : GetLastError();
      }
      if (ok) {
        Bytes message(buffer.begin(), buffer.begin() + fill + n);
        fill = 0;
        if (callbacks_.on_message) callbacks_.on_message(std::move(message));
      } else if (e == ERROR_MORE_DATA) {
        // The rest of a longer message stays in the pipe for the next read. A message of 10000
        // bytes arrives as 4096, 4096 and 1808 while the buffer grows to 8192 and then 16384.
        fill += n;
        buffer.resize(buffer.size() * 2);
      } else {
        error = e;
        break;
      }
    }
  }
  {
    // No write is in flight once both locks are held, so the handle can go.
    std::lock_guard<std::mutex> write_lock(write_mutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    closed_ = true;
    if (disconnect_first_) DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  // Called with no lock held, so the callback may use connected() or Write. Error 0 means that the
  // host stopped the pipe.
  if (was_connected && callbacks_.on_disconnected) callbacks_.on_disconnected(stopped ? 0 : error);
}

// write_mutex_ is held to the end, which keeps messages in order and the handle open: Run closes
// it only under the same lock. Closing can therefore wait for a write under way, up to its
// timeout.
bool PipeServer::Write(const Bytes& message, DWORD timeout_ms) {
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || closed_) return false;
  }
  OVERLAPPED ov = {};
  ov.hEvent = write_event_;
  BOOL ok = WriteFile(pipe_, message.data(), static_cast<DWORD>(message.size()), nullptr, &ov);
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  DWORD n = 0;
  if (WaitForSingleObject(write_event_, timeout_ms) != WAIT_OBJECT_0) {
    // The OVERLAPPED is on this stack, so the cancelled write must have ended before returning.
    CancelIoEx(pipe_, &ov);
    GetOverlappedResult(pipe_, &ov, &n, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe_, &ov, &n, FALSE) && n == message.size();
}

void PipeServer::PauseReading(bool paused) {
  if (!reading_event_) return;
  if (paused) {
    ResetEvent(reading_event_);
  } else {
    SetEvent(reading_event_);
  }
}

void PipeServer::Break(bool disconnect_first) {
  // Set before the event, so that the thread finds the choice when it closes the pipe. A repeated
  // call finds no thread to join.
  disconnect_first_ = disconnect_first;
  if (stop_event_) SetEvent(stop_event_);
  // From a callback the thread ends by itself once the callback returns.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace hostsim
