// ScreenshotScheduler: the process's one screenshot worker thread, which asks every registered sync
// manager for a capture once per interval.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace nuv_browser_cef_tools {

class BrowserScreenshotSyncManager;

class ScreenshotScheduler {
 public:
  static constexpr uint32_t kDefaultIntervalMs = 1000;

  // The process's scheduler, made on first use.
  static ScreenshotScheduler& Instance();

  ScreenshotScheduler(const ScreenshotScheduler&) = delete;
  ScreenshotScheduler& operator=(const ScreenshotScheduler&) = delete;
  // Shutdown, unless it already ran or the process's exit has already ended the worker (ExitProcess ends
  // every other thread before the static destructors run, and joining it then never returns).
  ~ScreenshotScheduler();

  // Adds the manager (not owned) and has the worker run a pass at once; starts the worker when none runs.
  void Register(BrowserScreenshotSyncManager* manager);
  // Removes the manager's first entry and returns once no pass that may still use it is running. Must not
  // be called from inside a pass.
  void Unregister(BrowserScreenshotSyncManager* manager);
  // One interval for every manager, in force from the next pass.
  void SetInterval(uint32_t interval_ms);
  // Stops and joins the worker; no worker starts afterwards. Run by the browser process before CEF shuts
  // down, so that no thread is joined from the static destructor at process exit (under the loader lock).
  void Shutdown();

  // For tests.
  size_t registered_count();
  uint32_t interval_ms();

 private:
  ScreenshotScheduler() = default;

  void WorkerThread();

  std::mutex mutex_;
  // The worker's timed wait and Unregister's wait for the end of a pass.
  std::condition_variable condition_;
  // Guarded by |mutex_| from here on.
  std::vector<BrowserScreenshotSyncManager*> managers_;
  uint32_t interval_ms_ = kDefaultIntervalMs;
  std::atomic<bool> running_{false};
  bool wake_up_ = false;
  // A capture pass is in progress (outside the mutex).
  bool busy_ = false;
  bool shut_down_ = false;
  std::thread worker_;
  // The running worker's own thread handle (opened by the worker); tells whether it still lives.
  HANDLE worker_handle_ = nullptr;
};

}  // namespace nuv_browser_cef_tools
