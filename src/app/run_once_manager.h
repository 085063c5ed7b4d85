// One browser process per session user: a later start hands its host pipe name over a per-user named
// pipe to the process that already serves, whose listener thread turns each hand-over into a launch.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/nuv_browser_cef_app.h"


// Every pipe call of the manager, so that it can be driven without real pipes. (windows.h turns
// CreateNamedPipe, CreateFile and WaitNamedPipe into their W names, consistently.)
class INuvBrowserNamedPipeApi {
 public:
  virtual ~INuvBrowserNamedPipeApi() = default;
  virtual HANDLE CreateNamedPipe(const wchar_t* name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances,
                                 DWORD out_buffer_size, DWORD in_buffer_size, DWORD default_timeout) = 0;
  virtual HANDLE CreateFile(const wchar_t* name, DWORD desired_access, DWORD share_mode,
                            SECURITY_ATTRIBUTES* security, DWORD creation, DWORD flags, HANDLE template_file) = 0;
  virtual BOOL ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped) = 0;
  virtual BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* max_collection_count,
                                       DWORD* collect_data_timeout) = 0;
  virtual BOOL WaitNamedPipe(const wchar_t* name, DWORD timeout_ms) = 0;
  virtual BOOL FlushFileBuffers(HANDLE file) = 0;
  virtual BOOL DisconnectNamedPipe(HANDLE pipe) = 0;
  virtual BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped) = 0;
  virtual BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
  // Ends the thread's blocking pipe call (its ConnectNamedPipe) when the wake-up connection cannot be made.
  virtual BOOL CancelSynchronousIo(HANDLE thread) = 0;
};

// The Win32 calls of the same names; the server pipe gets the logon-session descriptor.
class WindowsNamedPipeApi : public INuvBrowserNamedPipeApi {
 public:
  HANDLE CreateNamedPipe(const wchar_t* name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances,
                         DWORD out_buffer_size, DWORD in_buffer_size, DWORD default_timeout) override;
  HANDLE CreateFile(const wchar_t* name, DWORD desired_access, DWORD share_mode, SECURITY_ATTRIBUTES* security,
                    DWORD creation, DWORD flags, HANDLE template_file) override;
  BOOL ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped) override;
  BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* max_collection_count,
                               DWORD* collect_data_timeout) override;
  BOOL WaitNamedPipe(const wchar_t* name, DWORD timeout_ms) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL DisconnectNamedPipe(HANDLE pipe) override;
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped) override;
  BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) override;
  BOOL CloseHandle(HANDLE handle) override;
  BOOL CancelSynchronousIo(HANDLE thread) override;
};

class NUVBrowserRunOnceManager {
 public:
  static constexpr wchar_t kPipeNamePrefix[] = L"\\\\.\\pipe\\NUVBrowserCef_";
  static constexpr char kStopMessage[] = "stop";
  static constexpr DWORD kPipeBufferSize = 512;
  static constexpr DWORD kBusyWaitMs = 20000;
  static constexpr int kAttempts = 3;

  // What a hand-over becomes instead of NuvBrowserCefApp::LaunchFromPipeName (tests); gets the host pipe name.
  using LaunchFunction = std::function<void(const std::string& pipe_name)>;

  explicit NUVBrowserRunOnceManager(std::unique_ptr<INuvBrowserNamedPipeApi> api);
  // Stops and joins the listener, then closes the handles. UI thread.
  ~NUVBrowserRunOnceManager();
  NUVBrowserRunOnceManager(const NUVBrowserRunOnceManager&) = delete;
  NUVBrowserRunOnceManager& operator=(const NUVBrowserRunOnceManager&) = delete;

  // True when this process now owns the pipe or handed its launch argument over. Main thread.
  bool Initialize(const std::wstring& launch_argument, const std::wstring& session_user);
  // Keeps the application, then starts the listener when this process owns the pipe. UI thread.
  void StartCefAppServer(CefRefPtr<NuvBrowserCefApp> app);
  void StartNewBrowserListeningThread();
  void StopNewBrowserListeningThread();

  bool OwnsPipe() const { return server_handle_ != INVALID_HANDLE_VALUE; }
  const std::wstring& GetPipeName() const { return pipe_name_; }
  // Set before the listener starts.
  void SetLaunchFunctionForTesting(LaunchFunction launch) { launch_for_testing_ = std::move(launch); }

 private:
  bool CreateServerNamedPipe();
  // Waits up to busy_wait_ms for a busy pipe; 0 gives up on a busy pipe at once.
  bool CreateClientNamedPipe(DWORD busy_wait_ms);
  bool ClientWrite(const std::string& message);
  std::string ServerRead();
  void ServerListeningWorker();
  // One whole message in kPipeBufferSize pieces; false when a read failed before its end.
  bool ReadMessage(HANDLE pipe, std::string& message, const char* caller);
  // Cancels the listener's blocking call until the listener has ended.
  void CancelListenerUntilEnded();
  void CloseHandleIfValid(HANDLE& handle);

  std::wstring pipe_name_;
  // Only the listener uses it between the listener's start and the join.
  HANDLE server_handle_ = INVALID_HANDLE_VALUE;
  HANDLE client_handle_ = INVALID_HANDLE_VALUE;
  std::thread listener_;
  std::atomic<bool> stopped_{true};
  CefRefPtr<NuvBrowserCefApp> app_;
  std::unique_ptr<INuvBrowserNamedPipeApi> api_;
  LaunchFunction launch_for_testing_;
  // Published by the listener for the cancel: its thread id, and that it has ended.
  std::atomic<DWORD> listener_thread_id_{0};
  std::atomic<bool> listener_ended_{false};
};

// The pipe's descriptor: protected DACL, network logons denied, the process's logon session allowed generic
// read and write. Freed with LocalFree.
bool init_secure_descriptor(PSECURITY_DESCRIPTOR* descriptor);
// The logon SID among the token's groups, copied into a process-heap block (HeapFree).
bool GetLogonSid(HANDLE token, PSID* sid);
bool FindAndCopyLogonSid(PSID* sid, const TOKEN_GROUPS* groups);
