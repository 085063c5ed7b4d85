#include "renderer/page_bridge.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "channel/pdu.h"
#include "foundation/guarded.h"
#include "foundation/redact.h"
#include "foundation/trace.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "renderer/nuv_browser_renderer_app.h"
#include "renderer/page_injection.h"
#include "renderer/renderer_config.h"

NUV_TRACE_FILE("page_bridge.cpp")

namespace {

constexpr char kPostMessage[] = "postMessage";
constexpr char kClose[] = "close";
constexpr char kConnectionId[] = "KMO_connectionId";

// Script can neither assign to nor delete a property set with these attributes, so the members
// added by Connect stay as they were set.
constexpr cef_v8_propertyattribute_t kFixedProperty =
    static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTDELETE);

// Identifiers of the page connections of this process, in the order of successful connects.
int32_t NextConnectionId = 0;

// Page text may hold what is no UTF-8: it is written with replacement characters instead of failing.
std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An absent, null or non-string argument gives an empty text. A caller that must tell this from a
// real empty string asks HasStringArgument first.
std::string StringArgument(const CefV8ValueList& arguments, size_t index) {
  return index < arguments.size() && arguments[index] && arguments[index]->IsString()
             ? arguments[index]->GetStringValue().ToString()
             : std::string();
}

bool HasStringArgument(const CefV8ValueList& arguments, size_t index) {
  return index < arguments.size() && arguments[index] && arguments[index]->IsString();
}

// The page whose script is calling: its browser and frame.
CefRefPtr<CefV8Context> CallingContext() { return CefV8Context::GetCurrentContext(); }

// The result is 0 when no context or no browser is current.
int CallingBrowserId() {
  CefRefPtr<CefV8Context> context = CallingContext();
  CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
  return browser ? browser->GetIdentifier() : 0;
}

// True means that the message was handed to the frame, not that the browser process has handled
// it.
bool SendToBrowser(CefRefPtr<CefFrame> frame, const char* name, std::initializer_list<std::string> arguments) {
  if (!frame) {
    TRACE_ERROR("HandleJsBridgeCall", "no frame to send through", name);
    return false;
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  size_t index = 0;
  // Position in the list becomes position in the message: {url, source} puts the URL at 0 and the
  // source at 1, and the receiver must read them in that order.
  for (const std::string& argument : arguments) message->GetArgumentList()->SetString(index++, argument);
  frame->SendProcessMessage(PID_BROWSER, message);
  return true;
}

// Sends through the frame that the app keeps for the calling browser, which need not be the frame
// whose script is calling. Without such a frame SendToBrowser traces an error and the text is
// dropped.
void SendJsonToHost(NuvBrowserRendererApp* app, const std::string& json) {
  SendToBrowser(app->GetFrame(CallingBrowserId()), kJsonMessageToHost, {json});
}

bool IsWebUrl(const std::string& url) {
  std::string lower = url.substr(0, 8);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 give where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void OnSetCookie(NuvBrowserRendererApp* app, const CefV8ValueList& arguments) {
  if (arguments.empty()) return;
  const std::string cookie = StringArgument(arguments, 0);
  CefRefPtr<CefV8Context> context = CallingContext();
  // The reported address is that of the frame whose script wrote the cookie, so a sub-frame
  // reports its own URL.
  CefRefPtr<CefFrame> page = context ? context->GetFrame() : nullptr;
  const std::string page_url = page ? page->GetURL().ToString() : std::string();
  // Only the length is traced, which keeps the cookie text out of this trace.
  TRACE_FLOW("HandleJsBridgeCall", kOnSetCookie, static_cast<uint64_t>(cookie.size()));
  SendJsonToHost(app, BuildCookieReportJson(page_url, cookie));
}

void OnClipboardEvent(NuvBrowserRendererApp* app, const CefV8ValueList& arguments) {
  if (!HasStringArgument(arguments, 0)) {
    TRACE_ERROR("HandleJsBridgeCall", kOnClipboardEvent, "no event text", static_cast<uint64_t>(arguments.size()));
    return;
  }
  // BuildClipboardReportJson throws on malformed JSON, on a non-object and on wrong member types.
  // The catch below turns that into a trace and drops the event.
  try {
    CefRefPtr<CefFrame> main_frame = app->GetFrame(CallingBrowserId());
    const std::string url = main_frame ? main_frame->GetURL().ToString() : std::string();
    const std::string event = StringArgument(arguments, 0);
    std::string report = BuildClipboardReportJson(event, url, true);
    // A report of exactly the maximum size is still sent whole.
    if (report.size() > pdu::kMaxJsonMessageSize) {
      // The host takes one PDU at most: the text alone may still fit.
      TRACE_ERROR("HandleJsBridgeCall", kOnClipboardEvent, "report too large, sent without html",
                  static_cast<uint64_t>(report.size()));
      report = BuildClipboardReportJson(event, url, false);
    }
    if (report.size() > pdu::kMaxJsonMessageSize) {
      TRACE_ERROR("HandleJsBridgeCall", kOnClipboardEvent, "report too large for the host, dropped",
                  static_cast<uint64_t>(report.size()));
      return;
    }
    TRACE_FLOW("HandleJsBridgeCall", kOnClipboardEvent, static_cast<uint64_t>(report.size()));
    SendJsonToHost(app, report);
  } catch (const std::exception& e) {
    TRACE_ERROR("HandleJsBridgeCall", kOnClipboardEvent, e.what());
  }
}

void OnZoomWheel(NuvBrowserRendererApp* app) {
  CefRefPtr<CefFrame> main_frame = app->GetFrame(CallingBrowserId());
  // Checked here although SendToBrowser checks too: a missing frame is traced as normal flow here,
  // not as an error.
  if (!main_frame) {
    TRACE_FLOW("HandleJsBridgeCall", kOnZoomWheel, "no main frame");
    return;
  }
  SendToBrowser(main_frame, kZoomWheelMessage, {});
}

void PostMessage(NuvBrowserRendererApp* app, const CefV8ValueList& arguments) {
  std::string json;
  // The emptiness test must come first, because the second operand reads arguments[0].
  if (arguments.empty() || !BuildPageMessageJson(arguments[0], json)) {
    TRACE_ERROR("HandleJsBridgeCall", kPostMessage, "not a JSON object text");
    return;
  }
  SendJsonToHost(app, json);
}

// Answers the page's result: true when the object became the browser's page connection.
bool Connect(NuvBrowserRendererApp* app, const CefV8ValueList& arguments) {
  if (arguments.size() != 1) {
    TRACE_ERROR("HandleJsBridgeCall", kConnect, "argument count", static_cast<uint64_t>(arguments.size()));
    return false;
  }
  CefRefPtr<CefV8Value> connection = arguments[0];
  if (!connection->IsObject()) {
    // Members can only be set on an object.
    TRACE_ERROR("HandleJsBridgeCall", kConnect, "not an object");
    return false;
  }
  const int browser_id = CallingBrowserId();
  CefRefPtr<CefV8Context> context = app->GetContext(browser_id);
  if (!context || !context->Enter()) {
    TRACE_ERROR("HandleJsBridgeCall", kConnect, "no context to enter", browser_id);
    return false;
  }
  // V8 refuses to redefine members that the object already holds fixed (a page's own, or those of an
  // earlier connect of the same object) and to add any to a frozen object: such an object is no connection.
  const bool members_set =
      connection->SetValue(kPostMessage, CefV8Value::CreateFunction(kPostMessage, app->delegate()),
                           kFixedProperty) &&
      connection->SetValue(kClose, CefV8Value::CreateFunction(kClose, app->delegate()), kFixedProperty) &&
      connection->SetValue(kConnectionId, CefV8Value::CreateInt(NextConnectionId), kFixedProperty);
  if (!members_set) {
    TRACE_ERROR("HandleJsBridgeCall", kConnect, "the object does not take the connection's members", browser_id);
    context->Exit();
    return false;
  }
  app->SetConnection(browser_id, connection);
  TRACE_FLOW("HandleJsBridgeCall", kConnect, browser_id, NextConnectionId);
  ++NextConnectionId;
  context->Exit();
  return true;
}

void Log(const CefString& name, const CefV8ValueList& arguments) {
  if (arguments.empty() || !arguments[0]) return;
  // Redacted before the branch, so both kinds of trace get the redacted text. Log and warn calls
  // share the flow trace.
  const std::string text = RedactForLog(arguments[0]->GetStringValue().ToString());
  if (name == kError) {
    TRACE_ERROR("HandleJsBridgeCall", text);
  } else {
    TRACE_FLOW("HandleJsBridgeCall", text);
  }
}

void RequestPopupOpen(const CefV8ValueList& arguments) {
  if (!HasStringArgument(arguments, 0)) return;
  CefRefPtr<CefV8Context> context = CallingContext();
  CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
  const std::string url = StringArgument(arguments, 0);
  const std::string source = StringArgument(arguments, 1);
  TRACE_FLOW("HandleJsBridgeCall", kRequestPopupOpen, PopupSourceForLog(source));
  // The host opens web addresses only, each in one new-window PDU.
  if (!IsWebUrl(url) || url.size() > pdu::kMaxCountedTextSize) {
    TRACE_ERROR("HandleJsBridgeCall", kRequestPopupOpen, "refused", RedactForLog(url.substr(0, 256)),
                static_cast<uint64_t>(url.size()));
    return;
  }
  SendToBrowser(frame, kPopupOpenRequestMessage, {url, source});
}

// Only connect and the local-popup question set retval. An unknown name is traced and still
// answers true; false comes back only for a connect without a delegate.
bool Dispatch(NuvBrowserRendererApp* app, const CefString& name, const CefV8ValueList& arguments,
              CefRefPtr<CefV8Value>& retval) {
  if (name == kOnSetCookie) {
    OnSetCookie(app, arguments);
  } else if (name == kOnClipboardEvent) {
    OnClipboardEvent(app, arguments);
  } else if (name == kOnZoomWheel) {
    OnZoomWheel(app);
  } else if (name == kPostMessage) {
    PostMessage(app, arguments);
  } else if (name == kConnect) {
    if (!app->delegate()) return false;
    retval = CefV8Value::CreateBool(Connect(app, arguments));
  } else if (name == kLog || name == kWarn || name == kError) {
    Log(name, arguments);
  } else if (name == kShouldOpenPopupLocally) {
    // The type test runs first, so a call without a string answers false to the page and
    // arguments[0] is not read.
    retval = CefV8Value::CreateBool(HasStringArgument(arguments, 0) &&
                                    IsLocalPopupUrl(arguments[0]->GetStringValue().ToWString()));
  } else if (name == kRequestPopupOpen) {
    RequestPopupOpen(arguments);
  } else if (name == kClose) {
    app->SetConnection(CallingBrowserId(), nullptr);
  } else {
    TRACE_ERROR("HandleJsBridgeCall", "unknown function", name.ToString());
  }
  return true;
}

}  // namespace

bool HandleJsBridgeCall(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>& retval, CefString&, void* user_data) {
  return Guarded("HandleJsBridgeCall", false, [&] {
    auto* app = static_cast<NuvBrowserRendererApp*>(user_data);
    for (const CefRefPtr<CefV8Value>& argument : arguments) {
      // One null argument fails the whole call. Connect relies on this when it uses its argument
      // without a null check.
      if (!argument) return false;
    }
    return app && Dispatch(app, name, arguments, retval);
  });
}

bool BuildPageMessageJson(CefRefPtr<CefV8Value> value, std::string& json) {
  if (!value || !value->IsString()) return false;
  // The RFC mode is the strict one: a trailing comma, for example, makes the parse fail.
  CefRefPtr<CefValue> parsed = CefParseJSON(value->GetStringValue(), JSON_PARSER_RFC);
  if (!parsed || parsed->GetType() != VTYPE_DICTIONARY) return false;
  CefRefPtr<CefDictionaryValue> message = parsed->GetDictionary();
  // Overwrites a "source" that the page set itself: {"source":"x","a":1} leaves with "source" as
  // "page" and "a" unchanged.
  message->SetString("source", "page");
  // CefWriteJSON takes a CefValue, so the dictionary has to be wrapped first.
  CefRefPtr<CefValue> wrapped = CefValue::Create();
  wrapped->SetDictionary(message);
  json = CefWriteJSON(wrapped, JSON_WRITER_DEFAULT).ToString();
  return !json.empty();
}

// The cookie text is quoted twice. For a=1 the inner Dump gives "a=1" with its quotes, and the
// outer one gives "\"a=1\"", so the receiver has to parse the member's content once more.
std::string BuildCookieReportJson(const std::string& page_url, const std::string& cookie_text) {
  const std::string quoted_url = Dump(page_url);
  // The cookie text as a JSON string, carried as the content of another JSON string.
  return R"({"source":"clientCookies","cmd":"setCookies","url":")" + quoted_url.substr(1, quoted_url.size() - 2) +
         R"(","cookies":)" + Dump(Dump(cookie_text)) + "}";
}

std::string BuildClipboardReportJson(const std::string& event_json, const std::string& main_frame_url,
                                     bool with_html) {
  const nlohmann::json event = nlohmann::json::parse(event_json);
  if (!event.is_object()) throw std::invalid_argument("clipboard event is not an object");
  // A missing member takes its default, while one of the wrong type, such as a string under "ts",
  // throws. {"operation":"copy"} gives empty "html" and "text" and a "ts" of 0.
  nlohmann::json report = {
      {"cmd", "clipboardEvent"},
      {"html", with_html ? event.value("html", std::string()) : std::string()},
      {"operation", event.value("operation", std::string())},
      {"source", "client"},
      {"text", event.value("text", std::string())},
      {"ts", event.value("ts", int64_t{0})},
      {"url", main_frame_url},
  };
  return Dump(report);
}

int32_t PeekNextConnectionId() { return NextConnectionId; }
