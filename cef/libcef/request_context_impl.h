// Request contexts: the global one and those made by CreateContext. Each
// keeps its own preferences; the cookie store is that of its browser context:
// shared by contexts of the same cache path (the global one's is
// CefSettings.cache_path) or with the context it was made from, and a store of
// its own for an empty cache path.
#ifndef CEF_LIBCEF_REQUEST_CONTEXT_IMPL_H_
#define CEF_LIBCEF_REQUEST_CONTEXT_IMPL_H_

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "include/cef_request_context.h"
#include "include/cef_request_context_handler.h"
#include "libcef/cookie_manager_impl.h"
#include "libcef/values_impl.h"

namespace cef_standin {

// A server sign-in of the network session's authentication cache
// (net::HttpAuthCache): the credentials given for a realm of an origin, and
// the directories of the requests they were given for.
struct ServerCredentials {
  std::string origin;  // "scheme://host:port"
  std::string realm;
  std::string scheme;  // Lower case.
  std::string authorization;  // The Authorization value.
  std::vector<std::string> directories;  // Each ends with "/".
};

// What a browser context's request contexts share: its user-set preferences
// (pref_service of the browser context), its network session's authentication
// cache (net::HttpAuthCache: credentials a proxy accepted go with every later
// request through it, until it refuses them; a server's sign-ins go ahead of
// every request below the directory they were given for, and answer a later
// challenge of their realm, until the server refuses them) and the
// certificate errors allowed for a host (the SSL host state delegate).
struct PreferenceStore {
  std::mutex mutex;
  CefRefPtr<CefDictionaryValueImpl> values{new CefDictionaryValueImpl()};  // Guarded by |mutex|.
  // "host:port" of the proxy -> its Proxy-Authorization value. Guarded by |mutex|.
  std::map<std::string, std::string> proxy_credentials;
  std::vector<ServerCredentials> server_credentials;  // Guarded by |mutex|.
  // (host, certificate DER, error) allowed by a Continue. Guarded by |mutex|.
  std::set<std::tuple<std::string, std::vector<unsigned char>, int>> certificate_exceptions;
};

class CefRequestContextImpl : public CefRequestContext {
 public:
  CefRequestContextImpl(const CefRequestContextSettings& settings,
                        CefRefPtr<CefRequestContextHandler> handler,
                        bool global,
                        CefRefPtr<CefCookieManagerImpl> cookie_store,
                        std::shared_ptr<PreferenceStore> preferences);

  CefRefPtr<CefCookieManagerImpl> cookie_store() const { return cookie_store_; }
  std::shared_ptr<PreferenceStore> preference_store() const { return preferences_; }
  // The "proxy" preference as the network reads it. Any thread.
  CefRefPtr<CefDictionaryValue> ProxyPreference();
  // The proxy credentials of the browser context. Any thread.
  std::string ProxyCredentials(const std::string& proxy);
  void SetProxyCredentials(const std::string& proxy, const std::string& value);
  void ForgetProxyCredentials(const std::string& proxy, const std::string& value);
  // The server sign-ins of the browser context. Any thread.
  // The Authorization value that goes ahead to |path| of |origin|: the
  // sign-in given for a directory that holds it; empty without.
  std::string ServerCredentialsFor(const std::string& origin, const std::string& path);
  // The sign-in of a realm; empty without.
  std::string ServerCredentialsForRealm(const std::string& origin, const std::string& realm,
                                        const std::string& scheme);
  // Adds or updates the sign-in of the realm, and the directory of |path|.
  void AddServerCredentials(const std::string& origin, const std::string& realm,
                            const std::string& scheme, const std::string& path,
                            const std::string& authorization);
  // The server refused |authorization|: its sign-ins of |origin| go.
  void ForgetServerCredentials(const std::string& origin, const std::string& authorization);
  // Certificate errors a Continue allowed. Any thread.
  bool HasCertificateException(const std::string& host, const std::vector<unsigned char>& der,
                               int error);
  void AddCertificateException(const std::string& host, const std::vector<unsigned char>& der,
                               int error);

  // CefPreferenceManager methods:
  bool HasPreference(const CefString& name) override;
  CefRefPtr<CefValue> GetPreference(const CefString& name) override;
  CefRefPtr<CefDictionaryValue> GetAllPreferences(
      bool include_defaults) override;
  bool CanSetPreference(const CefString& name) override;
  bool SetPreference(const CefString& name, CefRefPtr<CefValue> value,
                     CefString& error) override;

  // CefRequestContext methods:
  bool IsSame(CefRefPtr<CefRequestContext> other) override;
  bool IsSharingWith(CefRefPtr<CefRequestContext> other) override;
  bool IsGlobal() override { return global_; }
  CefRefPtr<CefRequestContextHandler> GetHandler() override { return handler_; }
  CefString GetCachePath() override;
  CefRefPtr<CefCookieManager> GetCookieManager(
      CefRefPtr<CefCompletionCallback> callback) override;
  void ClearCertificateExceptions(
      CefRefPtr<CefCompletionCallback> callback) override;
  void ClearHttpAuthCredentials(
      CefRefPtr<CefCompletionCallback> callback) override;
  void CloseAllConnections(CefRefPtr<CefCompletionCallback> callback) override;

 private:
  const CefRequestContextSettings settings_;
  const CefRefPtr<CefRequestContextHandler> handler_;
  const bool global_;
  const CefRefPtr<CefCookieManagerImpl> cookie_store_;
  const std::shared_ptr<PreferenceStore> preferences_;

  IMPLEMENT_REFCOUNTING(CefRequestContextImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_REQUEST_CONTEXT_IMPL_H_
