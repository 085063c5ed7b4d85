// One HTTP(S) exchange over WinHTTP, run to completion on the calling thread
// (a network thread of the engine, never a CEF thread). Redirects are not
// followed: the caller sees each 3xx and decides, as CEF's loader does.
#ifndef CEF_LIBCEF_HTTP_FETCHER_H_
#define CEF_LIBCEF_HTTP_FETCHER_H_

#include <windows.h>

#include <winhttp.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_response.h"
#include "include/cef_values.h"

namespace cef_standin {

struct HttpExchange {
  // Request.
  std::string url;     // Canonical, UTF-8.
  std::string method;  // "GET", "POST", ...
  CefResponse::HeaderMap request_headers;
  std::string body;
  bool ignore_certificate_errors = false;
  DWORD timeout_ms = 30000;
  // How WinHTTP reaches the server: the system's settings (WinHTTP's default
  // proxy), no proxy, |proxy_server| (WinHTTP's proxy list) with
  // |proxy_bypass|, or the PAC script at |pac_url| (WinHttpGetProxyForUrl;
  // direct when it gives no proxy).
  enum class ProxyMode { kSystem, kDirect, kFixedServers, kPacScript };
  ProxyMode proxy_mode = ProxyMode::kSystem;
  std::wstring proxy_server;
  std::wstring proxy_bypass;
  std::wstring pac_url;
  // The HTTP proxy that carries a plain http request, when the caller has
  // looked it up (HttpProxyFor): its credentials are the proxy's business.
  std::string proxy_host;  // Empty: none.
  int proxy_port = 0;
  std::string ProxyAuthority() const {
    return proxy_host + ":" + std::to_string(proxy_port);
  }

  // Response (or failure).
  cef_errorcode_t error = ERR_NONE;
  int status = 0;
  std::string status_text;
  CefResponse::HeaderMap headers;
  std::string data;
  cef_cert_status_t cert_status = CERT_STATUS_NONE;
  std::vector<uint8_t> certificate_der;  // The server's, when known.
};

class HttpFetcher {
 public:
  HttpFetcher() = default;
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  // Blocking. Fills the response part of |exchange|.
  void Run(HttpExchange& exchange);

  // Any thread: ends a running exchange with ERR_ABORTED.
  void Cancel();

 private:
  bool Track(HINTERNET handle);

  std::mutex mutex_;
  bool cancelled_ = false;            // Guarded by |mutex_|.
  std::vector<HINTERNET> handles_;    // Guarded by |mutex_|.
};

// The request context's "proxy" preference, read as Chromium reads its
// dictionary (components/proxy_config/proxy_config_dictionary.h, "mode",
// "server", "pac_url", "bypass_list"; PrefProxyConfigTrackerImpl): a
// dictionary it does not understand leaves the system's settings in force.
void ApplyProxyPreference(CefRefPtr<CefDictionaryValue> proxy,
                          HttpExchange* exchange);

// Runs the PAC script of |exchange| for its URL, leaving a fixed server or
// direct, as Chromium resolves the proxy before the request goes out.
// Blocking: a network thread. Other modes are left as they are.
void ResolveProxy(HttpExchange* exchange);

// The HTTP proxy that carries |exchange| to its server: with a fixed server
// whose bypass list does not take the URL, the entry of the list for the
// URL's scheme (Chromium's ProxyConfig::ProxyRules: "host:port",
// "http=host:port;https=...", an optional "http://"), port 80 when none is
// given. False for direct, the system's settings and non-HTTP proxies.
bool HttpProxyFor(const HttpExchange& exchange, std::string* host, int* port);

// The Content-Type parts of |headers|.
void ParseContentType(const CefResponse::HeaderMap& headers,
                      std::string* mime_type, std::string* charset);

// The text of an HTML document's <title>, whitespace collapsed and basic
// entities decoded; empty when there is none.
std::string ExtractTitle(const std::string& html);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_HTTP_FETCHER_H_
