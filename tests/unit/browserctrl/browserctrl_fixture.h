// Test equipment of the browser control and instance window tests: CEF's context in the test process, a
// message pump, the stand-in's call record, a pipe client that captures what it would send, and one
// browser instance wired the way the instance builder wires it.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/browser_ctrl.h"
#include "browser/nuv_browser_cef_handler.h"
#include "browser/nuv_browser_cef_window.h"
#include "channel/browser_pipe_client.h"
#include "channel/browser_thread.h"
#include "hostsim/pdu.h"

namespace browserctrl_test {

// CEF initialised on the test's main thread (its UI thread) for the whole test binary, with the call
// record going to a file of this process.
void InitializeCefOnce();
std::wstring RecordPath();
// The recorded calls named |call| (all of them when empty), in order.
std::vector<nlohmann::json> RecordedCalls(const std::string& call = "");
// Starts the record afresh.
void ClearRecord();

// Runs the UI thread's messages and tasks until |done| or the timeout; true when |done|.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the UI thread for a while.
void PumpFor(std::chrono::milliseconds duration);
// Runs CEF's message loop with |start| as its first task until the loop is quit; false when the timeout
// passed first.
bool RunLoopUntilQuit(std::function<void()> start, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A pipe client without a connection that keeps every PDU it is asked to send; Write answers
// |write_result|.
class CapturingPipeClient : public BrowserPipeClient {
 public:
  CapturingPipeClient() : BrowserPipeClient(nullptr) {}
  bool Write(const uint8_t* bytes, size_t size) override;

  std::vector<hostsim::Pdu> Sent();
  void set_write_result(bool result) { write_result_ = result; }

 private:
  std::mutex mutex_;
  std::vector<hostsim::Bytes> sent_;
  bool write_result_ = true;
};

// The exit codes that the process exit would have ended the process with.
class ExitCapture {
 public:
  ExitCapture();
  ~ExitCapture();
  std::vector<UINT> codes() const;
};

// One browser instance: instance window, optional I/O thread object, control and handler, linked as the
// builder links them.
struct Instance {
  // |with_thread| gives the window an I/O thread object on the pipe client, started by the window when
  // the main browser exists.
  Instance(std::shared_ptr<BrowserPipeClient> pipe_client, bool with_thread, std::wstring cache_path = L"");
  ~Instance();

  HWND hwnd() const { return window->GetWindowHandle(); }
  // Posts the connect message and waits until the main browser exists.
  bool CreateMainBrowser();
  // Destroys the instance window (and the browser's window inside it) and waits for the browser's close.
  void DestroyAndWait();

  std::shared_ptr<BrowserPipeClient> pipe_client;
  scoped_refptr<NuvBrowserCefWindow> window;
  scoped_refptr<CBrowserThread> thread;
  scoped_refptr<CBrowserCtrl> control;
  CefRefPtr<NuvBrowserCefHandler> handler;
};

}  // namespace browserctrl_test
