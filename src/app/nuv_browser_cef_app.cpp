#include "app/nuv_browser_cef_app.h"

#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/nuv_browser_builder.h"
#include "browser/nuv_browser_cef_window.h"
#include "channel/browser_pipe_client.h"
#include "foundation/guarded.h"
#include "foundation/lockdown_policy.h"
#include "foundation/process_exit.h"
#include "foundation/trace.h"
#include "renderer/nuv_browser_renderer_app.h"

NUV_TRACE_FILE("nuv_browser_cef_app.cpp")

namespace {

using LaunchRequest = std::shared_ptr<BrowserPipeClient>;

// Set by the constructor on the main thread before CEF starts; read only afterwards.
HINSTANCE AppInstance = nullptr;
std::wstring AppCachePath;

// The app window and the launch requests on their way to it. InitiateLaunch runs on the UI thread and
// on the single-instance listener thread, and CEF may report its context ready only after
// CefInitialize has returned, so a request can come before the window exists.
struct LaunchQueue {
  std::mutex lock;
  HWND app_window = nullptr;             // AppWindow; never destroyed once made
  std::vector<LaunchRequest*> waiting;   // requests that came before the window, in arrival order
  // Requests posted and not yet taken. The window's class name is public, so any program on the
  // desktop can post WM_LAUNCH_BROWSER; only these lParams are ours to take.
  std::unordered_set<LaunchRequest*> posted;
};

LaunchQueue& Launches() {
  // Never destroyed: the listener thread may still launch while the process exits.
  static LaunchQueue* queue = new LaunchQueue;
  return *queue;
}

CefRefPtr<NuvBrowserCefWindow> BuildStage2Launch(HINSTANCE instance, std::shared_ptr<BrowserPipeClient> pipe_client,
                                                 std::wstring cache_path) {
  return CNuvBrowserBuilder::BuildStage2(instance, std::move(pipe_client), std::move(cache_path));
}

LaunchBuildFunction LaunchBuild = &BuildStage2Launch;

// Posts one request; the caller holds the queue's lock. On failure the request is freed.
void PostLaunchLocked(LaunchQueue& queue, LaunchRequest* request) {
  queue.posted.insert(request);
  if (!PostMessageW(queue.app_window, WM_LAUNCH_BROWSER, 0, reinterpret_cast<LPARAM>(request))) {
    TRACE_ERROR("NuvBrowserCefApp::InitiateLaunch", GetLastError(), "launch request dropped");
    queue.posted.erase(request);
    delete request;
  }
}

// True when the request is one this process posted and nobody has taken yet; it then belongs to the
// caller.
bool TakePostedRequest(LaunchRequest* request) {
  LaunchQueue& queue = Launches();
  std::lock_guard<std::mutex> hold(queue.lock);
  return queue.posted.erase(request) == 1;
}

void AppendSwitch(CefRefPtr<CefCommandLine>& command_line, const char* name) {
  TRACE_FLOW("AppendBrowserProcessSwitches", name);
  command_line->AppendSwitch(name);
}

void AppendSwitchWithValue(CefRefPtr<CefCommandLine>& command_line, const char* name, const std::string& value) {
  TRACE_FLOW("AppendBrowserProcessSwitches", name, value);
  command_line->AppendSwitchWithValue(name, value);
}

// The web origins that may open the remote debugging port: a machine-wide text value, empty by default.
// Read from the registry alone, so that only an administrator can open the port to other origins.
std::string RemoteAllowOrigins(LockdownPolicy& policy) {
  return policy.ReadStringValueFromRegistry(HKEY_LOCAL_MACHINE, "RemoteAllowOrigins").value_or(std::string());
}

}  // namespace

void SetLaunchBuildFunction(LaunchBuildFunction build) {
  LaunchBuild = build ? build : &BuildStage2Launch;
}

NuvBrowserCefApp::NuvBrowserCefApp(HINSTANCE instance, const std::wstring& cache_path)
    : render_process_handler_(CefRefPtr<NuvBrowserRendererApp>(new NuvBrowserRendererApp())->GetRenderProcessHandler()) {
  TRACE_FLOW("NuvBrowserCefApp::NuvBrowserCefApp", static_cast<const void*>(instance), cache_path);
  AppInstance = instance;
  AppCachePath = cache_path;
}

void NuvBrowserCefApp::OnBeforeCommandLineProcessing(const CefString& process_type,
                                                     CefRefPtr<CefCommandLine> command_line) {
  (void)process_type;
  Guarded("NuvBrowserCefApp::OnBeforeCommandLineProcessing", [&] {
    TRACE_FLOW("NuvBrowserCefApp::OnBeforeCommandLineProcessing", "enter");
    AppendBrowserProcessSwitches(*LockdownPolicy::GetInstance(), command_line);
    TRACE_FLOW("NuvBrowserCefApp::OnBeforeCommandLineProcessing", "exit");
  });
}

int NuvBrowserCefApp::ReadPolicy(const std::string& value_name) {
  return ReadPolicy(*LockdownPolicy::GetInstance(), value_name);
}

int NuvBrowserCefApp::ReadPolicy(LockdownPolicy& policy, const std::string& value_name) {
  const uint32_t value = policy.GetDwordValue(HKEY_LOCAL_MACHINE, value_name, 0xFFFFFFFF);
  if (value == 0 || value == 1) {
    TRACE_FLOW("NuvBrowserCefApp::ReadPolicy", value_name, value);
    return static_cast<int>(value);
  }
  TRACE_FLOW("NuvBrowserCefApp::ReadPolicy", value_name, "not set");
  return -1;
}

void AppendBrowserProcessSwitches(LockdownPolicy& policy, CefRefPtr<CefCommandLine> command_line) {
  if (!command_line) return;
  const std::string allow_origins = RemoteAllowOrigins(policy);
  if (!allow_origins.empty()) AppendSwitchWithValue(command_line, "remote-allow-origins", allow_origins);
  if (policy.ShouldDisableExtensions()) AppendSwitch(command_line, "disable-extensions");
  if (NuvBrowserCefApp::ReadPolicy(policy, "SingleProcess") == 1) AppendSwitch(command_line, "single-process");

  if (NuvBrowserCefApp::ReadPolicy(policy, "WebRTC") == 0) {
    AppendSwitch(command_line, "disable-media-stream");
    AppendSwitch(command_line, "disable-usermedia-screen-capturing");
  } else {
    AppendSwitch(command_line, "enable-usermedia-screen-capturing");
  }

  if (NuvBrowserCefApp::ReadPolicy(policy, "GPU") == 0) {
    TRACE_KMO_EVENT(L"GPU disabled by policy");
    AppendSwitch(command_line, "disable-gpu");
    AppendSwitch(command_line, "off-screen-rendering-disabled");
  } else {
    TRACE_KMO_EVENT(L"GPU enabled");
    AppendSwitch(command_line, "enable-gpu");
    AppendSwitch(command_line, "off-screen-rendering-enabled");
    // As a value, so that the switch can be looked up by its name; the command line reads the same.
    AppendSwitchWithValue(command_line, "off-screen-frame-rate", "60");
    AppendSwitch(command_line, "multi-threaded-message-loop");
  }

  AppendSwitch(command_line, "disable-chrome-login-prompt");
}

namespace {

// The app window, and the launch requests that waited for it. UI thread, inside OnContextInitialized.
void CreateAppWindow() {
  TRACE_FLOW("NuvBrowserCefApp::OnContextInitialized", "enter");
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &NuvBrowserCefApp::WndProc;
  window_class.hInstance = AppInstance;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kAppWindowClassName;
  RegisterClassExW(&window_class);  // an already registered class is no failure

  HWND window = CreateWindowExW(0, kAppWindowClassName, kAppWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                CW_USEDEFAULT, 0, nullptr, nullptr, AppInstance, nullptr);
  if (!window) {
    // Without the window no launch request could ever be handled, and the process would never end.
    TRACE_KMO_FAILURE(L"app window not created", GetLastError());
    TRACE_ERROR("NuvBrowserCefApp::OnContextInitialized", GetLastError());
    EndProcessWithCode(1);
    return;
  }

  LaunchQueue& queue = Launches();
  std::lock_guard<std::mutex> hold(queue.lock);
  queue.app_window = window;
  for (LaunchRequest* request : queue.waiting) PostLaunchLocked(queue, request);
  queue.waiting.clear();
  TRACE_FLOW("NuvBrowserCefApp::OnContextInitialized", "exit", static_cast<const void*>(window));
}

}  // namespace

void NuvBrowserCefApp::OnContextInitialized() {
  Guarded("NuvBrowserCefApp::OnContextInitialized", [] { CreateAppWindow(); });
}

void NuvBrowserCefApp::InitiateLaunch(std::shared_ptr<BrowserPipeClient> pipe_client) {
  TRACE_FLOW("NuvBrowserCefApp::InitiateLaunch", "enter", static_cast<const void*>(pipe_client.get()));
  LaunchRequest* request = new (std::nothrow) LaunchRequest(std::move(pipe_client));
  if (!request) {
    TRACE_ERROR("NuvBrowserCefApp::InitiateLaunch", "no memory for the launch request");
    return;
  }
  LaunchQueue& queue = Launches();
  std::lock_guard<std::mutex> hold(queue.lock);
  if (!queue.app_window) {
    TRACE_FLOW("NuvBrowserCefApp::InitiateLaunch", "waiting for the app window");
    try {
      queue.waiting.push_back(request);
    } catch (const std::exception& e) {
      TRACE_ERROR("NuvBrowserCefApp::InitiateLaunch", e.what());
      delete request;
    }
    return;
  }
  PostLaunchLocked(queue, request);
  TRACE_FLOW("NuvBrowserCefApp::InitiateLaunch", "exit");
}

void NuvBrowserCefApp::LaunchFromPipeName(const std::string& pipe_name) {
  TRACE_FLOW("NuvBrowserCefApp::LaunchFromPipeName", pipe_name);
  try {
    std::shared_ptr<BrowserPipeClient> pipe_client(BrowserPipeClient::Create(nullptr, pipe_name));
    if (!pipe_client) {
      // A launch without a pipe client would end this process and every instance it serves; any program
      // of the session can hand over a name. Only the process's own first start ends it so.
      TRACE_ERROR("NuvBrowserCefApp::LaunchFromPipeName", "host pipe not connected, launch dropped", pipe_name);
      TRACE_KMO_FAILURE(L"handed-over host pipe not connected", pipe_name);
      return;
    }
    InitiateLaunch(std::move(pipe_client));
  } catch (const std::exception& e) {
    TRACE_ERROR("NuvBrowserCefApp::LaunchFromPipeName", e.what());
  }
}

LRESULT CALLBACK NuvBrowserCefApp::WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  TRACE_FLOW("NuvBrowserCefApp::WndProc", static_cast<const void*>(hwnd), message, static_cast<uint64_t>(wparam),
             static_cast<int64_t>(lparam));
  if (message == WM_LAUNCH_BROWSER) {
    LaunchRequest* posted = reinterpret_cast<LaunchRequest*>(lparam);
    if (!TakePostedRequest(posted)) {
      TRACE_ERROR("NuvBrowserCefApp::WndProc", "launch request not posted by this process ignored",
                  static_cast<int64_t>(lparam));
    } else {
      std::unique_ptr<LaunchRequest> request(posted);
      try {
        CefRefPtr<NuvBrowserCefWindow> window = LaunchBuild(AppInstance, *request, AppCachePath);
        window = nullptr;  // the instance's own objects hold the window from here on
      } catch (const std::exception& e) {
        TRACE_ERROR("NuvBrowserCefApp::WndProc", e.what());
      } catch (...) {
        TRACE_ERROR("NuvBrowserCefApp::WndProc", "unknown exception");
      }
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void set_cef_user_agent_string(CefSettings& settings) {
  set_cef_user_agent_string(*LockdownPolicy::GetInstance(), settings);
}

void set_cef_user_agent_string(LockdownPolicy& policy, CefSettings& settings) {
  if (!policy.ShouldSetCefUserAgentString()) return;
  CefString(&settings.user_agent) = kOverlayUserAgent;
  TRACE_FLOW("set_cef_user_agent_string", kOverlayUserAgent);
}
