// Browser-process events of the application.
#ifndef CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
#define CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_client.h"
#include "include/cef_command_line.h"
#include "include/cef_preference.h"
#include "include/cef_request_context_handler.h"

// All methods are called on the UI thread unless noted.
/*--cef(source=client)--*/
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnRegisterCustomPreferences(
      cef_preferences_type_t type,
      CefRawPtr<CefPreferenceRegistrar> registrar) {}
  // During CefInitialize, once the context (and its threads) exist.
  virtual void OnContextInitialized() {}
  // A child process is about to start (UI thread for a renderer).
  virtual void OnBeforeChildProcessLaunch(
      CefRefPtr<CefCommandLine> command_line) {}
  virtual bool OnAlreadyRunningAppRelaunch(
      CefRefPtr<CefCommandLine> command_line,
      const CefString& current_directory) {
    return false;
  }
  // Any thread; only with CefSettings.external_message_pump.
  virtual void OnScheduleMessagePumpWork(int64_t delay_ms) {}
  virtual CefRefPtr<CefClient> GetDefaultClient() { return nullptr; }
  virtual CefRefPtr<CefRequestContextHandler>
  GetDefaultRequestContextHandler() {
    return nullptr;
  }
};

#endif  // CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
