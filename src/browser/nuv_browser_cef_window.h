// NuvBrowserCefWindow: the instance window of one browser instance. It hosts the main CEF browser, receives
// the window messages that the instance's I/O thread posts for every host command and hands them to the
// browser control on the UI thread, ends the delegate chain behind the control, and owns the instance's
// I/O thread object.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "browser/nuv_browser_cef_handler_delegate.h"
#include "include/base/cef_scoped_refptr.h"

class CBrowserCtrl;
class CBrowserThread;

class NuvBrowserCefWindow : public NuvBrowserCefHandler::Delegate {
 public:
  // Reference count 0: the creator takes the first reference.
  explicit NuvBrowserCefWindow(HINSTANCE instance);

  // Registers the window class once per process and creates the window (not shown). UI thread.
  bool Initialize();
  HWND GetWindowHandle() const { return window_; }
  // Keeps a reference to the instance's I/O thread object, releasing the one held before.
  void SetBrowserThread(scoped_refptr<CBrowserThread> thread);
  // The instance's browser control (not owned), set by the builder once the control and its handler exist.
  void SetBrowserCtrl(CBrowserCtrl* control);
  // The I/O thread failed: stops it, closes the browsers, ends CEF's message loop (and with it the
  // browser process) and destroys the window. UI thread.
  void OnPipeWorkerExit();

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // NuvBrowserCefHandler::Delegate methods:
  void OnCefBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnCefBrowserClosing(CefRefPtr<CefBrowser> browser) override;
  void OnCefBrowserClosed(CefRefPtr<CefBrowser> browser) override;
  bool OnBeforePopup(const CefString& target_url, const CefString& target_frame_name,
                     cef_window_open_disposition_t target_disposition,
                     const CefPopupFeatures& popup_features) override;
  void OnCefSetAddress(const CefString& url) override;
  void OnCefSetTitle(const std::string& title_utf8) override;
  void OnCefSetFavicon(CefRefPtr<CefImage> image) override;
  void OnCefSetFullscreen(bool fullscreen) override;
  void OnCefAutoResize(const CefSize& new_size) override;
  void OnCefSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void OnCefSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) override;
  void OnCefTakeFocus(bool next) override;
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

 protected:
  // On the UI thread. Releases the I/O thread object; the window handle is not destroyed here.
  ~NuvBrowserCefWindow() override;

 private:
  bool InitWindowClass();
  bool InitInstance();
  // One message for this object; |*result_set| tells that |*result| replaces default processing.
  void HandleMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* result_set, LRESULT* result);
  // A host command's message, dispatched to the control.
  void DispatchBrowserMessage(UINT message, LPARAM lparam);
  void OnWmClose(bool* result_set, LRESULT* result);
  void OnWmDestroy();
  // Destroys the window after a close that WM_CLOSE started.
  void DestroyAfterClose();
  // The instance has ended: it no longer counts among the process's instances, and the end of the last
  // one ends the message loop (unless |end_loop_when_last| is false). Only the first call counts.
  void EndInstance(bool end_loop_when_last = true);

  HINSTANCE instance_ = nullptr;
  // Only accessed on the UI thread.
  HWND window_ = nullptr;
  bool monitor_layout_changed_ = false;
  // Set while the instance counts among the process's instances: from the window's creation until
  // EndInstance.
  bool counted_ = false;
  scoped_refptr<CBrowserThread> io_thread_;
  // Not owned. Cleared when the last browser has closed: the control may be gone after that.
  CBrowserCtrl* control_ = nullptr;
  // Host commands reach the control only while this is set: from Initialize until the last browser of the
  // instance has closed. Cleared on whatever thread that is reported.
  std::atomic<bool> dispatch_to_control_{false};
  // The window's own hold on this object while its handle exists, so that messages up to WM_NCDESTROY
  // (WM_DESTROY after the last browser closed among them) always find a live object.
  scoped_refptr<NuvBrowserCefWindow> self_;
};
