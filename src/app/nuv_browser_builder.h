// Makes the browser process's application object before CEF starts, and the objects of each browser
// instance when its launch request reaches the UI thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/client_settings_fetch.h"
#include "app/nuv_browser_cef_app.h"

class BrowserPipeClient;
class NuvBrowserCefWindow;

class CNuvBrowserBuilder {
 public:
  CNuvBrowserBuilder() = delete;

  // The application object with one reference taken; empty (traced) when it cannot be made. Main thread.
  static CefRefPtr<NuvBrowserCefApp> BuildStage1(HINSTANCE instance, std::wstring cache_path);

  // The instance window of a new browser instance, wired to its pipe client, I/O thread (not started),
  // browser control and CEF client handler; its WM_BROWSER_PIPE_CONNECT is waiting in the queue. UI thread.
  // A request without a pipe client or a failed creation ends the process with exit code 1 (empty result
  // when a test's exit handler returns).
  static CefRefPtr<NuvBrowserCefWindow> BuildStage2(HINSTANCE instance, std::shared_ptr<BrowserPipeClient> pipe_client,
                                                    std::wstring cache_path);
};
