#include "browser/browser_screenshot_sync_manager.h"

#include <utility>

#include "browser/screenshot_scheduler.h"
#include "channel/browser_json_message.h"
#include "channel/browser_pipe_client.h"
#include "channel/pipe_connection.h"
#include "foundation/json_value.h"
#include "foundation/lockdown_policy.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("browser_screenshot_sync_manager.cpp")

namespace nuv_browser_cef_tools {

namespace {

constexpr int32_t kLowestQuality = 1;
constexpr int32_t kHighestQuality = 100;

}  // namespace

// |policy| is used without a check, so it must not be null. An interval of 10 ms is raised to 33;
// a quality of 0 becomes 1, and 250 becomes 100.
BrowserScreenshotSyncManager::Config BrowserScreenshotSyncManager::ReadConfigFromRegistry(LockdownPolicy* policy) {
  Config config;
  config.interval_ms = policy->GetClientScreenshotSyncIntervalMs(kDefaultIntervalMs);
  if (config.interval_ms < kMinimumIntervalMs) config.interval_ms = kMinimumIntervalMs;
  const int32_t quality = static_cast<int32_t>(policy->GetClientScreenshotQuality(kDefaultQuality));
  if (quality < kLowestQuality || quality > kHighestQuality) {
    TRACE_ERROR("SetCompressionQuality", "quality out of range, clamped", quality);
    config.quality = quality < kLowestQuality ? kLowestQuality : kHighestQuality;
  } else {
    config.quality = static_cast<uint32_t>(quality);
  }
  TRACE_FLOW("ReadConfigFromRegistry", config.interval_ms, config.quality);
  return config;
}

BrowserScreenshotSyncManager::BrowserScreenshotSyncManager(scoped_refptr<DevToolsHelper> devtools)
    : devtools_(devtools ? std::move(devtools) : scoped_refptr<DevToolsHelper>(new DevToolsHelper())) {
  if (!devtools_) {
    TRACE_ERROR("BrowserScreenshotSyncManager::BrowserScreenshotSyncManager", "no DevTools helper");
    return;
  }
  // The lambda holds a bare pointer to this manager, while the helper is reference-counted and can
  // outlive it; StopSync, run by the destructor, clears the callback in time.
  devtools_->SetCallback([this](const std::string& data) { OnScreenshotReady(data); });
}

BrowserScreenshotSyncManager::~BrowserScreenshotSyncManager() {
  StopSync();
}

int64_t BrowserScreenshotSyncManager::NowNanoseconds() const {
  const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

bool BrowserScreenshotSyncManager::StartSync(CefRefPtr<CefBrowserHost> host, int32_t browser_id,
                                             std::shared_ptr<BrowserPipeClient> client) {
  StopSync();
  TRACE_FLOW("BrowserScreenshotSyncManager::StartSync", browser_id);
  if (!LockdownPolicy::GetInstance()->IsClientScreenshotEnabled()) {
    TRACE_FLOW("BrowserScreenshotSyncManager::StartSync", "client screenshots are off by policy");
    return false;
  }
  if (!host || !client || !devtools_) {
    TRACE_ERROR("BrowserScreenshotSyncManager::StartSync", "missing host, pipe client or DevTools helper",
                host != nullptr, client != nullptr);
    return false;
  }
  const Config config = ReadConfigFromRegistry(LockdownPolicy::GetInstance());
  interval_ms_ = config.interval_ms;
  quality_ = config.quality;

  host_ = host;
  client_ = std::move(client);
  connection_ = client_->GetPipeClient();
  last_sent_number_ = 0;
  browser_id_ = browser_id;
  registration_ = host_->AddDevToolsMessageObserver(devtools_.get());
  if (!registration_) TRACE_ERROR("BrowserScreenshotSyncManager::StartSync", "no DevTools observer registration");

  if (!running_) {
    devtools_->SetCallback([this](const std::string& data) { OnScreenshotReady(data); });
    running_ = true;
    ScreenshotScheduler& scheduler = ScreenshotScheduler::Instance();
    scheduler.SetInterval(config.interval_ms);
    scheduler.Register(this);
  } else {
    TRACE_FLOW("BrowserScreenshotSyncManager::StartSync", "already running");
  }
  return true;
}

void BrowserScreenshotSyncManager::StopSync() {
  if (running_.exchange(false)) {
    TRACE_FLOW("BrowserScreenshotSyncManager::StopSync", browser_id_);
    ScreenshotScheduler::Instance().Unregister(this);
  }
  registration_ = nullptr;
  if (devtools_) devtools_->SetCallback(nullptr);
  host_ = nullptr;
  client_.reset();
  connection_.reset();
  browser_id_ = -1;
}

bool BrowserScreenshotSyncManager::RequestCapture() {
  if (!running_ || !enabled_) return false;
  if (capture_in_flight_) {
    const int64_t elapsed_ns = NowNanoseconds() - capture_started_ns_;
    if (elapsed_ns <= kLostCaptureTimeout.count()) return false;
    TRACE_ERROR("BrowserScreenshotSyncManager::RequestCapture", "no result, asking again",
                static_cast<uint64_t>(elapsed_ns / 1000000), browser_id_);
    capture_in_flight_ = false;
  }
  if (connection_ && !connection_->HasLeftQueue(last_sent_number_)) return false;
  capture_in_flight_ = true;
  capture_started_ns_ = NowNanoseconds();
  if (devtools_->RequestScreenshot(host_, static_cast<int>(quality_.load()))) return true;
  TRACE_ERROR("BrowserScreenshotSyncManager::RequestCapture", "capture not requested", browser_id_);
  capture_in_flight_ = false;
  return false;
}

void BrowserScreenshotSyncManager::OnScreenshotReady(const std::string& data) {
  if (running_ && !data.empty()) SendScreenshot(data);
  // Cleared once the message is queued and its number kept, so that no pass in between asks for the
  // next capture before this one is seen waiting in the queue.
  capture_in_flight_.exchange(false);
}

void BrowserScreenshotSyncManager::SendScreenshot(const std::string& data) {
  JsonValue message(ObjectVal);
  message["b64dataBytes"] = data;
  message["cmd"] = "setClientScreenshot";
  message["source"] = "client";
  if (!BrowserJsonMessage::SendMessageC2H(client_, static_cast<uint32_t>(browser_id_), message.ObjectToString())) {
    TRACE_ERROR("BrowserScreenshotSyncManager::OnScreenshotReady", "screenshot message not sent", browser_id_);
  }
  // Messages that others queued meanwhile may count too: they leave the queue before it anyway.
  if (connection_) last_sent_number_ = connection_->GetLastQueuedNumber();
}

}  // namespace nuv_browser_cef_tools
