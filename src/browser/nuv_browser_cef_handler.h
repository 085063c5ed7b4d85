// NuvBrowserCefHandler: the CEF client of one browser instance, for its main browser and the popups opened
// from it. It decides what belongs to the CEF side (popups refused at their first navigation, how browser
// windows close, F11 and ESC, which notifications are reported) and hands everything else to its delegate.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "include/base/cef_scoped_refptr.h"
#include "include/cef_client.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_dialog_handler.h"
#include "include/cef_display_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_keyboard_handler.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_permission_handler.h"
#include "include/cef_request_context_handler.h"
#include "include/cef_request_handler.h"
#include "include/cef_resource_request_handler.h"

class NuvBrowserCefHandler : public CefClient,
                             public CefLifeSpanHandler,
                             public CefDisplayHandler,
                             public CefLoadHandler,
                             public CefRequestHandler,
                             public CefContextMenuHandler,
                             public CefKeyboardHandler,
                             public CefRequestContextHandler,
                             public CefResourceRequestHandler,
                             public CefDownloadHandler,
                             public CefDialogHandler,
                             public CefPermissionHandler {
 public:
  // Defined in browser/nuv_browser_cef_handler_delegate.h.
  class Delegate;

  // Takes a reference on |delegate| (the browser control).
  NuvBrowserCefHandler(Delegate* delegate, const std::wstring& cache_path);
  NuvBrowserCefHandler(const NuvBrowserCefHandler&) = delete;
  NuvBrowserCefHandler& operator=(const NuvBrowserCefHandler&) = delete;

  // UI thread; read by the 401 hand-off on CEF's IO thread.
  void SetServerDelegatedNegotiateKerberos(bool enabled);
  bool IsServerDelegatedNegotiateKerberos() const;

  // The "clientCookies" report of a response's Set-Cookie values (UTF-8) for the host.
  static std::string BuildCookieReport(const std::string& url, const std::vector<std::string>& cookies);
  // A 401 response (CEF's IO thread): with the server-delegated Kerberos switch on, asks the host for an
  // authorization value and waits up to 500 ms for it. True when the request now carries the host's
  // "Authorization" header and is to be restarted, or when the server has refused that value and the request
  // is to be restarted without it (so that a sign-in reaches the server); false when the response is to
  // proceed unchanged.
  bool authentication_401_response_handler(CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response);

  // CefClient methods:
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDialogHandler> GetDialogHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefPermissionHandler> GetPermissionHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

  // CefLifeSpanHandler methods:
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int popup_id,
                     const CefString& target_url, const CefString& target_frame_name,
                     CefLifeSpanHandler::WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     CefRefPtr<CefDictionaryValue>& extra_info, bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefDisplayHandler methods:
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;

  // CefLoadHandler methods:
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   TransitionType transition_type) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int http_status_code) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode error_code,
                   const CefString& error_text, const CefString& failed_url) override;

  // CefRequestHandler methods:
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool user_gesture, bool is_redirect) override;
  bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                        CefRequestHandler::WindowOpenDisposition target_disposition, bool user_gesture) override;
  bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& origin_url, bool is_proxy,
                          const CefString& host, int port, const CefString& realm, const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override;
  bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error, const CefString& request_url,
                          CefRefPtr<CefSSLInfo> ssl_info, CefRefPtr<CefCallback> callback) override;

  // CefRequestHandler and CefRequestContextHandler methods (one signature serves both):
  CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(CefRefPtr<CefBrowser> browser,
                                                                 CefRefPtr<CefFrame> frame,
                                                                 CefRefPtr<CefRequest> request, bool is_navigation,
                                                                 bool is_download,
                                                                 const CefString& request_initiator,
                                                                 bool& disable_default_handling) override;

  // CefContextMenuHandler methods:
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id,
                            EventFlags event_flags) override;

  // CefKeyboardHandler methods:
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override;

  // CefResourceRequestHandler methods:
  ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
  bool OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          CefRefPtr<CefResponse> response) override;
  // Ends the request's record of a delegated retry.
  void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response,
                              URLRequestStatus status, int64_t received_content_length) override;

  // CefDownloadHandler methods:
  bool CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& request_method) override;
  bool OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // CefDialogHandler methods:
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                    const CefString& default_file_path, const std::vector<CefString>& accept_filters,
                    const std::vector<CefString>& accept_extensions,
                    const std::vector<CefString>& accept_descriptions,
                    CefRefPtr<CefFileDialogCallback> callback) override;

  // CefPermissionHandler methods:
  bool OnRequestMediaAccessPermission(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      const CefString& requesting_origin, uint32_t requested_permissions,
                                      CefRefPtr<CefMediaAccessCallback> callback) override;

  // The way CEF's notifications reach the delegate. The first two answer synchronously on the calling thread;
  // the others run the delegate on the UI thread, posting themselves there when called elsewhere.
  bool NotifyBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          bool is_redirect);
  cef_return_value_t NotifyBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                              CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback);
  void NotifyBrowserCreated(CefRefPtr<CefBrowser> browser);
  void NotifyBrowserClosed(CefRefPtr<CefBrowser> browser);
  void NotifyLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, TransitionType transition_type);
  void NotifyLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int http_status_code);
  void NotifyLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode error_code,
                       const CefString& error_text, const CefString& failed_url);
  void NotifyTitleChange(const CefString& title);
  void NotifyFullscreenModeChange(bool fullscreen);

  // The extra information of the main browser, which every popup gets a copy of so that a popup kept in the
  // overlay runs its renderer with the same configuration. UI thread.
  void SetPopupExtraInfo(CefRefPtr<CefDictionaryValue> extra_info) { popup_extra_info_ = extra_info; }

 private:
  // Runs when CEF drops its last reference; releasing the delegate may delete the control on its thread.
  ~NuvBrowserCefHandler() override;

  // F11 and ESC toggle the page's fullscreen mode; true when the key was taken.
  bool HandleFullscreenKey(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event);

  // The browser control. Set by the constructor, dropped by the destructor.
  scoped_refptr<Delegate> delegate_;
  // Kept for the object's lifetime; nothing here reads it.
  const std::wstring cache_path_;
  // Whether the page is in fullscreen mode as far as this handler knows. Only accessed on the UI thread.
  bool fullscreen_ = false;
  // Written on the UI thread, read on CEF's IO thread.
  std::atomic<bool> server_delegated_negotiate_kerberos_{false};
  // How far a request has come in its round with the host, until the request ends.
  enum class DelegatedRound {
    kHostValueSent,       // restarted carrying the host's authorization value
    kHostValueWithdrawn,  // the server refused it: restarted without it
  };
  // Requests that had their round with the host. Only accessed on CEF's IO thread.
  std::map<uint64_t, DelegatedRound> delegated_rounds_;
  // CEF identifiers of the popups that passed their first main-frame navigation. Only accessed on the UI thread.
  std::set<int> popup_browser_ids_;
  // Window of the first non-popup browser; set once. Only accessed on the UI thread.
  HWND main_window_ = nullptr;
  // See SetPopupExtraInfo. Only accessed on the UI thread.
  CefRefPtr<CefDictionaryValue> popup_extra_info_;

  IMPLEMENT_REFCOUNTING(NuvBrowserCefHandler);
};
