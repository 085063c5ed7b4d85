// The UI thread's task queue, run from whatever message loop the UI thread
// pumps (CEF's own or a modal one) through a message-only window.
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
  // Any thread: ends the innermost message loop of the UI thread.
  void Quit();

  DWORD thread_id() const { return thread_id_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  void RunDueTasks();

  const DWORD thread_id_;
  HWND window_ = nullptr;
  TaskQueue queue_;
  std::atomic_bool wake_pending_{false};
  bool timer_set_ = false;  // UI thread only
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_UI_TASK_RUNNER_H_
