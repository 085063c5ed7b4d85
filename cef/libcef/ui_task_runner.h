// The UI thread's task queue and CEF's message loop on it. Tasks are run
// through a message-only window from CEF's loop (CefRunMessageLoop,
// CefDoMessageLoopWork) or any other loop at the thread's top level; a
// native loop nested inside one of CEF's work items (a task, or a message
// CEF's loop dispatches), such as a modal dialog's, runs none: they wait
// until that work item is done, as Chromium's message pump makes them.
#ifndef CEF_LIBCEF_UI_TASK_RUNNER_H_
#define CEF_LIBCEF_UI_TASK_RUNNER_H_

#include <windows.h>

#include <atomic>

#include "libcef/task_queue.h"

namespace cef_standin {

class UiTaskRunner {
 public:
  // On the thread that becomes the UI thread.
  UiTaskRunner();
  UiTaskRunner(const UiTaskRunner&) = delete;
  UiTaskRunner& operator=(const UiTaskRunner&) = delete;
  // On the UI thread; drops the tasks not run.
  ~UiTaskRunner();

  // Any thread.
  bool Post(CefRefPtr<CefTask> task, int64_t delay_ms);

  // UI thread: CefRunMessageLoop, until Quit or a WM_QUIT.
  void Run();
  // UI thread: CefDoMessageLoopWork, what is pending now.
  void DoWork();
  // UI thread: ends Run; nothing when Run is not running. While a keep-alive
  // is held the quit waits for the last one to go.
  void Quit();
  // UI thread: a window that keeps CEF's loop running while it exists, as
  // Chrome's browser windows (CEF's default DevTools window is one) hold a
  // ScopedKeepAlive: CefQuitMessageLoop then ends the loop only once the last
  // is released (libcef/browser/main_runner.cc HandleMainMessageLoopQuit).
  void AddKeepAlive();
  void ReleaseKeepAlive();
  // UI thread, at CefShutdown: runs the tasks due now. True if any ran.
  bool RunPending();

  // While one lives, tasks also run in nested native loops (CEF allows it
  // while its browser window is moved or sized). UI thread.
  class AllowNestedTasks {
   public:
    explicit AllowNestedTasks(UiTaskRunner* runner);
    ~AllowNestedTasks();
    AllowNestedTasks(const AllowNestedTasks&) = delete;
    AllowNestedTasks& operator=(const AllowNestedTasks&) = delete;

   private:
    UiTaskRunner* const runner_;
  };

  DWORD thread_id() const { return thread_id_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  void Wake();
  void Dispatch(MSG& msg);
  void RunDueTasks();
  void BeginWork() { ++work_depth_; }
  void EndWork();

  const DWORD thread_id_;
  HWND window_ = nullptr;
  TaskQueue queue_;
  std::atomic_bool wake_pending_{false};
  // UI thread only:
  bool timer_set_ = false;
  int running_ = 0;        // CefRunMessageLoop calls in progress
  bool quit_ = false;
  int keep_alives_ = 0;
  bool quit_pending_ = false;  // a quit waits for the keep-alives to go
  int work_depth_ = 0;     // CEF's work items in progress
  int nested_allowed_ = 0;
  bool deferred_ = false;  // tasks came due inside a nested native loop
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_UI_TASK_RUNNER_H_
