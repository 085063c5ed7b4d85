// BrowserScreenshotSyncManager: periodic JPEG screenshots of one browser control's main browser, sent to
// the host as the JSON message "setClientScreenshot". The process's ScreenshotScheduler asks for the
// captures; DevToolsHelper runs them and hands the result back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "browser/devtools_helper.h"
#include "include/cef_browser.h"
#include "include/cef_registration.h"

class BrowserPipeClient;
class LockdownPolicy;
class PipeConnection;

namespace nuv_browser_cef_tools {

class BrowserScreenshotSyncManager {
 public:
  static constexpr uint32_t kDefaultIntervalMs = 1000;
  static constexpr uint32_t kMinimumIntervalMs = 33;
  static constexpr uint32_t kDefaultQuality = 40;
  // A capture whose result has not come after this long is given up and asked for again.
  static constexpr std::chrono::nanoseconds kLostCaptureTimeout = std::chrono::seconds(30);

  struct Config {
    uint32_t interval_ms = kDefaultIntervalMs;
    uint32_t quality = kDefaultQuality;
  };
  // The interval (at least 33 ms) and JPEG quality (1..100) that policy gives.
  static Config ReadConfigFromRegistry(LockdownPolicy* policy);

  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Uses |devtools|, or a DevToolsHelper of its own when none is given.
  explicit BrowserScreenshotSyncManager(scoped_refptr<DevToolsHelper> devtools = nullptr);
  BrowserScreenshotSyncManager(const BrowserScreenshotSyncManager&) = delete;
  BrowserScreenshotSyncManager& operator=(const BrowserScreenshotSyncManager&) = delete;
  virtual ~BrowserScreenshotSyncManager();

  // UI thread. Starts the captures of the browser |host|, whose messages carry |browser_id| (the browser's
  // CEF identifier) and go through |client|; false when policy turns screenshots off or something is
  // missing.
  bool StartSync(CefRefPtr<CefBrowserHost> host, int32_t browser_id, std::shared_ptr<BrowserPipeClient> client);
  // UI thread; returns once no capture pass of the scheduler can still use this manager.
  void StopSync();
  // The scheduler's worker: asks for a capture unless stopped, hidden, one is in flight or the last
  // screenshot sent still waits in the pipe's write queue (a host that does not read would otherwise
  // have every capture pile up there).
  bool RequestCapture();
  // UI thread: a capture's result (empty when it carried no image).
  void OnScreenshotReady(const std::string& data);

  // The instance's visibility (UI thread; read by the worker). Answers the previous value.
  bool SetEnabled(bool enabled) { return enabled_.exchange(enabled); }

  // Replaces the steady clock that times the captures in flight (before StartSync).
  void SetClockForTesting(Clock clock) { clock_ = std::move(clock); }
  bool running() const { return running_; }
  bool enabled() const { return enabled_; }
  bool capture_in_flight() const { return capture_in_flight_; }
  int32_t browser_id() const { return browser_id_; }
  uint32_t interval_ms() const { return interval_ms_; }
  uint32_t quality() const { return quality_; }

 private:
  int64_t NowNanoseconds() const;
  // Sends one screenshot's message and keeps the number of its last message in the queue (UI thread).
  void SendScreenshot(const std::string& data);

  // UI thread; the worker reads them only while registered, and StopSync unregisters first.
  int32_t browser_id_ = -1;
  CefRefPtr<CefBrowserHost> host_;
  CefRefPtr<CefRegistration> registration_;
  const scoped_refptr<DevToolsHelper> devtools_;
  std::shared_ptr<BrowserPipeClient> client_;
  // The client's pipe connection (none for a client without one), whose queue the worker watches.
  std::shared_ptr<PipeConnection> connection_;
  // Used by the UI thread and the worker.
  std::atomic<bool> running_{false};
  std::atomic<bool> enabled_{true};
  std::atomic<bool> capture_in_flight_{false};
  // Steady-clock nanoseconds of the request in flight (worker).
  std::atomic<int64_t> capture_started_ns_{0};
  // The connection's number of the last message of the last screenshot queued (0: none yet).
  std::atomic<uint64_t> last_sent_number_{0};
  std::atomic<uint32_t> interval_ms_{kDefaultIntervalMs};
  std::atomic<uint32_t> quality_{kDefaultQuality};
  Clock clock_;
};

}  // namespace nuv_browser_cef_tools
