// NuvBrowserCefHandler::Delegate: what the CEF client handler reports to the browser control, and what the
// control passes on to the instance window. Reference counted across threads; the last release deletes the
// object on the CEF thread that the object itself names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/nuv_browser_cef_handler.h"
#include "include/base/cef_ref_counted.h"
#include "include/cef_browser.h"
#include "include/cef_callback.h"
#include "include/cef_image.h"
#include "include/cef_process_message.h"
#include "include/cef_request.h"
#include "include/cef_ssl_info.h"
#include "include/cef_task.h"

// Deletion traits of the delegate: on the delegate's own thread at once, otherwise posted there. A deletion
// that cannot be posted (the thread has stopped) happens on the releasing thread.
struct DeleteCefHandlerDelegateOnThread {
  static void Destruct(const NuvBrowserCefHandler::Delegate* delegate);

 private:
  struct Deleter;
};

// CEF objects arrive as counted references by value, so every slot drops them when it returns. The slots
// marked UI run on CEF's UI thread (the handler marshals the notifications there); those marked IO run on
// CEF's IO thread.
class NuvBrowserCefHandler::Delegate
    : public base::RefCountedThreadSafe<NuvBrowserCefHandler::Delegate, DeleteCefHandlerDelegateOnThread> {
 public:
  Delegate(const Delegate&) = delete;
  Delegate& operator=(const Delegate&) = delete;

  // UI, marshalled from OnAfterCreated.
  virtual void OnCefBrowserCreated(CefRefPtr<CefBrowser> browser) = 0;
  // Not called by the handler.
  virtual void OnCefBrowserClosing(CefRefPtr<CefBrowser> browser) = 0;
  // UI, marshalled from OnBeforeClose.
  virtual void OnCefBrowserClosed(CefRefPtr<CefBrowser> browser) = 0;
  // UI. True: no popup is created.
  virtual bool OnBeforePopup(const CefString& target_url, const CefString& target_frame_name,
                             cef_window_open_disposition_t target_disposition,
                             const CefPopupFeatures& popup_features) = 0;
  // UI, the first main-frame navigation of a popup. True: the handler closes the popup and cancels it.
  virtual bool OnPopupBeforeFirstNavigation(CefRefPtr<CefBrowser> popup, const std::wstring& url);
  // Not called by the handler.
  virtual void OnCefSetAddress(const CefString& url) = 0;
  // UI, marshalled; only a non-popup browser's title.
  virtual void OnCefSetTitle(const std::string& title_utf8) = 0;
  // Not called by the handler.
  virtual void OnCefSetFavicon(CefRefPtr<CefImage> image) = 0;
  // UI, marshalled.
  virtual void OnCefSetFullscreen(bool fullscreen) = 0;
  // Not called by the handler.
  virtual void OnCefAutoResize(const CefSize& new_size) = 0;
  // Not called by the handler.
  virtual void OnCefSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
  // Not called by the handler.
  virtual void OnCefSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) = 0;
  // Not called by the handler.
  virtual void OnCefTakeFocus(bool next) = 0;
  // UI. True: handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefProcessId source_process, CefRefPtr<CefProcessMessage> message);
  // UI, marshalled; only a non-popup browser's load starts.
  virtual void OnCefLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              cef_transition_type_t transition_type) = 0;
  // UI, marshalled.
  virtual void OnCefLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int http_status_code) = 0;
  // UI, marshalled; never for ERR_ABORTED.
  virtual void OnCefLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t error_code,
                              const CefString& error_text, const CefString& failed_url) = 0;
  // UI. True cancels the navigation.
  virtual bool OnCefBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefRequest> request, bool is_redirect) = 0;
  // UI, new tab, popup and window dispositions only. True cancels the navigation.
  virtual bool OnCefOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString& target_url, cef_window_open_disposition_t target_disposition,
                                   bool user_gesture) = 0;
  // IO; only a non-popup browser's requests.
  virtual cef_return_value_t OnCefBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefRefPtr<CefRequest> request,
                                                     CefRefPtr<CefCallback> callback) = 0;
  // IO. The browser id is the CEF browser's identifier; the message is UTF-8 JSON. True: sent.
  virtual bool OnSetCookies(uint16_t browser_id, const std::string& message) = 0;
  // UI. True: the callback will be answered.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error,
                                  const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                  CefRefPtr<CefCallback> callback) = 0;
  // UI. True: the callback has been or will be answered.
  virtual bool OnRequestMediaAccessPermission(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                              const CefString& requesting_origin, uint32_t requested_permissions,
                                              CefRefPtr<CefMediaAccessCallback> callback);
  // IO. True: the callback will be answered.
  virtual bool OnCefGetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& origin_url, bool is_proxy,
                                       const CefString& host, int port, const CefString& realm,
                                       const CefString& scheme, CefRefPtr<CefAuthCallback> callback) = 0;
  // IO, the 401 hand-off. Header values are UTF-8.
  virtual bool AuthorizationHeaders(uint64_t request_id, const std::string& host,
                                    const std::vector<std::string>& authenticate_header_values);
  // UI.
  virtual void OnCefBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) = 0;
  // UI. True: handled.
  virtual bool OnCefContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefContextMenuParams> params, int command_id,
                                       cef_event_flags_t event_flags) = 0;
  // UI. True consumes the key.
  virtual bool OnCefPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                                bool* is_keyboard_shortcut) = 0;
  // UI.
  virtual bool OnCefBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                   const CefString& suggested_name,
                                   CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
  // UI.
  virtual void OnCefDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                    CefRefPtr<CefDownloadItemCallback> callback) = 0;
  // UI. True allows the download.
  virtual bool CefCanDownload(CefRefPtr<CefBrowser> browser, const CefString& url,
                              const CefString& request_method) = 0;
  // UI.
  virtual void SetMonitorLayoutChanged(bool changed) = 0;
  // UI.
  virtual bool IsMonitorLayoutChanged() = 0;
  // UI. True: the callback has been or will be answered.
  virtual bool OnCefFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode, const CefString& title,
                               const CefString& default_file_path, const std::vector<CefString>& accept_filters,
                               const std::vector<CefString>& accept_extensions,
                               const std::vector<CefString>& accept_descriptions,
                               CefRefPtr<CefFileDialogCallback> callback) = 0;
  // The CEF thread on which the object is deleted; called by the last Release on any thread.
  virtual CefThreadId GetDeleteThreadId() const;

 protected:
  Delegate() = default;
  // Runs only through DeleteCefHandlerDelegateOnThread.
  virtual ~Delegate();

 private:
  friend struct DeleteCefHandlerDelegateOnThread;
  friend class base::RefCountedThreadSafe<NuvBrowserCefHandler::Delegate, DeleteCefHandlerDelegateOnThread>;
};
