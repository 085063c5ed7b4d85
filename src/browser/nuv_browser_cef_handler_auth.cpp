// The server-delegated 401 hand-off: with the host's switch on, a 401 response's "www-authenticate" values
// go to the host, whose authorization value (within 500 ms) is set on the request, which CEF then restarts.
#include <chrono>

#include "browser/nuv_browser_cef_handler.h"
#include "browser/nuv_browser_cef_handler_delegate.h"
#include "channel/pending_authorization_requests.h"
#include "foundation/guarded.h"
#include "foundation/redact.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"
#include "include/cef_parser.h"

NUV_TRACE_FILE("nuv_browser_cef_handler_auth.cpp")

namespace {

// What one 401 response may cost CEF's IO thread.
constexpr std::chrono::milliseconds kHostAnswerTimeout{500};

bool IsWwwAuthenticate(const std::string& name) {
  return AsciiLower(name) == "www-authenticate";
}

}  // namespace

bool NuvBrowserCefHandler::authentication_401_response_handler(CefRefPtr<CefRequest> request,
                                                               CefRefPtr<CefResponse> response) {
  if (!IsServerDelegatedNegotiateKerberos()) return false;
  const uint64_t request_id = request->GetIdentifier();
  // A server that answers the host's value with another 401 gets the response unchanged: one round
  // with the host per request, so the IO thread cannot be kept in a loop.
  if (delegated_retries_.count(request_id)) {
    TRACE_FLOW("NuvBrowserCefHandler::authentication_401_response_handler", "retried once already", request_id);
    return false;
  }

  CefURLParts parts;
  if (!CefParseURL(request->GetURL(), parts)) {
    TRACE_ERROR("NuvBrowserCefHandler::authentication_401_response_handler", "URL does not parse", request_id);
    return false;
  }
  const std::string host = CefString(&parts.host).ToString();
  CefResponse::HeaderMap headers;
  response->GetHeaderMap(headers);
  std::vector<std::string> values;
  for (const auto& [name, value] : headers) {
    if (IsWwwAuthenticate(name.ToString())) values.push_back(value.ToString());
  }
  if (values.empty()) {
    TRACE_ERROR("NuvBrowserCefHandler::authentication_401_response_handler", "no www-authenticate", request_id);
    return false;
  }

  // Registered (and the mutex released) before the question goes out: the answer may come at once.
  std::future<AuthorizationAnswer> answer = AddPendingAuthorizationRequest(request_id);
  if (!delegate_ || !delegate_->AuthorizationHeaders(request_id, host, values)) {
    RemovePendingAuthorizationRequest(request_id);
    return false;
  }
  if (answer.wait_for(kHostAnswerTimeout) != std::future_status::ready) {
    TRACE_ERROR("NuvBrowserCefHandler::authentication_401_response_handler", "no answer in time", request_id);
    RemovePendingAuthorizationRequest(request_id);
    return false;
  }
  RemovePendingAuthorizationRequest(request_id);
  const AuthorizationAnswer value = answer.get();
  if (!value->error_message.empty()) {
    TRACE_ERROR("NuvBrowserCefHandler::authentication_401_response_handler", RedactForLog(value->error_message),
                request_id);
    return false;
  }
  request->SetHeaderByName("Authorization", value->authorization_value, true);
  delegated_retries_.insert(request_id);
  TRACE_FLOW("NuvBrowserCefHandler::authentication_401_response_handler", "retried with the host's value",
             request_id);
  return true;
}

void NuvBrowserCefHandler::OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                  CefRefPtr<CefRequest> request, CefRefPtr<CefResponse>,
                                                  URLRequestStatus, int64_t) {
  Guarded("NuvBrowserCefHandler::OnResourceLoadComplete", [&] { delegated_retries_.erase(request->GetIdentifier()); });
}
