// Posted tasks of one thread, immediate and delayed, in the order they fall
// due (posting order among tasks due at the same time).
#ifndef CEF_LIBCEF_TASK_QUEUE_H_
#define CEF_LIBCEF_TASK_QUEUE_H_

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "include/cef_task.h"

namespace cef_standin {

class TaskQueue {
 public:
  void Push(CefRefPtr<CefTask> task, int64_t delay_ms);

  // Takes the tasks due now; |wait_ms| gets the time until the next one
  // (INFINITE when none is left).
  std::vector<CefRefPtr<CefTask>> TakeDue(DWORD* wait_ms);
  std::vector<CefRefPtr<CefTask>> TakeAll();

 private:
  using Key = std::pair<uint64_t, uint64_t>;  // due tick, sequence

  std::mutex mutex_;
  std::map<Key, CefRefPtr<CefTask>> tasks_;
  uint64_t sequence_ = 0;
};

// Runs a task from a noexcept frame: an escaping exception ends the process,
// as it would at CEF's C boundary.
inline void RunTask(CefTask* task) noexcept {
  task->Execute();
}

}  // namespace cef_standin

#endif  // CEF_LIBCEF_TASK_QUEUE_H_
