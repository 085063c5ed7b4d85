// Display state of a browser.
#ifndef CEF_INCLUDE_CEF_DISPLAY_HANDLER_H_
#define CEF_INCLUDE_CEF_DISPLAY_HANDLER_H_
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"

// All methods are called on the UI thread.
/*--cef(source=client)--*/
class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  // Comes for subframes too, so check frame->IsMain() before updating an address bar.
  virtual void OnAddressChange(CefRefPtr<CefBrowser> browser,
                               CefRefPtr<CefFrame> frame,
                               const CefString& url) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser,
                             const CefString& title) {}
  // A page can declare several icons, hence a list of candidates to choose from.
  virtual void OnFaviconURLChange(CefRefPtr<CefBrowser> browser,
                                  const std::vector<CefString>& icon_urls) {}
  virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser,
                                      bool fullscreen) {}
  // The text is passed by reference: change it and return false to have the new text shown, or
  // return true to draw the tooltip yourself.
  virtual bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) {
    return false;
  }
  virtual void OnStatusMessage(CefRefPtr<CefBrowser> browser,
                               const CefString& value) {}
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser,
                                cef_log_severity_t level,
                                const CefString& message,
                                const CefString& source,
                                int line) {
    // False lets the message go on to the normal console output; true suppresses it.
    return false;
  }
  // Follows from CefBrowserHost::SetAutoResizeEnabled. Return true once the new size has been
  // dealt with.
  virtual bool OnAutoResize(CefRefPtr<CefBrowser> browser,
                            const CefSize& new_size) {
    return false;
  }
  // Runs from 0.0 to 1.0, so 0.25 means a quarter loaded; multiply by 100 for a percentage.
  virtual void OnLoadingProgressChange(CefRefPtr<CefBrowser> browser,
                                       double progress) {}
  // The custom cursor data has meaning just for the custom cursor type. Return true if the handler
  // sets the cursor itself.
  virtual bool OnCursorChange(CefRefPtr<CefBrowser> browser,
                              CefCursorHandle cursor,
                              cef_cursor_type_t type,
                              const CefCursorInfo& custom_cursor_info) {
    return false;
  }
  virtual void OnMediaAccessChange(CefRefPtr<CefBrowser> browser,
                                   bool has_video_access,
                                   bool has_audio_access) {}
  virtual bool OnContentsBoundsChange(CefRefPtr<CefBrowser> browser,
                                      const CefRect& new_bounds) {
    return false;
  }
  // Fill in the rectangle before returning true; with false its content is not used.
  virtual bool GetRootWindowScreenRect(CefRefPtr<CefBrowser> browser,
                                       CefRect& rect) {
    return false;
  }
};

#endif  // CEF_INCLUDE_CEF_DISPLAY_HANDLER_H_
