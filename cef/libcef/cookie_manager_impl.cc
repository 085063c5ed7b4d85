/*
 * Keeps cookies in a list in memory and picks out those that belong to a URL. They come in through
 * SetCookie, which normalizes them with SanitizeCookie, or through StoreFromHeader, which parses a
 * Set-Cookie header; both end in Store, which replaces a cookie of the same identity. Matches
 * makes the choice for request headers, visits by URL and deletions by URL. mutex_ guards the list
 * and is not held while application code runs: visitors work on a snapshot on the UI thread, and
 * completion callbacks are posted there.
 */
#include "libcef/cookie_manager_impl.h"

#include "include/wrapper/cef_closure_task.h"
#include "libcef/record.h"
#include "libcef/string_util.h"

namespace cef_standin {
namespace {

std::string Text(const cef_string_t& s) {
  return CefString(&s).ToString();
}

// Counts the UTF-8 bytes of name and value together; a sum of exactly 4096 still passes.
constexpr size_t kMaxNameValueSize = 4096;

bool IsIpAddress(const std::string& host) {
  if (!host.empty() && host[0] == '[')
    return true;
  return !host.empty() &&
         host.find_first_not_of("0123456789.") == std::string::npos;
}

// Secure cookies are for cryptographic schemes and for localhost, which
// Chromium trusts (cookie_util::ProvisionalAccessScheme).
bool MayUseSecureCookies(const Url& url) {
  if (url.scheme == "https" || url.scheme == "wss")
    return true;
  // ".localhost" has ten characters, so the size test asks for at least one more in front of it.
  const std::string& host = url.host;
  return host == "localhost" || host == "[::1]" ||
         (host.size() > 10 &&
          host.compare(host.size() - 10, 10, ".localhost") == 0) ||
         host.rfind("127.", 0) == 0;
}

bool HasControl(const std::string& text, bool allow_tab) {
  // Unsigned, because the bytes of non-ASCII UTF-8 text would be negative as signed characters and
  // pass for control characters.
  for (unsigned char c : text) {
    if ((c < 0x20 && !(allow_tab && c == '\t')) || c == 0x7F)
      return true;
  }
  return false;
}

bool HasOuterSpace(const std::string& text) {
  return !text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                           text.back() == ' ' || text.back() == '\t');
}

// An attribute value as ParsedCookie keeps it: no terminator or ';', no
// white space around it.
bool IsAttributeValue(const std::string& text) {
  return text.find_first_of(";\r\n", 0) == std::string::npos &&
         text.find('\0') == std::string::npos && !HasOuterSpace(text);
}

// CanonicalCookie::CreateSanitizedCookie and then the checks of
// IsSetPermittedInContext that CEF's SetCookie meets: false when Chromium
// excludes the cookie. |canonical| gets the cookie as stored.
bool SanitizeCookie(const Url& url, const CefCookie& cookie,
                    CefCookie* canonical) {
  const std::string name = Text(cookie.name);
  const std::string value = Text(cookie.value);
  const std::string path = Text(cookie.path);
  const std::string domain = AsciiLower(Text(cookie.domain));
  // A '=' is refused in the name, since the first one ends the name in a header, but allowed in
  // the value. The value may also contain a tab between other characters. Either of the two may be
  // empty, but not both.
  if (name.find_first_of("=;") != std::string::npos || HasOuterSpace(name) ||
      HasControl(name, false) || !IsAttributeValue(value) ||
      HasControl(value, true) || (name.empty() && value.empty()) ||
      name.size() + value.size() > kMaxNameValueSize) {
    return false;
  }
  // An empty path is accepted here and gets its default further down.
  if (!IsAttributeValue(domain) || !IsAttributeValue(path) ||
      (!path.empty() && path[0] != '/')) {
    return false;
  }
  *canonical = cookie;
  if (!domain.empty()) {
    // The domain must match the URL's host; an IP address only itself.
    const std::string bare = domain[0] == '.' ? domain.substr(1) : domain;
    if (IsIpAddress(url.host)) {
      if (bare != url.host)
        return false;
      // Without a domain the cookie is host-only: Matches then compares the URL's host with the
      // host kept in the entry.
      CefString(&canonical->domain) = std::string();
    } else {
      // A parent domain matches only at a dot. For the bare domain "b.com", the host "a.b.com" is
      // compared from index 1 and matches ".b.com"; "ab.com" is compared from index 0 and does
      // not.
      const bool matches =
          url.host == bare ||
          (url.host.size() > bare.size() &&
           url.host.compare(url.host.size() - bare.size() - 1,
                            std::string::npos, "." + bare) == 0);
      if (bare.empty() || !matches)
        return false;
      // One spelling for both forms, so that "b.com" and ".b.com" count as the same domain when
      // Store looks for a cookie to replace.
      CefString(&canonical->domain) = "." + bare;
    }
  }
  if (path.empty()) {
    // The default path is the directory of the URL's path without its last slash: "/a/b/c" gives
    // "/a/b", and "/a" gives "/".
    const size_t slash = url.path.rfind('/');
    CefString(&canonical->path) = slash == 0 || slash == std::string::npos
                                      ? std::string("/")
                                      : url.path.substr(0, slash);
  }
  const bool secure_allowed = MayUseSecureCookies(url);
  // The prefix rules test the domain and path the caller passed, not the canonical ones. A
  // "__Host-" cookie therefore needs an explicit "/" as its path; an empty path is refused even
  // where the default would be "/".
  if (name.rfind("__Secure-", 0) == 0 && !(cookie.secure && secure_allowed))
    return false;
  if (name.rfind("__Host-", 0) == 0 &&
      !(cookie.secure && secure_allowed && domain.empty() && path == "/")) {
    return false;
  }
  // IsSetPermittedInContext: a cookieable scheme, Secure only where secure
  // cookies may be used, SameSite=None only with Secure.
  if (url.scheme != "http" && url.scheme != "https" && url.scheme != "ws" &&
      url.scheme != "wss") {
    return false;
  }
  if (cookie.secure && !secure_allowed)
    return false;
  if (cookie.same_site == CEF_COOKIE_SAME_SITE_NO_RESTRICTION && !cookie.secure)
    return false;
  return true;
}

// The visitor sets *delete_cookie through a reference. Because of noexcept, an exception from the
// visitor ends the process here instead of unwinding into the task runner.
void NotifyVisit(CefCookieVisitor* visitor, const CefCookie& cookie, int count,
                 int total, bool* keep_going, bool* delete_cookie) noexcept {
  *keep_going = visitor->Visit(cookie, count, total, *delete_cookie);
}

}  // namespace

bool CefCookieManagerImpl::Matches(const Entry& entry, const Url& url,
                                   bool include_http_only) {
  const CefCookie& c = entry.cookie;
  if (c.httponly && !include_http_only)
    return false;
  if (c.secure && !MayUseSecureCookies(url))
    return false;
  std::string domain = AsciiLower(Text(c.domain));
  // An empty domain marks a host-only cookie, which needs the very host that set it. Otherwise the
  // host must equal the domain or end in a dot and the domain, as in SanitizeCookie.
  if (domain.empty()) {
    if (url.host != entry.host)
      return false;
  } else {
    if (domain[0] == '.')
      domain.erase(0, 1);
    if (url.host != domain &&
        (url.host.size() <= domain.size() ||
         url.host.compare(url.host.size() - domain.size() - 1, std::string::npos,
                          "." + domain) != 0)) {
      return false;
    }
  }
  const std::string path = Text(c.path).empty() ? "/" : Text(c.path);
  return url.path.compare(0, path.size(), path) == 0;
}

std::string CefCookieManagerImpl::CookieHeaderFor(const Url& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string header;
  for (const auto& entry : cookies_) {
    // HttpOnly cookies are included, since the attribute hides a cookie from scripts and not from
    // requests. The header follows the order of the list, where a replaced cookie moves to the
    // end.
    if (!Matches(entry, url, true))
      continue;
    if (!header.empty())
      header += "; ";
    header += Text(entry.cookie.name) + "=" + Text(entry.cookie.value);
  }
  return header;
}

void CefCookieManagerImpl::Store(const Url& url, const CefCookie& cookie) {
  Entry entry;
  entry.cookie = cookie;
  entry.host = url.host;
  // A cookie that brings its own creation time keeps it.
  if (entry.cookie.creation.val == 0)
    entry.cookie.creation = cef_basetime_now();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
    // Name, domain, path and setting host together identify a cookie. As every insertion comes
    // through here, at most one entry can match, and the search may stop at the first.
    if (Text(it->cookie.name) == Text(cookie.name) &&
        Text(it->cookie.domain) == Text(cookie.domain) &&
        Text(it->cookie.path) == Text(cookie.path) && it->host == entry.host) {
      cookies_.erase(it);
      break;
    }
  }
  cookies_.push_back(std::move(entry));
}

void CefCookieManagerImpl::StoreFromHeader(const Url& url,
                                           const std::string& header) {
  // Filled part by part. "id=1; Path=/x; Secure" gives the name "id", the value "1", the path "/x"
  // and the secure flag.
  CefCookie cookie;
  size_t start = 0;
  bool first = true;
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos)
      end = header.size();
    std::string part = header.substr(start, end - start);
    const size_t b = part.find_first_not_of(" \t");
    part = b == std::string::npos ? std::string() : part.substr(b);
    // For an empty part find_last_not_of returns npos, and npos + 1 wraps to 0, so the erase stays
    // within range.
    part.erase(part.find_last_not_of(" \t") + 1);
    const size_t eq = part.find('=');
    const std::string name = part.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
    if (first) {
      // A header without a cookie name stores nothing, whatever attributes follow.
      if (name.empty())
        return;
      CefString(&cookie.name) = name;
      CefString(&cookie.value) = value;
      first = false;
    } else {
      // Attribute names are compared without regard to case; their values are kept as written.
      const std::string key = AsciiLower(name);
      if (key == "domain")
        CefString(&cookie.domain) = value;
      else if (key == "path")
        CefString(&cookie.path) = value;
      else if (key == "secure")
        cookie.secure = 1;
      else if (key == "httponly")
        cookie.httponly = 1;
    }
    start = end + 1;
  }
  // The same default as in SanitizeCookie: the directory of the URL's path, or "/".
  if (CefString(&cookie.path).empty()) {
    const size_t slash = url.path.rfind('/');
    CefString(&cookie.path) = slash == 0 || slash == std::string::npos
                                  ? std::string("/")
                                  : url.path.substr(0, slash);
  }
  Store(url, cookie);
}

void CefCookieManagerImpl::Visit(CefRefPtr<CefCookieVisitor> visitor,
                                 std::vector<CefCookie> cookies) {
  // The total is that of the snapshot and stays fixed, even if the store changes between two calls
  // of the visitor.
  const int total = static_cast<int>(cookies.size());
  for (int i = 0; i < total; ++i) {
    bool keep_going = true, delete_cookie = false;
    NotifyVisit(visitor.get(), cookies[i], i, total, &keep_going,
                &delete_cookie);
    // The lock is taken only after the visitor has returned, so the visitor may itself call the
    // manager. The store may have changed since the snapshot, so the entry is searched for again;
    // if it is gone, nothing happens.
    if (delete_cookie) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
        if (Text(it->cookie.name) == Text(cookies[i].name) &&
            Text(it->cookie.domain) == Text(cookies[i].domain) &&
            Text(it->cookie.path) == Text(cookies[i].path)) {
          cookies_.erase(it);
          break;
        }
      }
    }
    // Checked after the deletion, so a visitor can delete a cookie and stop in the same call.
    if (!keep_going)
      break;
  }
}

bool CefCookieManagerImpl::VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) {
  if (!visitor)
    return false;
  std::vector<CefCookie> cookies;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : cookies_)
      cookies.push_back(entry.cookie);
  }
  // True means that the visit was posted, not that it has run. With an empty store it is still
  // true, though the visitor is never called.
  return CefPostTask(TID_UI, base::BindOnce(&CefCookieManagerImpl::Visit, this,
                                            visitor, std::move(cookies)));
}

bool CefCookieManagerImpl::VisitUrlCookies(const CefString& url,
                                           bool includeHttpOnly,
                                           CefRefPtr<CefCookieVisitor> visitor) {
  const Url parsed = Url::Parse(url.ToString());
  if (!visitor || !parsed.valid)
    return false;
  std::vector<CefCookie> cookies;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : cookies_) {
      if (Matches(entry, parsed, includeHttpOnly))
        cookies.push_back(entry.cookie);
    }
  }
  return CefPostTask(TID_UI, base::BindOnce(&CefCookieManagerImpl::Visit, this,
                                            visitor, std::move(cookies)));
}

bool CefCookieManagerImpl::SetCookie(const CefString& url,
                                     const CefCookie& cookie,
                                     CefRefPtr<CefSetCookieCallback> callback) {
  // An invalid URL fails at once; a cookie Chromium refuses reaches the
  // callback as false (cookie_manager_impl.cc).
  const Url parsed = Url::Parse(url.ToString());
  CefCookie canonical;
  // SanitizeCookie sees only URLs that parsed, and |canonical| counts only when this is true.
  const bool included = parsed.valid && SanitizeCookie(parsed, cookie, &canonical);
  // Recorded before the first return, so calls with an invalid URL and refused cookies show up as
  // well.
  RecordCall("CefCookieManager::SetCookie",
             {{"url", url.ToString()},
              {"cookie",
               {{"name", Text(cookie.name)},
                {"value", Text(cookie.value)},
                {"domain", Text(cookie.domain)},
                {"path", Text(cookie.path)},
                {"secure", cookie.secure},
                {"httponly", cookie.httponly},
                {"has_expires", cookie.has_expires},
                {"expires", cookie.expires.val},
                {"same_site", cookie.same_site},
                {"priority", cookie.priority}}},
              {"included", included}});
  if (!parsed.valid)
    return false;
  // Stored before the callback is posted, so the callback already finds the cookie in the store.
  if (included)
    Store(parsed, canonical);
  if (callback) {
    CefPostTask(TID_UI, base::BindOnce(
                            [](CefRefPtr<CefSetCookieCallback> c,
                               bool success) noexcept { c->OnComplete(success); },
                            callback, included));
  }
  return true;
}

bool CefCookieManagerImpl::DeleteCookies(
    const CefString& url, const CefString& cookie_name,
    CefRefPtr<CefDeleteCookiesCallback> callback) {
  const std::string name = cookie_name.ToString();
  const Url parsed = Url::Parse(url.ToString());
  int deleted = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = cookies_.begin(); it != cookies_.end();) {
      // An empty URL matches every cookie, as does an empty name below, so a call with both empty
      // clears the store. A URL that is given but does not parse matches nothing: the count stays
      // 0 and the method still returns true.
      const bool url_ok = url.empty() || (parsed.valid && Matches(*it, parsed, true));
      const bool name_ok = name.empty() || Text(it->cookie.name) == name;
      if (url_ok && name_ok) {
        // erase returns the following element, so only the other branch advances.
        it = cookies_.erase(it);
        ++deleted;
      } else {
        ++it;
      }
    }
  }
  if (callback) {
    CefPostTask(TID_UI, base::BindOnce(
                            [](CefRefPtr<CefDeleteCookiesCallback> c,
                               int n) noexcept { c->OnComplete(n); },
                            callback, deleted));
  }
  return true;
}

// The cookies live in memory and there is nothing to write, so this only posts the completion.
bool CefCookieManagerImpl::FlushStore(CefRefPtr<CefCompletionCallback> callback) {
  if (callback) {
    CefPostTask(TID_UI, base::BindOnce(
                            [](CefRefPtr<CefCompletionCallback> c) noexcept {
                              c->OnComplete();
                            },
                            callback));
  }
  return true;
}

}  // namespace cef_standin
