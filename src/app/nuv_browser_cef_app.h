// The CEF application object of the browser process: Chromium switches from policy, the hidden app
// window, and the hand-over of launch requests to the UI thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "include/cef_app.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"

class BrowserPipeClient;
class LockdownPolicy;
class NuvBrowserCefWindow;

// Posted to the app window with wParam 0 and, as lParam, a heap-allocated
// std::shared_ptr<BrowserPipeClient> (possibly empty) that the window procedure takes over.
inline constexpr UINT WM_LAUNCH_BROWSER = WM_USER + 100;

inline constexpr wchar_t kAppWindowClassName[] = L"NuvBrowserCef_NuvBrowserCefAppWindowClass";
inline constexpr wchar_t kAppWindowTitle[] = L"NuvBrowserCef_NuvBrowserCefAppWindow";

// The user agent that policy may ask the browser to send.
inline constexpr char kOverlayUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/148.0.7778.180 Safari/537.36 OrvaneKMO/2603";

class NuvBrowserCefApp : public CefApp, public CefBrowserProcessHandler {
 public:
  // Keeps the module and the cache folder for every instance built later; both live for the rest of
  // the process. Main thread.
  NuvBrowserCefApp(HINSTANCE instance, const std::wstring& cache_path);
  NuvBrowserCefApp(const NuvBrowserCefApp&) = delete;
  NuvBrowserCefApp& operator=(const NuvBrowserCefApp&) = delete;

  // CefApp methods:
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  // With policy's "--single-process" CEF runs the renderer inside this process and asks this application,
  // the one given to CefInitialize, for the renderer's side: the page bridge. Without the switch CEF never
  // asks here. Any thread (CEF's renderer thread).
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return render_process_handler_; }

  // CefBrowserProcessHandler methods:
  void OnContextInitialized() override;

  // A machine-wide number policy value as 0 or 1; -1 for any other value and when it is not set.
  static int ReadPolicy(const std::string& value_name);
  static int ReadPolicy(LockdownPolicy& policy, const std::string& value_name);

  // Hands a launch request to the UI thread. Any thread. A request that comes before the app window
  // exists waits for it.
  void InitiateLaunch(std::shared_ptr<BrowserPipeClient> pipe_client);
  // Connects to a later instance's host pipe and launches it (empty request when the pipe cannot be
  // connected). Single-instance listener thread.
  void LaunchFromPipeName(const std::string& pipe_name);

  // The app window's procedure. UI thread.
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  // The renderer application's handler, made with this object and never replaced.
  const CefRefPtr<CefRenderProcessHandler> render_process_handler_;

  IMPLEMENT_REFCOUNTING(NuvBrowserCefApp);
};

// The Chromium switches that the policy chooses, appended to the browser process's command line in
// their fixed order (OnBeforeCommandLineProcessing, with the process's policy).
void AppendBrowserProcessSwitches(LockdownPolicy& policy, CefRefPtr<CefCommandLine> command_line);

// Sets the CEF settings' user agent to kOverlayUserAgent when policy enables it.
void set_cef_user_agent_string(CefSettings& settings);
void set_cef_user_agent_string(LockdownPolicy& policy, CefSettings& settings);

// What the app window does with a launch request; CNuvBrowserBuilder::BuildStage2 unless a test has
// put its own in place (nullptr restores it).
using LaunchBuildFunction = CefRefPtr<NuvBrowserCefWindow> (*)(HINSTANCE instance,
                                                               std::shared_ptr<BrowserPipeClient> pipe_client,
                                                               std::wstring cache_path);
void SetLaunchBuildFunction(LaunchBuildFunction build);
