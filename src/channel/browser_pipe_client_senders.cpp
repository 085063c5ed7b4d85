// The client-to-host senders of BrowserPipeClient. Each builds its whole PDU in its own vector and takes the
// connection's lock only to queue it, so senders on different threads interleave whole PDUs. None of them
// disturbs the I/O thread's pending read: the write event alone wakes the I/O thread.
#include <cstring>

#include <nlohmann/json.hpp>

#include "channel/browser_pipe_client.h"
#include "channel/pdu.h"
#include "channel/pending_authorization_requests.h"
#include "foundation/process_exit.h"
#include "foundation/redact.h"
#include "foundation/trace.h"

// Turns browser-side events and answers into PDUs for the host. Each sender traces the call, has a
// builder in pdu (or a message object's Marshall) lay out the bytes, and returns what Write
// reports for them. Where the builder can reject a long URL, JSON text or header list, the sender
// returns false before anything reaches the queue; titles are shortened instead. Two senders do
// more than queue: the authentication request first registers itself so that its answer can find
// this client, and a failed set-URL response ends the run.
NUV_TRACE_FILE("browser_pipe_client_senders.cpp")

namespace {

// How long a failing set-URL response may wait for the I/O thread to write the queue out before the
// process's run ends.
constexpr DWORD kSetUrlFailureDrainMs = 1000;
// How much of a refused JSON text the error trace shows (redacted).
constexpr size_t kRefusedJsonTraceLength = 32;

// Maps null to an empty view, because building a string_view from a null pointer is undefined. The
// view borrows the caller's characters, so it must not outlive the sender's call.
std::string_view CString(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

bool BrowserPipeClient::SendMessage_BrowserStatusErrorC2H(uint16_t browser_id, uint8_t flag, uint32_t code) {
  TRACE_KMO_FAILURE("BrowserPipeClient::SendMessage_BrowserStatusErrorC2H", browser_id, flag, code);
  const std::vector<uint8_t> bytes = pdu::BuildStatusError(browser_id, flag, code);
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessage_CreateBrowserResponseC2H(uint16_t browser_id, int32_t status) {
  TRACE_FLOW("BrowserPipeClient::SendMessage_CreateBrowserResponseC2H", browser_id, status);
  const std::vector<uint8_t> bytes = pdu::BuildCreateBrowserResponse(browser_id, status);
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessage_BrowserStatusSetURLResponseC2H(uint16_t browser_id, uint8_t success,
                                                                   uint8_t flag, uint32_t code) {
  TRACE_FLOW("BrowserPipeClient::SendMessage_BrowserStatusSetURLResponseC2H", browser_id, success, flag, code);
  const std::vector<uint8_t> bytes = pdu::BuildSetUrlResponse(browser_id, success, flag, code);
  const bool queued = Write(bytes.data(), bytes.size());
  // The code travels in the PDU in either case, but only success 0 acts on it here: success 1 with
  // a nonzero code just queues and returns.
  if (success == 0) {
    // The host must get the response before the process ends with its code.
    std::shared_ptr<PipeClient> client = GetPipeClient();
    // Without a connection there is nothing to drain and the wait is skipped. A timeout is only
    // traced; the code is raised either way, so a host that stops reading delays the end by about
    // a second at most.
    if (client && !client->WaitForWriteQueueEmpty(kSetUrlFailureDrainMs)) {
      TRACE_ERROR("BrowserPipeClient::SendMessage_BrowserStatusSetURLResponseC2H", "not written out in time");
    }
    TRACE_KMO_FAILURE("BrowserPipeClient::SendMessage_BrowserStatusSetURLResponseC2H", "ending the run", code);
    RaiseRunStatusCode(code);
  }
  // True means queued, not that the host has received the response.
  return queued;
}

bool BrowserPipeClient::SendMessage_BrowserNavigateC2H(uint16_t browser_id, const char* url) {
  const std::string_view text = CString(url);
  TRACE_FLOW("BrowserPipeClient::SendMessage_BrowserNavigateC2H", browser_id, RedactForLog(std::string(text)));
  std::vector<uint8_t> bytes;
  // An overlong URL is refused rather than cut, since a shortened one would name a different
  // address. A null URL passes as an empty text and is still sent.
  if (!pdu::BuildCountedTextPdu(browser_id, PduType::BrowserNavigateC2H, text, &bytes)) {
    TRACE_ERROR("BrowserPipeClient::SendMessage_BrowserNavigateC2H", "URL too long",
                static_cast<uint64_t>(text.size()));
    return false;
  }
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessage_BrowserTitleC2H(uint16_t browser_id, const char* title) {
  std::string_view text = CString(title);
  TRACE_FLOW("BrowserPipeClient::SendMessage_BrowserTitleC2H", browser_id, RedactForLog(std::string(text)));
  // If the size limit falls inside a three-byte character, the cut goes before that character, so
  // the host never gets half of one.
  text = text.substr(0, pdu::Utf8PrefixLength(text, pdu::kMaxCountedTextSize));
  std::vector<uint8_t> bytes;
  // The result needs no check as in the URL senders: the text was limited to the counted-text
  // maximum just above.
  pdu::BuildCountedTextPdu(browser_id, PduType::BrowserTitleC2H, text, &bytes);
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessage_BrowserNewWindowC2H(uint16_t browser_id, const char* url) {
  const std::string_view text = CString(url);
  TRACE_FLOW("BrowserPipeClient::SendMessage_BrowserNewWindowC2H", browser_id, RedactForLog(std::string(text)));
  std::vector<uint8_t> bytes;
  if (!pdu::BuildCountedTextPdu(browser_id, PduType::BrowserNewWindowC2H, text, &bytes)) {
    TRACE_ERROR("BrowserPipeClient::SendMessage_BrowserNewWindowC2H", "URL too long",
                static_cast<uint64_t>(text.size()));
    return false;
  }
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessage_AuthenticateHeaderValuesC2H(uint16_t browser_id, uint64_t request_id,
                                                                const std::string& host,
                                                                const std::vector<std::string>& values) {
  // Only the number of values is traced, because authentication headers can carry credentials.
  TRACE_FLOW("BrowserPipeClient::SendMessage_AuthenticateHeaderValuesC2H", browser_id, request_id,
             static_cast<uint64_t>(values.size()));
  auto message = std::make_shared<MsgAuthenticateHeaderValuesC2H>(request_id, host, values);
  std::vector<uint8_t> bytes;
  // Marshalling comes before the registration below, so a request too long to send leaves no
  // pending entry behind.
  if (!message->Marshall(browser_id, bytes)) {
    TRACE_ERROR("BrowserPipeClient::SendMessage_AuthenticateHeaderValuesC2H", "too long for one PDU", request_id);
    return false;
  }
  // Before the write (and outside the connection's lock): the answer may come back at once.
  SetPendingAuthorizationRequestPipe(request_id, this);
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessage_BrowserJSONMessageC2H(uint16_t browser_id, const std::string& json) {
  TRACE_FLOW("BrowserPipeClient::SendMessage_BrowserJSONMessageC2H", browser_id,
             static_cast<uint64_t>(json.size()));
  std::vector<uint8_t> bytes;
  // A text of 65529 bytes is queued; one of 65530 is refused, with one trace for the two sizes and
  // one for the redacted start of the text.
  if (!pdu::BuildJsonMessage(browser_id, json, &bytes)) {
    TRACE_ERROR("BrowserPipeClient::SendMessage_BrowserJSONMessageC2H", "too long",
                static_cast<uint64_t>(json.size()), static_cast<uint64_t>(pdu::kMaxJsonMessageSize));
    TRACE_ERROR("BrowserPipeClient::SendMessage_BrowserJSONMessageC2H",
                RedactForLog(json.substr(0, kRefusedJsonTraceLength)));
    return false;
  }
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessage_Type10C2H(uint16_t browser_id, uint32_t message, uint64_t wparam,
                                              uint64_t lparam) {
  TRACE_FLOW("BrowserPipeClient::SendMessage_Type10C2H", browser_id, message, wparam, lparam);
  // Only fixed-size numbers go in, so there is no length to refuse and a false can come only from
  // Write.
  const std::vector<uint8_t> bytes = pdu::BuildType10(browser_id, message, wparam, lparam);
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessage_CefNetError(uint16_t browser_id, int32_t error, const std::string& text) {
  TRACE_KMO_FAILURE("BrowserPipeClient::SendMessage_CefNetError", browser_id, error);
  // The builder shortens the text, so a long error description is still reported rather than
  // refused. The trace above leaves the text out.
  const std::vector<uint8_t> bytes = pdu::BuildNetError(browser_id, error, text);
  return Write(bytes.data(), bytes.size());
}

bool BrowserPipeClient::SendMessageToQubBrowser(uint16_t browser_id, bool delete_client_cache) {
  // The double braces matter: the inner pair is a key with its value, which makes an object. With
  // single braces the library would build the array ["deleteClientCache",true].
  const std::string json = nlohmann::json{{"deleteClientCache", delete_client_cache}}.dump();
  TRACE_FLOW("BrowserPipeClient::SendMessageToQubBrowser", browser_id, json);
  std::vector<uint8_t> bytes;
  // The JSON is one of two short fixed texts, so the builder's size result is not looked at.
  pdu::BuildClientSettings(browser_id, json, &bytes);
  return Write(bytes.data(), bytes.size());
}
