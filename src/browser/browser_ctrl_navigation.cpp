// The browser control's navigation filter: the before-resource-load decision on CEF's IO thread, the URL
// pattern lists and their matching, the hand-off of a new address to the host with its navigate-ack, and
// the host's "kmoConfig" that fills the lists.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser_ctrl.h"
#include "channel/browser_pipe_client.h"
#include "channel/pdu.h"
#include "foundation/guarded.h"
#include "foundation/redact.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"
#include "foundation/url_pattern.h"
#include "include/cef_frame.h"
#include "include/cef_parser.h"
#include "include/cef_request.h"

NUV_TRACE_FILE("browser_ctrl_navigation.cpp")

namespace {

constexpr wchar_t kAboutBlank[] = L"about:blank";
constexpr char kDeleteClientCacheKey[] = "deleteClientCache";

// The key of |dictionary| equal to |key| ignoring letter case, in CEF's key order; empty when none.
CefString FindKeyCaseInsensitive(CefRefPtr<CefDictionaryValue> dictionary, const std::string& key) {
  if (!dictionary) return CefString();
  const std::string wanted = AsciiLower(key);
  CefDictionaryValue::KeyList keys;
  if (!dictionary->GetKeys(keys)) return CefString();
  for (const CefString& candidate : keys) {
    if (AsciiLower(candidate.ToString()) == wanted) return candidate;
  }
  return CefString();
}

// Whether |url| keeps its own scheme when CEF navigates to it: what precedes the first colon is a letter,
// then letters, digits, "+" or "-", and no port number follows the colon. Chromium's URL fixer
// (url_fixer.cc GetValidScheme) reads a "scheme" with a dot, or one followed by a port, as a host
// ("example.com:8080", "localhost:8080/a").
bool KeepsItsScheme(const std::wstring& url) {
  const size_t colon = url.find(L':');
  if (colon == std::wstring::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const wchar_t c = url[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    if (c == L'.') return false;
    if (!letter && (i == 0 || !((c >= L'0' && c <= L'9') || c == L'+' || c == L'-'))) return false;
  }
  // A port: digits up to the end of the authority, at most 65535.
  const size_t port_end = url.find_first_of(L"/\\?#", colon + 1);
  const std::wstring port = url.substr(colon + 1, port_end == std::wstring::npos ? std::wstring::npos
                                                                                 : port_end - colon - 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of(L"0123456789") != std::wstring::npos) return true;
  return std::stoi(port) > 65535;
}

// A request of the top-level frame that navigates it or is an XMLHttpRequest. A request that no frame
// started is none of these.
bool IsExaminedRequest(const CefRefPtr<CefFrame>& frame, const CefRefPtr<CefRequest>& request) {
  if (!frame || frame->GetParent()) return false;
  const cef_resource_type_t type = request->GetResourceType();
  return type == RT_MAIN_FRAME || type == RT_XHR;
}

}  // namespace

// The before-resource-load decision.

cef_return_value_t CBrowserCtrl::OnCefBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                         CefRefPtr<CefRequest> request,
                                                         CefRefPtr<CefCallback> callback) {
  return Guarded("CBrowserCtrl::OnCefBeforeResourceLoad", RV_CONTINUE, [&] {
    // A navigation of the main frame is judged on its own address: until it commits, the main frame still
    // shows the page being left. Other requests are judged on the main frame's address.
    std::wstring address;
    const bool main_frame_navigation = request && request->GetResourceType() == RT_MAIN_FRAME;
    if (!main_frame_navigation && browser) {
      if (CefRefPtr<CefFrame> main_frame = browser->GetMainFrame()) address = main_frame->GetURL().ToWString();
    }
    if (address.empty() && request) address = request->GetURL().ToWString();

    // The lists in force when the request came; matched outside the lock, since matching an address of
    // megabytes takes a while.
    std::vector<std::string> allow, auth_sites, deny;
    bool filtering = false;
    uint64_t set_url_count = 0;
    // Read before the lock is taken: CEF's frame and request take locks of their own.
    const bool examined = request && IsExaminedRequest(frame, request);
    {
      std::lock_guard<std::mutex> lock(navigation_lock_);
      // The request of the host's own set-URL, also of one that a newer set-URL has replaced.
      const bool host_navigation = examined && main_frame_navigation && TakeHostAddress(address);
      if (address == kAboutBlank || IsSameURL(address, current_url_) || host_navigation) return RV_CONTINUE;
      if (!request) {
        TRACE_ERROR("CBrowserCtrl::OnCefBeforeResourceLoad", "no request");
        return RV_CONTINUE;
      }
      if (!examined) return RV_CONTINUE;
      set_url_count = set_url_count_;
      filtering = filtering_on_;
      if (filtering) {
        allow = allow_list_;
        auth_sites = auth_site_list_;
        deny = deny_list_;
      }
    }
    // The address becomes current only once it is allowed: a refused one is asked about again.
    if (filtering && !IsUrlInPatternList(deny, address) &&
        (IsUrlInPatternList(allow, address) || IsUrlInPatternList(auth_sites, address))) {
      TRACE_FLOW("CBrowserCtrl::OnCefBeforeResourceLoad", "allowed by the lists", RedactForLogW(address));
      std::lock_guard<std::mutex> lock(navigation_lock_);
      MakeCurrentUnlessSuperseded(address, set_url_count);
      return RV_CONTINUE;
    }
    return HandOffNavigationRequestToServer(address, callback, set_url_count);
  });
}

std::wstring CBrowserCtrl::NavigationAddress(const std::wstring& url) {
  // CEF's LoadURL fixes the address up first (libcef/common/net/url_util.cc MakeGURL, then FixupGURL with
  // Chromium's URL fixer): surrounding spaces go, and an address without a scheme of its own is read as
  // http.
  size_t begin = 0, end = url.size();
  while (begin < end && url[begin] <= L' ') ++begin;
  while (end > begin && url[end - 1] <= L' ') --end;
  if (begin == end) return url;
  std::wstring fixed = url.substr(begin, end - begin);
  if (!KeepsItsScheme(fixed)) fixed.insert(0, L"http://");
  CefURLParts parts;
  return CefParseURL(fixed, parts) ? CefString(&parts.spec).ToWString() : url;
}

bool CBrowserCtrl::TakeHostAddress(const std::wstring& address) {
  for (auto it = host_addresses_.begin(); it != host_addresses_.end(); ++it) {
    if (!IsSameURL(*it, address)) continue;
    host_addresses_.erase(host_addresses_.begin(), it + 1);
    return true;
  }
  return false;
}

void CBrowserCtrl::MakeCurrentUnlessSuperseded(const std::wstring& address, uint64_t set_url_count) {
  if (set_url_count == set_url_count_) current_url_ = address;
}

// Pattern matching.

std::string CBrowserCtrl::UrlPatternToRegex(const std::string& pattern) { return ::UrlPatternToRegex(pattern); }

bool CBrowserCtrl::IsUrlInPatternList(const std::vector<std::string>& patterns, const std::wstring& url) {
  return UrlMatchesPatterns(patterns, WStringToUtf8(url), [](const std::string& pattern, const std::string& error) {
    TRACE_ERROR("CBrowserCtrl::IsUrlInPatternList", "pattern failed", RedactForLog(pattern), error);
  });
}

// The hand-off and its answer.

cef_return_value_t CBrowserCtrl::HandOffNavigationRequestToServer(const std::wstring& url,
                                                                  CefRefPtr<CefCallback> callback,
                                                                  uint64_t set_url_count) {
  const std::string url_utf8 = WStringToUtf8(url);
  TRACE_FLOW("CBrowserCtrl::HandOffNavigationRequestToServer", RedactForLog(url_utf8));
  if (url_utf8.size() > pdu::kMaxCountedTextSize) {
    // A page can make an address longer than one PDU holds; that is no pipe failure. Only this request
    // ends.
    TRACE_ERROR("CBrowserCtrl::HandOffNavigationRequestToServer", "URL too long for the host",
                static_cast<uint64_t>(url_utf8.size()));
    return RV_CANCEL;
  }
  // Held before the host hears of it, so that an ack as quick as the host can make it finds it.
  {
    std::lock_guard<std::mutex> lock(navigation_lock_);
    pending_navigation_callbacks_.push_back(PendingNavigation{callback, url, set_url_count});
  }
  if (pipe_client_ && !pipe_client_->SendMessage_BrowserNavigateC2H(browser_id_.load(), url_utf8.c_str())) {
    TRACE_ERROR("CBrowserCtrl::HandOffNavigationRequestToServer", "navigate PDU not queued");
    HandlePipeMsgError();
  }
  return RV_CONTINUE_ASYNC;
}

void CBrowserCtrl::OnBrowserNavigateAck(uint16_t browser_id, bool allow) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserNavigateAck", browser_id, allow);
  CefRefPtr<CefCallback> callback;
  {
    std::lock_guard<std::mutex> lock(navigation_lock_);
    if (pending_navigation_callbacks_.empty()) {
      TRACE_ERROR("CBrowserCtrl::OnBrowserNavigateAck", "no request waits for the host");
      return;
    }
    PendingNavigation pending = std::move(pending_navigation_callbacks_.front());
    pending_navigation_callbacks_.pop_front();
    // A refused address leaves the current URL as it was.
    if (allow) MakeCurrentUnlessSuperseded(pending.address, pending.set_url_count);
    callback = std::move(pending.callback);
  }
  if (!callback) return;
  if (allow) {
    callback->Continue();
  } else {
    callback->Cancel();
  }
}

// "kmoConfig".

CefRefPtr<CefDictionaryValue> CBrowserCtrl::GetDictionaryCaseInsensitive(CefRefPtr<CefDictionaryValue> dictionary,
                                                                         const std::string& key) {
  const CefString found = FindKeyCaseInsensitive(dictionary, key);
  if (found.empty() || dictionary->GetType(found) != VTYPE_DICTIONARY) return nullptr;
  return dictionary->GetDictionary(found);
}

CefRefPtr<CefListValue> CBrowserCtrl::GetListCaseInsensitive(CefRefPtr<CefDictionaryValue> dictionary,
                                                             const std::string& key) {
  const CefString found = FindKeyCaseInsensitive(dictionary, key);
  if (found.empty() || dictionary->GetType(found) != VTYPE_LIST) return nullptr;
  return dictionary->GetList(found);
}

void CBrowserCtrl::ReadStringListCaseInsensitive(CefRefPtr<CefDictionaryValue> dictionary, const std::string& key,
                                                 std::vector<std::string>& strings) {
  CefRefPtr<CefListValue> list = GetListCaseInsensitive(dictionary, key);
  if (!list) return;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (list->GetType(i) != VTYPE_STRING) continue;
    std::string text = list->GetString(i).ToString();
    if (!text.empty()) strings.push_back(std::move(text));
  }
}

void CBrowserCtrl::SetKmoConfig(CefRefPtr<CefDictionaryValue> config) {
  TRACE_FLOW("CBrowserCtrl::SetKmoConfig", config ? config->GetSize() : 0);
  std::vector<std::string> auth_sites;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool filtering = true;
  try {
    ReadStringListCaseInsensitive(config, "authsiteslist", auth_sites);
    ReadStringListCaseInsensitive(config, "allowlist", allow);
    ReadStringListCaseInsensitive(config, "denylist", deny);
    if (CefRefPtr<CefListValue> apps = GetListCaseInsensitive(config, "apps")) {
      for (size_t i = 0; i < apps->GetSize(); ++i) {
        if (apps->GetType(i) != VTYPE_DICTIONARY) continue;
        CefRefPtr<CefDictionaryValue> app = apps->GetDictionary(i);
        ReadStringListCaseInsensitive(app, "denylist", deny);
        ReadStringListCaseInsensitive(app, "allowlist", allow);
      }
    }
    if (CefRefPtr<CefDictionaryValue> preferences = GetDictionaryCaseInsensitive(config, "preferences")) {
      const CefString key = FindKeyCaseInsensitive(preferences, kDeleteClientCacheKey);
      if (!key.empty() && preferences->GetType(key) == VTYPE_BOOL) {
        const bool delete_client_cache = preferences->GetBool(key);
        TRACE_KMO_EVENT("CBrowserCtrl::SetKmoConfig", "delete client cache", delete_client_cache);
        if (pipe_client_) pipe_client_->SendMessageToQubBrowser(browser_id_.load(), delete_client_cache);
      } else {
        TRACE_FLOW("CBrowserCtrl::SetKmoConfig", "no boolean delete-client-cache preference");
      }
    }
  } catch (const std::exception& e) {
    TRACE_ERROR("CBrowserCtrl::SetKmoConfig", e.what());
    auth_sites.clear();
    allow.clear();
    deny.clear();
    filtering = false;
  }
  TRACE_FLOW("CBrowserCtrl::SetKmoConfig", "lists", static_cast<uint64_t>(allow.size()),
             static_cast<uint64_t>(auth_sites.size()), static_cast<uint64_t>(deny.size()), filtering);
  std::lock_guard<std::mutex> lock(navigation_lock_);
  auth_site_list_ = std::move(auth_sites);
  allow_list_ = std::move(allow);
  deny_list_ = std::move(deny);
  filtering_on_ = filtering;
}
