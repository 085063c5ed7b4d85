// Process entry points, the message loop and task posting.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "include/cef_app.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/command_line_impl.h"
#include "libcef/engine.h"
#include "libcef/record.h"
#include "libcef/renderer_channel.h"
#include "libcef/renderer_process.h"

using cef_standin::Engine;

namespace {

// A sub-process "runs" at once and answers this code: 0, or the value of the
// environment variable CEF_STANDIN_SUBPROCESS_EXIT_CODE (for tests).
int SubProcessExitCode() {
  // A missing or empty variable gives length 0, and a value too long for the buffer gives the size
  // it would need, 32 or more. Both cases answer 0, so the buffer is read just when it holds a
  // whole string.
  wchar_t buffer[32];
  DWORD length = GetEnvironmentVariableW(L"CEF_STANDIN_SUBPROCESS_EXIT_CODE",
                                         buffer, 32);
  if (length == 0 || length >= 32)
    return 0;
  // Base 10 parsing stops at the first character that is not a digit: "7" gives 7, "12abc" gives
  // 12, and text with no leading number gives 0.
  return static_cast<int>(std::wcstol(buffer, nullptr, 10));
}

// Because this is noexcept, an exception thrown by the application's handler ends the process here
// instead of unwinding through CefExecuteProcess.
void RunSubProcessApp(CefApp* app, const CefString& type,
                      CefRefPtr<CefCommandLine> command_line) noexcept {
  app->OnBeforeCommandLineProcessing(type, command_line);
}

// Adapts a closure to CefTask. Each constructor fills one of the two closure members and leaves
// the other null, which is how Execute tells them apart.
class ClosureTask : public CefTask {
 public:
  explicit ClosureTask(base::OnceClosure closure)
      : once_(std::move(closure)) {}
  explicit ClosureTask(const base::RepeatingClosure& closure)
      : repeating_(closure) {}

  void Execute() override {
    // Running the once closure consumes it, so a second Execute finds both members null and does
    // nothing. A repeating closure runs again on each call.
    if (!once_.is_null())
      std::move(once_).Run();
    else if (!repeating_.is_null())
      repeating_.Run();
  }

 private:
  base::OnceClosure once_;
  base::RepeatingClosure repeating_;

  IMPLEMENT_REFCOUNTING(ClosureTask);
};

// A handle that carries nothing but a thread id; the queues belong to Engine. Two runners for the
// same thread are therefore interchangeable, which is what IsSame compares.
class TaskRunnerImpl : public CefTaskRunner {
 public:
  explicit TaskRunnerImpl(CefThreadId thread) : thread_(thread) {}

  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    // The static cast relies on the runner being a TaskRunnerImpl, the type both CefTaskRunner
    // factories below create. A null runner compares as not the same.
    auto* other = static_cast<TaskRunnerImpl*>(that.get());
    return other && other->thread_ == thread_;
  }
  bool BelongsToCurrentThread() override {
    return Engine::CurrentlyOn(thread_);
  }
  bool BelongsToThread(CefThreadId threadId) override {
    return threadId == thread_;
  }
  bool PostTask(CefRefPtr<CefTask> task) override {
    return Engine::PostTask(thread_, task, 0);
  }
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delay_ms) override {
    return Engine::PostTask(thread_, task, delay_ms);
  }

 private:
  const CefThreadId thread_;

  IMPLEMENT_REFCOUNTING(TaskRunnerImpl);
};

}  // namespace

int CefExecuteProcess(const CefMainArgs& /*args*/,
                      CefRefPtr<CefApp> application,
                      void* /*windows_sandbox_info*/) {
  // The command line comes from Windows, not from the CefMainArgs argument, which is ignored.
  CefRefPtr<cef_standin::CefCommandLineImpl> command_line =
      cef_standin::CefCommandLineImpl::FromString(GetCommandLineW());
  const CefString type = command_line->GetSwitchValue("type");
  // No "type" switch means this is the browser process: -1 tells the caller to carry on with
  // CefInitialize, while a sub-process returns its exit code.
  if (type.empty()) {
    cef_standin::RecordCall("CefExecuteProcess",
                            {{"type", ""}, {"exit_code", -1}});
    return -1;
  }
  // The application's hook gets the same command line object that is searched for the channel
  // switch afterwards, so it has to run first. The type was read before it and does not change
  // with it.
  if (application)
    RunSubProcessApp(application.get(), type, command_line);
  // A renderer that the stand-in's browser process launched runs until that
  // process lets it go; other sub-processes end at once.
  const int exit_code =
      type == "renderer" && command_line->HasSwitch(cef_standin::kChannelSwitch)
          ? cef_standin::RunRendererProcess(application, command_line)
          : SubProcessExitCode();
  // Recorded after the sub-process has run, since the exit code is part of the entry. For a
  // renderer this means the entry appears when its run ends.
  cef_standin::RecordCall(
      "CefExecuteProcess",
      {{"type", type.ToString()}, {"application", application != nullptr},
       {"exit_code", exit_code}});
  return exit_code;
}

bool CefInitialize(const CefMainArgs& /*args*/, const CefSettings& settings,
                   CefRefPtr<CefApp> application,
                   void* /*windows_sandbox_info*/) {
  return Engine::Initialize(settings, application);
}

int CefGetExitCode() {
  return 0;
}

void CefShutdown() {
  Engine::Shutdown();
}

void CefDoMessageLoopWork() {
  Engine::DoMessageLoopWork();
}

void CefRunMessageLoop() {
  // Recorded before the loop starts, because RunMessageLoop returns only after the loop has been
  // told to quit.
  cef_standin::RecordCall("CefRunMessageLoop");
  Engine::RunMessageLoop();
}

void CefQuitMessageLoop() {
  cef_standin::RecordCall("CefQuitMessageLoop");
  Engine::QuitMessageLoop();
}

bool CefCurrentlyOn(CefThreadId threadId) {
  return Engine::CurrentlyOn(threadId);
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
  return Engine::PostTask(threadId, task, 0);
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task,
                        int64_t delay_ms) {
  return Engine::PostTask(threadId, task, delay_ms);
}

CefRefPtr<CefTask> CefCreateClosureTask(base::OnceClosure closure) {
  return new ClosureTask(std::move(closure));
}

CefRefPtr<CefTask> CefCreateClosureTask(const base::RepeatingClosure& closure) {
  return new ClosureTask(closure);
}

// The closure overloads wrap their closure in a ClosureTask and go through the CefTask overloads,
// so all posting ends in Engine::PostTask.
bool CefPostTask(CefThreadId threadId, base::OnceClosure closure) {
  return CefPostTask(threadId, CefCreateClosureTask(std::move(closure)));
}

bool CefPostTask(CefThreadId threadId, const base::RepeatingClosure& closure) {
  return CefPostTask(threadId, CefCreateClosureTask(closure));
}

bool CefPostDelayedTask(CefThreadId threadId, base::OnceClosure closure,
                        int64_t delay_ms) {
  return CefPostDelayedTask(threadId, CefCreateClosureTask(std::move(closure)),
                            delay_ms);
}

bool CefPostDelayedTask(CefThreadId threadId,
                        const base::RepeatingClosure& closure,
                        int64_t delay_ms) {
  return CefPostDelayedTask(threadId, CefCreateClosureTask(closure), delay_ms);
}

// static
CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
  const CefThreadId thread = Engine::CurrentThread();
  // TID_NUM_VALUES is the answer for a thread that is not one of CEF's; such a thread has no
  // runner.
  if (thread == TID_NUM_VALUES)
    return nullptr;
  return new TaskRunnerImpl(thread);
}

// static
CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId threadId) {
  if (threadId < 0 || threadId >= TID_NUM_VALUES)
    return nullptr;
  return new TaskRunnerImpl(threadId);
}

// The cast to unsigned keeps bit 31 an ordinary bit. For example 0x00010000 has only an
// informational bit and gives false, while 0x00010001 also has bit 0 and gives true.
bool CefIsCertStatusError(cef_cert_status_t status) {
  // Bits 0-15 and 24-31 are errors; 16-23 are informational.
  return (static_cast<unsigned>(status) & 0xFF00FFFFu) != 0;
}
