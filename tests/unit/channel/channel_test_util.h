// Test equipment of the channel tests: the server end of a real named pipe, a pump that plays the I/O
// thread's part, and message-only windows that receive posted records.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "channel/pipe_connection.h"

using Bytes = std::vector<uint8_t>;

// A unique pipe name for this process.
std::string UniquePipeName(const std::string& hint);

// The host's end: message mode, overlapped, one instance. Every wait is bounded.
class TestPipeServer {
 public:
  // in_buffer: the server's inbound quota; small values make client writes pend.
  explicit TestPipeServer(const std::string& hint, DWORD in_buffer = 64 * 1024);
  ~TestPipeServer();
  TestPipeServer(const TestPipeServer&) = delete;
  TestPipeServer& operator=(const TestPipeServer&) = delete;

  const std::string& name() const { return name_; }
  bool IsValid() const { return pipe_ != INVALID_HANDLE_VALUE; }
  // Completes the connection of a client that has opened the pipe (or waits for one).
  bool Accept(DWORD timeout_ms = 5000);
  bool WriteMessage(const Bytes& message, DWORD timeout_ms = 5000);
  // One whole message; nullopt on time-out or a broken pipe.
  std::optional<Bytes> ReadMessage(DWORD timeout_ms = 5000);
  // Breaks the pipe under the client; with disconnect_first the way a pipe server usually ends a client
  // (DisconnectNamedPipe, then close).
  void Close(bool disconnect_first = false);

 private:
  bool Finish(OVERLAPPED* op, DWORD timeout_ms, DWORD* transferred, DWORD* error);

  std::string name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
};

// Plays the I/O thread: waits on the connection's read and write events (read first) and runs one step
// for each, until done() or the time-out. False on a failed step or the time-out.
bool Pump(PipeConnection& connection, const std::function<bool()>& done, DWORD timeout_ms = 5000);
// Writes the queue out.
bool Flush(PipeConnection& connection, DWORD timeout_ms = 5000);

// A message-only window on the calling thread (no display needed).
class MessageWindow {
 public:
  MessageWindow();
  ~MessageWindow();
  HWND hwnd() const { return hwnd_; }
  void Destroy();

 private:
  HWND hwnd_ = nullptr;
};

struct PostedMessage {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};
// Every message posted to the window that is waiting in the calling thread's queue.
std::vector<PostedMessage> TakePostedMessages(HWND hwnd);

Bytes Concat(std::initializer_list<Bytes> parts);
// The byte pattern used for message bodies: byte i is (seed + i) mod 251.
Bytes Pattern(size_t size, uint8_t seed = 0);
