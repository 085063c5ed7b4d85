/*
 * Runs both ends of a named-pipe conversation from a single test thread by putting a time limit on
 * its waits. The server's Accept, WriteMessage and ReadMessage share one event and hand an
 * operation that pends to Finish, so two of them must not overlap. Pump and Flush step the client
 * side by waiting on the connection's own events. The window helpers must run on the thread that
 * created the window, because posted messages sit in that thread's queue.
 */
#include "channel_test_util.h"

#include <atomic>

std::string UniquePipeName(const std::string& hint) {
  // The process id separates test programs running at once and the counter separates calls: in
  // process 412 a first call with "in" ends in nuvtest_412_1_in.
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\nuvtest_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter) + "_" +
         hint;
}

TestPipeServer::TestPipeServer(const std::string& hint, DWORD in_buffer) : name_(UniquePipeName(hint)) {
  pipe_ = CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 64 * 1024, in_buffer, 0,
                           nullptr);
  // Manual reset keeps the event signalled after Finish has waited on it; the callers reset it
  // before starting the next operation.
  event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TestPipeServer::~TestPipeServer() {
  Close();
  if (event_) CloseHandle(event_);
}

bool TestPipeServer::Finish(OVERLAPPED* op, DWORD timeout_ms, DWORD* transferred, DWORD* error) {
  if (WaitForSingleObject(op->hEvent, timeout_ms) != WAIT_OBJECT_0) {
    // The system still owns op and the caller's buffer until the cancelled operation ends, so the
    // blocking call below must come before the return; otherwise a late completion would write
    // into a dead stack frame.
    CancelIoEx(pipe_, op);
    GetOverlappedResult(pipe_, op, transferred, TRUE);
    *error = WAIT_TIMEOUT;
    return false;
  }
  if (GetOverlappedResult(pipe_, op, transferred, FALSE)) return true;
  *error = GetLastError();
  return false;
}

bool TestPipeServer::Accept(DWORD timeout_ms) {
  OVERLAPPED op{};
  op.hEvent = event_;
  ResetEvent(event_);
  if (ConnectNamedPipe(pipe_, &op)) return true;
  DWORD error = GetLastError();
  // A client that opened the pipe before this call counts as connected. Nothing is pending then,
  // so waiting on the event would just time out.
  if (error == ERROR_PIPE_CONNECTED) return true;
  if (error != ERROR_IO_PENDING) return false;
  DWORD transferred = 0;
  return Finish(&op, timeout_ms, &transferred, &error);
}

bool TestPipeServer::WriteMessage(const Bytes& message, DWORD timeout_ms) {
  OVERLAPPED op{};
  op.hEvent = event_;
  ResetEvent(event_);
  DWORD transferred = 0;
  if (!WriteFile(pipe_, message.data(), static_cast<DWORD>(message.size()), &transferred, &op)) {
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING || !Finish(&op, timeout_ms, &transferred, &error)) return false;
  }
  return transferred == message.size();
}

std::optional<Bytes> TestPipeServer::ReadMessage(DWORD timeout_ms) {
  Bytes message;
  size_t fill = 0;
  message.resize(4096);
  for (;;) {
    OVERLAPPED op{};
    op.hEvent = event_;
    ResetEvent(event_);
    DWORD transferred = 0;
    DWORD error = ERROR_SUCCESS;
    BOOL ok = ReadFile(pipe_, message.data() + fill, static_cast<DWORD>(message.size() - fill), &transferred, &op);
    if (!ok) {
      error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        ok = Finish(&op, timeout_ms, &transferred, &error);
      } else if (error == ERROR_MORE_DATA) {
        GetOverlappedResult(pipe_, &op, &transferred, FALSE);
      }
    }
    // A partial read counts too. A 10000-byte message arrives as 4096, 4096 and 1808 bytes while
    // the buffer grows from 4096 to 8192 to 16384. The time limit applies to each piece.
    fill += transferred;
    if (ok) {
      message.resize(fill);
      return message;
    }
    if (error != ERROR_MORE_DATA) return std::nullopt;
    message.resize(message.size() * 2);
  }
}

void TestPipeServer::Close(bool disconnect_first) {
  if (pipe_ != INVALID_HANDLE_VALUE) {
    if (disconnect_first) DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
}

bool Pump(PipeConnection& connection, const std::function<bool()>& done, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // When both events are signalled the wait reports the lowest index, so this order is what puts
  // reads first.
  HANDLE events[] = {connection.GetReadEvent(), connection.GetWriteEvent()};
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const DWORD wait = WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(deadline - now));
    uint32_t status = 0;
    if (wait == WAIT_OBJECT_0) {
      if (!connection.PollRead(&status)) return false;
    } else if (wait == WAIT_OBJECT_0 + 1) {
      if (!connection.PollWrite(&status)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Flush(PipeConnection& connection, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (connection.GetQueuedMessageCount() > 0) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    if (WaitForSingleObject(connection.GetWriteEvent(), static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
      return false;
    }
    uint32_t status = 0;
    if (!connection.PollWrite(&status)) return false;
  }
  return true;
}

namespace {

const wchar_t kWindowClass[] = L"NuvChannelTestWindow";

void RegisterTestClass() {
  // A class name can be registered once per process, so the static makes later windows reuse the
  // first registration.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

MessageWindow::MessageWindow() {
  RegisterTestClass();
  hwnd_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                          nullptr);
}

MessageWindow::~MessageWindow() { Destroy(); }

void MessageWindow::Destroy() {
  if (hwnd_) {
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
}

std::vector<PostedMessage> TakePostedMessages(HWND hwnd) {
  std::vector<PostedMessage> messages;
  MSG msg;
  // Messages are removed but not dispatched, so a record carried in lParam becomes the caller's to
  // free.
  while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
    messages.push_back({msg.hwnd, msg.message, msg.wParam, msg.lParam});
  }
  return messages;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // 251 does not divide the usual buffer sizes, so a repeated or shifted block shows: with seed 0,
  // byte 4096 is 80, not 0.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((seed + i) % 251);
  return bytes;
}
