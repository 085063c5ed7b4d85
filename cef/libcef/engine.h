// The stand-in's engine: one object, alive from CefInitialize to CefShutdown,
// that owns CEF's threads (the UI thread is the caller of CefInitialize) and,
// later, the browsers.
#ifndef CEF_LIBCEF_ENGINE_H_
#define CEF_LIBCEF_ENGINE_H_

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "include/base/cef_callback.h"
#include "include/cef_app.h"
#include "include/cef_request_context.h"
#include "libcef/command_line_impl.h"
#include "libcef/task_thread.h"
#include "libcef/ui_task_runner.h"

namespace cef_standin {

class BrowserImpl;
class CefCookieManagerImpl;
struct PreferenceStore;
class RendererHost;

class Engine {
 public:
  // UI thread (the caller becomes it). False if an engine exists already.
  static bool Initialize(const CefSettings& settings, CefRefPtr<CefApp> app);
  // UI thread. Stops the threads and destroys the engine.
  static void Shutdown();

  // Any thread. False outside the context (before Initialize, after Shutdown).
  static bool PostTask(CefThreadId thread, CefRefPtr<CefTask> task,
                       int64_t delay_ms);
  static bool CurrentlyOn(CefThreadId thread);
  // The CEF thread the caller is on, or TID_NUM_VALUES.
  static CefThreadId CurrentThread();
  // CEF's message loop, on the UI thread only (elsewhere: nothing).
  static void RunMessageLoop();
  static void DoMessageLoopWork();
  // Ends RunMessageLoop; nothing off the UI thread or while it is not running.
  static void QuitMessageLoop();
  // The UI thread's task runner (UI thread; null outside the context).
  static UiTaskRunner* UiRunner();

  // The process command line as CEF sees it (after OnBeforeCommandLineProcessing
  // once initialized).
  static CefRefPtr<CefCommandLine> GlobalCommandLine();

  // The live engine. Only CEF threads may hold on to it: they are stopped
  // before it is destroyed.
  static Engine* Get();

  const CefSettings& settings() const { return settings_; }
  CefRefPtr<CefApp> app() const { return app_; }

  // Browsers, any thread.
  int NextBrowserId() { return next_browser_id_++; }
  int NextPopupId() { return next_popup_id_++; }
  uint32_t NextDownloadId() { return next_download_id_++; }
  uint64_t NextRequestId() { return next_request_id_++; }
  void AddBrowser(CefRefPtr<BrowserImpl> browser);
  void RemoveBrowser(int id);
  CefRefPtr<BrowserImpl> FindBrowser(int id);
  std::vector<CefRefPtr<BrowserImpl>> Browsers();

  // UI thread: the renderer process of this browser process, launched with
  // the first browser (null when it cannot be launched).
  RendererHost* renderer();
  // Any thread: the renderer process if launched.
  std::shared_ptr<RendererHost> launched_renderer();

  CefRefPtr<CefRequestContext> global_request_context();
  // The cookie store of a browser context: contexts with the same cache path
  // share one; an empty path gives a new, isolated store
  // (CefRequestContextImpl::Initialize, ChromeBrowserContext::InitializeAsync).
  CefRefPtr<CefCookieManagerImpl> CookieStoreFor(const std::string& cache_path);
  // The user preferences of a browser context, shared the same way.
  std::shared_ptr<PreferenceStore> PreferenceStoreFor(const std::string& cache_path);

  // The network: blocking fetches run on threads of their own.
  void PostNetworkTask(base::OnceClosure task);
  std::string user_agent() const;
  DWORD network_timeout_ms() const { return network_timeout_ms_; }
  void set_network_timeout_ms(DWORD ms) { network_timeout_ms_ = ms; }

  // What the test interface set for a DevTools method: a fixed result in
  // place of the engine's own, a delay before it comes, or no result at all.
  struct DevToolsResult {
    bool success = true;
    std::string result_json = "{}";
  };
  struct DevToolsBehaviour {
    std::optional<DevToolsResult> result;
    int64_t delay_ms = 0;
    bool dropped = false;
  };
  DevToolsBehaviour DevToolsBehaviourFor(const std::string& method);
  void SetDevToolsBehaviour(const std::string& method,
                            const std::function<void(DevToolsBehaviour&)>& change);

  // Navigations the test interface fails before their OnBeforeBrowse:
  // the error for |url| (a canonical URL), or ERR_NONE.
  cef_errorcode_t FailureBeforeBrowseFor(const std::string& url);
  void SetFailureBeforeBrowse(const std::string& url, cef_errorcode_t error);

 private:
  Engine(const CefSettings& settings, CefRefPtr<CefApp> app);
  ~Engine();

  bool Post(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delay_ms);
  DWORD ThreadIdOf(CefThreadId thread) const;
  void StartThreads();
  void RunPendingTasks();
  void StopThreads();
  void CloseBrowsers();

  const CefSettings settings_;
  CefRefPtr<CefApp> app_;
  CefRefPtr<CefCommandLineImpl> command_line_;
  std::unique_ptr<UiTaskRunner> ui_;
  std::unique_ptr<TaskThread> threads_[TID_NUM_VALUES];
  std::vector<std::unique_ptr<TaskThread>> network_threads_;
  std::atomic_uint next_network_thread_{0};

  std::atomic_int next_browser_id_{1};
  std::atomic_int next_popup_id_{1};
  std::atomic_uint32_t next_download_id_{1};
  std::atomic_uint64_t next_request_id_{1};
  std::atomic<DWORD> network_timeout_ms_{30000};

  std::mutex mutex_;
  std::map<int, CefRefPtr<BrowserImpl>> browsers_;       // Guarded by |mutex_|.
  CefRefPtr<CefRequestContext> global_context_;          // Guarded by |mutex_|.
  std::map<std::string, DevToolsBehaviour> devtools_behaviours_;  // Guarded by |mutex_|.
  std::map<std::string, cef_errorcode_t> failures_before_browse_;  // Guarded by |mutex_|.
  // By cache path; kept for the engine's life, as a disk store outlives its
  // contexts. Guarded by |mutex_|.
  std::map<std::string, CefRefPtr<CefCookieManagerImpl>> cookie_stores_;
  std::map<std::string, std::shared_ptr<PreferenceStore>> preference_stores_;  // Guarded by |mutex_|.
  std::shared_ptr<RendererHost> renderer_;  // Guarded by |mutex_|.
  bool renderer_launched_ = false;          // UI thread.
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_ENGINE_H_
