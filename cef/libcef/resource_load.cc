#include "libcef/resource_load.h"

#include <optional>
#include <set>

#include "include/cef_parser.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/browser_impl.h"
#include "libcef/callbacks_impl.h"
#include "libcef/cookie_manager_impl.h"
#include "libcef/engine.h"
#include "libcef/frame_impl.h"
#include "libcef/notify.h"
#include "libcef/request_context_impl.h"
#include "libcef/ssl_info_impl.h"
#include "libcef/string_util.h"
#include "libcef/timing_probe.h"

namespace cef_standin {
namespace {

// The redirect that makes the count fails (proxy_url_loader_factory.cc
// InterceptedRequest::OnReceiveRedirect: --redirect_limit_ == 0).
constexpr int kMaxRedirects = 20;
constexpr int kMaxAuthAttempts = 3;

// Network error codes are negative, so the certificate range runs downwards:
// ERR_CERT_COMMON_NAME_INVALID is its highest member, and ERR_CERT_END lies just past the lowest
// and is excluded.
bool IsCertificateError(cef_errorcode_t error) {
  return error <= ERR_CERT_COMMON_NAME_INVALID && error > ERR_CERT_END;
}

// Resolves a Location header against the URL that answered it.
std::string ResolveLocation(const Url& base, const std::string& location) {
  // An absolute URL is taken as it stands. The order of the tests matters: "//host/x" also starts
  // with a slash, so it has to be caught before the test for an absolute path.
  if (Url::Parse(location).valid)
    return location;
  if (location.rfind("//", 0) == 0)
    return base.scheme + ":" + location;
  std::string root = base.scheme + "://" + base.host;
  if (!base.port.empty())
    root += ":" + base.port;
  if (!location.empty() && location[0] == '/')
    return root + location;
  // Keeps the base path up to and including its last slash: with path "/a/b" and location "c" the
  // directory is "/a/" and the result ends in "/a/c". Without any slash, npos + 1 wraps to 0 and
  // the directory is empty.
  const std::string directory = base.path.substr(0, base.path.rfind('/') + 1);
  return root + directory + location;
}

// Chromium's ranking of the schemes it has handlers for (each handler's
// score: net/http/http_auth_handler_*.cc); a scheme it has none for is never
// chosen.
int SchemeRank(const std::string& scheme) {
  if (scheme == "negotiate")
    return 4;
  if (scheme == "ntlm")
    return 3;
  if (scheme == "digest")
    return 2;
  if (scheme == "basic")
    return 1;
  return 0;
}

struct Challenge {
  std::string scheme;  // Lower case.
  std::string realm;   // Empty for the connection-based schemes.
};

// The challenge that authentication answers (|header| is "www-authenticate"
// or "proxy-authenticate"): the strongest scheme offered that is not
// |disabled|, the first of equal ones (HttpAuth::ChooseBestChallenge).
std::optional<Challenge> ChooseChallenge(const CefResponse::HeaderMap& headers,
                                         const std::string& header,
                                         const std::set<std::string>& disabled) {
  std::optional<Challenge> best;
  int best_rank = 0;
  for (const auto& [name, value] : headers) {
    if (AsciiLower(name.ToString()) != header)
      continue;
    const std::string challenge = value.ToString();
    const std::string scheme = AsciiLower(challenge.substr(0, challenge.find(' ')));
    const int rank = SchemeRank(scheme);
    if (rank <= best_rank || disabled.count(scheme))
      continue;
    best_rank = rank;
    best = Challenge{scheme, ""};
    // "Basic realm="x"" -> realm "x"; NTLM and Negotiate have none.
    const size_t r = AsciiLower(challenge).find("realm=");
    if ((scheme == "basic" || scheme == "digest") && r != std::string::npos) {
      std::string realm = challenge.substr(r + 6);
      if (!realm.empty() && realm[0] == '"')
        realm = realm.substr(1, realm.find('"', 1) - 1);
      else
        realm = realm.substr(0, realm.find(','));
      best->realm = realm;
    }
  }
  return best;
}

// Builds the response object that handlers see, from the wire result. It is returned writable; the
// callers make it read-only before they hand it out.
CefRefPtr<CefResponseImpl> MakeResponse(const HttpExchange& exchange) {
  CefRefPtr<CefResponseImpl> response = new CefResponseImpl();
  response->SetStatus(exchange.status);
  response->SetStatusText(exchange.status_text);
  response->SetHeaderMap(exchange.headers);
  std::string mime, charset;
  ParseContentType(exchange.headers, &mime, &charset);
  response->SetMimeType(mime);
  response->SetCharset(charset);
  response->SetURL(exchange.url);
  return response;
}

}  // namespace

// original_url_ reads request_, not the parameter, which has been moved from by then. This relies
// on request_ being declared before original_url_ in the class, because members are initialised in
// declaration order.
ResourceLoad::ResourceLoad(CefRefPtr<BrowserImpl> browser,
                           CefRefPtr<CefFrameImpl> frame,
                           CefRefPtr<CefRequestImpl> request,
                           bool is_navigation, bool user_gesture,
                           base::OnceCallback<void(const LoadResult&)> done,
                           CefRefPtr<CefRequestContext> request_context)
    : browser_(std::move(browser)),
      frame_(std::move(frame)),
      request_context_(std::move(request_context)),
      request_(std::move(request)),
      is_navigation_(is_navigation),
      user_gesture_(user_gesture),
      original_url_(request_->GetURL().ToString()),
      done_(std::move(done)) {}

ResourceLoad::~ResourceLoad() = default;

void ResourceLoad::Start() {
  if (is_navigation_)
    BeforeBrowse(false);
  else
    CefPostTask(TID_IO, base::BindOnce(&ResourceLoad::BeginRequest, this, true));
}

void ResourceLoad::Cancel() {
  if (cancelled_.exchange(true))
    return;
  std::shared_ptr<HeldLoad> held;
  {
    std::lock_guard<std::mutex> lock(fetcher_mutex_);
    if (fetcher_)
      fetcher_->Cancel();
    held.swap(held_);
  }
  if (held) {
    // A callback that the handler keeps no longer answers for this load, nor
    // keeps it, its browser or their client alive: CEF's answer is bound to a
    // weak pointer that the request's end invalidates
    // (resource_request_handler_wrapper.cc RemoveState, OnDestroyed).
    CefRefPtr<ResourceLoad> load;
    {
      std::lock_guard<std::mutex> lock(held->mutex);
      load.swap(held->load);
    }
  }
  CefPostTask(TID_IO, base::BindOnce(&ResourceLoad::NotifyAborted, this));
}

void ResourceLoad::NotifyAborted() {
  // CEF ends a request it aborts (a newer navigation, a stop, the browser's
  // close, a redirect that OnBeforeBrowse cancelled) as its network service
  // does: with ERR_ABORTED, which CallHandlerOnComplete reports as UR_FAILED.
  CefRefPtr<CefResponseImpl> response = new CefResponseImpl();
  response->SetError(ERR_ABORTED);
  NotifyComplete(response, 0);
}

bool ResourceLoad::NotifyComplete(CefRefPtr<CefResponseImpl> response,
                                  int64_t length) {
  if (!handler_ || complete_notified_)
    return false;
  complete_notified_ = true;
  request_->SetReadOnly(true);
  response->SetReadOnly(true);
  const cef_urlrequest_status_t status =
      response->GetError() == ERR_NONE ? UR_SUCCESS : UR_FAILED;
  Notify([&] {
    handler_->OnResourceLoadComplete(browser_.get(), frame_.get(),
                                     request_.get(), response.get(), status,
                                     length);
  });
  return true;
}

void ResourceLoad::BeforeBrowse(bool is_redirect) {
  if (cancelled())
    return;
  CefRefPtr<CefClient> client = browser_->client();
  CefRefPtr<CefRequestHandler> handler =
      client ? Notify([&] { return client->GetRequestHandler(); }) : nullptr;
  request_->SetReadOnly(true);
  bool cancel = false;
  if (handler) {
    // CEF's throttle holds a navigation lock around OnBeforeBrowse.
    BrowserImpl::NavigationLock lock(browser_.get());
    StampTiming(TimingPoint::kBeforeBrowseCalled);
    cancel = Notify([&] {
      return handler->OnBeforeBrowse(browser_.get(), frame_.get(),
                                     request_.get(), user_gesture_,
                                     is_redirect);
    });
    StampTiming(TimingPoint::kBeforeBrowseReturned);
  }
  request_->SetReadOnly(false);
  if (cancel) {
    // A redirect's handler heard of the request already: it hears of its end.
    if (!cancelled_.exchange(true))
      CefPostTask(TID_IO, base::BindOnce(&ResourceLoad::NotifyAborted, this));
    browser_->OnNavigationCancelled(this, request_->GetURL().ToString());
    return;
  }
  const Url url = Url::Parse(request_->GetURL().ToString());
  if (url.scheme == "about") {
    // Loaded at once: no network, no resource handlers, status 0.
    LoadResult result;
    result.url = url.spec;
    result.mime_type = "text/html";
    result.title = url.spec;
    CefPostTask(TID_UI, base::BindOnce(&ResourceLoad::Deliver, this,
                                       std::move(result)));
    return;
  }
  CefPostTask(TID_IO, base::BindOnce(&ResourceLoad::BeginRequest, this,
                                     !is_redirect));
}

void ResourceLoad::BeginRequest(bool lookup_handler) {
  if (cancelled())
    return;
  Engine* engine = Engine::Get();
  if (request_->GetIdentifier() == 0 && engine)
    request_->SetIdentifier(engine->NextRequestId());
  if (lookup_handler) {
    // The browser's request handler first; the request context's handler
    // only when that gives none.
    // A request that no browser started asks the request context's handler
    // alone, with neither browser nor frame.
    CefRefPtr<CefRequestHandler> request_handler = RequestHandler();
    const CefString initiator =
        is_navigation_ || !frame_
            ? CefString()
            : CefString(Url::Parse(frame_->url()).Origin());
    bool disable_default_handling = false;
    if (request_handler) {
      handler_ = Notify([&] {
        return request_handler->GetResourceRequestHandler(
            browser_.get(), frame_.get(), request_.get(), is_navigation_, false,
            initiator, disable_default_handling);
      });
    }
    CefRefPtr<CefRequestContext> context =
        browser_ ? browser_->GetRequestContext() : request_context_;
    CefRefPtr<CefRequestContextHandler> context_handler =
        context ? context->GetHandler() : nullptr;
    if (!handler_ && context_handler) {
      handler_ = Notify([&] {
        return context_handler->GetResourceRequestHandler(
            browser_.get(), frame_.get(), request_.get(), is_navigation_,
            false, initiator, disable_default_handling);
      });
    }
  }
  if (!handler_) {
    AfterBeforeResourceLoad(true);
    return;
  }
  // With a handler CEF loads the cookies itself and puts them, when the store
  // has any, on the request that OnBeforeResourceLoad sees
  // (resource_request_handler_wrapper.cc MaybeLoadCookies); a Cookie the
  // request carries stays otherwise.
  const std::string cookies =
      CookieStore()->CookieHeaderFor(Url::Parse(request_->GetURL().ToString()));
  if (!cookies.empty())
    request_->SetHeaderByName("Cookie", cookies, true);
  // Held without a time-out; an answer after the request has gone finds it
  // cancelled and does nothing.
  auto held = std::make_shared<HeldLoad>();
  {
    std::lock_guard<std::mutex> lock(fetcher_mutex_);
    if (!cancelled())
      held->load = this;
    held_ = held;
  }
  CefRefPtr<CefCallback> callback = new CefCallbackImpl(
      "OnBeforeResourceLoad", TID_IO,
      base::BindOnce(&ResourceLoad::AnswerHeld, held),
      /*when_released=*/true);
  const cef_return_value_t rv = Notify([&] {
    return handler_->OnBeforeResourceLoad(browser_.get(), frame_.get(),
                                          request_.get(), callback);
  });
  if (rv == RV_CONTINUE_ASYNC)
    return;  // |callback| answers, or its release continues.
  // Answered by the return value: the callback must not answer again.
  {
    std::lock_guard<std::mutex> lock(held->mutex);
    held->load = nullptr;
  }
  if (static_cast<CefCallbackImpl*>(callback.get())->Claim())
    AfterBeforeResourceLoad(rv == RV_CONTINUE);
}

// static
void ResourceLoad::AnswerHeld(std::shared_ptr<HeldLoad> held, bool proceed) {
  CefRefPtr<ResourceLoad> load;
  {
    std::lock_guard<std::mutex> lock(held->mutex);
    load.swap(held->load);
  }
  if (load)
    load->AfterBeforeResourceLoad(proceed);
}

void ResourceLoad::AfterBeforeResourceLoad(bool proceed) {
  if (cancelled())
    return;
  // A refusal ends as ERR_ABORTED, which Fail reports to the handler as UR_CANCELED rather than
  // UR_FAILED.
  if (!proceed) {
    Fail(ERR_ABORTED);
    return;
  }
  // The URL is parsed only now because OnBeforeResourceLoad may have replaced it.
  const Url url = Url::Parse(request_->GetURL().ToString());
  if (!url.valid) {
    Fail(ERR_INVALID_URL);
    return;
  }
  // Other schemes never reach the network: the handler, if there is one, is told through
  // OnProtocolExecution, and the load then ends with ERR_UNKNOWN_URL_SCHEME.
  if (url.scheme != "http" && url.scheme != "https") {
    if (handler_) {
      bool allow_os_execution = false;
      Notify([&] {
        handler_->OnProtocolExecution(browser_.get(), frame_.get(),
                                      request_.get(), allow_os_execution);
      });
    }
    Fail(ERR_UNKNOWN_URL_SCHEME);
    return;
  }
  Engine* engine = Engine::Get();
  if (!engine) {
    Fail(ERR_ABORTED);
    return;
  }
  engine->PostNetworkTask(base::BindOnce(&ResourceLoad::Fetch, this));
}

void ResourceLoad::Fetch() {
  auto exchange = std::make_shared<HttpExchange>();
  const Url url = Url::Parse(request_->GetURL().ToString());
  exchange->url = url.spec;
  exchange->method = request_->GetMethod().ToString();
  exchange->request_headers = request_->Headers();
  exchange->body = PostDataBytes(request_->GetPostData());
  exchange->ignore_certificate_errors = ignore_certificate_errors_;
  Engine* engine = Engine::Get();
  if (engine) {
    exchange->timeout_ms = engine->network_timeout_ms();
    if (FindHeader(exchange->request_headers, "User-Agent").empty())
      SetHeader(exchange->request_headers, "User-Agent", engine->user_agent(),
                true);
    // The store's cookies replace any the request carries
    // (URLRequestHttpJob::SetCookieHeaderAndStart).
    const std::string cookies = CookieStore()->CookieHeaderFor(url);
    if (!cookies.empty())
      SetHeader(exchange->request_headers, "Cookie", cookies, true);
  }
  // A sign-in given for a directory that holds this path goes ahead
  // (HttpAuthController::SelectPreemptiveAuth). An Authorization that the
  // request carries itself wins: Chromium merges the request's own headers
  // over its authentication's (HttpNetworkTransaction::BuildRequestHeaders).
  if (authorization_.empty())
    authorization_ = Context()->ServerCredentialsFor(url.Origin(), url.path);
  if (!authorization_.empty() &&
      FindHeader(exchange->request_headers, "Authorization").empty())
    SetHeader(exchange->request_headers, "Authorization", authorization_, true);
  ApplyProxyPreference(Context()->ProxyPreference(), exchange.get());
  ResolveProxy(exchange.get());
  // Proxy credentials go only where they are meant for the proxy: a plain
  // HTTP request that the proxy carries (a tunnel would hand them on).
  if (url.scheme == "http" &&
      HttpProxyFor(*exchange, &exchange->proxy_host, &exchange->proxy_port)) {
    if (proxy_authorization_.empty())
      proxy_authorization_ = Context()->ProxyCredentials(exchange->ProxyAuthority());
    if (!proxy_authorization_.empty()) {
      SetHeader(exchange->request_headers, "Proxy-Authorization",
                proxy_authorization_, true);
    }
  }

  auto fetcher = std::make_shared<HttpFetcher>();
  {
    std::lock_guard<std::mutex> lock(fetcher_mutex_);
    fetcher_ = fetcher;
    if (cancelled())
      fetcher->Cancel();
  }
  fetcher->Run(*exchange);
  {
    std::lock_guard<std::mutex> lock(fetcher_mutex_);
    fetcher_.reset();
  }
  CefPostTask(TID_IO, base::BindOnce(&ResourceLoad::OnFetched, this, exchange));
}

// Picks the browser's context, else the one given to the constructor, else the global one. The
// cast requires every context that arrives here to be a CefRequestContextImpl.
CefRefPtr<CefRequestContextImpl> ResourceLoad::Context() {
  CefRefPtr<CefRequestContext> context =
      browser_ ? browser_->GetRequestContext() : request_context_;
  if (!context)
    context = CefRequestContext::GetGlobalContext();
  return static_cast<CefRequestContextImpl*>(context.get());
}

CefRefPtr<CefCookieManagerImpl> ResourceLoad::CookieStore() {
  return Context()->cookie_store();
}

void ResourceLoad::OnFetched(std::shared_ptr<HttpExchange> exchange) {
  if (cancelled())
    return;
  if (exchange->error != ERR_NONE) {
    if (IsCertificateError(exchange->error) && !ignore_certificate_errors_) {
      // An error that a Continue allowed for this host and certificate goes
      // on without a question, a sub-resource's too (the exceptions that
      // ClearCertificateExceptions clears, cef_request_context.h).
      if (Context()->HasCertificateException(Url::Parse(exchange->url).host,
                                             exchange->certificate_der,
                                             exchange->error)) {
        ignore_certificate_errors_ = true;
        if (Engine* engine = Engine::Get())
          engine->PostNetworkTask(base::BindOnce(&ResourceLoad::Fetch, this));
        return;
      }
      // Only a main-frame request asks; a sub-resource's certificate error
      // fails hard (certificate_query.cc).
      if (is_navigation_) {
        CefPostTask(TID_UI, base::BindOnce(&ResourceLoad::AskCertificate, this,
                                           exchange));
        return;
      }
    }
    Fail(exchange->error);
    return;
  }
  const bool through_proxy = !exchange->proxy_host.empty();
  if (through_proxy) {
    const std::string sent =
        FindHeader(exchange->request_headers, "Proxy-Authorization").ToString();
    // The proxy took the credentials, or refused them.
    if (!sent.empty() && exchange->status != 407)
      Context()->SetProxyCredentials(exchange->ProxyAuthority(), sent);
    else if (!sent.empty())
      Context()->ForgetProxyCredentials(exchange->ProxyAuthority(), sent);
    proxy_authorization_.clear();
  }
  if (exchange->status >= 300 && exchange->status < 400 &&
      !FindHeader(exchange->headers, "Location").empty()) {
    StoreCookies(*exchange);
    OnRedirect(*exchange);
    return;
  }
  // Every response reaches OnResourceResponse when its headers arrive, a 401
  // before any authentication.
  if (OnResponseHeaders(*exchange))
    return;
  if (exchange->status == 401) {
    // The server refused the credentials it was sent: their sign-in goes
    // (HttpAuthController::InvalidateRejectedAuthFromCache).
    const std::string sent =
        FindHeader(exchange->request_headers, "Authorization").ToString();
    if (!sent.empty())
      Context()->ForgetServerCredentials(Url::Parse(exchange->url).Origin(), sent);
    authorization_.clear();
  }
  // Without the switch Chrome's own login prompt would answer, which is not
  // modelled: the 401 is delivered as it is (chrome_content_browser_client_cef.cc).
  CefRefPtr<CefCommandLine> command_line = Engine::GlobalCommandLine();
  const bool delegate_login =
      command_line && command_line->HasSwitch("disable-chrome-login-prompt");
  if (delegate_login &&
      ((exchange->status == 401 && AskCredentials(exchange, false)) ||
       (exchange->status == 407 && through_proxy &&
        AskCredentials(exchange, true)))) {
    return;
  }
  Complete(*exchange);
}

bool ResourceLoad::AskCredentials(std::shared_ptr<HttpExchange> exchange,
                                  bool proxy) {
  const std::optional<Challenge> challenge =
      ChooseChallenge(exchange->headers,
                      proxy ? "proxy-authenticate" : "www-authenticate",
                      disabled_schemes_[proxy]);
  if (!challenge)
    return false;
  const Url url = Url::Parse(exchange->url);
  const std::string origin = url.Origin();
  Engine* engine = Engine::Get();
  if (!proxy && challenge->scheme == "basic" && engine) {
    // The realm's sign-in is tried before the client is asked
    // (HttpAuthController::SelectNextAuthIdentityToTry).
    const std::string cached =
        Context()->ServerCredentialsForRealm(origin, challenge->realm, "basic");
    if (!cached.empty()) {
      authorization_ = cached;
      Context()->AddServerCredentials(origin, challenge->realm, "basic",
                                      url.path, cached);
      engine->PostNetworkTask(base::BindOnce(&ResourceLoad::Fetch, this));
      return true;
    }
  }
  CefRefPtr<CefRequestHandler> request_handler = RequestHandler();
  if (!request_handler || auth_attempts_ >= kMaxAuthAttempts)
    return false;
  ++auth_attempts_;
  pending_challenge_ = exchange;
  pending_auth_ = {challenge->scheme, challenge->realm};
  CefRefPtr<CefAuthCallback> callback = new CefAuthCallbackImpl(
      base::BindOnce(&ResourceLoad::OnAuthAnswer, this, proxy));
  // The challenger: the server, or the proxy (login_delegate.cc); the origin
  // is the request's either way.
  const std::string host = proxy ? exchange->proxy_host : url.host;
  const int port = proxy ? exchange->proxy_port : url.EffectivePort();
  const bool handled = Notify([&] {
    return request_handler->GetAuthCredentials(
        browser_.get(), origin.substr(0, origin.size() - 1), proxy, host, port,
        challenge->realm, challenge->scheme, callback);
  });
  if (handled)
    return true;
  if (static_cast<CefAuthCallbackImpl*>(callback.get())->Claim()) {
    pending_challenge_.reset();
    return false;
  }
  return true;
}

void ResourceLoad::OnAuthAnswer(bool proxy, bool proceed, CefString username,
                                CefString password) {
  if (cancelled() || !pending_challenge_)
    return;
  std::shared_ptr<HttpExchange> unauthorized = std::move(pending_challenge_);
  if (!proceed) {
    Complete(*unauthorized);
    return;
  }
  if (pending_auth_.scheme != "basic") {
    // No token of another scheme can be made here: it goes as Chromium's
    // does when a handler cannot generate one (the scheme is disabled, the
    // request goes again without it, and the next scheme offered is asked).
    disabled_schemes_[proxy].insert(pending_auth_.scheme);
  } else {
    const std::string credentials = username.ToString() + ":" + password.ToString();
    const std::string value =
        "Basic " + CefBase64Encode(credentials.data(), credentials.size()).ToString();
    if (proxy) {
      proxy_authorization_ = value;
    } else {
      // Cached before the retry, whether the server takes them or not
      // (HttpAuthController::ResetAuth); a refusal removes them.
      authorization_ = value;
      const Url url = Url::Parse(unauthorized->url);
      Context()->AddServerCredentials(url.Origin(), pending_auth_.realm, "basic",
                                      url.path, value);
    }
  }
  Engine* engine = Engine::Get();
  if (engine)
    engine->PostNetworkTask(base::BindOnce(&ResourceLoad::Fetch, this));
}

void ResourceLoad::AskCertificate(std::shared_ptr<HttpExchange> exchange) {
  if (cancelled())
    return;
  const cef_errorcode_t error = exchange->error;
  CefRefPtr<CefRequestHandler> handler = RequestHandler();
  if (!handler) {
    CefPostTask(TID_IO, base::BindOnce(&ResourceLoad::OnCertificateAnswer, this,
                                       exchange, false));
    return;
  }
  CefRefPtr<CefCallback> callback = new CefCallbackImpl(
      "OnCertificateError", TID_IO,
      base::BindOnce(&ResourceLoad::OnCertificateAnswer, this, exchange),
      /*when_released=*/false);
  CefRefPtr<CefSSLInfo> ssl_info =
      new CefSSLInfoImpl(exchange->cert_status, exchange->certificate_der);
  const bool handled = Notify([&] {
    return handler->OnCertificateError(browser_.get(), error,
                                       request_->GetURL(), ssl_info, callback);
  });
  if (!handled && static_cast<CefCallbackImpl*>(callback.get())->Claim()) {
    CefPostTask(TID_IO, base::BindOnce(&ResourceLoad::OnCertificateAnswer, this,
                                       exchange, false));
  }
}

void ResourceLoad::OnCertificateAnswer(std::shared_ptr<HttpExchange> exchange,
                                       bool proceed) {
  if (cancelled())
    return;
  if (!proceed) {
    Fail(exchange->error);
    return;
  }
  // Chromium remembers the decision for the host, the certificate and the
  // error (SSLManager, "exceptions added as part of handling
  // OnCertificateError()" of cef_request_context.h).
  Context()->AddCertificateException(Url::Parse(exchange->url).host,
                                     exchange->certificate_der, exchange->error);
  ignore_certificate_errors_ = true;
  Engine* engine = Engine::Get();
  if (engine)
    engine->PostNetworkTask(base::BindOnce(&ResourceLoad::Fetch, this));
}

void ResourceLoad::OnRedirect(const HttpExchange& exchange) {
  const Url base = Url::Parse(exchange.url);
  CefString new_url = ResolveLocation(
      base, FindHeader(exchange.headers, "Location").ToString());
  if (!Url::Parse(new_url.ToString()).valid) {
    Fail(ERR_INVALID_REDIRECT);
    return;
  }
  if (handler_) {
    CefRefPtr<CefResponseImpl> response = MakeResponse(exchange);
    response->SetReadOnly(true);
    Notify([&] {
      handler_->OnResourceRedirect(browser_.get(), frame_.get(), request_.get(),
                                   response.get(), new_url);
    });
  }
  // Counted once the handler has seen it: its headers reach CEF first.
  if (++redirects_ >= kMaxRedirects) {
    Fail(ERR_TOO_MANY_REDIRECTS);
    return;
  }
  request_->SetURL(Url::Parse(new_url.ToString()).spec);
  // The earlier URL's cookies go (proxy_url_loader_factory.cc
  // ContinueToBeforeRedirect); the new one's are loaded for it.
  request_->SetHeaderByName("Cookie", CefString(), true);
  // 303, and 301/302 after POST, continue as GET without a body.
  const std::string method = AsciiLower(request_->GetMethod().ToString());
  if (exchange.status == 303 ||
      ((exchange.status == 301 || exchange.status == 302) && method == "post")) {
    request_->SetMethod("GET");
    request_->SetPostData(nullptr);
  }
  ResetAuthentication();
  if (is_navigation_)
    CefPostTask(TID_UI, base::BindOnce(&ResourceLoad::BeforeBrowse, this, true));
  else
    BeginRequest(false);
}

CefRefPtr<CefRequestHandler> ResourceLoad::RequestHandler() {
  CefRefPtr<CefClient> client = browser_ ? browser_->client() : nullptr;
  return client ? Notify([&] { return client->GetRequestHandler(); }) : nullptr;
}

bool ResourceLoad::OnResponseHeaders(const HttpExchange& exchange) {
  bool restart = false;
  bool url_changed = false;
  if (handler_) {
    CefRefPtr<CefResponseImpl> response = MakeResponse(exchange);
    response->SetReadOnly(true);
    request_->TrackChanges();
    const std::string url_before = request_->GetURL().ToString();
    // True restarts only a request the handler changed, as often as it asks.
    restart = Notify([&] {
      return handler_->OnResourceResponse(browser_.get(), frame_.get(),
                                          request_.get(), response.get());
    }) && request_->changed();
    url_changed = request_->GetURL().ToString() != url_before;
  }
  // A restarted response's cookies are never stored: CEF restarts before the
  // network saves them (resource_request_handler_wrapper.cc HandleResponse;
  // a changed URL is a redirect there, whose cookies are saved).
  if (!restart || url_changed)
    StoreCookies(exchange);
  if (!restart)
    return false;
  // The restarted request goes through GetResourceRequestHandler and
  // OnBeforeResourceLoad again.
  ResetAuthentication();
  BeginRequest(true);
  return true;
}

void ResourceLoad::StoreCookies(const HttpExchange& exchange) {
  const Url url = Url::Parse(exchange.url);
  for (const auto& [name, value] : exchange.headers) {
    if (AsciiLower(name.ToString()) == "set-cookie")
      CookieStore()->StoreFromHeader(url, value.ToString());
  }
}

void ResourceLoad::ResetAuthentication() {
  authorization_.clear();
  disabled_schemes_[0].clear();
  disabled_schemes_[1].clear();
  ignore_certificate_errors_ = false;
}

void ResourceLoad::Complete(const HttpExchange& exchange) {
  NotifyComplete(MakeResponse(exchange),
                 static_cast<int64_t>(exchange.data.size()));
  LoadResult result;
  result.url = exchange.url;
  if (is_navigation_ && exchange.status >= 400 && exchange.status < 600 &&
      exchange.data.empty()) {
    // Chromium shows its own error page for an HTTP error without a body
    // (content's NavigationRequest; the code is net_error_list.h's).
    result.error = ERR_HTTP_RESPONSE_CODE_FAILURE;
    Deliver(std::move(result));
    return;
  }
  result.status = exchange.status;
  std::string charset;
  ParseContentType(exchange.headers, &result.mime_type, &charset);
  result.data = exchange.data;
  result.no_store =
      AsciiLower(FindHeader(exchange.headers, "Cache-Control").ToString())
          .find("no-store") != std::string::npos;
  if (result.mime_type.empty() || result.mime_type == "text/html")
    result.title = ExtractTitle(exchange.data);
  Deliver(std::move(result));
}

void ResourceLoad::Fail(cef_errorcode_t error) {
  CefRefPtr<CefResponseImpl> response = new CefResponseImpl();
  response->SetError(error);
  NotifyComplete(response, 0);
  LoadResult result;
  result.error = error;
  result.url = request_->GetURL().ToString();
  Deliver(std::move(result));
}

void ResourceLoad::Deliver(LoadResult result) {
  // Callers may be on another thread; the function then posts itself and does the rest when it
  // runs again on the UI thread.
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, base::BindOnce(&ResourceLoad::Deliver, this,
                                       std::move(result)));
    return;
  }
  // A navigation cancelled while its result was in the queue reports nothing. A sub-resource that
  // gets this far still runs its callback.
  if (cancelled() && is_navigation_)
    return;
  if (is_navigation_) {
    browser_->OnNavigationResult(this, result);
  } else {
    if (browser_)
      browser_->OnSubresourceDone(this);
    // The callback can run only once; moving it out also releases what it holds.
    if (!done_.is_null())
      std::move(done_).Run(result);
  }
}

}  // namespace cef_standin
