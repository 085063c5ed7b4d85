/*
 * Runs one worker thread that periodically asks the registered managers for a capture. Register
 * adds a manager, starts the worker if none runs and wakes it; the worker waits out the interval,
 * copies the list and calls RequestCapture without holding the mutex. The condition variable
 * serves both directions: it wakes the worker and tells Unregister that a pass has ended. Shutdown
 * is final, as no worker starts afterwards.
 */
#include "browser/screenshot_scheduler.h"

#include <algorithm>
#include <chrono>

#include "browser/browser_screenshot_sync_manager.h"
#include "foundation/guarded.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("screenshot_scheduler.cpp")

namespace nuv_browser_cef_tools {

namespace {

using Clock = std::chrono::steady_clock;

// A single wait is never longer than this, whatever the interval.
constexpr auto kLongestWait = std::chrono::hours(24);

// now + interval, saturating at the clock's end.
Clock::time_point DeadlineAfter(uint32_t interval_ms) {
  const Clock::time_point now = Clock::now();
  if (interval_ms < 1) return now;
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(interval_ms));
  // Compared by subtraction, since now + interval itself could overflow.
  if (Clock::time_point::max() - now < interval) return Clock::time_point::max();
  return now + interval;
}

}  // namespace

ScreenshotScheduler& ScreenshotScheduler::Instance() {
  static ScreenshotScheduler scheduler;
  return scheduler;
}

ScreenshotScheduler::~ScreenshotScheduler() {
  HANDLE worker_handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    worker_handle = worker_handle_;
    worker_handle_ = nullptr;
  }
  // Destroying a std::thread that is still joinable terminates the process, so it is either
  // detached or joined here. The zero timeout only asks whether the thread has ended.
  if (worker_.joinable() && worker_handle && WaitForSingleObject(worker_handle, 0) == WAIT_OBJECT_0) {
    // Ended by the process's exit (a fatal error that called ExitProcess): nothing left to stop.
    worker_.detach();
  } else {
    Shutdown();
  }
  if (worker_handle) CloseHandle(worker_handle);
}

void ScreenshotScheduler::Register(BrowserScreenshotSyncManager* manager) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    managers_.push_back(manager);
    // Makes the worker run a pass at once, for all managers, instead of letting the new one wait
    // out the interval.
    wake_up_ = true;
    TRACE_FLOW("ScreenshotScheduler::Register", static_cast<uint32_t>(managers_.size()));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shut_down_) {
      TRACE_ERROR("ScreenshotScheduler::Register", "after shutdown: no worker");
    } else if (!running_) {
      if (worker_.joinable()) worker_.join();
      if (worker_handle_) CloseHandle(worker_handle_);
      worker_handle_ = nullptr;
      running_ = true;
      worker_ = std::thread(&ScreenshotScheduler::WorkerThread, this);
    }
  }
  condition_.notify_all();
}

void ScreenshotScheduler::Unregister(BrowserScreenshotSyncManager* manager) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = std::find(managers_.begin(), managers_.end(), manager);
  if (it != managers_.end()) managers_.erase(it);
  TRACE_FLOW("ScreenshotScheduler::Unregister", static_cast<uint32_t>(managers_.size()));
  // A pass works on its own copy of the list, so erasing is not enough: the wait lets a running
  // pass finish with |manager|, and later copies are taken without it. Called from RequestCapture
  // on the worker thread, this would wait forever.
  condition_.wait(lock, [this] { return !busy_; });
}

void ScreenshotScheduler::SetInterval(uint32_t interval_ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interval_ms_ = interval_ms;
  }
  condition_.notify_all();
}

void ScreenshotScheduler::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shut_down_ = true;
    // A pass in progress still finishes: the worker checks this flag around its wait and after a
    // pass, not between managers.
    running_ = false;
  }
  condition_.notify_all();
  if (worker_.joinable()) {
    TRACE_FLOW("ScreenshotScheduler::Shutdown", "joining the worker");
    worker_.join();
  }
}

size_t ScreenshotScheduler::registered_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return managers_.size();
}

uint32_t ScreenshotScheduler::interval_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  return interval_ms_;
}

void ScreenshotScheduler::WorkerThread() {
  Guarded("ScreenshotScheduler::WorkerThread", [&] {
    TRACE_FLOW("ScreenshotScheduler::WorkerThread", "start");
    HANDLE self = nullptr;
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it, so the
    // destructor needs a real duplicate to wait on.
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE,
                        0)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (worker_handle_) CloseHandle(worker_handle_);
      worker_handle_ = self;
    }
    if (!running_) return;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      const Clock::time_point deadline = DeadlineAfter(interval_ms_);
      // Only a stop or a registration ends the wait early; a new interval applies from the next pass.
      while (running_ && !wake_up_) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        // An interval of 30 hours waits 24 hours, then 6, with the loop rechecking the deadline
        // after each wake.
        const Clock::time_point until = deadline - now > kLongestWait ? now + kLongestWait : deadline;
        condition_.wait_until(lock, until);
      }
      if (!running_) break;
      wake_up_ = false;
      if (managers_.empty()) continue;
      // Copied so that Register and Unregister can change the list while the captures run
      // unlocked.
      const std::vector<BrowserScreenshotSyncManager*> pass = managers_;
      busy_ = true;
      lock.unlock();
      for (BrowserScreenshotSyncManager* manager : pass) {
        Guarded("ScreenshotScheduler::WorkerThread", [&] { manager->RequestCapture(); });
      }
      lock.lock();
      busy_ = false;
      lock.unlock();
      condition_.notify_all();
      if (!running_) break;
    }
    TRACE_FLOW("ScreenshotScheduler::WorkerThread", "end");
  });
}

}  // namespace nuv_browser_cef_tools
