// DevToolsHelper: the screenshot sync's DevTools observer. It runs "Page.captureScreenshot" on a browser
// host (always on CEF's UI thread) and hands the base64 "data" of each method result it observes to its
// callback.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_devtools_message_observer.h"

namespace nuv_browser_cef_tools {

class DevToolsHelper : public CefDevToolsMessageObserver {
 public:
  // Takes the base64 JPEG text, or an empty text when a result carried none.
  using ResultCallback = std::function<void(const std::string& data)>;

  DevToolsHelper() = default;
  DevToolsHelper(const DevToolsHelper&) = delete;
  DevToolsHelper& operator=(const DevToolsHelper&) = delete;

  // CefDevToolsMessageObserver methods (CEF's UI thread):
  bool OnDevToolsMessage(CefRefPtr<CefBrowser> browser, const void* message, size_t message_size) override;
  void OnDevToolsMethodResult(CefRefPtr<CefBrowser> browser, int message_id, bool success, const void* result,
                              size_t result_size) override;
  void OnDevToolsEvent(CefRefPtr<CefBrowser> browser, const CefString& method, const void* params,
                       size_t params_size) override;
  void OnDevToolsAgentAttached(CefRefPtr<CefBrowser> browser) override;
  void OnDevToolsAgentDetached(CefRefPtr<CefBrowser> browser) override;

  // Any thread: asks for a JPEG screenshot at |quality|, at once on the UI thread, otherwise in a task
  // posted there. False only without a host or once stopped.
  virtual bool RequestScreenshot(CefRefPtr<CefBrowserHost> host, int quality);
  // Any thread; an empty function clears the callback.
  virtual void SetCallback(ResultCallback callback);
  // UI thread: the DevTools call itself; false without a host, once stopped, or when CEF refuses it.
  virtual bool RequestScreenshotToDevTools(CefRefPtr<CefBrowserHost> host, int quality);

 protected:
  ~DevToolsHelper() override;

 private:
  // Guards |callback_|; the callback runs with it held.
  std::mutex mutex_;
  ResultCallback callback_;
  std::atomic<bool> stopped_{false};

  IMPLEMENT_REFCOUNTING(DevToolsHelper);
};

}  // namespace nuv_browser_cef_tools
