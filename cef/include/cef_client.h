// The handlers of a browser.
#ifndef CEF_INCLUDE_CEF_CLIENT_H_
#define CEF_INCLUDE_CEF_CLIENT_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_dialog_handler.h"
#include "include/cef_display_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_keyboard_handler.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_permission_handler.h"
#include "include/cef_process_message.h"
#include "include/cef_request_handler.h"

/*--cef(source=client)--*/
class CefClient : public virtual CefBaseRefCounted {
 public:
  // Null, the default of this getter and the ones below, leaves that group of events to CEF's own
  // handling, so a client overrides just those it needs. One class can implement several handlers
  // and return itself from each getter. Getters may be called again and again, so return a lasting
  // object instead of a new one with fresh state.
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() {
    return nullptr;
  }
  // An application that keeps CefBrowser references needs this one, because OnBeforeClose is where
  // it learns to release them.
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefPermissionHandler> GetPermissionHandler() {
    return nullptr;
  }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }

  // UI thread; a message from the renderer process. Return true if handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) {
    // False reports the message as not handled; an override should do the same for message names
    // it doesn't know.
    return false;
  }
};

#endif  // CEF_INCLUDE_CEF_CLIENT_H_
