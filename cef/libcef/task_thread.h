// A CEF thread other than the UI thread: runs posted tasks until stopped.
#ifndef CEF_LIBCEF_TASK_THREAD_H_
#define CEF_LIBCEF_TASK_THREAD_H_

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "libcef/task_queue.h"

namespace cef_standin {

class TaskThread {
 public:
  TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;
  ~TaskThread();

  // Any thread. False once the thread is stopping.
  bool Post(CefRefPtr<CefTask> task, int64_t delay_ms);

  // Runs the tasks due now and waits for them (not from the thread itself).
  // True if any ran.
  bool Flush();

  // Ends the thread and drops the tasks not run; not from the thread itself.
  void Stop();

  // Stop, waiting at most |timeout_ms| for a task that is still running: true
  // when the thread has ended. Otherwise the thread is left to end by itself
  // after its task, and this object must outlive it (it is never deleted).
  bool StopWithin(DWORD timeout_ms);

  DWORD thread_id() const { return thread_id_; }

 private:
  void Run();

  TaskQueue queue_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // Guarded by |mutex_|.
  bool woken_ = false;     // Guarded by |mutex_|.
  bool ended_ = false;     // Guarded by |mutex_|: Run has returned.
  std::condition_variable ended_signal_;
  DWORD thread_id_ = 0;
  std::atomic<uint64_t> executed_{0};
  std::thread thread_;
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_TASK_THREAD_H_
