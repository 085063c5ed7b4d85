// The cookie manager of one browser context's in-memory store (see
// Engine::CookieStoreFor). The network reads it for requests and fills it from
// Set-Cookie headers.
#ifndef CEF_LIBCEF_COOKIE_MANAGER_IMPL_H_
#define CEF_LIBCEF_COOKIE_MANAGER_IMPL_H_

#include <mutex>
#include <string>
#include <vector>

#include "include/cef_cookie.h"
#include "libcef/url.h"

namespace cef_standin {

class CefCookieManagerImpl : public CefCookieManager {
 public:
  // The "Cookie" header value for a request to |url| (empty if none).
  std::string CookieHeaderFor(const Url& url);
  // Stores the cookie of one Set-Cookie header of a response from |url|.
  void StoreFromHeader(const Url& url, const std::string& header);

  // CefCookieManager methods:
  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override;
  bool VisitUrlCookies(const CefString& url, bool includeHttpOnly,
                       CefRefPtr<CefCookieVisitor> visitor) override;
  bool SetCookie(const CefString& url, const CefCookie& cookie,
                 CefRefPtr<CefSetCookieCallback> callback) override;
  bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override;
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override;

 private:
  struct Entry {
    CefCookie cookie;
    std::string host;  // For host-only cookies (empty domain).
  };

  bool Matches(const Entry& entry, const Url& url, bool include_http_only);
  void Store(const Url& url, const CefCookie& cookie);
  void Visit(CefRefPtr<CefCookieVisitor> visitor, std::vector<CefCookie> cookies);

  std::mutex mutex_;
  std::vector<Entry> cookies_;  // Guarded by |mutex_|.

  IMPLEMENT_REFCOUNTING(CefCookieManagerImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_COOKIE_MANAGER_IMPL_H_
