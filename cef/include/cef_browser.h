// A browser and its host-side interface.
#ifndef CEF_INCLUDE_CEF_BROWSER_H_
#define CEF_INCLUDE_CEF_BROWSER_H_
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_devtools_message_observer.h"
#include "include/cef_frame.h"
#include "include/cef_registration.h"
#include "include/cef_request_context.h"
#include "include/cef_values.h"

// Splits a browser into two interfaces: CefBrowser navigates and finds frames, while
// CefBrowserHost, reached through GetHost, deals with the window, closing, zoom, input and
// DevTools. Creation goes through static methods of the host, which take the client whose handlers
// receive the browser's events. GetBrowser leads back from the host.
class CefBrowserHost;
// Declared without its header because cef_client.h includes handler headers that include this one.
// The declarations below need no complete type.
class CefClient;

/*--cef(source=library)--*/
class CefBrowser : public virtual CefBaseRefCounted {
 public:
  // False once the browser has been closed (after OnBeforeClose).
  virtual bool IsValid() = 0;
  // Browser process only.
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual bool IsLoading() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  // Counts from 1 within the browser process.
  virtual int GetIdentifier() = 0;
  // Compare browsers with this, not by pointer, since two different objects can stand for the same
  // browser.
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool HasDocument() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrameByIdentifier(
      const CefString& identifier) = 0;
  virtual CefRefPtr<CefFrame> GetFrameByName(const CefString& name) = 0;
  virtual size_t GetFrameCount() = 0;
  // The result comes back through the vector, as with GetFrameNames. Identifiers are the better
  // key, because frame names can be empty or repeated.
  virtual void GetFrameIdentifiers(std::vector<CefString>& identifiers) = 0;
  virtual void GetFrameNames(std::vector<CefString>& names) = 0;
};

/*--cef(source=library)--*/
class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Creates the browser asynchronously (OnAfterCreated tells when it exists).
  // UI thread or any thread.
  static bool CreateBrowser(const CefWindowInfo& windowInfo,
                            CefRefPtr<CefClient> client,
                            const CefString& url,
                            const CefBrowserSettings& settings,
                            CefRefPtr<CefDictionaryValue> extra_info,
                            CefRefPtr<CefRequestContext> request_context);
  // UI thread only.
  static CefRefPtr<CefBrowser> CreateBrowserSync(
      const CefWindowInfo& windowInfo,
      CefRefPtr<CefClient> client,
      const CefString& url,
      const CefBrowserSettings& settings,
      CefRefPtr<CefDictionaryValue> extra_info,
      CefRefPtr<CefRequestContext> request_context);
  // The reverse of GetIdentifier, for code that keeps the number instead of a reference. The
  // browser may have closed since, so check the result for null.
  static CefRefPtr<CefBrowser> GetBrowserByIdentifier(int browser_id);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // CEF's windowed close flow: DoClose is asked first; false there posts
  // WM_CLOSE to the root window, |force_close| leaves the closing to the
  // destruction of the browser's window.
  virtual void CloseBrowser(bool force_close) = 0;
  // Meant for the WM_CLOSE handling of the root window. False means the close has been started but
  // is still pending, so the window must swallow the message; true means it may go on and destroy
  // itself. Ignoring false would tear down the window before DoClose and the page's unload
  // handlers have had their say.
  virtual bool TryCloseBrowser() = 0;
  // Tells whether the close has already been agreed to, without starting one as TryCloseBrowser
  // does.
  virtual bool IsReadyToBeClosed() = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual CefWindowHandle GetWindowHandle() = 0;
  virtual CefWindowHandle GetOpenerWindowHandle() = 0;
  virtual int GetOpenerIdentifier() = 0;
  virtual bool HasView() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
  virtual bool CanZoom(cef_zoom_command_t command) = 0;
  virtual void Zoom(cef_zoom_command_t command) = 0;
  virtual double GetDefaultZoomLevel() = 0;
  virtual double GetZoomLevel() = 0;
  // The level is an exponent and not a percentage: 0 is 100%, and each whole step multiplies the
  // scale by 1.2. So 1.0 shows 120%, 2.0 shows 144% and -1.0 about 83%.
  virtual void SetZoomLevel(double zoomLevel) = 0;
  virtual void StartDownload(const CefString& url) = 0;
  virtual void Print() = 0;
  virtual void ShowDevTools(const CefWindowInfo& windowInfo,
                            CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings,
                            const CefPoint& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;
  virtual bool HasDevTools() = 0;
  // Takes a complete protocol message as UTF-8 JSON, id included, with its length in bytes.
  // ExecuteDevToolsMethod builds that message from its parts instead.
  virtual bool SendDevToolsMessage(const void* message,
                                   size_t message_size) = 0;
  // Answers the message id (|message_id| or a generated one), 0 on failure.
  virtual int ExecuteDevToolsMethod(
      int message_id,
      const CefString& method,
      CefRefPtr<CefDictionaryValue> params) = 0;
  // The observer stays attached as long as the returned registration is held. Dropping that
  // reference detaches it, so store the result.
  virtual CefRefPtr<CefRegistration> AddDevToolsMessageObserver(
      CefRefPtr<CefDevToolsMessageObserver> observer) = 0;
  virtual bool IsWindowRenderingDisabled() = 0;
  // For windowless rendering, where CEF has no window of its own to watch and the application must
  // report the new size.
  virtual void WasResized() = 0;
  virtual void WasHidden(bool hidden) = 0;
  virtual void NotifyScreenInfoChanged() = 0;
  virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
  virtual void SendCaptureLostEvent() = 0;
  virtual void NotifyMoveOrResizeStarted() = 0;
  virtual int GetWindowlessFrameRate() = 0;
  virtual void SetWindowlessFrameRate(int frame_rate) = 0;
  // Size changes within these limits are reported through CefDisplayHandler::OnAutoResize.
  virtual void SetAutoResizeEnabled(bool enabled,
                                    const CefSize& min_size,
                                    const CefSize& max_size) = 0;
  virtual void SetAudioMuted(bool mute) = 0;
  virtual bool IsAudioMuted() = 0;
  virtual bool IsFullscreen() = 0;
  virtual void ExitFullscreen(bool will_cause_resize) = 0;
  virtual bool IsRenderProcessUnresponsive() = 0;
  virtual cef_runtime_style_t GetRuntimeStyle() = 0;
};

#endif  // CEF_INCLUDE_CEF_BROWSER_H_
