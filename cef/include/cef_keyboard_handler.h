// Keyboard events.
#ifndef CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_
#define CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

// All methods are called on the UI thread.
/*--cef(source=client)--*/
class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // Before the renderer sees the key. Return true to consume it; set
  // *is_keyboard_shortcut to have OnKeyEvent called after the renderer.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                             const CefKeyEvent& event,
                             CefEventHandle os_event,
                             bool* is_keyboard_shortcut) {
    return false;
  }
  // After the renderer and JavaScript have not handled the key.
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser,
                          const CefKeyEvent& event,
                          CefEventHandle os_event) {
    return false;
  }
};

#endif  // CEF_INCLUDE_CEF_KEYBOARD_HANDLER_H_
