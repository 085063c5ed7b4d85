// Renderer-process events of the application.
#ifndef CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
#define CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_dom.h"
#include "include/cef_frame.h"
#include "include/cef_load_handler.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

// All methods are called on the renderer's main thread.
/*--cef(source=client)--*/
class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  // Runs before page contexts exist, which makes it the usual place to register V8 extensions.
  virtual void OnWebKitInitialized() {}
  // |extra_info| is what CreateBrowser or OnBeforePopup gave (read-only).
  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefDictionaryValue> extra_info) {}
  // Drop references to |browser| kept since OnBrowserCreated.
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}
  // With null, no load events are reported in this process.
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  // Runs per frame, before the page's own scripts, so objects bound to the context's global here
  // are visible to them.
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) {}
  // Release held references to |context| and its V8 values here; they can't be used once it is
  // gone.
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {}
  // Reported only if CefSettings.uncaught_exception_stack_size is above 0.
  virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context,
                                   CefRefPtr<CefV8Exception> exception,
                                   CefRefPtr<CefV8StackTrace> stackTrace) {}
  // |node| is null when focus leaves without a new node taking it. DOM objects are valid only
  // during the call, so copy out what is needed.
  virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefDOMNode> node) {}
  // Return true if the message was handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) {
    // Leaves the message unhandled.
    return false;
  }
};

#endif  // CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
