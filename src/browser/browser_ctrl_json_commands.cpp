// The host's JSON commands (page messages for the renderer, server cookies, certificate verdicts,
// "kmoConfig", zoom), the certificate questions to the host with their delayed cancel, and the cookie
// reports that go back to the host.
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/browser_ctrl.h"
#include "channel/browser_json_message.h"
#include "channel/browser_pipe_client.h"
#include "foundation/guarded.h"
#include "foundation/lockdown_policy.h"
#include "foundation/redact.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "include/cef_request_context.h"
#include "include/cef_ssl_info.h"
#include "include/cef_values.h"

// Parses each host command once and dispatches it by its source and cmd fields to the renderer,
// the cookie store, a waiting certificate callback, the configuration or the zoom. Certificate
// errors run the other way: OnCertificateError stores CEF's callback under the request's address,
// sends the host a question, and starts a timer thread. The host's verdict or the timer, whichever
// takes the callback out of the shared table first, decides the request. The table's mutex guards
// that race.
NUV_TRACE_FILE("browser_ctrl_json_commands.cpp")

namespace {

constexpr char kPageSource[] = "page";
constexpr char kServerCookiesSource[] = "serverCookies";
constexpr char kSetCookiesCommand[] = "setCookies";
constexpr char kCertificateVerdictCommand[] = "certValidationResponse";
constexpr char kKmoConfigCommand[] = "kmoConfig";
constexpr char kSetZoomLevelCommand[] = "setZoomLevel";
// The renderer has to listen for exactly this message name.
constexpr char kJsonMessageToPage[] = "H2CJsonMessage";
// The verdict is compared as text: a JSON boolean true reads as an empty string through GetString
// and therefore cancels.
constexpr char kVerdictContinue[] = "true";
// A zoom level n stands for the factor 1.2 to the power n.
constexpr double kZoomFactorStep = 1.2;
// How long the host has to answer before a waiting request is cancelled.
constexpr auto kCertificateCancelDelay = std::chrono::seconds(3);
// Upper limit for a single sleep; a longer wait is split up by the loop in
// RunOnDetachedThreadAfterDelay.
constexpr auto kLongestSleep = std::chrono::hours(24);

// Case does not matter; an unknown or empty text leaves the attribute unspecified instead of
// refusing the cookie.
cef_cookie_same_site_t SameSiteFromText(const std::string& text) {
  const std::string lower = AsciiLower(text);
  if (lower == "no_restriction") return CEF_COOKIE_SAME_SITE_NO_RESTRICTION;
  if (lower == "lax") return CEF_COOKIE_SAME_SITE_LAX_MODE;
  if (lower == "strict") return CEF_COOKIE_SAME_SITE_STRICT_MODE;
  return CEF_COOKIE_SAME_SITE_UNSPECIFIED;
}

// CEF's GetDouble answers 0 for a whole number, which JSON parsing gives as an int.
double NumberOf(CefRefPtr<CefDictionaryValue> dictionary, const CefString& key) {
  return dictionary->GetType(key) == VTYPE_INT ? static_cast<double>(dictionary->GetInt(key))
                                               : dictionary->GetDouble(key);
}

// The text as the content of a JSON string (without the quotation marks).
std::string JsonStringContent(const std::string& text) {
  // Bytes that are not valid UTF-8 are replaced, where the default handler would throw.
  const std::string quoted =
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Drops the quotation marks that dump adds at both ends: a"b is dumped as "a\"b" and returned as
  // a\"b.
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

// Pending certificate callbacks.

CefRefPtr<CefCallback> CBrowserCtrl::PendingCertificateCallbacks::Take(const std::string& url) {
  // Finding and removing happen under one lock, so a verdict and the timer can't both get the same
  // callback. Null when nothing waits for this address.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = callbacks.find(url);
  if (it == callbacks.end()) return nullptr;
  CefRefPtr<CefCallback> callback = std::move(it->second);
  callbacks.erase(it);
  return callback;
}

void CBrowserCtrl::PendingCertificateCallbacks::CancelAll() {
  std::unordered_map<std::string, CefRefPtr<CefCallback>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex);
    taken.swap(callbacks);
  }
  // Out of the table under the lock, so each callback runs at most once; run without the lock held.
  for (auto& entry : taken) {
    if (entry.second) entry.second->Cancel();
  }
}

// Drops the callbacks without answering them. The local table is declared before the lock and so
// destroyed after it: the references are released with the mutex already free.
void CBrowserCtrl::PendingCertificateCallbacks::ReleaseAll() {
  std::unordered_map<std::string, CefRefPtr<CefCallback>> taken;
  std::lock_guard<std::mutex> lock(mutex);
  taken.swap(callbacks);
}

// Host commands.

void CBrowserCtrl::OnBrowserJSONMessage(uint16_t browser_id, const std::string& json) {
  Guarded("CBrowserCtrl::OnBrowserJSONMessage", [&] {
    TRACE_FLOW("CBrowserCtrl::OnBrowserJSONMessage", browser_id, static_cast<uint64_t>(json.size()));
    if (json.empty()) {
      TRACE_ERROR("CBrowserCtrl::OnBrowserJSONMessage", "empty command");
      return;
    }
    // The strict parser: comments and trailing commas make the command invalid.
    CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
    if (!value || value->GetType() != VTYPE_DICTIONARY) {
      // Only the length: the text may carry cookies.
      TRACE_ERROR("CBrowserCtrl::OnBrowserJSONMessage", "no JSON object", static_cast<uint64_t>(json.size()));
      return;
    }
    CefRefPtr<CefDictionaryValue> command = value->GetDictionary();
    const std::string source = command->GetString("source").ToString();
    const std::string cmd = command->GetString("cmd").ToString();

    // Tested first, so a page message goes to the renderer whatever its cmd says, even one named
    // like a command below.
    if (source == kPageSource) {
      CefRefPtr<CefFrame> frame = main_browser_ ? main_browser_->GetMainFrame() : nullptr;
      if (!frame) {
        TRACE_ERROR("CBrowserCtrl::OnBrowserJSONMessage", "page message without a main frame");
        return;
      }
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kJsonMessageToPage);
      // The original text is passed on, not the parsed value, so the page side gets the host's
      // message unchanged.
      message->GetArgumentList()->SetString(0, json);
      frame->SendProcessMessage(PID_RENDERER, message);
      return;
    }
    if (source == kServerCookiesSource && cmd == kSetCookiesCommand) {
      SetServerCookies(command);
      return;
    }
    // Recognised by cmd alone; the source is not looked at.
    if (cmd == kCertificateVerdictCommand) {
      const std::string url = command->GetString("url").ToString();
      if (url.empty()) {
        TRACE_ERROR("CBrowserCtrl::OnBrowserJSONMessage", "certificate verdict without url");
        return;
      }
      // The address has to match the one in the question character for character, since it is the
      // table's key.
      CefRefPtr<CefCallback> callback = pending_certificates_->Take(url);
      if (!callback) return;  // Answered, cancelled or never asked.
      const bool proceed = command->GetString("result").ToString() == kVerdictContinue;
      TRACE_FLOW("CBrowserCtrl::OnBrowserJSONMessage", "certificate verdict", RedactForLog(url), proceed);
      if (proceed) {
        callback->Continue();
      } else {
        callback->Cancel();
      }
      return;
    }
    if (cmd == kKmoConfigCommand) {
      // The settings sit in an object under the same name as the command; any other type is
      // ignored without an error.
      if (command->GetType(kKmoConfigCommand) == VTYPE_DICTIONARY) {
        SetKmoConfig(command->GetDictionary(kKmoConfigCommand));
      }
      return;
    }
    if (cmd == kSetZoomLevelCommand) {
      if (!main_browser_) return;
      double factor = 0;
      try {
        // The factor has to come as a string: for a JSON number GetString gives an empty text, on
        // which stod throws. Text after a readable number is ignored.
        factor = std::stod(command->GetString("zoomLevel").ToString());
      } catch (const std::exception& e) {
        TRACE_ERROR("CBrowserCtrl::OnBrowserJSONMessage", "zoom factor unreadable", e.what());
        return;
      }
      // log(factor) has no finite value for these.
      if (!(factor > 0) || !std::isfinite(factor)) {
        TRACE_ERROR("CBrowserCtrl::OnBrowserJSONMessage", "zoom factor not positive", factor);
        return;
      }
      TRACE_FLOW("CBrowserCtrl::OnBrowserJSONMessage", "zoom factor", factor);
      // Turns a factor into CEF's logarithmic level: 1 gives 0, 1.44 gives 2, and 0.5 gives about
      // -3.8.
      main_browser_->GetHost()->SetZoomLevel(std::log(factor) / std::log(kZoomFactorStep));
      return;
    }
    TRACE_FLOW("CBrowserCtrl::OnBrowserJSONMessage", "not handled", source, cmd);
  });
}

// Cookies.

CefCookie CBrowserCtrl::ReadServerCookie(CefRefPtr<CefDictionaryValue> fields) {
  // Fields that are missing keep CEF's defaults, unknown ones are skipped, and a null dictionary
  // gives an empty cookie.
  CefCookie cookie;
  CefDictionaryValue::KeyList keys;
  if (!fields || !fields->GetKeys(keys)) return cookie;
  for (const CefString& key : keys) {
    // Only the comparison uses lower case; the values are fetched with the key as the host spelled
    // it, because dictionary lookup is case-sensitive.
    const std::string name = AsciiLower(key.ToString());
    if (name == "name") {
      CefString(&cookie.name) = fields->GetString(key);
    } else if (name == "value") {
      CefString(&cookie.value) = fields->GetString(key);
    } else if (name == "domain") {
      CefString(&cookie.domain) = fields->GetString(key);
    } else if (name == "path") {
      CefString(&cookie.path) = fields->GetString(key);
    } else if (name == "secure") {
      cookie.secure = fields->GetBool(key) ? 1 : 0;
    } else if (name == "httponly") {
      cookie.httponly = fields->GetBool(key) ? 1 : 0;
    } else if (name == "expirationdate") {
      // The host gives seconds since 1970, possibly with a fraction. CEF converts them in two
      // steps, through cef_time_t to its base time. Without this field has_expires stays 0 and the
      // cookie lasts for the session.
      cef_time_t time{};
      cef_time_from_doublet(NumberOf(fields, key), &time);
      cookie.has_expires = 1;
      cef_time_to_basetime(&time, &cookie.expires);
    } else if (name == "samesite") {
      cookie.same_site = SameSiteFromText(fields->GetString(key).ToString());
    }
  }
  return cookie;
}

CefRefPtr<CefCookieManager> CBrowserCtrl::GetCookieManager() {
  // The instance's own context: with the cache in memory it is a store of its own, which the global
  // cookie manager would never reach.
  return request_context_ ? request_context_->GetCookieManager(nullptr) : nullptr;
}

void CBrowserCtrl::SetServerCookies(CefRefPtr<CefDictionaryValue> command) {
  TRACE_FLOW("CBrowserCtrl::SetServerCookies");
  if (!command || command->GetType("cookies") != VTYPE_LIST) {
    TRACE_ERROR("CBrowserCtrl::SetServerCookies", "no cookie list");
    return;
  }
  CefRefPtr<CefListValue> cookies = command->GetList("cookies");
  // One address serves all cookies of the command; CEF checks each cookie against it.
  const CefString url = command->GetString("url");
  if (url.empty()) {
    TRACE_ERROR("CBrowserCtrl::SetServerCookies", "no url");
    return;
  }
  CefRefPtr<CefCookieManager> manager = GetCookieManager();
  if (!manager) {
    TRACE_ERROR("CBrowserCtrl::SetServerCookies", "no cookie manager");
    return;
  }
  size_t set = 0;
  for (size_t i = 0; i < cookies->GetSize(); ++i) {
    if (cookies->GetType(i) != VTYPE_DICTIONARY) continue;
    // A cookie that CEF refuses is dropped; the others are still set.
    manager->SetCookie(url, ReadServerCookie(cookies->GetDictionary(i)), nullptr);
    // Counts the cookies handed to CEF, not those it accepted: no callback is given, so the
    // outcome is not known here.
    ++set;
  }
  TRACE_FLOW("CBrowserCtrl::SetServerCookies", "exit", RedactForLogW(url.ToWString()), static_cast<uint64_t>(set));
}

bool CBrowserCtrl::OnSetCookies(uint16_t browser_id, const std::string& message) {
  TRACE_FLOW("CBrowserCtrl::OnSetCookies", browser_id);
  // The message goes out as it is. False when there is no pipe client or the send fails, so the
  // caller can tell that the host did not get the report.
  const bool sent = pipe_client_ && pipe_client_->SendMessage_BrowserJSONMessageC2H(browser_id, message);
  TRACE_FLOW("CBrowserCtrl::OnSetCookies", "exit", sent);
  return sent;
}

// Certificates.

std::string CBrowserCtrl::Base64EncodeBinaryValue(CefRefPtr<CefBinaryValue> value) {
  // An empty result stands for a null value, an empty one or an incomplete read;
  // OnCertificateError treats each of them as a missing encoding.
  if (!value) return std::string();
  std::string bytes(value->GetSize(), '\0');
  if (!bytes.empty() && value->GetData(bytes.data(), bytes.size(), 0) != bytes.size()) return std::string();
  return nuv_browser_cef_tools::BrowserJsonMessage::EncodeBase64(bytes);
}

std::string CBrowserCtrl::BuildCertificateQuestion(const std::string& url, const std::string& der_base64) {
  // The address is escaped because quotation marks or backslashes in it would break the JSON.
  // Base64 text contains neither and goes in directly; without a certificate the field is an empty
  // string.
  return R"({ "source":"client", "cmd":"resolveClientCertValidation", "url":")" + JsonStringContent(url) +
         R"(", "dercert":")" + der_base64 + R"("})";
}

// Nobody joins the thread, so the task must own or share whatever it uses and may not point into
// the control.
void CBrowserCtrl::RunOnDetachedThreadAfterDelay(std::function<void()> task) {
  std::thread([task = std::move(task)] {
    // The steady clock is not affected when the system time is set, so the delay keeps its length.
    const auto due = std::chrono::steady_clock::now() + kCertificateCancelDelay;
    // Sleeps for what is left until the deadline and checks again: with 3 seconds left and a limit
    // of 24 hours, one sleep is normally enough.
    for (auto now = std::chrono::steady_clock::now(); now < due; now = std::chrono::steady_clock::now()) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - now, kLongestSleep));
    }
    Guarded("CBrowserCtrl::RunOnDetachedThreadAfterDelay", [&] { task(); });
  }).detach();
}

void CBrowserCtrl::CancelPendingCertificateCallbacks() {
  TRACE_FLOW("CBrowserCtrl::CancelPendingCertificateCallbacks");
  pending_certificates_->CancelAll();
}

// False ends the matter at once and the request fails; true means that the callback will be
// answered later, by the host's verdict or by a cancel.
bool CBrowserCtrl::OnCertificateError(CefRefPtr<CefBrowser>, cef_errorcode_t cert_error,
                                      const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                      CefRefPtr<CefCallback> callback) {
  return Guarded("CBrowserCtrl::OnCertificateError", false, [&] {
    TRACE_FLOW("CBrowserCtrl::OnCertificateError", static_cast<int>(cert_error));
    // With this policy set the host is not asked at all, and the error is left to CEF.
    if (LockdownPolicy::GetInstance()->ShouldDisableServerCertValidation()) {
      TRACE_KMO_EVENT("CBrowserCtrl::OnCertificateError", "DisableServerCertValidation", true);
      return false;
    }
    const std::string url = request_url.ToString();
    // CEF drops the callback of a false answer, so such a callback is never kept; an older one of the same
    // address is released as a newer question would have replaced it.
    auto refuse = [&](const char* why) {
      TRACE_KMO_FAILURE("CBrowserCtrl::OnCertificateError", why, RedactForLog(url));
      TRACE_ERROR("CBrowserCtrl::OnCertificateError", why);
      pending_certificates_->Take(url);
      return false;
    };
    if (!ssl_info) return refuse("no SSL information");
    std::string der_base64;
    // A missing certificate is allowed and gives a question with an empty dercert; a certificate
    // that can't be encoded is refused, as the host could not judge it.
    if (CefRefPtr<CefX509Certificate> certificate = ssl_info->GetX509Certificate()) {
      der_base64 = Base64EncodeBinaryValue(certificate->GetDEREncoded());
      if (der_base64.empty()) return refuse("no DER encoding of the certificate");
    }
    CefRefPtr<CefCallback> replaced;  // Released after the lock.
    {
      std::lock_guard<std::mutex> lock(pending_certificates_->mutex);
      // Creates the entry when the address is new. For a repeated address the newer callback takes
      // the place of the older, so one verdict answers one request.
      CefRefPtr<CefCallback>& slot = pending_certificates_->callbacks[url];
      replaced = std::move(slot);
      slot = callback;
    }
    // Sent only after the callback is in the table, so that even an immediate verdict finds it.
    // The send result is not needed: if no answer comes, the timer cancels.
    if (pipe_client_) {
      pipe_client_->SendMessage_BrowserJSONMessageC2H(browser_id_.load(), BuildCertificateQuestion(url, der_base64));
    }
    // The thread holds the table, not the control: it may outlive the control, which empties the table.
    std::shared_ptr<PendingCertificateCallbacks> pending = pending_certificates_;
    RunOnDetachedThreadAfterDelay([pending] { pending->CancelAll(); });
    TRACE_FLOW("CBrowserCtrl::OnCertificateError", "exit", RedactForLog(url));
    return true;
  });
}
