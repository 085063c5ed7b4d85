// Creation and closing of browsers.
#ifndef CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_
#define CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

class CefClient;

// All methods are called on the UI thread unless noted.
/*--cef(source=client)--*/
class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_window_open_disposition_t WindowOpenDisposition;

  // Before a popup browser is made. Return true to cancel it; otherwise
  // |windowInfo|, |client|, |settings| and |extra_info| may be changed.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame,
                             int popup_id,
                             const CefString& target_url,
                             const CefString& target_frame_name,
                             WindowOpenDisposition target_disposition,
                             bool user_gesture,
                             const CefPopupFeatures& popupFeatures,
                             CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client,
                             CefBrowserSettings& settings,
                             CefRefPtr<CefDictionaryValue>& extra_info,
                             bool* no_javascript_access) {
    return false;
  }
  // A popup allowed by OnBeforePopup was not made after all.
  virtual void OnBeforePopupAborted(CefRefPtr<CefBrowser> browser,
                                    int popup_id) {}
  virtual void OnBeforeDevToolsPopup(CefRefPtr<CefBrowser> browser,
                                     CefWindowInfo& windowInfo,
                                     CefRefPtr<CefClient>& client,
                                     CefBrowserSettings& settings,
                                     CefRefPtr<CefDictionaryValue>& extra_info,
                                     bool* use_default_window) {}
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
  // Asked when the browser's root window gets WM_CLOSE or CloseBrowser is
  // called. Return false to let the close go on (CEF sends WM_CLOSE to the
  // root window), true to handle it yourself.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
  // The browser is gone; release every reference to it.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};

#endif  // CEF_INCLUDE_CEF_LIFE_SPAN_HANDLER_H_
