// Per-request handling of resource loads (called on the IO thread).
#ifndef CEF_INCLUDE_CEF_RESOURCE_REQUEST_HANDLER_H_
#define CEF_INCLUDE_CEF_RESOURCE_REQUEST_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_callback.h"
#include "include/cef_frame.h"
#include "include/cef_request.h"
#include "include/cef_resource_handler.h"
#include "include/cef_response.h"
#include "include/cef_response_filter.h"

// Lets the client watch and change one request on its way from start to completion. Before the
// load it can supply a cookie filter, hold or cancel the request, or serve the resource itself;
// afterwards it sees redirects and the response, may filter the body, and learns the final status.
// The defaults step aside, so an override is needed only for the stages of interest. The cookie
// filter is declared ahead because the handler's signatures name it before its definition.
class CefCookieAccessFilter;

// All methods are called on the IO thread; |browser| and |frame| may be null
// for requests that no browser made.
/*--cef(source=client)--*/
class CefResourceRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_return_value_t ReturnValue;
  typedef cef_urlrequest_status_t URLRequestStatus;

  // Asked before the load, so that the filter can judge the cookies of this request. The body
  // stands below CefCookieAccessFilter.
  virtual CefRefPtr<CefCookieAccessFilter> GetCookieAccessFilter(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request);
  // RV_CONTINUE goes on, RV_CANCEL cancels, RV_CONTINUE_ASYNC holds the
  // request until |callback| is continued or cancelled (from any thread).
  virtual ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefRequest> request,
                                           CefRefPtr<CefCallback> callback) {
    // The request goes on at once, so |callback| is not needed.
    return RV_CONTINUE;
  }
  // Asked after OnBeforeResourceLoad has let the request go on. A returned handler supplies the
  // response in place of the network.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request) {
    // The resource loads in the ordinary way.
    return nullptr;
  }
  // |new_url| comes in as the redirect target and may be overwritten to send the request
  // elsewhere.
  virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request,
                                  CefRefPtr<CefResponse> response,
                                  CefString& new_url) {}
  // Return true to restart the request (with |request| as changed).
  virtual bool OnResourceResponse(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request,
                                  CefRefPtr<CefResponse> response) {
    // Accepts the response as it came. An override that returns true needs a condition that ends,
    // or the restarted request comes back here and restarts again.
    return false;
  }
  // A returned filter sees the body as it arrives; |response| can be used to pick by status or
  // MIME type.
  virtual CefRefPtr<CefResponseFilter> GetResourceResponseFilter(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefResponse> response) {
    return nullptr;
  }
  // Also runs for failed and cancelled requests, so check |status| before counting the load as a
  // success. |received_content_length| is the number of body bytes actually read.
  virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request,
                                      CefRefPtr<CefResponse> response,
                                      URLRequestStatus status,
                                      int64_t received_content_length) {}
  // For a URL whose scheme the browser does not handle itself. Setting |allow_os_execution| to
  // true passes it to the program registered with the operating system.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request,
                                   bool& allow_os_execution) {}
};

/*--cef(source=client)--*/
class CefCookieAccessFilter : public virtual CefBaseRefCounted {
 public:
  // Asked per cookie: false holds back this one, while the request still goes out with the others.
  virtual bool CanSendCookie(CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefRequest> request,
                             const CefCookie& cookie) {
    return true;
  }
  // Takes |response| as well, since the cookie came with it. False means the cookie is not stored;
  // the response itself is still delivered.
  virtual bool CanSaveCookie(CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefRequest> request,
                             CefRefPtr<CefResponse> response,
                             const CefCookie& cookie) {
    return true;
  }
};

// Defined here so that CefRefPtr works on a complete CefCookieAccessFilter; inline lets several
// source files include the header without duplicate definitions.
inline CefRefPtr<CefCookieAccessFilter>
CefResourceRequestHandler::GetCookieAccessFilter(CefRefPtr<CefBrowser> browser,
                                                 CefRefPtr<CefFrame> frame,
                                                 CefRefPtr<CefRequest> request) {
  // No filter: cookies are sent and saved without asking.
  return nullptr;
}

#endif  // CEF_INCLUDE_CEF_RESOURCE_REQUEST_HANDLER_H_
