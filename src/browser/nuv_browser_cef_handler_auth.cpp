// The server-delegated 401 hand-off: with the host's switch on, a 401 response's "www-authenticate" values
// go to the host, whose authorization value (within 500 ms) is set on the request, which CEF then restarts;
// when the server refuses that value, the request restarts once more without it.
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

// The server refused the host's value: the request's own "Authorization" goes, since CEF lays a request's own
// headers over the credentials of a sign-in and the user's would never reach the server. False when the
// request carries none any more, so there is nothing to restart for.
bool WithdrawAuthorization(CefRefPtr<CefRequest> request) {
  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  const size_t before = headers.size();
  std::erase_if(headers, [](const auto& header) { return AsciiLower(header.first.ToString()) == "authorization"; });
  if (headers.size() == before) return false;
  request->SetHeaderMap(headers);
  return true;
}

}  // namespace

bool NuvBrowserCefHandler::authentication_401_response_handler(CefRefPtr<CefRequest> request,
                                                               CefRefPtr<CefResponse> response) {
  const uint64_t request_id = request->GetIdentifier();
  // One round with the host per request, so the IO thread cannot be kept in a loop: a server that answers
  // the host's value with another 401 gets the request once more without it (whatever the switch says now,
  // the value is the host's), and the response after that goes on unchanged, to CEF's sign-in.
  if (const auto round = delegated_rounds_.find(request_id); round != delegated_rounds_.end()) {
    if (round->second == DelegatedRound::kHostValueSent) {
      round->second = DelegatedRound::kHostValueWithdrawn;
      if (WithdrawAuthorization(request)) {
        TRACE_FLOW("NuvBrowserCefHandler::authentication_401_response_handler",
                   "host's value refused: retried without it", request_id);
        return true;
      }
    }
    TRACE_FLOW("NuvBrowserCefHandler::authentication_401_response_handler", "retried once already", request_id);
    return false;
  }
  if (!IsServerDelegatedNegotiateKerberos()) return false;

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
  delegated_rounds_[request_id] = DelegatedRound::kHostValueSent;
  TRACE_FLOW("NuvBrowserCefHandler::authentication_401_response_handler", "retried with the host's value",
             request_id);
  return true;
}

void NuvBrowserCefHandler::OnResourceLoadComplete(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                  CefRefPtr<CefRequest> request, CefRefPtr<CefResponse>,
                                                  URLRequestStatus, int64_t) {
  Guarded("NuvBrowserCefHandler::OnResourceLoadComplete", [&] { delegated_rounds_.erase(request->GetIdentifier()); });
}
