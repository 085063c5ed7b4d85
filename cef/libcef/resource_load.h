// One request of a browser through CEF's stages, each on CEF's thread:
// OnBeforeBrowse (UI, navigations only) -> GetResourceRequestHandler and
// OnBeforeResourceLoad (IO; RV_CONTINUE_ASYNC waits for the callback) ->
// the network (a network thread) -> redirects (OnResourceRedirect on IO,
// OnBeforeBrowse again on UI), authentication (GetAuthCredentials on IO),
// certificate errors (OnCertificateError on UI) -> OnResourceResponse and
// OnResourceLoadComplete (IO) -> the result on the UI thread.
#ifndef CEF_LIBCEF_RESOURCE_LOAD_H_
#define CEF_LIBCEF_RESOURCE_LOAD_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "include/base/cef_callback.h"
#include "include/base/cef_ref_counted.h"
#include "include/cef_request_context.h"
#include "include/cef_request_handler.h"
#include "include/cef_resource_request_handler.h"
#include "libcef/http_fetcher.h"
#include "libcef/request_impl.h"
#include "libcef/url.h"

namespace cef_standin {

class BrowserImpl;
class CefCookieManagerImpl;
class CefRequestContextImpl;
class CefFrameImpl;

struct LoadResult {
  cef_errorcode_t error = ERR_NONE;
  int status = 0;
  std::string url;  // Final URL after redirects.
  std::string mime_type;
  std::string data;
  std::string title;
  // Cache-Control: no-store (such a page stays out of the back/forward cache).
  bool no_store = false;
};

class ResourceLoad : public base::RefCountedThreadSafe<ResourceLoad> {
 public:
  // |done| receives the result on the UI thread (sub-resources); for
  // navigations the browser gets it.
  // |browser| and |frame| are null for a request that no browser started;
  // |request_context| is then the one it belongs to.
  ResourceLoad(CefRefPtr<BrowserImpl> browser, CefRefPtr<CefFrameImpl> frame,
               CefRefPtr<CefRequestImpl> request, bool is_navigation,
               bool user_gesture,
               base::OnceCallback<void(const LoadResult&)> done,
               CefRefPtr<CefRequestContext> request_context = nullptr);

  // Navigations: UI thread (OnBeforeBrowse first). Sub-resources: any thread.
  void Start();
  // Any thread. Stops the load without a result; a handler that saw the
  // request still hears of its end (OnResourceLoadComplete, as CEF's
  // InterceptedRequestHandlerWrapper::OnDestroyed tells it).
  void Cancel();

  const std::string& original_url() const { return original_url_; }

 private:
  friend class base::RefCountedThreadSafe<ResourceLoad>;
  ~ResourceLoad();

  bool cancelled() const { return cancelled_; }
  void BeforeBrowse(bool is_redirect);                // UI
  void BeginRequest(bool lookup_handler);             // IO
  void AfterBeforeResourceLoad(bool proceed);         // IO
  // What the answer of an OnBeforeResourceLoad callback reaches: the load
  // until it ends.
  struct HeldLoad {
    std::mutex mutex;
    CefRefPtr<ResourceLoad> load;  // Guarded by |mutex|.
  };
  static void AnswerHeld(std::shared_ptr<HeldLoad> held, bool proceed);  // IO
  void Fetch();                                       // network thread
  void OnFetched(std::shared_ptr<HttpExchange> exchange);  // IO
  void OnRedirect(const HttpExchange& exchange);      // IO
  // The challenge of a 401, or with |proxy| of a 407 from the exchange's
  // HTTP proxy, put to GetAuthCredentials; false when nobody is asked.
  bool AskCredentials(std::shared_ptr<HttpExchange> exchange,
                      bool proxy);  // IO
  void OnAuthAnswer(bool proxy, bool proceed, CefString username,
                    CefString password);
  void AskCertificate(std::shared_ptr<HttpExchange> exchange);  // UI
  void OnCertificateAnswer(std::shared_ptr<HttpExchange> exchange,
                           bool proceed);  // IO
  // OnResourceResponse; true when the request restarts. Stores the
  // response's cookies unless it does.
  bool OnResponseHeaders(const HttpExchange& exchange);  // IO
  void StoreCookies(const HttpExchange& exchange);    // IO
  // What a redirect or a restart starts afresh: a new transaction of
  // Chromium's has no sign-in, no disabled scheme, no allowed error.
  void ResetAuthentication();                         // IO
  void Complete(const HttpExchange& exchange);        // IO
  CefRefPtr<CefRequestHandler> RequestHandler();      // null without browser
  // The cookie store of the request's context (the global one without).
  CefRefPtr<CefRequestContextImpl> Context();
  CefRefPtr<CefCookieManagerImpl> CookieStore();
  void Fail(cef_errorcode_t error);                   // IO
  // OnResourceLoadComplete, at most once per load; false when it came
  // already or no handler saw the request.
  bool NotifyComplete(CefRefPtr<CefResponseImpl> response, int64_t length);  // IO
  // The end of a load that stopped without a result.
  void NotifyAborted();                               // IO
  void Deliver(LoadResult result);                    // any -> UI

  CefRefPtr<CefResourceRequestHandler> handler() { return handler_; }

  const CefRefPtr<BrowserImpl> browser_;
  const CefRefPtr<CefFrameImpl> frame_;
  const CefRefPtr<CefRequestContext> request_context_;
  const CefRefPtr<CefRequestImpl> request_;
  const bool is_navigation_;
  const bool user_gesture_;
  const std::string original_url_;
  base::OnceCallback<void(const LoadResult&)> done_;

  std::atomic_bool cancelled_{false};
  std::mutex fetcher_mutex_;
  std::shared_ptr<HttpFetcher> fetcher_;  // Guarded by |fetcher_mutex_|.
  // The load as the latest OnBeforeResourceLoad callback holds it; emptied
  // when the load is cancelled. Guarded by |fetcher_mutex_|.
  std::shared_ptr<HeldLoad> held_;

  // IO thread state.
  CefRefPtr<CefResourceRequestHandler> handler_;
  int redirects_ = 0;
  int auth_attempts_ = 0;
  bool ignore_certificate_errors_ = false;
  std::string authorization_;  // Added to the wire request after auth.
  // The schemes that failed, of the server's [0] and the proxy's [1]
  // challenges.
  std::set<std::string> disabled_schemes_[2];
  // The scheme and realm of the challenge asked about.
  struct PendingAuth {
    std::string scheme;
    std::string realm;
  } pending_auth_;
  // The Proxy-Authorization of the next fetch: the answer to the proxy's
  // challenge, or the browser context's cached credentials.
  std::string proxy_authorization_;
  std::shared_ptr<HttpExchange> pending_challenge_;  // A 401 or 407 asked about.
  bool complete_notified_ = false;  // OnResourceLoadComplete came.
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_RESOURCE_LOAD_H_
