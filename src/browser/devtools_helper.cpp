#include "browser/devtools_helper.h"

#include <utility>

#include "foundation/guarded.h"
#include "foundation/json_value.h"
#include "foundation/trace.h"
#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_task.h"
#include "include/cef_values.h"
#include "include/wrapper/cef_closure_task.h"

NUV_TRACE_FILE("devtools_helper.cpp")

namespace nuv_browser_cef_tools {

namespace {

constexpr char kCaptureScreenshotMethod[] = "Page.captureScreenshot";

// The "data" text of a method result, empty when it has none. The result is the page's own input as far as
// its size goes, so every kind is looked at before it is read.
std::string ScreenshotData(const void* result, size_t result_size) {
  JsonValue value;
  JsonValue::Parse(value, std::string(static_cast<const char*>(result), result_size));
  if (value.GetType() != ObjectVal || !value.HasMember("data")) return std::string();
  const JsonValue& data = value["data"];
  // A "data" member that is not a text would make GetString throw on CEF's UI thread.
  if (data.GetType() != StringVal) return std::string();
  return data.GetString();
}

}  // namespace

DevToolsHelper::~DevToolsHelper() {
  stopped_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = nullptr;
}

bool DevToolsHelper::OnDevToolsMessage(CefRefPtr<CefBrowser>, const void*, size_t) {
  return false;
}

void DevToolsHelper::OnDevToolsMethodResult(CefRefPtr<CefBrowser> browser, int message_id, bool success,
                                            const void* result, size_t result_size) {
  Guarded("DevToolsHelper::OnDevToolsMethodResult", [&] {
    if (!browser || !browser->GetHost() || stopped_) return;
    std::string data;
    if (success && result && result_size > 0) data = ScreenshotData(result, result_size);
    if (data.empty()) {
      TRACE_ERROR("DevToolsHelper::OnDevToolsMethodResult", "no screenshot data", message_id, success);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // After StopSync the callback is empty: calling it would throw std::bad_function_call.
    if (callback_) callback_(data);
  });
}

void DevToolsHelper::OnDevToolsEvent(CefRefPtr<CefBrowser>, const CefString&, const void*, size_t) {}

void DevToolsHelper::OnDevToolsAgentAttached(CefRefPtr<CefBrowser>) {}

void DevToolsHelper::OnDevToolsAgentDetached(CefRefPtr<CefBrowser>) {}

bool DevToolsHelper::RequestScreenshot(CefRefPtr<CefBrowserHost> host, int quality) {
  if (!host || stopped_) return false;
  if (CefCurrentlyOn(TID_UI)) {
    RequestScreenshotToDevTools(host, quality);
    return true;
  }
  // The worker never waits for the UI thread: the capture is only posted there.
  const bool posted = CefPostTask(
      TID_UI, base::BindOnce(
                  [](scoped_refptr<DevToolsHelper> self, CefRefPtr<CefBrowserHost> host, int quality) {
                    Guarded("DevToolsHelper::RequestScreenshot", [&] {
                      if (!self->stopped_) self->RequestScreenshotToDevTools(host, quality);
                    });
                  },
                  scoped_refptr<DevToolsHelper>(this), host, quality));
  if (!posted) TRACE_ERROR("DevToolsHelper::RequestScreenshot", "capture task not posted");
  return true;
}

void DevToolsHelper::SetCallback(ResultCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = std::move(callback);
}

bool DevToolsHelper::RequestScreenshotToDevTools(CefRefPtr<CefBrowserHost> host, int quality) {
  if (!host || stopped_) return false;
  CefRefPtr<CefDictionaryValue> params = CefDictionaryValue::Create();
  params->SetString("format", "jpeg");
  params->SetInt("quality", quality);
  const int message_id = host->ExecuteDevToolsMethod(0, kCaptureScreenshotMethod, params);
  if (message_id == 0) {
    TRACE_ERROR("DevToolsHelper::RequestScreenshotToDevTools", "DevTools method not run", quality);
    return false;
  }
  TRACE_FLOW("DevToolsHelper::RequestScreenshotToDevTools", message_id, quality);
  return true;
}

}  // namespace nuv_browser_cef_tools
