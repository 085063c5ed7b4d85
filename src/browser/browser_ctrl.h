// CBrowserCtrl: the browser control of one browser instance. It owns the instance's main CEF browser and
// the popups opened from it, hosts them in the instance window, carries out the host's commands and
// answers CEF's events. It is the CEF client handler's delegate and passes notifications on to the
// instance window, its next delegate.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/browser_screenshot_sync_manager.h"
#include "browser/hosting_geometry.h"
#include "browser/nuv_browser_cef_handler.h"
#include "browser/nuv_browser_cef_handler_delegate.h"
#include "browser/proxy_settings.h"
#include "channel/browser_window_messages.h"
#include "include/base/cef_callback.h"
#include "include/cef_browser.h"
#include "include/cef_callback.h"
#include "include/cef_cookie.h"
#include "include/cef_request_context.h"
#include "include/cef_task.h"
#include "include/cef_values.h"

class BrowserPipeClient;

// CEF's thread and task functions behind virtual calls, so that a test can decide where a call is.
class CefWrapper {
 public:
  CefWrapper() = default;
  CefWrapper(const CefWrapper&) = delete;
  CefWrapper& operator=(const CefWrapper&) = delete;

  // CefCurrentlyOn.
  virtual bool CurrentlyOn(CefThreadId thread_id);
  // CefPostTask.
  virtual bool PostTask(CefThreadId thread_id, const base::RepeatingClosure& closure);
  virtual bool PostTask(CefThreadId thread_id, base::OnceClosure closure);
  virtual ~CefWrapper() = default;
};

class CBrowserCtrl : public NuvBrowserCefHandler::Delegate {
 public:
  // One open browser of the instance.
  struct BrowserEntry {
    CefRefPtr<CefBrowser> browser;
    // A popup's parent before it was moved into the host's window; null for the main browser.
    HWND previous_parent = nullptr;
    // Closing any listed browser closes them all.
    bool close_together = true;
  };

  // The control's window messages' handlers and the builder run on the UI thread. |host_window| is the
  // instance window, |next_delegate| (which gets a reference) the instance window's object.
  CBrowserCtrl(HWND host_window, std::shared_ptr<BrowserPipeClient> pipe_client,
               NuvBrowserCefHandler::Delegate* next_delegate, std::wstring cache_path);

  // The builder's step after the handler exists.
  void SetHandler(NuvBrowserCefHandler* handler);
  bool Initialize();
  // UI thread, as the instance window goes: a handler that no browser or request context has taken is
  // freed, and with it its hold on this control. True when that happened: the control may then be gone
  // as soon as the caller lets go of it.
  bool ReleaseUnusedHandler();

  // Asks CEF for the main browser, a child of the host window; true when CEF took the request.
  bool CreateBrowser(const std::wstring& url);
  // Detaches the host window and closes the instance's browsers; true when a close was started.
  bool DestroyBrowser();

  // The list of open browsers.
  void CloseBrowser(CefRefPtr<CefBrowser> browser);
  // Closes the developer tools of every open browser (UI thread): an open DevTools window keeps CEF's
  // message loop running past CefQuitMessageLoop.
  void CloseDevToolsWindows();
  BrowserEntry* FindBrowser(CefRefPtr<CefBrowser> browser);
  void RemoveBrowser(CefRefPtr<CefBrowser> browser);

  // A report to the host could not be queued: the process ends with exit code 1. Returns only when a
  // test has replaced the process exit.
  static void HandlePipeMsgError();
  // Asks the host to open |url| in a window of its own; "about:blank" and empty URLs are not sent.
  bool NewBrowserWindow(uint16_t browser_id, const std::wstring& url);
  // Equal after dropping one trailing "/" from each; an empty URL equals nothing.
  static bool IsSameURL(const std::wstring& a, const std::wstring& b);
  // The address that a main-frame LoadURL of |url| navigates to, in the canonical form that CEF reports
  // requests and frames in; |url| itself when it cannot be parsed.
  static std::wstring NavigationAddress(const std::wstring& url);
  // Fits the browser window to the host window's client area.
  void ResizeBrowser();

  // Host commands, dispatched by the instance window's procedure (UI thread).
  void OnBrowserCreate(uint16_t browser_id);
  void OnSetBrowserId(uint16_t browser_id);
  void OnBrowserDestroy(uint16_t browser_id);
  void OnBrowserDirectionalNav(uint16_t browser_id, int16_t direction);
  void OnBrowserPipeConnect();
  void OnBrowserPipeDisconnect();
  void OnBrowserPipeError();
  void OnBrowserServerDelegatedNegotiateKerberos(uint16_t browser_id, bool enabled);
  void OnBrowserSetURL(uint16_t browser_id, const std::wstring& url);
  void OnBrowserNavigateAck(uint16_t browser_id, bool allow);
  void OnBrowserSetVisible(uint16_t browser_id, bool visible);
  void OnBrowserSetParent(uint16_t browser_id, HWND parent);
  void OnBrowserSetRect(uint16_t browser_id, const RECT& rect);
  void OnBrowserSetClip(uint16_t browser_id, uint16_t count, const RECT* rects);
  void OnBrowserSetProxy(uint16_t browser_id, const std::wstring& proxy);
  // Sets the request context's proxy to |server| (host ":" port), as a PAC script when the installation
  // has a PAC template; 0, or E_FAIL when there is no request context or CEF refuses the preference.
  int32_t SetProxyConfig(uint16_t browser_id, const std::wstring& server);
  // The proxy settings of the host's proxy command, with their credentials, for a challenge of that proxy
  // the first time it asks; null otherwise. Their credentials are wiped with them.
  std::unique_ptr<ProxySettings> TakeHostProxyCredentials(const std::wstring& host, int port);
  void OnBrowserSeamless(uint16_t browser_id, bool enabled);
  void OnBrowserPanning(uint16_t browser_id, bool enabled);
  void OnBrowserScaling(uint16_t browser_id, bool enabled);
  void OnBrowserWndViewOffset(uint16_t browser_id, int32_t x, int32_t y);
  void OnBrowserWndViewSize(uint16_t browser_id, int32_t width, int32_t height);
  void OnBrowserWndMainViewSize(uint16_t browser_id, int32_t width, int32_t height);
  // True when the layout differs from the one held before.
  bool OnBrowserMonitorLayout(uint16_t browser_id, const std::array<uint8_t, kMonitorLayoutSize>& layout);
  void OnBrowserJSONMessage(uint16_t browser_id, const std::string& json);

  // Host JSON commands, cookies and certificates (browser_ctrl_json_commands.cpp).
  // The host's "serverCookies" command: every cookie of its "cookies" list set for its "url" in the
  // instance's own cookie store.
  void SetServerCookies(CefRefPtr<CefDictionaryValue> command);
  // One cookie of the host's list: keys in any letter case; fields no key sets stay zero.
  static CefCookie ReadServerCookie(CefRefPtr<CefDictionaryValue> fields);
  // The cookie manager of the instance's own request context (UI thread); null before the main browser is
  // asked for and after the last browser closed.
  CefRefPtr<CefCookieManager> GetCookieManager();
  // Cancels and drops every certificate callback still waiting for the host's verdict.
  void CancelPendingCertificateCallbacks();
  // The instance ends: its sign-in dialogs close as if cancelled, and no other opens (any thread). A dialog
  // holds its request, and its modal loop holds CEF's IO thread, which would keep the process alive.
  void CancelSignInDialogs();
  // Runs |task| once on a detached thread of its own, 3 seconds after the call.
  static void RunOnDetachedThreadAfterDelay(std::function<void()> task);
  // The bytes in base64 without line breaks; empty for no value or when encoding fails.
  static std::string Base64EncodeBinaryValue(CefRefPtr<CefBinaryValue> value);
  // The question to the host about a certificate error of |url| (UTF-8) with its DER certificate in base64.
  static std::string BuildCertificateQuestion(const std::string& url, const std::string& der_base64);

  // The zoom report after a wheel zoom, run as a delayed UI task.
  static void SendZoomLevel(scoped_refptr<CBrowserCtrl> control);

  // The instance window writes the host's visibility here before the visibility command runs.
  void set_visible(bool visible) { visible_ = visible; }
  bool visible() const { return visible_; }
  // 0: no main browser; 1: the main browser exists.
  uint32_t state() const { return state_; }
  uint16_t browser_id() const { return browser_id_.load(); }
  CefRefPtr<CefBrowser> main_browser() const { return main_browser_; }
  // Navigation state, under the navigation lock.
  std::wstring GetCurrentURL();
  bool IsSetURLOutstanding();

  // The host's "kmoConfig" (UI thread): replaces the allow, auth-site and deny lists, turns URL filtering on
  // and sends the delete-client-cache preference to the host. |config| may be null.
  void SetKmoConfig(CefRefPtr<CefDictionaryValue> config);
  // True when |url| matches one of the URL patterns; see UrlPatternToRegex.
  static bool IsUrlInPatternList(const std::vector<std::string>& patterns, const std::wstring& url);
  // The regular expression of a URL pattern (foundation/url_pattern.h).
  static std::string UrlPatternToRegex(const std::string& pattern);
  // Sends |url| to the host and holds |callback| until the host's navigate-ack; RV_CONTINUE_ASYNC, or
  // RV_CANCEL for an address too long for one PDU. |set_url_count| is the count of the host's set-URLs when
  // the request was judged: an ack that allows it makes |url| current only if no set-URL came since.
  cef_return_value_t HandOffNavigationRequestToServer(const std::wstring& url, CefRefPtr<CefCallback> callback,
                                                      uint64_t set_url_count);
  // Lookups in a CEF dictionary whose keys are compared ignoring letter case; null when no key matches,
  // the value has another type or there is no dictionary.
  static CefRefPtr<CefDictionaryValue> GetDictionaryCaseInsensitive(CefRefPtr<CefDictionaryValue> dictionary,
                                                                    const std::string& key);
  static CefRefPtr<CefListValue> GetListCaseInsensitive(CefRefPtr<CefDictionaryValue> dictionary,
                                                        const std::string& key);
  // Appends the non-empty strings of the list under |key| (UTF-8), in order.
  static void ReadStringListCaseInsensitive(CefRefPtr<CefDictionaryValue> dictionary, const std::string& key,
                                            std::vector<std::string>& strings);

  // NuvBrowserCefHandler::Delegate methods:
  void OnCefBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnCefBrowserClosing(CefRefPtr<CefBrowser> browser) override;
  void OnCefBrowserClosed(CefRefPtr<CefBrowser> browser) override;
  bool OnBeforePopup(const CefString& target_url, const CefString& target_frame_name,
                     cef_window_open_disposition_t target_disposition,
                     const CefPopupFeatures& popup_features) override;
  bool OnPopupBeforeFirstNavigation(CefRefPtr<CefBrowser> popup, const std::wstring& url) override;
  void OnCefSetAddress(const CefString& url) override;
  void OnCefSetTitle(const std::string& title_utf8) override;
  void OnCefSetFavicon(CefRefPtr<CefImage> image) override;
  void OnCefSetFullscreen(bool fullscreen) override;
  void OnCefAutoResize(const CefSize& new_size) override;
  void OnCefSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void OnCefSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) override;
  void OnCefTakeFocus(bool next) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;
  void OnCefLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      cef_transition_type_t transition_type) override;
  void OnCefLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int http_status_code) override;
  void OnCefLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t error_code,
                      const CefString& error_text, const CefString& failed_url) override;
  bool OnCefBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                         bool is_redirect) override;
  bool OnCefOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                           cef_window_open_disposition_t target_disposition, bool user_gesture) override;
  cef_return_value_t OnCefBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefRequest> request,
                                             CefRefPtr<CefCallback> callback) override;
  bool OnSetCookies(uint16_t browser_id, const std::string& message) override;
  bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error, const CefString& request_url,
                          CefRefPtr<CefSSLInfo> ssl_info, CefRefPtr<CefCallback> callback) override;
  bool OnRequestMediaAccessPermission(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      const CefString& requesting_origin, uint32_t requested_permissions,
                                      CefRefPtr<CefMediaAccessCallback> callback) override;
  bool OnCefGetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& origin_url, bool is_proxy,
                               const CefString& host, int port, const CefString& realm, const CefString& scheme,
                               CefRefPtr<CefAuthCallback> callback) override;
  bool AuthorizationHeaders(uint64_t request_id, const std::string& host,
                            const std::vector<std::string>& values) override;
  void OnCefBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  bool OnCefContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               CefRefPtr<CefContextMenuParams> params, int command_id,
                               cef_event_flags_t event_flags) override;
  bool OnCefPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                        bool* is_keyboard_shortcut) override;
  bool OnCefBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                           const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnCefDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                            CefRefPtr<CefDownloadItemCallback> callback) override;
  bool CefCanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& request_method) override;
  void SetMonitorLayoutChanged(bool changed) override;
  bool IsMonitorLayoutChanged() override;
  bool OnCefFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode, const CefString& title,
                       const CefString& default_file_path, const std::vector<CefString>& accept_filters,
                       const std::vector<CefString>& accept_extensions,
                       const std::vector<CefString>& accept_descriptions,
                       CefRefPtr<CefFileDialogCallback> callback) override;
  // The control is deleted on CEF's IO thread.
  CefThreadId GetDeleteThreadId() const override;

  // Builds and sets the host window's region from the clip rectangles.
  virtual void SetClipRects();

 protected:
  // Runs on CEF's IO thread: no window or hook work here, that is undone on the UI thread when the last
  // browser closes.
  ~CBrowserCtrl() override;

 private:
  // Window hooks and subclassing of Chromium's windows (UI thread).
  void InstallCBTHook();
  void UninstallCBTHook();
  void HookWidgetWinWndProc();
  void UnhookWidgetWinWndProc();
  void UnhookWndProc(bool end_loop_when_last);
  // --- Used by the CEF notifications (browser_ctrl_notifications.cpp) ---
  // At each load start of the main browser: subclasses its render widget, replacing one that Chromium
  // has swapped out.
  void HookWndProc();
  // --- end ---
  // Moves a popup's window into the host's parent; its old parent goes to |previous_parent|.
  void BrowserSetParent(CefRefPtr<CefBrowser> browser, HWND* previous_parent);
  // Gives back one use of the UI thread's CBT hook and the tool-window watches of |browser_window|; UI
  // thread only (browser_hooks.cpp).
  static void ReleaseCBTHookUse(HWND browser_window);
  static LRESULT CALLBACK CBTProc(int code, WPARAM wparam, LPARAM lparam);
  static void CALLBACK ToolWindowShowWinEventProc(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG id_object,
                                                  LONG id_child, DWORD event_thread, DWORD event_time);
  static LRESULT CALLBACK WidgetWinWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK RenderWidgetWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // The messages of the subclassed main-browser window that the control acts on; false passes the message
  // on to Chromium's procedure.
  bool HandleWidgetWinMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnToolWindowShown(HWND hwnd);
  void OnParentDestroying(LPARAM lparam);

  // The navigation filter (browser_ctrl_navigation.cpp); both under the navigation lock.
  // Takes the oldest host address the same as |address|, with those older than it (their requests have
  // gone); false when none is.
  bool TakeHostAddress(const std::wstring& address);
  // Makes |address| the current URL unless a set-URL came after |set_url_count|.
  void MakeCurrentUnlessSuperseded(const std::wstring& address, uint64_t set_url_count);

  // Window hosting (browser_ctrl_hosting.cpp, UI thread).
  // Places the host window from the last rectangle and rebuilds its region.
  void PlaceWindow();
  // Maps |rect| through the host's monitor layout.
  void ScaleRectDPI(RECT* rect);
  // Scales |rects| in place by the DPI of the host window's monitor.
  void ScaleClippingData(RECT* rects, size_t count, HWND host_window, HWND host_parent, bool seamless);
  static HRGN CreateRegionFromRectList(const RECT* rects, size_t count);
  hosting_geometry::ViewState ViewState() const;

  // The UI-thread work of the created and closed notifications.
  void BrowserCreated(CefRefPtr<CefBrowser> browser);
  void BrowserClosed(CefRefPtr<CefBrowser> browser);
  // The browser id of the pipe name, when the control has none yet; a name without one leaves it 0.
  void TakeBrowserIdFromPipeName();

  // Only accessed on the UI thread unless said otherwise.
  HWND host_window_ = nullptr;
  HWND browser_window_ = nullptr;
  HWND render_widget_window_ = nullptr;
  WNDPROC render_widget_proc_ = nullptr;
  WNDPROC browser_window_proc_ = nullptr;
  bool cbt_hook_taken_ = false;
  // Every report to the host goes through it; may be empty. Its senders may be called from any thread.
  std::shared_ptr<BrowserPipeClient> pipe_client_;
  // Not owned: CEF holds the handler, which holds this control.
  NuvBrowserCefHandler* handler_ = nullptr;
  bool handler_given_to_cef_ = false;  // UI thread
  // The instance window's object; dropped when the last browser has closed.
  scoped_refptr<NuvBrowserCefHandler::Delegate> next_delegate_;
  CefRefPtr<CefBrowser> main_browser_;
  // Written on the UI thread, read on CEF's IO thread.
  std::atomic<uint16_t> browser_id_{0};
  // Certificate errors waiting for the host's verdict, by request address. Shared with the delayed cancel
  // threads, so that the control's last reference never goes away on one of them.
  struct PendingCertificateCallbacks {
    std::mutex mutex;
    std::unordered_map<std::string, CefRefPtr<CefCallback>> callbacks;  // Guarded by |mutex|.
    // Takes the callback of |url| out of the table; null when none waits.
    CefRefPtr<CefCallback> Take(const std::string& url);
    void CancelAll();
    // Drops every callback without running it (CEF then refuses their requests).
    void ReleaseAll();
  };
  const std::shared_ptr<PendingCertificateCallbacks> pending_certificates_ =
      std::make_shared<PendingCertificateCallbacks>();
  // The sign-in dialogs that run on CEF's IO thread, by window.
  struct OpenSignInDialogs {
    std::mutex mutex;
    std::vector<HWND> windows;  // Guarded by |mutex|.
    bool ended = false;         // Guarded by |mutex|: the instance has ended.
  };
  OpenSignInDialogs sign_in_dialogs_;
  // Every browser that CEF reported created and not yet closed, in creation order.
  std::list<BrowserEntry> open_browsers_;
  // Hosting state.
  HWND host_parent_ = nullptr;
  RECT last_rect_{};
  std::vector<RECT> clip_rects_;
  std::vector<RECT> scaled_clip_rects_;
  bool visible_ = false;
  bool detached_ = false;
  bool pipe_disconnecting_ = false;
  bool seamless_ = false;
  bool panning_ = false;
  bool scaling_ = false;
  POINT view_offset_{};
  SIZE view_size_{};
  SIZE main_view_size_{};
  std::array<uint8_t, kMonitorLayoutSize> monitor_layout_{};
  // Navigation state: used on the UI thread and CEF's IO thread, under |navigation_lock_|.
  bool set_url_outstanding_ = false;
  std::wstring current_url_;
  std::vector<std::string> allow_list_;
  std::vector<std::string> auth_site_list_;
  std::vector<std::string> deny_list_;
  bool filtering_on_ = false;
  // Counts the host's set-URLs: an address allowed after a newer set-URL does not take its place.
  uint64_t set_url_count_ = 0;
  // The addresses of the host's set-URLs (NavigationAddress) whose requests have not come yet, oldest
  // first: the host's own navigations, superseded ones included, are never handed back to it.
  std::deque<std::wstring> host_addresses_;
  // A request handed to the host; its address becomes the current URL once the host allows it.
  struct PendingNavigation {
    CefRefPtr<CefCallback> callback;
    std::wstring address;
    uint64_t set_url_count = 0;  // |set_url_count_| when the request was judged
  };
  // Requests handed to the host, oldest first; each navigate-ack answers the oldest. Released unanswered
  // with the control.
  std::deque<PendingNavigation> pending_navigation_callbacks_;
  // The last page title sent to the host (UTF-8).
  std::string last_title_;
  uint32_t state_ = 0;
  CefRefPtr<CefRequestContext> request_context_;
  // The proxy credentials of the host's latest proxy command that named some, offered once to a challenge
  // of that proxy: CEF keeps credentials that the proxy accepted, so a later challenge means the proxy
  // refused them, and the sign-in dialog asks. Set on the UI thread, taken on CEF's IO thread.
  std::mutex proxy_credentials_lock_;
  std::unique_ptr<ProxySettings> proxy_credentials_;  // Guarded by |proxy_credentials_lock_|.
  const std::wstring cache_path_;
  std::unique_ptr<CefWrapper> cef_wrapper_;
  // Never held while a message goes to the host or a CEF callback runs.
  std::mutex navigation_lock_;
  // Screenshots of the main browser for the host, from its creation to its close (UI thread); its
  // enabled flag follows the host's visibility.
  nuv_browser_cef_tools::BrowserScreenshotSyncManager screenshot_sync_;
};

// Sets the proxy of |context| to the operating system's settings.
void set_system_proxy_setting(CefRefPtr<CefRequestContext> context);
