/*
 * Runs the browser control inside a test process: it starts CEF once, pumps messages while a test
 * waits, and builds and takes down a window with its control, handler and optional pipe thread.
 * InitializeCefOnce has to come before an Instance creates a browser, and a global test
 * environment shuts CEF down after the last test. Calls made to CEF go to a record file whose path
 * is fixed on first use and from which the tests read them back. Waiting is done by pumping,
 * because the work being waited for arrives as messages on the same thread.
 */
#include "browserctrl_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/process_exit.h"
#include "include/cef_app.h"
#include "include/wrapper/cef_closure_task.h"
#include "standin_record.h"

namespace browserctrl_test {
namespace {

bool g_cef_initialized = false;
// Counts runs of RunLoopUntilQuit: a fallback quit fires for its own run only.
int g_loop_run = 0;

// The handler is a plain function without an object, so the codes are global and shared by all
// captures. The lock covers exits reported from another thread.
std::mutex g_exit_mutex;
std::vector<UINT> g_exit_codes;

void CaptureExit(UINT code) {
  std::lock_guard<std::mutex> lock(g_exit_mutex);
  g_exit_codes.push_back(code);
}

class CefEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    // A run whose tests never started CEF has nothing to shut down.
    if (!g_cef_initialized) return;
    // Tasks still queued for the UI thread (deletions among them) run before CEF goes.
    PumpFor(std::chrono::milliseconds(100));
    CefShutdown();
    g_cef_initialized = false;
  }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CefEnvironment);

}  // namespace

std::wstring RecordPath() {
  // A record named by the parent process (a child run) is kept; otherwise one of this process.
  static const std::wstring path = [] {
    // Worked out once, so the path stays the same after InitializeCefOnce has written it back to
    // the same variable.
    wchar_t given[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(L"CEF_STANDIN_LOG", given, MAX_PATH * 2);
    if (length > 0 && length < MAX_PATH * 2) return std::wstring(given, length);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"browserctrl_record_" + std::to_wstring(GetCurrentProcessId()) + L".jsonl";
  }();
  return path;
}

void InitializeCefOnce() {
  if (g_cef_initialized) return;
  // Set before CefInitialize, so the path is in place when the first call is recorded.
  SetEnvironmentVariableW(L"CEF_STANDIN_LOG", RecordPath().c_str());
  CefMainArgs args(GetModuleHandleW(nullptr));
  CefSettings settings;
  settings.no_sandbox = true;
  g_cef_initialized = CefInitialize(args, settings, nullptr, nullptr);
  ASSERT_TRUE(g_cef_initialized);
}

void ClearRecord() {
  DeleteFileW(RecordPath().c_str());
}

std::vector<nlohmann::json> RecordedCalls(const std::string& call) { return ::RecordedCalls(RecordPath(), call); }

// Each round drains the queue, then checks the condition, then the deadline, so the condition is
// checked at least once even with a zero timeout. A null |done| simply pumps until the time is up.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A leftover WM_QUIT is dropped; it must not end a wait that belongs to something else.
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done && done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wakes at the next message or after 10 ms, so a condition changed by another thread without a
    // message is noticed too.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void PumpFor(std::chrono::milliseconds duration) {
  PumpUntil(nullptr, duration);
}

bool RunLoopUntilQuit(std::function<void()> start, std::chrono::milliseconds timeout) {
  // The first run gets number 1. When it ends, the counter goes to 2, so its delayed quit, still
  // queued, sees 1 != 2 and leaves the next run, number 3, alone.
  const int run = ++g_loop_run;
  // Shared, because the delayed task can outlive this call and its stack.
  auto timed_out = std::make_shared<bool>(false);
  // Posted instead of called, so |start| runs inside the loop and a quit it asks for finds the
  // loop running.
  CefPostTask(TID_UI, base::BindOnce([](std::function<void()> work) { work(); }, std::move(start)));
  CefPostDelayedTask(TID_UI,
                     base::BindOnce(
                         [](int for_run, std::shared_ptr<bool> flag) {
                           if (for_run != g_loop_run) return;
                           *flag = true;
                           CefQuitMessageLoop();
                         },
                         run, timed_out),
                     timeout.count());
  CefRunMessageLoop();
  ++g_loop_run;
  return !*timed_out;
}

bool CapturingPipeClient::Write(const uint8_t* bytes, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A refused write leaves no trace in the list, so Sent() shows accepted messages only.
  if (!write_result_) return false;
  sent_.emplace_back(bytes, bytes + size);
  return true;
}

std::vector<hostsim::Pdu> CapturingPipeClient::Sent() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<hostsim::Pdu> pdus;
  for (const hostsim::Bytes& bytes : sent_) pdus.push_back(hostsim::Decode(hostsim::Direction::kClientToHost, bytes));
  return pdus;
}

ExitCapture::ExitCapture() {
  {
    // Old codes are cleared before the handler is installed, so a code from an earlier capture
    // cannot show up in this one.
    std::lock_guard<std::mutex> lock(g_exit_mutex);
    g_exit_codes.clear();
  }
  SetProcessExitHandler(&CaptureExit);
}

ExitCapture::~ExitCapture() {
  SetProcessExitHandler(nullptr);
}

std::vector<UINT> ExitCapture::codes() const {
  std::lock_guard<std::mutex> lock(g_exit_mutex);
  return g_exit_codes;
}

// The order follows the dependencies: the window's handle comes first, the control is built on it,
// the handler on the control, and the control gets its handler before Initialize. The window
// learns of the control last, once that is set up. The pipe thread is created but not started
// here.
Instance::Instance(std::shared_ptr<BrowserPipeClient> client, bool with_thread, std::wstring cache_path)
    : pipe_client(std::move(client)) {
  window = new NuvBrowserCefWindow(GetModuleHandleW(nullptr));
  EXPECT_TRUE(window->Initialize());
  if (pipe_client) pipe_client->SetWindow(window->GetWindowHandle());
  if (with_thread) {
    thread = CBrowserThread::Create(pipe_client);
    window->SetBrowserThread(thread);
    thread->SetWindow(window.get());
  }
  control = new CBrowserCtrl(window->GetWindowHandle(), pipe_client, window.get(), cache_path);
  handler = new NuvBrowserCefHandler(control.get(), cache_path);
  control->SetHandler(handler.get());
  control->Initialize();
  window->SetBrowserCtrl(control.get());
}

Instance::~Instance() {
  // The thread stops first, so it no longer uses the window. The window may be gone already after
  // DestroyAndWait, hence the IsWindow check. References are dropped only once the control reports
  // state 0 or five seconds are over, and the last pump runs tasks which the releases queued.
  if (thread) thread->Stop(true);
  if (window && IsWindow(window->GetWindowHandle())) DestroyWindow(window->GetWindowHandle());
  PumpUntil([this] { return !control || control->state() == 0; }, std::chrono::seconds(5));
  handler = nullptr;
  control = nullptr;
  thread = nullptr;
  window = nullptr;
  PumpFor(std::chrono::milliseconds(20));
}

bool Instance::CreateMainBrowser() {
  // The message is only queued here; the window handles it while PumpUntil runs, so the browser
  // appears during the wait.
  PostMessageW(hwnd(), WM_BROWSER_PIPE_CONNECT, 0, 0);
  return PumpUntil([this] { return control->main_browser() != nullptr; });
}

void Instance::DestroyAndWait() {
  DestroyWindow(hwnd());
  PumpUntil([this] { return control->state() == 0; });
}

}  // namespace browserctrl_test
