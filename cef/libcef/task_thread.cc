#include "libcef/task_thread.h"

#include "include/base/cef_ref_counted.h"
#include "include/wrapper/cef_closure_task.h"

namespace cef_standin {

TaskThread::TaskThread() {
  std::mutex started_mutex;
  std::condition_variable started;
  bool ready = false;
  thread_ = std::thread([&] {
    {
      // Notified under the lock: the constructor's locals die once it wakes.
      std::lock_guard<std::mutex> lock(started_mutex);
      thread_id_ = GetCurrentThreadId();
      ready = true;
      started.notify_one();
    }
    Run();
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    ended_signal_.notify_all();
  });
  std::unique_lock<std::mutex> lock(started_mutex);
  started.wait(lock, [&] { return ready; });
}

TaskThread::~TaskThread() {
  Stop();
}

bool TaskThread::Post(CefRefPtr<CefTask> task, int64_t delay_ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
      return false;
    queue_.Push(std::move(task), delay_ms);
    woken_ = true;
  }
  wake_.notify_one();
  return true;
}

bool TaskThread::Flush() {
  // The event lives as long as its last holder: a flush that gave up waiting
  // leaves it to the task.
  struct Event : public base::RefCountedThreadSafe<Event> {
    Event() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    const HANDLE handle;

   private:
    friend class base::RefCountedThreadSafe<Event>;
    ~Event() {
      if (handle)
        CloseHandle(handle);
    }
  };
  scoped_refptr<Event> done = new Event();
  if (!done->handle)
    return false;
  const uint64_t before = executed_;
  if (!Post(CefCreateClosureTask(base::BindOnce(
                [](scoped_refptr<Event> event) { SetEvent(event->handle); },
                done)),
            0)) {
    return false;
  }
  // Generous: a task of the client's may take its time.
  WaitForSingleObject(done->handle, 10000);
  return executed_ - before > 1;
}

void TaskThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable())
    thread_.join();
  // Dropped here, on the stopping thread, after the worker has gone.
  queue_.TakeAll();
}

bool TaskThread::StopWithin(DWORD timeout_ms) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
    if (!ended_signal_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [this] { return ended_; })) {
      thread_.detach();
      return false;
    }
  }
  Stop();
  return true;
}

void TaskThread::Run() {
  for (;;) {
    DWORD wait_ms = INFINITE;
    auto due = queue_.TakeDue(&wait_ms);
    for (auto& task : due) {
      RunTask(task.get());
      task = nullptr;
      ++executed_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_)
      return;
    if (woken_) {
      woken_ = false;
      continue;
    }
    auto ready = [this] { return stopping_ || woken_; };
    if (wait_ms == INFINITE)
      wake_.wait(lock, ready);
    else
      wake_.wait_for(lock, std::chrono::milliseconds(wait_ms), ready);
    woken_ = false;
    if (stopping_)
      return;
  }
}

}  // namespace cef_standin
