// The host's JSON commands and the JSON reports that go back to it. Of the commands only "kmoConfig" is
// carried out so far; the others are read and left alone.
#include <string>

#include "browser/browser_ctrl.h"
#include "channel/browser_pipe_client.h"
#include "foundation/guarded.h"
#include "foundation/redact.h"
#include "foundation/trace.h"
#include "include/cef_parser.h"
#include "include/cef_values.h"

NUV_TRACE_FILE("browser_ctrl_json_commands.cpp")

namespace {

constexpr char kKmoConfigCommand[] = "kmoConfig";

}  // namespace

void CBrowserCtrl::OnBrowserJSONMessage(uint16_t browser_id, const std::string& json) {
  Guarded("CBrowserCtrl::OnBrowserJSONMessage", [&] {
    TRACE_FLOW("CBrowserCtrl::OnBrowserJSONMessage", browser_id, static_cast<uint64_t>(json.size()));
    if (json.empty()) {
      TRACE_ERROR("CBrowserCtrl::OnBrowserJSONMessage", "empty command");
      return;
    }
    CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
    if (!value || value->GetType() != VTYPE_DICTIONARY) {
      TRACE_ERROR("CBrowserCtrl::OnBrowserJSONMessage", "no JSON object", RedactForLog(json));
      return;
    }
    CefRefPtr<CefDictionaryValue> command = value->GetDictionary();
    const std::string cmd = command->GetString("cmd").ToString();
    if (cmd == kKmoConfigCommand) {
      if (command->GetType(kKmoConfigCommand) == VTYPE_DICTIONARY) {
        SetKmoConfig(command->GetDictionary(kKmoConfigCommand));
      }
      return;
    }
    TRACE_FLOW("CBrowserCtrl::OnBrowserJSONMessage", "not handled", cmd);
  });
}

bool CBrowserCtrl::OnSetCookies(uint16_t browser_id, const std::string& message) {
  TRACE_FLOW("CBrowserCtrl::OnSetCookies", browser_id);
  const bool sent = pipe_client_ && pipe_client_->SendMessage_BrowserJSONMessageC2H(browser_id, message);
  TRACE_FLOW("CBrowserCtrl::OnSetCookies", "exit", sent);
  return sent;
}
