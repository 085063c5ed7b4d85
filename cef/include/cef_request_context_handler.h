// Events of a request context.
#ifndef CEF_INCLUDE_CEF_REQUEST_CONTEXT_HANDLER_H_
#define CEF_INCLUDE_CEF_REQUEST_CONTEXT_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_request.h"
#include "include/cef_request_context.h"
#include "include/cef_resource_request_handler.h"

/*--cef(source=client)--*/
class CefRequestContextHandler : public virtual CefBaseRefCounted {
 public:
  // UI thread, once the context is ready.
  virtual void OnRequestContextInitialized(
      CefRefPtr<CefRequestContext> request_context) {}
  // IO thread, for requests the browser's CefRequestHandler left unhandled
  // (and for requests of no browser).
  virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      bool is_navigation,
      bool is_download,
      const CefString& request_initiator,
      bool& disable_default_handling) {
    return nullptr;
  }
};

#endif  // CEF_INCLUDE_CEF_REQUEST_CONTEXT_HANDLER_H_
