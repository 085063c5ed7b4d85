/*
 * Keeps posted tasks in a map sorted by due tick and then sequence number, so its first entry is
 * the next to fall due. Tasks are moved out under the lock and returned, leaving the caller to run
 * or release them without holding it.
 */
#include "libcef/task_queue.h"

namespace cef_standin {

void TaskQueue::Push(CefRefPtr<CefTask> task, int64_t delay_ms) {
  // Negative delays count as zero. A delay of 50 posted at tick 1000 is due at 1050.
  const uint64_t due =
      GetTickCount64() + static_cast<uint64_t>(delay_ms > 0 ? delay_ms : 0);
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.emplace(Key(due, sequence_++), std::move(task));
}

std::vector<CefRefPtr<CefTask>> TaskQueue::TakeDue(DWORD* wait_ms) {
  std::vector<CefRefPtr<CefTask>> due;
  const uint64_t now = GetTickCount64();
  std::lock_guard<std::mutex> lock(mutex_);
  // Stops at the first task still ahead, as those behind it are due no earlier.
  while (!tasks_.empty() && tasks_.begin()->first.first <= now) {
    due.push_back(std::move(tasks_.begin()->second));
    tasks_.erase(tasks_.begin());
  }
  *wait_ms = tasks_.empty()
                 ? INFINITE
                 : static_cast<DWORD>(tasks_.begin()->first.first - now);
  return due;
}

std::vector<CefRefPtr<CefTask>> TaskQueue::TakeAll() {
  std::vector<CefRefPtr<CefTask>> all;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [key, task] : tasks_)
    all.push_back(std::move(task));
  tasks_.clear();
  return all;
}

}  // namespace cef_standin
