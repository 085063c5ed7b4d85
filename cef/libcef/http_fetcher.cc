/*
 * Runs one blocking HTTP or HTTPS exchange through WinHTTP and fills an HttpExchange with status,
 * headers, body and certificate, or with a Chromium error code. ApplyProxyPreference sets the
 * exchange's proxy fields beforehand; Run then settles a PAC script through ResolveProxy, opens
 * session, connection and request in that order, and reads the body. Run's handles go through
 * Track into a mutex-guarded list shared with Cancel, so another thread can end a blocked call.
 * HttpProxyFor gives the proxy as a host and port, and needs the PAC step done first. The
 * remaining parsers read the content type and page title from a result.
 */
#include "libcef/http_fetcher.h"

#include <wincrypt.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "include/cef_parser.h"
#include "libcef/certificate_probe.h"
#include "libcef/pac_server.h"
#include "libcef/string_util.h"
#include "libcef/url.h"

namespace cef_standin {
namespace {

// 32 MiB, or 33,554,432 bytes. Run checks it after appending a chunk, so a stored body can exceed
// it by up to that chunk; reading then stops without an error.
constexpr size_t kMaxBody = 32 * 1024 * 1024;

// Carries the reasons for a failed TLS handshake from OnStatus to MapError. It lives on Run's
// stack and is reached through the request's context value, so it must outlive the send and
// receive calls.
struct SecureFailure {
  DWORD flags = 0;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                       DWORD length) {
  // The context is zero until WinHttpSendRequest supplies it, hence the test before the cast.
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context && info &&
      length >= sizeof(DWORD)) {
    reinterpret_cast<SecureFailure*>(context)->flags = *static_cast<DWORD*>(info);
  }
}

// WinHTTP's failures as Chromium's network errors.
cef_errorcode_t MapError(DWORD error, const SecureFailure& secure,
                         cef_cert_status_t* cert_status) {
  // The certificate status is written only for certificate errors and otherwise left as it was.
  // Run relies on this to decide whether there is a server certificate worth storing.
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return ERR_CONNECTION_REFUSED;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return ERR_NAME_NOT_RESOLVED;
    case ERROR_WINHTTP_TIMEOUT:
      return ERR_TIMED_OUT;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return ERR_CONNECTION_RESET;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return ERR_INVALID_RESPONSE;
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return ERR_RESPONSE_HEADERS_TOO_BIG;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return ERR_INVALID_URL;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return ERR_ABORTED;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      *cert_status = CERT_STATUS_COMMON_NAME_INVALID;
      return ERR_CERT_COMMON_NAME_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      *cert_status = CERT_STATUS_DATE_INVALID;
      return ERR_CERT_DATE_INVALID;
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      *cert_status = CERT_STATUS_AUTHORITY_INVALID;
      return ERR_CERT_AUTHORITY_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      *cert_status = CERT_STATUS_REVOKED;
      return ERR_CERT_REVOKED;
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      *cert_status = CERT_STATUS_INVALID;
      return ERR_CERT_INVALID;
    case ERROR_WINHTTP_SECURE_FAILURE: {
      // Several bits can be set at once, and the first test that matches wins: an unknown
      // authority together with a wrong host name is reported as ERR_CERT_AUTHORITY_INVALID. The
      // general INVALID_CERT bit comes last so that it does not hide a more exact reason. With no
      // known bit set, the failure counts as a protocol error.
      const DWORD f = secure.flags;
      if (f & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) {
        *cert_status = CERT_STATUS_AUTHORITY_INVALID;
        return ERR_CERT_AUTHORITY_INVALID;
      }
      if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
        *cert_status = CERT_STATUS_COMMON_NAME_INVALID;
        return ERR_CERT_COMMON_NAME_INVALID;
      }
      if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
        *cert_status = CERT_STATUS_DATE_INVALID;
        return ERR_CERT_DATE_INVALID;
      }
      if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) {
        *cert_status = CERT_STATUS_REVOKED;
        return ERR_CERT_REVOKED;
      }
      if (f & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) {
        *cert_status = CERT_STATUS_UNABLE_TO_CHECK_REVOCATION;
        return ERR_CERT_UNABLE_TO_CHECK_REVOCATION;
      }
      if (f & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) {
        *cert_status = CERT_STATUS_INVALID;
        return ERR_CERT_INVALID;
      }
      return ERR_SSL_PROTOCOL_ERROR;
    }
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return ERR_SSL_PROTOCOL_ERROR;
    default:
      return ERR_FAILED;
  }
}

std::wstring Wide(const std::string& utf8) {
  return Utf16ToWide(Utf8ToUtf16(utf8));
}

std::string QueryString(HINTERNET request, DWORD info) {
  DWORD size = 0;
  // This call is meant to fail: with no buffer it only reports the size needed. A missing header
  // gives a different error, and so an empty string.
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
    return {};
  // The size is in bytes and here includes the terminator: "OK" needs 6 bytes, so 3 characters.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX,
                           text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // After success the size no longer counts the terminator: 4 bytes for "OK", so the text is cut
  // to 2 characters.
  text.resize(size / sizeof(wchar_t));
  return Utf16ToUtf8(WideToUtf16(text));
}

void ParseHeaders(const std::string& raw, CefResponse::HeaderMap* headers) {
  size_t start = raw.find("\r\n");  // Skip the status line.
  // At the top of each pass, start is at the "\r\n" that ends the previous line, so adding 2
  // cannot go past the end of the text. For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" it goes from 15 to
  // 17, reads "A: b" up to 21, then meets empty lines, which have no colon and are skipped.
  while (start != std::string::npos && start < raw.size()) {
    start += 2;
    size_t end = raw.find("\r\n", start);
    const std::string line =
        raw.substr(start, end == std::string::npos ? std::string::npos
                                                   : end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
      std::string value = line.substr(colon + 1);
      const size_t first = value.find_first_not_of(" \t");
      value = first == std::string::npos ? std::string() : value.substr(first);
      // The map is a multimap, so repeated headers such as Set-Cookie stay separate entries.
      headers->emplace(FromUtf8(line.substr(0, colon)), FromUtf8(value));
    }
    start = end;
  }
}

// WinHTTP hands over a certificate context that the caller must free, so the encoded bytes are
// copied out first. Without a certificate the exchange is left unchanged.
void StoreCertificate(HINTERNET request, HttpExchange* exchange) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof(cert);
  if (WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert,
                         &size) &&
      cert) {
    exchange->certificate_der.assign(cert->pbCertEncoded,
                                     cert->pbCertEncoded + cert->cbCertEncoded);
    CertFreeCertificateContext(cert);
  }
}

// localhost, 127.0.0.0/8 and [::1].
bool IsLoopbackUrl(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos)
    return false;
  std::string host = url.substr(start + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  host = host.substr(host.find('@') == std::string::npos ? 0 : host.find('@') + 1);
  // Must come before the port is cut at the first colon, which would leave just "[" of an IPv6
  // address.
  if (host.rfind("[::1]", 0) == 0)
    return true;
  host = host.substr(0, host.find(':'));
  for (char& c : host)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return host == "localhost" || host.rfind("127.", 0) == 0;
}

// The proxy that the PAC script gives for |url|: a fixed server, or direct
// when the script answers DIRECT or cannot be run (Chromium's fallback when
// the script is not mandatory). Wine's WinHTTP ignores a per-request
// WINHTTP_OPTION_PROXY, so the answer becomes the session's.
void ResolvePacScript(const std::wstring& url, HttpExchange* exchange) {
  // Set first, so that each failure below leaves a direct connection.
  exchange->proxy_mode = HttpExchange::ProxyMode::kDirect;
  HINTERNET session = WinHttpOpen(L"CefStandin", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session)
    return;
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = exchange->pac_url.c_str();
  WINHTTP_PROXY_INFO info = {};
  if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy) {
      exchange->proxy_mode = HttpExchange::ProxyMode::kFixedServers;
      exchange->proxy_server = info.lpszProxy;
      // The script has already decided for this very URL, so an older bypass list must not
      // overrule it.
      exchange->proxy_bypass.clear();
    }
    // Both strings are allocated by WinHTTP and belong to the caller, whether or not the answer
    // was used.
    if (info.lpszProxy)
      GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass)
      GlobalFree(info.lpszProxyBypass);
  }
  WinHttpCloseHandle(session);
}

// The entries of a WinHTTP list (proxies or bypass rules), which semicolons
// or blanks separate.
std::vector<std::string> ListEntries(const std::wstring& list) {
  const std::string text = Utf16ToUtf8(WideToUtf16(list));
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("; ", start);
    if (end == std::string::npos)
      end = text.size();
    // Neighbouring separators give empty pieces, which are dropped: "a; b" yields "a" and "b".
    if (end > start)
      entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// Whether |host| is taken by |bypass|, WinHTTP's list of the Chromium bypass
// rules: "<local>" takes names without a dot, "<-loopback>" takes nothing
// (it only lifts the implicit loopback rule), other entries are patterns
// where "*" stands for any text, matched without regard to case. Entries it
// does not understand count as taking the host: the proxy then gets nothing
// that is meant for it alone.
bool Bypassed(const std::string& host, const std::wstring& bypass) {
  const std::string lower_host = AsciiLower(host);
  for (std::string entry : ListEntries(bypass)) {
    entry = AsciiLower(entry);
    if (entry == "<-loopback>")
      continue;
    if (entry == "<local>") {
      if (lower_host.find('.') == std::string::npos)
        return true;
      continue;
    }
    if (entry.find_first_of("/<>[]") != std::string::npos)
      return true;
    // Wildcard match, "*" any run of characters.
    size_t h = 0, p = 0, star = std::string::npos, mark = 0;
    // On a mismatch the latest "*" takes one more character and matching resumes after it; star is
    // its place in the entry, mark the host position to retry from. For "*.com" and "a.b.com",
    // mark moves from 0 to 3, after which ".com" fits to the end. The first dot matches too, but
    // "b" against "c" sends it back.
    while (h < lower_host.size()) {
      if (p < entry.size() && entry[p] == '*') {
        star = p++;
        mark = h;
      } else if (p < entry.size() && entry[p] == lower_host[h]) {
        ++p;
        ++h;
      } else if (star != std::string::npos) {
        p = star + 1;
        h = ++mark;
      } else {
        // With no "*" to fall back on, h stays short of the end and the entry does not match.
        break;
      }
    }
    // Stars left over match empty text, so "a*" takes the host "a".
    while (p < entry.size() && entry[p] == '*')
      ++p;
    if (h == lower_host.size() && p == entry.size())
      return true;
  }
  return false;
}

}  // namespace

// Takes ownership of the handle: from here on Cancel or Run's finish closes it. Testing the flag
// and adding to the list under one lock means that a handle opened while Cancel runs is closed
// either way. On false the handle is already closed and must not be used.
bool HttpFetcher::Track(HINTERNET handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) {
    WinHttpCloseHandle(handle);
    return false;
  }
  handles_.push_back(handle);
  return true;
}

void HttpFetcher::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  // Closing a handle makes a blocked call on it fail with
  // ERROR_WINHTTP_OPERATION_CANCELLED.
  for (auto it = handles_.rbegin(); it != handles_.rend(); ++it)
    WinHttpCloseHandle(*it);
  // Emptied so that finish, which Run calls later, does not close the same handles again.
  handles_.clear();
}

void HttpFetcher::Run(HttpExchange& exchange) {
  SecureFailure secure;
  // Cancelling closes handles under a running call, so the WinHTTP error alone does not tell why
  // it failed. The flag takes precedence and gives ERR_ABORTED.
  auto fail = [&](DWORD error) {
    bool cancelled;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled = cancelled_;
    }
    exchange.error = cancelled ? ERR_ABORTED
                               : MapError(error, secure, &exchange.cert_status);
  };
  // Closes in reverse order of opening: request, connection, session. After Cancel the list is
  // empty and this does nothing.
  auto finish = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it)
      WinHttpCloseHandle(*it);
    handles_.clear();
  };

  const std::wstring url = Wide(exchange.url);
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  // WinHttpCrackUrl copies the parts into these buffers and fails when one does not fit, so an
  // overlong host, path or query is reported as ERR_INVALID_URL.
  wchar_t host[256] = {}, path[8192] = {}, extra[8192] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 8192;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 8192;
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    exchange.error = ERR_INVALID_URL;
    return;
  }
  // The fragment never goes on the wire.
  std::wstring object = std::wstring(path) + extra;
  // For "/a?b#c" the path is "/a" and the extra part "?b#c", which gives "/a?b". Without a "#" the
  // whole text is kept.
  object = object.substr(0, object.find(L'#'));
  if (object.empty())
    object = L"/";
  const bool secure_scheme = parts.nScheme == INTERNET_SCHEME_HTTPS;

  ResolveProxy(&exchange);
  HINTERNET session = nullptr;
  switch (exchange.proxy_mode) {
    case HttpExchange::ProxyMode::kPacScript:  // Resolved above.
    case HttpExchange::ProxyMode::kDirect:
      session = WinHttpOpen(L"CefStandin", WINHTTP_ACCESS_TYPE_NO_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
      break;
    case HttpExchange::ProxyMode::kSystem:
      session = WinHttpOpen(L"CefStandin", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
      break;
    case HttpExchange::ProxyMode::kFixedServers:
      session = WinHttpOpen(
          L"CefStandin", WINHTTP_ACCESS_TYPE_NAMED_PROXY,
          exchange.proxy_server.c_str(),
          exchange.proxy_bypass.empty() ? WINHTTP_NO_PROXY_BYPASS
                                        : exchange.proxy_bypass.c_str(),
          0);
      break;
  }
  // No finish is needed here: either nothing was opened, or Track has closed the session. The
  // later failures have earlier handles to close.
  if (!session || !Track(session)) {
    fail(GetLastError());
    return;
  }
  const int timeout = static_cast<int>(exchange.timeout_ms);
  // The limit applies separately to resolving, connecting, sending and receiving, so an exchange
  // can take longer than timeout_ms in total.
  WinHttpSetTimeouts(session, timeout, timeout, timeout, timeout);
  HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
  if (!connection || !Track(connection)) {
    fail(GetLastError());
    finish();
    return;
  }
  HINTERNET request = WinHttpOpenRequest(
      connection, Wide(exchange.method).c_str(), object.c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      secure_scheme ? WINHTTP_FLAG_SECURE : 0);
  if (!request || !Track(request)) {
    fail(GetLastError());
    finish();
    return;
  }
  // A redirect comes back as an ordinary 3xx response with its Location header, which leaves
  // following it to the caller.
  DWORD option = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &option,
                   sizeof(option));
  // Cookies are the engine's business (its cookie manager), not WinHTTP's.
  option = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &option,
                   sizeof(option));
  if (exchange.ignore_certificate_errors) {
    option = SECURITY_FLAG_IGNORE_UNKNOWN_CA |
             SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
             SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
             SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &option,
                     sizeof(option));
  }
  // Set before sending, since the handshake takes place during the send.
  WinHttpSetStatusCallback(request, &OnStatus,
                           WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

  std::wstring headers;
  for (const auto& [name, value] : exchange.request_headers)
    headers += name.ToWString() + L": " + value.ToWString() + L"\r\n";
  // A header length of -1 makes WinHTTP measure the zero-terminated text. The body size is given
  // twice, as the bytes passed now and as the total, because the whole body goes out with this
  // call. The last argument is the context that OnStatus receives.
  const BOOL sent = WinHttpSendRequest(
      request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
      headers.empty() ? 0 : static_cast<DWORD>(-1),
      exchange.body.empty() ? WINHTTP_NO_REQUEST_DATA
                            : const_cast<char*>(exchange.body.data()),
      static_cast<DWORD>(exchange.body.size()),
      static_cast<DWORD>(exchange.body.size()),
      reinterpret_cast<DWORD_PTR>(&secure));
  if (!sent || !WinHttpReceiveResponse(request, nullptr)) {
    // Saved at once, because the calls that follow can overwrite the thread's last error and the
    // value is needed again after finish.
    const DWORD error = GetLastError();
    fail(error);
    // The certificate is read from the request handle, so this has to happen before finish closes
    // it.
    if (exchange.cert_status != CERT_STATUS_NONE)
      StoreCertificate(request, &exchange);
    finish();
    if (error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR && secure_scheme &&
        !exchange.ignore_certificate_errors && exchange.error != ERR_ABORTED) {
      // Wine's way of failing an untrusted certificate: learn it as
      // Chromium's handshake would.
      std::vector<uint8_t> der =
          FetchServerCertificate(host, parts.nPort, exchange.timeout_ms);
      cef_cert_status_t cert_status = CERT_STATUS_NONE;
      const cef_errorcode_t cert_error =
          der.empty() ? ERR_NONE : VerifyServerCertificate(der, host, &cert_status);
      if (cert_error != ERR_NONE) {
        exchange.error = cert_error;
        exchange.cert_status = cert_status;
        exchange.certificate_der = std::move(der);
      }
    }
    return;
  }
  if (secure_scheme)
    StoreCertificate(request, &exchange);

  DWORD status = 0, size = sizeof(status);
  // The number flag makes WinHTTP write the code as a DWORD instead of text. If the query fails,
  // the status stays 0.
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                      WINHTTP_NO_HEADER_INDEX);
  exchange.status = static_cast<int>(status);
  exchange.status_text = QueryString(request, WINHTTP_QUERY_STATUS_TEXT);
  ParseHeaders(QueryString(request, WINHTTP_QUERY_RAW_HEADERS_CRLF),
               &exchange.headers);

  // Zero bytes available marks the end of the body. A failure partway sets the error but keeps the
  // status, the headers and the data read so far, so callers must look at the error first.
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      fail(GetLastError());
      break;
    }
    if (available == 0)
      break;
    std::string chunk(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk.data(), available, &read)) {
      fail(GetLastError());
      break;
    }
    // Fewer bytes than announced may arrive, so only those actually read are appended.
    exchange.data.append(chunk.data(), read);
    if (read == 0 || exchange.data.size() > kMaxBody)
      break;
  }
  finish();
}

void ParseContentType(const CefResponse::HeaderMap& headers,
                      std::string* mime_type, std::string* charset) {
  // The first Content-Type header decides. Without one, both outputs keep the caller's values, and
  // so does the charset when the header names none. For example, Text/HTML ; charset="UTF-8" gives
  // text/html and utf-8.
  for (const auto& [name, value] : headers) {
    if (AsciiLower(name.ToString()) != "content-type")
      continue;
    const std::string text = value.ToString();
    const size_t semicolon = text.find(';');
    std::string mime = text.substr(0, semicolon);
    // For a blank type the search gives npos, and adding 1 wraps to 0, so everything is erased.
    mime.erase(mime.find_last_not_of(" \t") + 1);
    *mime_type = AsciiLower(mime);
    const std::string lower = AsciiLower(text);
    const size_t cs = lower.find("charset=");
    if (cs != std::string::npos) {
      // The position comes from the lower-case copy but is used on the original text, so both must
      // have the same length; 8 is the length of "charset=".
      std::string value_part = text.substr(cs + 8);
      value_part = value_part.substr(0, value_part.find(';'));
      value_part.erase(std::remove(value_part.begin(), value_part.end(), '"'),
                       value_part.end());
      *charset = AsciiLower(value_part);
    }
    return;
  }
}

std::string ExtractTitle(const std::string& html) {
  // Tags are searched for in the lower-case copy, while the title is cut from the original to keep
  // its case.
  const std::string lower = AsciiLower(html);
  size_t open = lower.find("<title");
  // The name must end right after its six characters, at ">" or whitespace, so a tag such as
  // "<titlebar>" is passed over.
  while (open != std::string::npos && open + 6 < lower.size() &&
         lower[open + 6] != '>' && !std::isspace(static_cast<unsigned char>(lower[open + 6]))) {
    open = lower.find("<title", open + 6);
  }
  if (open == std::string::npos)
    return {};
  const size_t start = lower.find('>', open);
  if (start == std::string::npos)
    return {};
  const size_t end = lower.find("</title", start);
  // In "<title>Hi</title>" start is 6 and end is 9, so 2 characters are taken from position 7.
  // Without a closing tag, the rest of the document is the title.
  std::string raw = html.substr(start + 1, end == std::string::npos
                                               ? std::string::npos
                                               : end - start - 1);
  // Decode the common entities.
  static const struct {
    const char* entity;
    const char* text;
  } kEntities[] = {{"&amp;", "&"},  {"&lt;", "<"},   {"&gt;", ">"},
                   {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"},
                   {"&nbsp;", " "}};
  std::string decoded;
  // Decoding is a single pass and replaced text is not read again: "&amp;lt;" gives "&lt;", not
  // "<". Entities outside the table stay as written.
  for (size_t i = 0; i < raw.size();) {
    bool replaced = false;
    if (raw[i] == '&') {
      for (const auto& e : kEntities) {
        const size_t n = std::char_traits<char>::length(e.entity);
        if (raw.compare(i, n, e.entity) == 0) {
          decoded += e.text;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced)
      decoded.push_back(raw[i++]);
  }
  // Whitespace runs collapse to one space, and the ends are trimmed.
  std::string title;
  // Marks a space that is due but not yet written. It is written only when another character
  // follows, which trims the end, and it is not set while the title is empty, which trims the
  // start: "  a \n b " gives "a b".
  bool space = false;
  for (char c : decoded) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !title.empty();
      continue;
    }
    if (space)
      title.push_back(' ');
    space = false;
    title.push_back(c);
  }
  return title;
}

// Afterwards the mode is no longer kPacScript, so a second call does nothing. It must run before
// HttpProxyFor, which answers false for an unresolved script.
void ResolveProxy(HttpExchange* exchange) {
  if (exchange->proxy_mode == HttpExchange::ProxyMode::kPacScript)
    ResolvePacScript(Wide(exchange->url), exchange);
}

// False means that this function has no HTTP proxy to offer: another mode, a bypassed host, a
// proxy of another scheme or an unusable port. The outputs may have been written by then, so use
// them only on true.
bool HttpProxyFor(const HttpExchange& exchange, std::string* host, int* port) {
  if (exchange.proxy_mode != HttpExchange::ProxyMode::kFixedServers)
    return false;
  const Url url = Url::Parse(exchange.url);
  if (!url.valid || Bypassed(url.host, exchange.proxy_bypass))
    return false;
  std::string chosen;
  bool chosen_for_scheme = false;
  // An entry for the URL's scheme beats a bare one wherever it stands, and the first of its kind
  // wins. For an https URL, "p:1;https=b:81" first picks "p:1" and then replaces it with "b:81".
  for (const std::string& entry : ListEntries(exchange.proxy_server)) {
    const size_t equals = entry.find('=');
    if (equals != std::string::npos) {
      if (AsciiLower(entry.substr(0, equals)) == url.scheme && !chosen_for_scheme) {
        chosen = entry.substr(equals + 1);
        chosen_for_scheme = true;
      }
    } else if (chosen.empty()) {
      chosen = entry;
    }
  }
  const size_t separator = chosen.find("://");
  if (separator != std::string::npos) {
    if (AsciiLower(chosen.substr(0, separator)) != "http")
      return false;
    chosen = chosen.substr(separator + 3);
  }
  if (chosen.empty())
    return false;
  // "[::1]:8080", "proxy:8080", "proxy".
  const size_t bracket = chosen.rfind(']');
  const size_t colon = chosen.rfind(':');
  *port = 80;
  // A colon before the bracket belongs to an IPv6 address. In "[::1]" the last colon is at 2 and
  // the bracket at 4, so the port stays 80; in "[::1]:8080" the colon is at 5, and the host keeps
  // its brackets.
  if (colon != std::string::npos &&
      (bracket == std::string::npos || colon > bracket)) {
    const std::string digits = chosen.substr(colon + 1);
    // At most five digits reach stoi, so it cannot overflow; values from 65536 to 99999 are turned
    // down by the range check at the end.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    *port = std::stoi(digits);
    chosen = chosen.substr(0, colon);
  }
  *host = AsciiLower(chosen);
  return !host->empty() && *port > 0 && *port < 65536;
}

void ApplyProxyPreference(CefRefPtr<CefDictionaryValue> proxy,
                          HttpExchange* exchange) {
  // The default that each early return for an incomplete dictionary leaves in place. The
  // exchange's URL must be set before this call, because the loopback tests read it.
  exchange->proxy_mode = HttpExchange::ProxyMode::kSystem;
  if (!proxy)
    return;
  const std::string mode = proxy->GetString("mode").ToString();
  if (mode == "direct") {
    exchange->proxy_mode = HttpExchange::ProxyMode::kDirect;
  } else if (mode == "fixed_servers") {
    const std::string server = proxy->GetString("server").ToString();
    if (server.empty())
      return;  // "Proxy rules missing": the dictionary is not used.
    const std::string bypass_list = proxy->GetString("bypass_list").ToString();
    // Chromium's implicit rules: loopback addresses never use a proxy unless
    // the list removes them with "<-loopback>" (proxy_bypass_rules.cc).
    if (IsLoopbackUrl(exchange->url) &&
        bypass_list.find("<-loopback>") == std::string::npos) {
      exchange->proxy_mode = HttpExchange::ProxyMode::kDirect;
      return;
    }
    exchange->proxy_mode = HttpExchange::ProxyMode::kFixedServers;
    exchange->proxy_server = Wide(server);
    // Chromium's bypass list is comma separated, WinHTTP's semicolon.
    std::wstring bypass = Wide(bypass_list);
    for (wchar_t& c : bypass) {
      if (c == L',')
        c = L';';
    }
    exchange->proxy_bypass = bypass;
  } else if (mode == "pac_script") {
    const std::string pac_url = proxy->GetString("pac_url").ToString();
    if (pac_url.empty())
      return;  // No script: the dictionary is not used.
    // Loopback addresses go direct without asking the script; this mode reads no bypass list that
    // could lift the rule.
    if (IsLoopbackUrl(exchange->url)) {
      exchange->proxy_mode = HttpExchange::ProxyMode::kDirect;
      return;
    }
    std::wstring url = Wide(pac_url);
    if (pac_url.rfind("data:", 0) == 0) {
      // A script given as text: served to WinHTTP from the engine's own port.
      const size_t comma = pac_url.find(',');
      if (comma == std::string::npos)
        return;
      const std::string header = pac_url.substr(0, comma);
      std::string script = pac_url.substr(comma + 1);
      // Only a header that ends in ";base64", 7 characters, marks the script as encoded.
      if (header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0) {
        CefRefPtr<CefBinaryValue> decoded = CefBase64Decode(script);
        // The buffer is sized before GetData fills it. A failed decode leaves an empty script,
        // which is still passed on to ServePacScript.
        script.assign(decoded ? decoded->GetSize() : 0, '\0');
        if (decoded && !script.empty())
          decoded->GetData(script.data(), script.size(), 0);
      }
      url = ServePacScript(script);
      // An empty URL means there is nothing for WinHTTP to load. The mode is changed only after
      // this test, so the system's settings stay in force.
      if (url.empty())
        return;
    }
    exchange->proxy_mode = HttpExchange::ProxyMode::kPacScript;
    exchange->pac_url = url;
  }
  // "system", "auto_detect" and anything else: the system's settings.
}

}  // namespace cef_standin
