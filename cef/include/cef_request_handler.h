// Browser-level request events.
#ifndef CEF_INCLUDE_CEF_REQUEST_HANDLER_H_
#define CEF_INCLUDE_CEF_REQUEST_HANDLER_H_
#pragma once

#include <vector>

#include "include/cef_auth_callback.h"
#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_callback.h"
#include "include/cef_frame.h"
#include "include/cef_request.h"
#include "include/cef_resource_request_handler.h"
#include "include/cef_ssl_info.h"
#include "include/cef_x509_certificate.h"

/*--cef(source=library)--*/
class CefSelectClientCertificateCallback : public virtual CefBaseRefCounted {
 public:
  // A null |cert| goes on without a client certificate.
  virtual void Select(CefRefPtr<CefX509Certificate> cert) = 0;
};

/*--cef(source=library)--*/
class CefUnresponsiveProcessCallback : public virtual CefBaseRefCounted {
 public:
  // Gives the process more time; if it still hangs, OnRenderProcessUnresponsive can be called
  // again.
  virtual void Wait() = 0;
  // Ends the hung process, after which OnRenderProcessTerminated reports it.
  virtual void Terminate() = 0;
};

/*--cef(source=client)--*/
class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_termination_status_t TerminationStatus;
  typedef cef_window_open_disposition_t WindowOpenDisposition;
  // The candidates given to OnSelectClientCertificate; the chosen element is passed on to Select.
  typedef std::vector<CefRefPtr<CefX509Certificate>> X509CertificateList;

  // UI thread, before a navigation starts. Return true to cancel it
  // (OnLoadError then reports ERR_ABORTED).
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request,
                              bool user_gesture,
                              bool is_redirect) {
    // Lets the navigation go ahead.
    return false;
  }
  // UI thread, for a navigation that asks for a new tab or window. Return
  // true to cancel it.
  virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                const CefString& target_url,
                                WindowOpenDisposition target_disposition,
                                bool user_gesture) {
    // Lets the URL open in the source browser's main frame.
    return false;
  }
  // IO thread, for every request of the browser.
  virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      bool is_navigation,
      bool is_download,
      const CefString& request_initiator,
      bool& disable_default_handling) {
    // Null passes the request on to GetResourceRequestHandler of the context's
    // CefRequestContextHandler, so an override that returns a handler here keeps the context's one
    // from seeing the request.
    return nullptr;
  }
  // IO thread. Return true and answer |callback| to supply credentials.
  virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser,
                                  const CefString& origin_url,
                                  bool isProxy,
                                  const CefString& host,
                                  int port,
                                  const CefString& realm,
                                  const CefString& scheme,
                                  CefRefPtr<CefAuthCallback> callback) {
    // Without credentials the authentication request is cancelled.
    return false;
  }
  // UI thread. Return true and answer |callback| to decide; false cancels.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser,
                                  cef_errorcode_t cert_error,
                                  const CefString& request_url,
                                  CefRefPtr<CefSSLInfo> ssl_info,
                                  CefRefPtr<CefCallback> callback) {
    // By default, then, a page with a certificate error does not load.
    return false;
  }
  // UI thread, when a server asks for a client certificate. Return true and call Select, now or
  // later, with an entry of |certificates| or null.
  virtual bool OnSelectClientCertificate(
      CefRefPtr<CefBrowser> browser,
      bool isProxy,
      const CefString& host,
      int port,
      const X509CertificateList& certificates,
      CefRefPtr<CefSelectClientCertificateCallback> callback) {
    // Leaves the choice to the browser.
    return false;
  }
  // UI thread, once the renderer side can receive messages for this browser.
  virtual void OnRenderViewReady(CefRefPtr<CefBrowser> browser) {}
  // UI thread, when the renderer has not answered input in time. To decide, return true and call
  // Wait or Terminate, at once or later; OnRenderProcessResponsive follows if the process recovers
  // by itself.
  virtual bool OnRenderProcessUnresponsive(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefUnresponsiveProcessCallback> callback) {
    // Falls back to the browser's default treatment of a hung renderer.
    return false;
  }
  // Any prompt shown for the unresponsive state can be taken down here, as its question no longer
  // applies.
  virtual void OnRenderProcessResponsive(CefRefPtr<CefBrowser> browser) {}
  // |browser| outlives its renderer, so it can still be reloaded from here. |status| tells a crash
  // from a kill or another abnormal end; reloading without a limit can loop if the page crashes
  // each time.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                         TerminationStatus status,
                                         int error_code,
                                         const CefString& error_string) {}
  // UI thread. The main frame's document object exists now, but its content may still be loading.
  virtual void OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser> browser) {}
};

#endif  // CEF_INCLUDE_CEF_REQUEST_HANDLER_H_
