/*
 * Makes one process per session user the server of a named pipe and lets later starts hand it a
 * name. Initialize first tries to create the pipe; if that fails it connects as a client, writes
 * its launch argument and waits for the same bytes to come back. In the serving process
 * StartCefAppServer starts a thread that takes one client at a time, echoes its message,
 * disconnects it and launches from the name. Stopping sets stopped_ first, then wakes the thread
 * through its own pipe or cancels its blocking call, and joins it before the handles are closed.
 * The functions at the end build the pipe's access rules.
 */
#include "app/run_once_manager.h"

#include <sddl.h>

#include <exception>
#include <system_error>
#include <vector>

#include "app/nuv_browser_cef_app.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("run_once_manager.cpp")

namespace {

// Hand-overs carry the bare pipe name; the listener puts this in front just before the launch.
constexpr char kPipePrefix[] = "\\\\.\\pipe\\";
// The first-instance flag makes creation fail with access denied when the pipe already exists.
// That failure is how a later start learns that it is not the server.
constexpr DWORD kPipeOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE;
// Message mode keeps each write a unit, so the reader knows where a name ends. PIPE_WAIT makes the
// calls block, which the listener's loop relies on.
constexpr DWORD kPipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
// Only a ceiling: the manager creates a single instance, so while one client is connected another
// one gets ERROR_PIPE_BUSY.
constexpr DWORD kMaxInstances = 255;
constexpr DWORD kLogonIdBits = SE_GROUP_LOGON_ID;
constexpr DWORD kCancelRetryMs = 10;
constexpr char kHostPipeNamePrefix[] = "NUVClientSideBrowser_";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The form of the host pipe names the client's browser channel hands over: "NUVClientSideBrowser_", digits,
// one separator character and the browser id's digits. Any process of the session can write to the pipe;
// nothing else is launched.
bool IsHostPipeNameToLaunch(const std::string& name) {
  // The array's size counts the terminating zero, so the prefix is 21 characters long.
  const size_t prefix_length = sizeof(kHostPipeNamePrefix) - 1;
  // A name shorter than the prefix, the empty one included, compares unequal and is refused here.
  if (name.compare(0, prefix_length, kHostPipeNamePrefix) != 0) return false;
  size_t i = prefix_length;
  // For "NUVClientSideBrowser_12_7" the first digits run from 21 to 23, the separator is at 23,
  // the id starts at 24 and the scan ends at 25, the name's length.
  const size_t digits_start = i;
  while (i < name.size() && IsDigit(name[i])) ++i;
  if (i == digits_start || i == name.size()) return false;
  const char separator = name[i++];
  // A printable ASCII character that cannot change what the name refers to.
  if (separator <= ' ' || separator > '~' || separator == '\\' || separator == '/') return false;
  const size_t id_start = i;
  while (i < name.size() && IsDigit(name[i])) ++i;
  // The id needs at least one digit and nothing may follow it: endings such as "_12_" and "_12_7x"
  // are both refused.
  return i > id_start && i == name.size();
}

}  // namespace

// WindowsNamedPipeApi

HANDLE WindowsNamedPipeApi::CreateNamedPipe(const wchar_t* name, DWORD open_mode, DWORD pipe_mode,
                                            DWORD max_instances, DWORD out_buffer_size, DWORD in_buffer_size,
                                            DWORD default_timeout) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Without the descriptor no pipe is created at all, rather than one with the default access
  // rules.
  if (!init_secure_descriptor(&descriptor)) {
    TRACE_ERROR("WindowsNamedPipeApi::CreateNamedPipe", "no security descriptor");
    return INVALID_HANDLE_VALUE;
  }
  // Not inheritable: a child process must not hold the session user's single-instance pipe.
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  HANDLE pipe = ::CreateNamedPipeW(name, open_mode, pipe_mode, max_instances, out_buffer_size, in_buffer_size,
                                 default_timeout, &attributes);
  // LocalFree may change the thread's last error, and CreateServerNamedPipe tells an existing pipe
  // from a real failure by that value, so it is kept across the call.
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return pipe;
}

HANDLE WindowsNamedPipeApi::CreateFile(const wchar_t* name, DWORD desired_access, DWORD share_mode,
                                       SECURITY_ATTRIBUTES* security, DWORD creation, DWORD flags,
                                       HANDLE template_file) {
  return ::CreateFileW(name, desired_access, share_mode, security, creation, flags, template_file);
}

BOOL WindowsNamedPipeApi::ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped) {
  return ::ConnectNamedPipe(pipe, overlapped);
}

BOOL WindowsNamedPipeApi::SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* max_collection_count,
                                                  DWORD* collect_data_timeout) {
  return ::SetNamedPipeHandleState(pipe, mode, max_collection_count, collect_data_timeout);
}

BOOL WindowsNamedPipeApi::WaitNamedPipe(const wchar_t* name, DWORD timeout_ms) {
  return ::WaitNamedPipeW(name, timeout_ms);
}

BOOL WindowsNamedPipeApi::FlushFileBuffers(HANDLE file) { return ::FlushFileBuffers(file); }

BOOL WindowsNamedPipeApi::DisconnectNamedPipe(HANDLE pipe) { return ::DisconnectNamedPipe(pipe); }

BOOL WindowsNamedPipeApi::WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written,
                                    OVERLAPPED* overlapped) {
  return ::WriteFile(file, buffer, size, written, overlapped);
}

BOOL WindowsNamedPipeApi::ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) {
  return ::ReadFile(file, buffer, size, read, overlapped);
}

BOOL WindowsNamedPipeApi::CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

BOOL WindowsNamedPipeApi::CancelSynchronousIo(HANDLE thread) { return ::CancelSynchronousIo(thread); }

// NUVBrowserRunOnceManager

NUVBrowserRunOnceManager::NUVBrowserRunOnceManager(std::unique_ptr<INuvBrowserNamedPipeApi> api)
    : api_(std::move(api)) {}

NUVBrowserRunOnceManager::~NUVBrowserRunOnceManager() {
  TRACE_FLOW("NUVBrowserRunOnceManager::~NUVBrowserRunOnceManager");
  // Must come first: until the join the listener still uses the server handle, api_ and app_.
  StopNewBrowserListeningThread();
  CloseHandleIfValid(server_handle_);
  CloseHandleIfValid(client_handle_);
  // Released after the handles, because CloseHandleIfValid closes them through it.
  api_.reset();
  app_ = nullptr;
}

bool NUVBrowserRunOnceManager::Initialize(const std::wstring& launch_argument, const std::wstring& session_user) {
  pipe_name_ = std::wstring(kPipeNamePrefix) + session_user;
  TRACE_FLOW("NUVBrowserRunOnceManager::Initialize", pipe_name_);
  bool as_server = false;
  bool as_client = false;
  // The owner may exit between the failed creation and the connection attempt; the next round can
  // then create the pipe itself. Creating comes first in each round, so a free name is taken
  // before a client is tried.
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (CreateServerNamedPipe()) {
      as_server = true;
      break;
    }
    if (CreateClientNamedPipe(kBusyWaitMs)) {
      as_client = true;
      break;
    }
    TRACE_ERROR("NUVBrowserRunOnceManager::Initialize", "no server and no client, attempt", attempt, kAttempts);
  }
  if (as_server) {
    TRACE_FLOW("NUVBrowserRunOnceManager::Initialize", "serving the session user");
    return true;
  }
  if (!as_client) return false;
  // True means that the serving process read the bytes and sent them back. It tests the name's
  // form and launches only after that echo, so the result says nothing about the launch.
  return ClientWrite(WStringToUtf8(launch_argument));
}

void NUVBrowserRunOnceManager::StartCefAppServer(CefRefPtr<NuvBrowserCefApp> app) {
  TRACE_FLOW("NUVBrowserRunOnceManager::StartCefAppServer");
  // Set before the thread starts, since the listener reads app_ without a lock.
  app_ = app;
  StartNewBrowserListeningThread();
}

void NUVBrowserRunOnceManager::StartNewBrowserListeningThread() {
  if (!OwnsPipe()) return;
  TRACE_FLOW("NUVBrowserRunOnceManager::StartNewBrowserListeningThread");
  // The flags are reset before the thread exists: a leftover stopped_ would end its loop at once,
  // and a leftover listener_ended_ would end a later cancel too early.
  stopped_ = false;
  listener_ended_ = false;
  listener_thread_id_ = 0;
  try {
    listener_ = std::thread(&NUVBrowserRunOnceManager::ServerListeningWorker, this);
  } catch (const std::system_error& e) {
    // Nobody would answer later starts; giving the pipe up lets the next start serve its user itself.
    TRACE_ERROR("NUVBrowserRunOnceManager::StartNewBrowserListeningThread", e.what());
    TRACE_KMO_FAILURE(L"single-instance listener not started");
    stopped_ = true;
    // OwnsPipe is false from here on, so a later stop returns at once.
    CloseHandleIfValid(server_handle_);
  }
}

void NUVBrowserRunOnceManager::StopNewBrowserListeningThread() {
  if (!OwnsPipe()) return;
  TRACE_FLOW("NUVBrowserRunOnceManager::StopNewBrowserListeningThread");
  // Set before the wake-up: the listener tests it after serving the connection, and would
  // otherwise go back to waiting for a client while this thread waits in the join.
  stopped_ = true;
  // Without a listener nobody would answer the wake-up, and its wait for the echo would never end.
  if (!listener_.joinable()) return;
  bool woken = false;
  // A busy pipe means the listener is serving a hand-over: it is not waited for (a later start's
  // hand-over can take up to its own time-outs), the listener's call is cancelled instead.
  if (CreateClientNamedPipe(0)) {
    // ServerRead echoes this message even while stopping, so ClientWrite can succeed here.
    woken = ClientWrite(kStopMessage);
    CloseHandleIfValid(client_handle_);
  }
  if (!woken) {
    TRACE_ERROR("NUVBrowserRunOnceManager::StopNewBrowserListeningThread", "no wake-up connection, cancelling");
    CancelListenerUntilEnded();
  }
  listener_.join();
  TRACE_FLOW("NUVBrowserRunOnceManager::StopNewBrowserListeningThread", "joined");
}

void NUVBrowserRunOnceManager::CancelListenerUntilEnded() {
  // The listener blocks only in synchronous pipe calls on its thread, which the cancel ends; the
  // stop flag is already set, so it leaves its loop at the next test. A cancel that lands before the
  // listener enters the call has no effect, hence the retries.
  while (!listener_ended_) {
    // Zero until the listener has published its id; the loop then just waits and looks again.
    const DWORD id = listener_thread_id_;
    if (id != 0) {
      // THREAD_TERMINATE is the access right that CancelSynchronousIo requires; the thread is not
      // terminated.
      HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, id);
      if (thread) {
        // A cancelled connect fails and leads the listener back to its loop test; a cancelled read
        // gives an empty message, which leads there too.
        api_->CancelSynchronousIo(thread);
        ::CloseHandle(thread);
      }
    }
    Sleep(kCancelRetryMs);
  }
}

bool NUVBrowserRunOnceManager::CreateServerNamedPipe() {
  server_handle_ = api_->CreateNamedPipe(pipe_name_.c_str(), kPipeOpenMode, kPipeMode, kMaxInstances,
                                         kPipeBufferSize, kPipeBufferSize, 0);
  if (server_handle_ == INVALID_HANDLE_VALUE) {
    // Read before any tracing, which could overwrite it.
    const DWORD error = GetLastError();
    // Access denied: another process of this user owns the pipe, the ordinary case for a later start.
    if (error != ERROR_ACCESS_DENIED) {
      TRACE_ERROR("NUVBrowserRunOnceManager::CreateServerNamedPipe", error);
      TRACE_KMO_FAILURE(L"single-instance pipe not created", error);
    }
    return false;
  }
  TRACE_FLOW("NUVBrowserRunOnceManager::CreateServerNamedPipe", "created");
  return true;
}

bool NUVBrowserRunOnceManager::CreateClientNamedPipe(DWORD busy_wait_ms) {
  for (;;) {
    // Opened without FILE_FLAG_OVERLAPPED, so reads and writes on this handle block until they are
    // done.
    HANDLE pipe = api_->CreateFile(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      client_handle_ = pipe;
      // A client end starts in byte mode whatever the server's mode is. ReadMessage needs message
      // mode to see where the echo ends.
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (!api_->SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        TRACE_ERROR("NUVBrowserRunOnceManager::CreateClientNamedPipe", "message mode", error);
        TRACE_KMO_FAILURE(L"single-instance pipe: message mode not set", error);
        CloseHandleIfValid(client_handle_);  // the next attempt opens a new one
        return false;
      }
      TRACE_FLOW("NUVBrowserRunOnceManager::CreateClientNamedPipe", "connected");
      return true;
    }
    const DWORD error = GetLastError();
    // Any other error, such as no pipe of that name, goes back to the caller; Initialize then
    // tries to create the pipe again.
    if (error != ERROR_PIPE_BUSY) {
      TRACE_ERROR("NUVBrowserRunOnceManager::CreateClientNamedPipe", error);
      TRACE_KMO_FAILURE(L"single-instance pipe not opened", error);
      return false;
    }
    // Handled here because WaitNamedPipe takes 0 as the server's default time-out, not as no wait.
    if (busy_wait_ms == 0) {
      TRACE_FLOW("NUVBrowserRunOnceManager::CreateClientNamedPipe", "busy, not waited for");
      return false;
    }
    // Success only says that an instance was free; another client can take it before the next
    // CreateFile, which then finds it busy and waits again. The time-out therefore bounds each
    // wait, not the whole loop.
    if (!api_->WaitNamedPipe(pipe_name_.c_str(), busy_wait_ms)) {
      const DWORD wait_error = GetLastError();
      TRACE_ERROR("NUVBrowserRunOnceManager::CreateClientNamedPipe", "busy pipe wait", wait_error);
      TRACE_KMO_FAILURE(L"single-instance pipe stayed busy", wait_error);
      return false;
    }
  }
}

// Appends to the message piece by piece. With 512-byte pieces a message of 1200 bytes takes three
// reads: 512 and 512 with ERROR_MORE_DATA, then 176 with success. After a failure the message may
// hold the pieces read so far, so callers must not use it.
bool NUVBrowserRunOnceManager::ReadMessage(HANDLE pipe, std::string& message, const char* caller) {
  char piece[kPipeBufferSize];
  for (;;) {
    DWORD read = 0;
    const BOOL ok = api_->ReadFile(pipe, piece, kPipeBufferSize, &read, nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    // ERROR_MORE_DATA is reported as a failed read, yet the piece is filled and belongs to the
    // message.
    if (ok || error == ERROR_MORE_DATA) message.append(piece, read);
    if (ok) return true;
    if (error == ERROR_MORE_DATA) continue;
    if (error == ERROR_BROKEN_PIPE) {
      TRACE_FLOW(caller, "pipe closed by the other end");
    } else {
      TRACE_ERROR(caller, "read failed", error);
    }
    return false;
  }
}

// Sends one message and succeeds only if exactly the same bytes come back. Needs an open
// client_handle_, and blocks until the echo arrives or the pipe fails.
bool NUVBrowserRunOnceManager::ClientWrite(const std::string& message) {
  TRACE_FLOW("NUVBrowserRunOnceManager::ClientWrite", static_cast<uint64_t>(message.size()));
  DWORD written = 0;
  const BOOL ok = api_->WriteFile(client_handle_, message.data(), static_cast<DWORD>(message.size()), &written,
                                  nullptr);
  if (!ok || written != message.size()) {
    TRACE_ERROR("NUVBrowserRunOnceManager::ClientWrite", ok ? ERROR_SUCCESS : GetLastError(),
                static_cast<uint64_t>(message.size()), written);
    return false;
  }
  std::string answer;
  // Without the echo nothing says that the serving process took the name (it may have died after the
  // write): the check has failed, and the host is told.
  if (!ReadMessage(client_handle_, answer, "NUVBrowserRunOnceManager::ClientWrite")) {
    TRACE_ERROR("NUVBrowserRunOnceManager::ClientWrite", "no echo");
    return false;
  }
  if (answer != message) {
    TRACE_ERROR("NUVBrowserRunOnceManager::ClientWrite", "wrong echo", answer);
    return false;
  }
  return true;
}

// Returns the message to act on, or an empty string when there is none; the worker skips empty
// ones.
std::string NUVBrowserRunOnceManager::ServerRead() {
  std::string message;
  if (!ReadMessage(server_handle_, message, "NUVBrowserRunOnceManager::ServerRead")) {
    // Part of a message is no name to launch.
    TRACE_ERROR("NUVBrowserRunOnceManager::ServerRead", "partial message dropped",
                static_cast<uint64_t>(message.size()));
    return std::string();
  }
  if (stopped_ && message != kStopMessage) {
    // Shutting down: nothing will launch it, and a start that gets no echo tells its host.
    TRACE_ERROR("NUVBrowserRunOnceManager::ServerRead", "stopping, hand-over not taken", message);
    return std::string();
  }
  // The echo goes out before the launch, so the later start does not wait for the browser to open.
  // If it fails, that is traced and the message is still returned, since it arrived whole.
  DWORD written = 0;
  const BOOL ok = api_->WriteFile(server_handle_, message.data(), static_cast<DWORD>(message.size()), &written,
                                  nullptr);
  if (!ok || written != message.size()) {
    TRACE_ERROR("NUVBrowserRunOnceManager::ServerRead", "echo", ok ? ERROR_SUCCESS : GetLastError(),
                static_cast<uint64_t>(message.size()), written);
  }
  return message;
}

void NUVBrowserRunOnceManager::ServerListeningWorker() {
  // Published before the first blocking call, so that a cancel can find the thread.
  listener_thread_id_ = GetCurrentThreadId();
  TRACE_FLOW("NUVBrowserRunOnceManager::ServerListeningWorker", "start");
  while (!stopped_) {
    // Blocks until a client opens the pipe. The same instance serves one client after another.
    if (!api_->ConnectNamedPipe(server_handle_, nullptr)) {
      const DWORD error = GetLastError();
      // The client connected before this call was made: the call returns FALSE, but the connection
      // is good and is served.
      if (error != ERROR_PIPE_CONNECTED) {
        TRACE_ERROR("NUVBrowserRunOnceManager::ServerListeningWorker", "connect", error);
        // A client that came and went before the connect leaves the instance closing (ERROR_NO_DATA):
        // until it is disconnected every connect fails at once and no later start gets in.
        api_->DisconnectNamedPipe(server_handle_);
        continue;
      }
    }
    const std::string message = ServerRead();
    // Waits until the client has read the echo; disconnecting first would discard unread bytes and
    // the client would report a failed hand-over.
    api_->FlushFileBuffers(server_handle_);
    // The instance has to be disconnected before it can accept the next client.
    if (!api_->DisconnectNamedPipe(server_handle_)) {
      TRACE_ERROR("NUVBrowserRunOnceManager::ServerListeningWorker", "disconnect", GetLastError());
    }
    // The wake-up ends here, since stopped_ is set before it is sent. A "stop" that arrives at any
    // other time fails the name test below and is dropped, so it does not end the listener.
    if (stopped_ || message.empty()) continue;
    if (!IsHostPipeNameToLaunch(message)) {
      TRACE_ERROR("NUVBrowserRunOnceManager::ServerListeningWorker", "not a host pipe name, dropped", message);
      continue;
    }
    TRACE_FLOW("NUVBrowserRunOnceManager::ServerListeningWorker", "hand-over", message);
    const std::string host_pipe = kPipePrefix + message;
    // An exception leaving the thread function would terminate the process; caught here, it costs
    // only this hand-over.
    try {
      if (launch_for_testing_) {
        launch_for_testing_(host_pipe);
      } else if (!app_) {
        TRACE_ERROR("NUVBrowserRunOnceManager::ServerListeningWorker", "no application", message);
      } else {
        app_->LaunchFromPipeName(host_pipe);
      }
    } catch (const std::exception& e) {
      TRACE_ERROR("NUVBrowserRunOnceManager::ServerListeningWorker", e.what());
    }
  }
  TRACE_FLOW("NUVBrowserRunOnceManager::ServerListeningWorker", "end");
  // The last step, since CancelListenerUntilEnded keeps cancelling until it sees this.
  listener_ended_ = true;
}

// Takes the handle by reference and resets it, so a second call does nothing and OwnsPipe turns
// false once the server handle is closed.
void NUVBrowserRunOnceManager::CloseHandleIfValid(HANDLE& handle) {
  if (handle == INVALID_HANDLE_VALUE) return;
  if (api_) api_->CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// Descriptor of the pipe

bool FindAndCopyLogonSid(PSID* sid, const TOKEN_GROUPS* groups) {
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    // The logon mark is made of two bits, so both are compared; a test for non-zero would also
    // accept a group with just one of them.
    if ((groups->Groups[i].Attributes & kLogonIdBits) != kLogonIdBits) continue;
    PSID source = groups->Groups[i].Sid;
    const DWORD length = GetLengthSid(source);
    // The source SID lies inside the caller's token block, which GetLogonSid frees, so the result
    // needs memory of its own.
    PSID copy = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length);
    if (!copy) {
      TRACE_ERROR("FindAndCopyLogonSid", "allocation", length);
      return false;
    }
    if (!CopySid(length, copy, source)) {
      TRACE_ERROR("FindAndCopyLogonSid", "CopySid", GetLastError());
      HeapFree(GetProcessHeap(), 0, copy);
      return false;
    }
    LPWSTR text = nullptr;
    // The text is only for the trace; if the conversion fails the copied SID is still returned.
    if (ConvertSidToStringSidW(copy, &text)) {
      TRACE_KMO_EVENT(L"logon SID", text);
      LocalFree(text);
    }
    *sid = copy;
    return true;
  }
  TRACE_ERROR("FindAndCopyLogonSid", "no logon SID in the token");
  return false;
}

bool GetLogonSid(HANDLE token, PSID* sid) {
  DWORD size = 0;
  // The first call passes no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER while
  // it reports the size needed. Any other error ends the search.
  if (!GetTokenInformation(token, TokenGroups, nullptr, 0, &size)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      TRACE_ERROR("GetLogonSid", "size", error);
      return false;
    }
  }
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  if (!block) {
    TRACE_ERROR("GetLogonSid", "allocation", size);
    return false;
  }
  bool found = false;
  if (!GetTokenInformation(token, TokenGroups, block, size, &size)) {
    TRACE_ERROR("GetLogonSid", "groups", GetLastError());
  } else {
    found = FindAndCopyLogonSid(sid, static_cast<const TOKEN_GROUPS*>(block));
  }
  // Freed on success too, because the SID handed out is a copy.
  HeapFree(GetProcessHeap(), 0, block);
  return found;
}

// Writes the descriptor only on success. Each step runs only if the one before it worked, and the
// clean-up at the end releases whatever was obtained by then.
bool init_secure_descriptor(PSECURITY_DESCRIPTOR* descriptor) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TRACE_ERROR("init_secure_descriptor", "OpenProcessToken", GetLastError());
    return false;
  }
  bool built = false;
  PSID sid = nullptr;
  LPWSTR sid_text = nullptr;
  if (!GetLogonSid(token, &sid)) {
    TRACE_ERROR("init_secure_descriptor", "no logon SID");
  } else if (!ConvertSidToStringSidW(sid, &sid_text)) {
    TRACE_ERROR("init_secure_descriptor", "ConvertSidToStringSidW", GetLastError());
  } else {
    // For the logon SID S-1-5-5-0-1234 this gives "D:P(D;;GRGW;;;NU)(A;;GRGW;;;S-1-5-5-0-1234)".
    // The deny entry comes first because entries are checked in order: a network logon is refused
    // before the allow entry is reached. Accounts matched by no entry get no access.
    const std::wstring sddl = std::wstring(L"D:P") + L"(D;;GRGW;;;NU)" + L"(A;;GRGW;;;" + sid_text + L")";
    TRACE_FLOW("init_secure_descriptor", sddl);
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor, nullptr)) {
      TRACE_ERROR("init_secure_descriptor", "ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
    } else {
      built = true;
    }
  }
  // The two blocks come from different allocators: the SID's text from the conversion call, which
  // wants LocalFree, and the SID from the process heap.
  if (sid_text) LocalFree(sid_text);
  if (sid) HeapFree(GetProcessHeap(), 0, sid);
  CloseHandle(token);
  return built;
}
