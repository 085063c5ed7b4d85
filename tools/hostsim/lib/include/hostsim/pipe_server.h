// The host's end of one host pipe: a single message-mode instance, served with overlapped I/O on a
// thread of its own. One client per server; after that client goes the server stays closed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "hostsim/pdu.h"

namespace hostsim {

class PipeServer {
 public:
  // All three run on the server's thread.
  struct Callbacks {
    std::function<void()> on_connected;
    std::function<void(Bytes message)> on_message;
    // The pipe ended: the client closed it (109), the host broke it (0) or an I/O error (its code).
    std::function<void(DWORD error)> on_disconnected;
  };

  // `full_name` is "\\.\pipe\...". Creates the instance and starts waiting for the client.
  PipeServer(const std::wstring& full_name, Callbacks callbacks);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // False when the pipe could not be created; `Error` says why.
  bool ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
  DWORD Error() const { return create_error_; }

  // Writes one whole message; false when no client is connected, the write fails or does not complete
  // within `timeout_ms`. Any thread.
  bool Write(const Bytes& message, DWORD timeout_ms = 5000);

  // Breaks the pipe as a host that goes away: the handle is closed, so the client's next read or
  // write fails with ERROR_BROKEN_PIPE. With disconnect_first it is disconnected first, as a pipe server
  // usually ends a client (the client then meets ERROR_PIPE_NOT_CONNECTED). Returns after the server's
  // thread has ended.
  void Break(bool disconnect_first = false);

  bool connected() const;

  // A host that stops reading for a while: while paused no further read is issued, so the client's
  // writes fill the pipe and then wait (a read already under way still delivers its message). Any thread.
  void PauseReading(bool paused);

 private:
  void Run();
  // Waits for `event` or the stop event; false when stopped (the operation is then cancelled and
  // collected, so that nothing writes into its buffer afterwards).
  bool WaitIo(HANDLE event, OVERLAPPED* overlapped);

  Callbacks callbacks_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  DWORD create_error_ = 0;
  HANDLE stop_event_ = nullptr;
  HANDLE read_event_ = nullptr;
  HANDLE write_event_ = nullptr;
  HANDLE reading_event_ = nullptr;  // signalled while reads may be issued
  mutable std::mutex mutex_;  // over pipe_ (for writers), connected_, closed_
  std::mutex write_mutex_;    // one write at a time
  bool connected_ = false;
  bool closed_ = false;
  std::atomic<bool> disconnect_first_{false};
  std::thread thread_;
};

}  // namespace hostsim
