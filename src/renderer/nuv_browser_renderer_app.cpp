#include "renderer/nuv_browser_renderer_app.h"

#include "foundation/guarded.h"
#include "foundation/redact.h"
#include "foundation/trace.h"
#include "renderer/page_bridge.h"
#include "renderer/page_injection.h"
#include "renderer/renderer_config.h"

NUV_TRACE_FILE("nuv_browser_renderer_app.cpp")

namespace {

int IdOf(const CefRefPtr<CefBrowser>& browser) { return browser ? browser->GetIdentifier() : 0; }

// Chromium's error pages (chrome-error://chromewebdata/), the document of a failed navigation. Such a page is
// never closed: a failed first load would otherwise close the main browser, and with it the instance, while
// the host hears of the failure from the browser process.
bool IsErrorPageUrl(const std::string& url_utf8) { return url_utf8.rfind("chrome-error://", 0) == 0; }

}  // namespace

NuvBrowserRendererApp::NuvBrowserRendererApp() : delegate_(new JSContextDelegate()) {}

CefRefPtr<CefV8Context> NuvBrowserRendererApp::GetContext(int browser_id) const {
  const BrowserBridge* bridge = Find(browser_id);
  return bridge ? bridge->context : nullptr;
}

CefRefPtr<CefFrame> NuvBrowserRendererApp::GetFrame(int browser_id) const {
  const BrowserBridge* bridge = Find(browser_id);
  return bridge ? bridge->frame : nullptr;
}

CefRefPtr<CefV8Value> NuvBrowserRendererApp::GetConnection(int browser_id) const {
  const BrowserBridge* bridge = Find(browser_id);
  return bridge ? bridge->connection : nullptr;
}

void NuvBrowserRendererApp::SetConnection(int browser_id, CefRefPtr<CefV8Value> connection) {
  auto it = bridges_.find(browser_id);
  if (it != bridges_.end()) it->second.connection = std::move(connection);
}

const NuvBrowserRendererApp::BrowserBridge* NuvBrowserRendererApp::Find(int browser_id) const {
  auto it = bridges_.find(browser_id);
  return it == bridges_.end() ? nullptr : &it->second;
}

void NuvBrowserRendererApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra_info) {
  Guarded("NuvBrowserRendererApp::OnBrowserCreated", [&] {
    TRACE_FLOW("NuvBrowserRendererApp::OnBrowserCreated", IdOf(browser));
    ApplyRendererConfig(extra_info);
  });
}

void NuvBrowserRendererApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  Guarded("NuvBrowserRendererApp::OnBrowserDestroyed", [&] {
    TRACE_FLOW("NuvBrowserRendererApp::OnBrowserDestroyed", IdOf(browser));
    bridges_.erase(IdOf(browser));
  });
}

void NuvBrowserRendererApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefV8Context> context) {
  Guarded("NuvBrowserRendererApp::OnContextCreated", [&] {
    if (!browser || !frame || !context) return;
    // Isolated worlds get contexts too; only the page's own world is bridged.
    CefRefPtr<CefV8Context> main_world = frame->GetV8Context();
    if (!main_world || !main_world->IsSame(context)) {
      TRACE_FLOW("NuvBrowserRendererApp::OnContextCreated", "not the main world", IdOf(browser));
      return;
    }
    BridgeContext(browser, frame, context);
  });
}

void NuvBrowserRendererApp::BridgeContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefV8Context> context) {
  DefineClientMarkerObject(context);
  const bool main_frame = frame->IsMain();
  if (main_frame) {
    const std::string url = frame->GetURL().ToString();
    TRACE_FLOW("NuvBrowserRendererApp::OnContextCreated", IdOf(browser), RedactForLog(url));
    if (!IsBridgedMainFrameUrl(url)) {
      if (!IsErrorPageUrl(url)) InjectCloseUnbridgedPageScript(frame);
      return;
    }
    BrowserBridge& bridge = bridges_[IdOf(browser)];
    bridge.browser = browser;
    bridge.frame = frame;
    bridge.context = context;
  }
  delegate_->SetCallback(&HandleJsBridgeCall, this);
  InjectPopupInterceptionJavaScript(frame, context, delegate_);
  if (main_frame) InjectJavaScript(frame, context, delegate_);
}

bool NuvBrowserRendererApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                                     CefProcessId, CefRefPtr<CefProcessMessage> message) {
  Guarded("NuvBrowserRendererApp::OnProcessMessageReceived", [&] { DeliverToPage(browser, message); });
  return true;
}

void NuvBrowserRendererApp::DeliverToPage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
  const int browser_id = IdOf(browser);
  const BrowserBridge* bridge = Find(browser_id);
  if (!bridge || !bridge->connection || !message) {
    TRACE_FLOW("NuvBrowserRendererApp::OnProcessMessageReceived", "no page connection", browser_id);
    return;
  }
  CefRefPtr<CefV8Value> connection = bridge->connection;
  CefRefPtr<CefV8Context> context = bridge->context;
  if (!context || !context->Enter()) {
    TRACE_ERROR("NuvBrowserRendererApp::OnProcessMessageReceived", "context not entered", browser_id);
    return;
  }
  CefRefPtr<CefV8Value> on_message = connection->GetValue("onMessage");
  if (on_message && on_message->IsFunction()) {
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    const CefString text = arguments ? arguments->GetString(0) : CefString();
    on_message->ExecuteFunction(nullptr, {CefV8Value::CreateString(text)});
  } else {
    TRACE_ERROR("NuvBrowserRendererApp::OnProcessMessageReceived", "the connection has no onMessage function",
                browser_id);
  }
  context->Exit();
}
