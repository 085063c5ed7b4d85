#include "channel/browser_thread.h"

#include <exception>
#include <new>

#include "channel/browser_pipe_client.h"
#include "channel/pipe_worker_window.h"
#include "foundation/trace.h"
#include "include/cef_task.h"

NUV_TRACE_FILE("browser_thread.cpp")

namespace {

// Calls the window's OnPipeWorkerExit on the UI thread; holds the window reference it was given until the
// task is gone.
class PipeWorkerExitTask : public CefTask {
 public:
  PipeWorkerExitTask(NuvBrowserCefWindow* adopted_window, uint32_t exit_code)
      : window_(adopted_window), exit_code_(exit_code) {}
  ~PipeWorkerExitTask() override { ReleasePipeWorkerWindow(window_); }
  PipeWorkerExitTask(const PipeWorkerExitTask&) = delete;
  PipeWorkerExitTask& operator=(const PipeWorkerExitTask&) = delete;

  // CefTask methods:
  void Execute() override {
    try {
      HandPipeWorkerExitToWindow(window_, exit_code_);
    } catch (const std::exception& e) {
      TRACE_ERROR("PipeWorkerExitTask::Execute", e.what());
    } catch (...) {
      TRACE_ERROR("PipeWorkerExitTask::Execute", "unknown exception");
    }
  }

 private:
  NuvBrowserCefWindow* const window_;
  const uint32_t exit_code_;

  IMPLEMENT_REFCOUNTING(PipeWorkerExitTask);
};

class DeleteBrowserThreadTask : public CefTask {
 public:
  explicit DeleteBrowserThreadTask(const CBrowserThread* thread) : thread_(thread) {}

  // CefTask methods:
  void Execute() override { CBrowserThreadDeleteTraits::Destruct(thread_); }

 private:
  const CBrowserThread* const thread_;

  IMPLEMENT_REFCOUNTING(DeleteBrowserThreadTask);
};

}  // namespace

void CBrowserThreadDeleteTraits::Destruct(const CBrowserThread* thread) {
  if (CefCurrentlyOn(TID_UI)) {
    delete thread;
    return;
  }
  if (CefPostTask(TID_UI, CefRefPtr<CefTask>(new DeleteBrowserThreadTask(thread)))) return;
  // No CEF context (the start-up settings fetch runs before it): nothing would ever run the task.
  TRACE_FLOW("CBrowserThreadDeleteTraits::Destruct", "deleted on the releasing thread");
  delete thread;
}

CBrowserThread* CBrowserThread::Create(std::shared_ptr<BrowserPipeClient> client) {
  return new (std::nothrow) CBrowserThread(std::move(client));
}

CBrowserThread::CBrowserThread(std::shared_ptr<BrowserPipeClient> client) : client_(std::move(client)) {
  if (!stop_event_.IsValid()) TRACE_ERROR("CBrowserThread::CBrowserThread", GetLastError());
}

CBrowserThread::~CBrowserThread() {
  stop_requested_ = true;
  if (stop_event_.IsValid() && SetEvent(stop_event_.get())) Join();
  stop_event_.Reset();
  ReleaseWindow();
  client_.reset();
}

void CBrowserThread::SetWindow(NuvBrowserCefWindow* window) {
  TRACE_FLOW("CBrowserThread::SetWindow", static_cast<const void*>(window));
  if (window) AddRefPipeWorkerWindow(window);
  NuvBrowserCefWindow* old = window_.exchange(window);
  if (old) ReleasePipeWorkerWindow(old);
}

void CBrowserThread::ReleaseWindow() {
  NuvBrowserCefWindow* old = window_.exchange(nullptr);
  if (old) ReleasePipeWorkerWindow(old);
}

void CBrowserThread::OnWindowDestroy() {
  TRACE_FLOW("CBrowserThread::OnWindowDestroy");
  if (client_) client_->ClearWindow();
}

bool CBrowserThread::Stop(bool wait) {
  // The flag first: the loop tests it before every wait, so a stop asked for during a step ends the loop
  // after that step.
  stop_requested_ = true;
  bool result = SetEvent(stop_event_.get()) != FALSE;
  if (result && wait) result = Join();
  TRACE_FLOW("CBrowserThread::Stop", wait, result);
  return result;
}

void CBrowserThread::Prepare() { TRACE_FLOW("CBrowserThread::Prepare"); }

uint32_t CBrowserThread::Execute() {
  TRACE_FLOW("CBrowserThread::Execute", "begin");
  uint32_t exit_code = 0;
  std::shared_ptr<PipeClient> connection = client_ ? client_->GetPipeClient() : nullptr;
  if (!connection) {
    exit_code = kExitNoConnection;
    TRACE_ERROR("CBrowserThread::Execute", "no pipe connection", exit_code);
  } else if (!stop_event_.IsValid()) {
    exit_code = kExitNoStopEvent;
    TRACE_ERROR("CBrowserThread::Execute", "no stop event", exit_code);
  } else {
    const HANDLE handles[] = {connection->GetReadEvent(), connection->GetWriteEvent(), stop_event_.get()};
    while (!stop_requested_) {
      // With several signalled the lowest index wins: reading before writing, both before stopping.
      const DWORD result = MsgWaitForMultipleObjects(3, handles, FALSE, INFINITE, QS_ALLINPUT);
      bool go_on = true;
      if (result == WAIT_OBJECT_0) {
        go_on = OnRead(&exit_code);
      } else if (result == WAIT_OBJECT_0 + 1) {
        go_on = OnWrite(&exit_code);
      } else if (result == WAIT_OBJECT_0 + 2) {
        TRACE_FLOW("CBrowserThread::Execute", "stop event");
        break;
      } else if (result == WAIT_OBJECT_0 + 3) {
        // Nothing should post here, but input left in the queue would wake every later wait.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
      } else {
        const DWORD error = GetLastError();
        exit_code = error ? error : result;
        TRACE_ERROR("CBrowserThread::Execute", "wait failed", result, error);
        break;
      }
      if (!go_on) break;
    }
    // This thread's overlapped I/O dies with it: settle it here so the next serving thread can go on.
    connection->SettlePendingIo();
  }
  HandExitToWindow(exit_code);
  TRACE_FLOW("CBrowserThread::Execute", "end", exit_code);
  return exit_code;
}

bool CBrowserThread::OnRead(uint32_t* exit_code) {
  std::shared_ptr<PipeClient> connection = client_->GetPipeClient();
  uint32_t status = 0;
  try {
    if (connection->PollRead(&status)) return true;
    TRACE_ERROR("CBrowserThread::OnRead", "read step failed", status);
  } catch (unsigned long code) {
    // A raised status code ends the run at the next write step; no further read starts.
    TRACE_ERROR("CBrowserThread::OnRead", "status code raised", static_cast<uint32_t>(code));
    caught_code_ = static_cast<uint32_t>(code);
    client_->ResetReadEvent();
    return true;
  } catch (const std::exception& e) {
    TRACE_ERROR("CBrowserThread::OnRead", e.what());
  } catch (...) {
    TRACE_ERROR("CBrowserThread::OnRead", "unknown exception");
  }
  *exit_code = kExitReadFault;
  return false;
}

bool CBrowserThread::OnWrite(uint32_t* exit_code) {
  std::shared_ptr<PipeClient> connection = client_->GetPipeClient();
  uint32_t status = 0;
  try {
    if (!connection->PollWrite(&status)) {
      TRACE_ERROR("CBrowserThread::OnWrite", "write step failed", status);
      *exit_code = kExitWriteFault;
      return false;
    }
  } catch (unsigned long code) {
    TRACE_ERROR("CBrowserThread::OnWrite", "status code raised", static_cast<uint32_t>(code));
    caught_code_ = static_cast<uint32_t>(code);
    client_->ResetReadEvent();
  } catch (const std::exception& e) {
    TRACE_ERROR("CBrowserThread::OnWrite", e.what());
    *exit_code = kExitWriteFault;
    return false;
  } catch (...) {
    TRACE_ERROR("CBrowserThread::OnWrite", "unknown exception");
    *exit_code = kExitWriteFault;
    return false;
  }
  if (caught_code_ != 0) {
    *exit_code = caught_code_;
    return false;
  }
  return true;
}

void CBrowserThread::HandExitToWindow(uint32_t exit_code) {
  NuvBrowserCefWindow* window = window_.exchange(nullptr);
  if (exit_code != 0 && window) {
    // The task takes over this thread's reference and keeps the window alive until it has run.
    CefRefPtr<CefTask> task(new PipeWorkerExitTask(window, exit_code));
    window = nullptr;
    if (!CefPostTask(TID_UI, task)) TRACE_ERROR("CBrowserThread::HandExitToWindow", "cannot post", exit_code);
  }
  if (window) ReleasePipeWorkerWindow(window);
}
