// A browser: its windows (the browser window, a child of the window info's
// parent or a top-level window, and inside it Chromium's windows, see
// browser_windows.h), its main frame, navigation history,
// the windowed close flow and what the test interface drives.
//
// Public methods of CefBrowser and CefBrowserHost may be called on any
// thread; the state behind them is touched on the UI thread only unless a
// member says otherwise.
#ifndef CEF_LIBCEF_BROWSER_IMPL_H_
#define CEF_LIBCEF_BROWSER_IMPL_H_

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "libcef/browser_windows.h"
#include "libcef/callbacks_impl.h"
#include "libcef/download_item_impl.h"
#include "libcef/frame_impl.h"
#include "libcef/request_impl.h"
#include "libcef/resource_load.h"

namespace cef_standin {

class ResourceLoad;
struct LoadResult;

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  // What a navigation is asked to do.
  struct NavigationParams {
    std::string url;
    cef_transition_type_t transition = TT_EXPLICIT;
    bool user_gesture = false;
    int history_offset = 0;  // -1 back, +1 forward, 0 a new entry
    bool reload = false;
    std::string method = "GET";
    CefRequest::HeaderMap headers;
    CefRefPtr<CefPostData> post_data;
  };

  // UI thread. Makes the windows, registers the browser, calls
  // OnAfterCreated and starts the first navigation (none for an empty URL).
  // Null when the window cannot be made.
  static CefRefPtr<BrowserImpl> Create(const CefWindowInfo& window_info,
                                       CefRefPtr<CefClient> client,
                                       const std::string& url,
                                       const CefBrowserSettings& settings,
                                       CefRefPtr<CefDictionaryValue> extra_info,
                                       CefRefPtr<CefRequestContext> context,
                                       CefRefPtr<BrowserImpl> opener);

  // Any thread; the navigation starts in a later UI task (the renderer's
  // road: LoadRequest, links).
  void Navigate(NavigationParams params);
  // Any thread: CefFrame::LoadURL of the main frame. On the UI thread the
  // navigation starts within the call unless a navigation callback is
  // running (see NavigationLock).
  void LoadMainFrameUrl(std::string url);

  // CEF's navigation lock (CefBrowserInfo::NavigationLock): while one is
  // held (around the load handler's callbacks and OnBeforeBrowse), a
  // LoadURL, GoBack, GoForward, Reload or StopLoad is held back, only the
  // latest kept, and posted to the UI thread once the last lock goes.
  // UI thread.
  class NavigationLock {
   public:
    explicit NavigationLock(BrowserImpl* browser);
    ~NavigationLock();
    NavigationLock(const NavigationLock&) = delete;
    NavigationLock& operator=(const NavigationLock&) = delete;

   private:
    BrowserImpl* const browser_;
  };

  // UI thread: a navigation's result (success or error).
  void OnNavigationResult(ResourceLoad* load, const LoadResult& result);
  // UI thread: a navigation that OnBeforeBrowse cancelled.
  void OnNavigationCancelled(ResourceLoad* load, const std::string& url);
  // The page's requests besides its document: started (any thread) and done
  // (UI). Those still running when the browser goes are cancelled, as CEF
  // cancels a destroyed browser's requests.
  void AddSubresourceLoad(CefRefPtr<ResourceLoad> load);
  void OnSubresourceDone(ResourceLoad* load);

  // Page and user actions for the test interface (UI thread).
  bool OpenPopup(const std::string& target_url, const std::string& frame_name,
                 cef_window_open_disposition_t disposition, bool user_gesture,
                 const CefPopupFeatures& features);
  void RunDownload(const std::string& url, const std::string& suggested_name,
                   const std::string& mime_type, int64_t total_bytes);
  void SetFullscreen(bool fullscreen);

  CefRefPtr<CefClient> client() const { return client_; }
  CefRefPtr<CefFrameImpl> main_frame() const { return main_frame_; }
  CefRefPtr<CefDictionaryValue> extra_info() const { return extra_info_; }
  // The render widget window of the current renderer.
  HWND widget() const { return windows_.render_widget(); }
  // A key event of the render widget, as Chromium routes it: OnPreKeyEvent,
  // then the page (which handles it when |page_handles|), then OnKeyEvent.
  // Returns a cef_standin_test::KeyResult. UI thread.
  int DispatchKeyEvent(const CefKeyEvent& event, const MSG& msg,
                       bool page_handles);
  // Any thread.
  bool closed() const { return closed_; }

  // CefBrowser methods:
  bool IsValid() override;
  CefRefPtr<CefBrowserHost> GetHost() override;
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;
  bool IsLoading() override;
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return opener_id_ != 0; }
  bool HasDocument() override;
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override;
  CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& identifier) override;
  CefRefPtr<CefFrame> GetFrameByName(const CefString& name) override;
  size_t GetFrameCount() override;
  void GetFrameIdentifiers(std::vector<CefString>& identifiers) override;
  void GetFrameNames(std::vector<CefString>& names) override;

  // CefBrowserHost methods:
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  bool TryCloseBrowser() override;
  bool IsReadyToBeClosed() override;
  void SetFocus(bool focus) override;
  CefWindowHandle GetWindowHandle() override { return window_; }
  CefWindowHandle GetOpenerWindowHandle() override { return opener_window_; }
  int GetOpenerIdentifier() override { return opener_id_; }
  bool HasView() override { return false; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override {
    return request_context_;
  }
  bool CanZoom(cef_zoom_command_t command) override;
  void Zoom(cef_zoom_command_t command) override;
  double GetDefaultZoomLevel() override { return 0.0; }
  double GetZoomLevel() override;
  void SetZoomLevel(double zoomLevel) override;
  void StartDownload(const CefString& url) override;
  void Print() override;
  void ShowDevTools(const CefWindowInfo& windowInfo,
                    CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings,
                    const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  bool HasDevTools() override;
  bool SendDevToolsMessage(const void* message, size_t message_size) override;
  int ExecuteDevToolsMethod(int message_id, const CefString& method,
                            CefRefPtr<CefDictionaryValue> params) override;
  CefRefPtr<CefRegistration> AddDevToolsMessageObserver(
      CefRefPtr<CefDevToolsMessageObserver> observer) override;
  bool IsWindowRenderingDisabled() override { return false; }
  void WasResized() override {}
  void WasHidden(bool /*hidden*/) override {}
  void NotifyScreenInfoChanged() override {}
  void SendKeyEvent(const CefKeyEvent& event) override;
  void SendCaptureLostEvent() override {}
  void NotifyMoveOrResizeStarted() override {}
  int GetWindowlessFrameRate() override { return 30; }
  void SetWindowlessFrameRate(int /*frame_rate*/) override {}
  void SetAutoResizeEnabled(bool /*enabled*/, const CefSize& /*min_size*/,
                            const CefSize& /*max_size*/) override {}
  void SetAudioMuted(bool mute) override { muted_ = mute; }
  bool IsAudioMuted() override { return muted_; }
  bool IsFullscreen() override { return fullscreen_; }
  void ExitFullscreen(bool will_cause_resize) override;
  bool IsRenderProcessUnresponsive() override { return false; }
  cef_runtime_style_t GetRuntimeStyle() override {
    return CEF_RUNTIME_STYLE_CHROME;
  }

  // UI thread: removes a DevTools observer (its registration went away).
  void RemoveDevToolsObserver(int observer_id);

 private:
  // CEF's destruction states, in their order.
  enum class CloseState { kNone, kPending, kAccepted, kCompleted };

  // A download completes this long after its path is chosen.
  static constexpr int64_t kDownloadStepMs = 20;

  BrowserImpl(int id, CefRefPtr<CefClient> client,
              const CefBrowserSettings& settings,
              CefRefPtr<CefDictionaryValue> extra_info,
              CefRefPtr<CefRequestContext> context,
              CefRefPtr<BrowserImpl> opener);

  bool CreateWindows(const CefWindowInfo& window_info);
  void StartNavigation(NavigationParams params);
  // Runs a navigation action later when it may not run now: off the UI
  // thread it is posted there, under a navigation lock it is held. True
  // when it was put off (|again| then runs it).
  bool PutOffNavigationAction(base::OnceClosure again);
  void GoBackOnUiThread(int offset);
  void ReloadOnUiThread();
  void StopLoadOnUiThread();
  void FinishLoad(int document, int status);
  void AbortCurrentNavigation(bool report_error, bool end_loading);
  // One entry of the session history.
  struct HistoryEntry {
    std::string url;
    std::string title;  // As shown.
    std::string data;
    // The renderer's document of this entry while it lives (the current one,
    // or one kept in the back/forward cache); 0 when none.
    int document = 0;
    // Its document may be kept in the back/forward cache when left.
    bool restorable = false;
    // When its document went into the cache (a count); 0 while not cached.
    int cached_at = 0;
  };
  // Makes |entry| the one |params| navigate to, with a new document; the
  // renderer gets it (at |renderer_url|) and keeps the document left in the
  // back/forward cache when that may be kept.
  void EnterNewDocument(const NavigationParams& params, HistoryEntry entry,
                        const std::string& renderer_url);
  // A history navigation to an entry whose document is in the back/forward
  // cache: no request; the document comes back in a later task.
  void StartRestore(NavigationParams params);
  void CommitRestore(int token);
  // What a committed document tells the client: its load start (and, for one
  // from the cache, its load end), address and title.
  void NotifyCommitted(const std::string& url, const std::string& title,
                       const std::string& data, cef_transition_type_t transition,
                       bool from_cache);
  // Whether the document left now may stay in the cache; if not, it goes.
  bool KeepLeftDocument();
  // The cached documents beyond Chromium's limit, least recently cached
  // first, which leave the cache.
  std::vector<int> OverCacheLimit();
  // The renderer drops these cached documents.
  void EvictDocuments(std::vector<int> documents);
  void FailBeforeBrowse(cef_errorcode_t error);
  // UI thread: records a DevTools call and answers it in a later task.
  void DispatchDevToolsMethod(int given_id, int id, const std::string& method,
                              CefRefPtr<CefDictionaryValue> params);
  void Commit(const LoadResult& result, const NavigationParams& params);
  void NotifyLoadingState(bool loading);
  void CloseOnUiThread(bool force_close);
  void CloseContents();
  void ContinueDownload(CefRefPtr<CefDownloadItemImpl> item,
                        const std::string& path);
  void FinishDownload(CefRefPtr<CefDownloadItemImpl> item);
  void OnDownloadAction(CefRefPtr<CefDownloadItemImpl> item,
                        CefDownloadItemCallbackImpl::Action action);
  void NotifyDownload(CefRefPtr<CefDownloadItemImpl> item);
  void OnWindowDestroyed();
  // Delivers the method's result to the DevTools observers in a later UI
  // task (browser_devtools.cc).
  void AnswerDevToolsMethod(int message_id, const std::string& method,
                            CefRefPtr<CefDictionaryValue> params);
  // Page.captureScreenshot: answered from the render widget at once, or held
  // until the first document commits (UI thread).
  void CaptureScreenshot(int message_id, CefRefPtr<CefDictionaryValue> params);
  // The captures held for the first document, answered in a later UI task.
  void AnswerHeldCaptures();
  // A method's result to the DevTools observers, as CEF's DevTools manager
  // delivers it.
  void DeliverDevToolsResult(int message_id, bool success,
                             const std::string& result_json);

  static LRESULT CALLBACK BrowserWindowProc(HWND hwnd, UINT message,
                                            WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK WidgetWindowProc(HWND hwnd, UINT message,
                                           WPARAM wparam, LPARAM lparam);

  const int id_;
  const CefRefPtr<CefClient> client_;
  const CefBrowserSettings settings_;
  const CefRefPtr<CefDictionaryValue> extra_info_;
  const CefRefPtr<CefRequestContext> request_context_;
  const int opener_id_;
  const HWND opener_window_;
  CefRefPtr<CefFrameImpl> main_frame_;

  HWND window_ = nullptr;
  // The views widget and render widget windows inside |window_|.
  BrowserWindows windows_;
  std::atomic_bool closed_{false};
  CloseState close_state_ = CloseState::kNone;

  std::mutex subresource_mutex_;
  std::vector<CefRefPtr<ResourceLoad>> subresource_loads_;

  // Navigation state, UI thread.
  CefRefPtr<ResourceLoad> navigation_;
  NavigationParams navigation_params_;
  std::vector<HistoryEntry> history_;
  int history_index_ = -1;
  int next_document_id_ = 0;
  int cache_count_ = 0;  // Documents that went into the cache so far.
  // A restore from the back/forward cache under way, and its task's token.
  std::optional<NavigationParams> pending_restore_;
  int restore_token_ = 0;
  bool has_document_ = false;
  // Counts commits, so that a finished load belongs to its document.
  int document_count_ = 0;
  int navigation_locks_ = 0;
  base::OnceClosure held_navigation_action_;

  // Read from any thread.
  std::atomic<double> zoom_level_{0.0};
  std::atomic_bool fullscreen_{false};
  std::atomic_bool muted_{false};
  HWND devtools_window_ = nullptr;  // UI thread.
  std::atomic_bool loading_{false};
  std::atomic_bool can_go_back_{false};
  std::atomic_bool can_go_forward_{false};

  // DevTools observers by id, UI thread.
  std::map<int, CefRefPtr<CefDevToolsMessageObserver>> devtools_observers_;
  int next_observer_id_ = 1;
  int next_devtools_message_id_ = 1;  // UI thread
  struct HeldCapture {
    int message_id = 0;
    CefRefPtr<CefDictionaryValue> params;
  };
  // Captures asked for before the first document commits, UI thread.
  std::vector<HeldCapture> held_captures_;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_BROWSER_IMPL_H_
