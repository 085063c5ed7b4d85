#include "renderer/nuv_browser_renderer_app.h"

#include <algorithm>

#include "foundation/guarded.h"
#include "foundation/redact.h"
#include "foundation/trace.h"
#include "renderer/page_bridge.h"
#include "renderer/page_injection.h"
#include "renderer/renderer_config.h"

NUV_TRACE_FILE("nuv_browser_renderer_app.cpp")

namespace {

// A null browser gets id 0, so callers can trace and look up without a check of their own.
int IdOf(const CefRefPtr<CefBrowser>& browser) { return browser ? browser->GetIdentifier() : 0; }

// Chromium's error pages (chrome-error://chromewebdata/), the document of a failed navigation. Such a page is
// never closed: a failed first load would otherwise close the main browser, and with it the instance, while
// the host hears of the failure from the browser process.
bool IsErrorPageUrl(const std::string& url_utf8) { return url_utf8.rfind("chrome-error://", 0) == 0; }

}  // namespace

NuvBrowserRendererApp::NuvBrowserRendererApp() : delegate_(new JSContextDelegate()) {}

CefRefPtr<CefV8Context> NuvBrowserRendererApp::GetContext(int browser_id) const {
  const BrowserBridge* bridge = FindForCaller(browser_id);
  return bridge ? bridge->current.context : nullptr;
}

CefRefPtr<CefFrame> NuvBrowserRendererApp::GetFrame(int browser_id) const {
  const BrowserBridge* bridge = FindForCaller(browser_id);
  return bridge ? bridge->current.frame : nullptr;
}

CefRefPtr<CefV8Value> NuvBrowserRendererApp::GetConnection(int browser_id) const {
  const BrowserBridge* bridge = FindForCaller(browser_id);
  return bridge ? bridge->current.connection : nullptr;
}

void NuvBrowserRendererApp::SetConnection(int browser_id, CefRefPtr<CefV8Value> connection) {
  if (BrowserBridge* bridge = FindForCaller(browser_id)) bridge->current.connection = std::move(connection);
}

NuvBrowserRendererApp::BrowserBridge* NuvBrowserRendererApp::FindForCaller(int browser_id) const {
  // Outside a call of page script there is no current context.
  return Find(browser_id, CefV8Context::InContext() ? CefV8Context::GetCurrentContext() : nullptr);
}

NuvBrowserRendererApp::BrowserBridge* NuvBrowserRendererApp::Find(int browser_id,
                                                                  CefRefPtr<CefV8Context> shown) const {
  auto it = bridges_.find(browser_id);
  if (it == bridges_.end()) return nullptr;
  BrowserBridge& bridge = it->second;
  if (!shown || (bridge.current.context && bridge.current.context->IsSame(shown))) return &bridge;
  auto restored = std::find_if(bridge.left.begin(), bridge.left.end(),
                               [&](const PageDocument& document) { return document.context->IsSame(shown); });
  if (restored == bridge.left.end()) return &bridge;
  // A page back from the back/forward cache: it is the browser's page again, with its own connection.
  TRACE_FLOW("NuvBrowserRendererApp::Find", "page restored", browser_id);
  PageDocument document = std::move(*restored);
  bridge.left.erase(restored);
  if (bridge.current.context && bridge.current.context->IsValid()) bridge.left.push_back(std::move(bridge.current));
  bridge.current = std::move(document);
  return &bridge;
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
    // Only that browser object's pages go: a page that leaves the back/forward cache takes its own browser
    // object with it, while the browser and its current page live on.
    ForgetPages(IdOf(browser), [&](const PageDocument& document) { return document.browser.get() == browser.get(); });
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

void NuvBrowserRendererApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                              CefRefPtr<CefV8Context> context) {
  Guarded("NuvBrowserRendererApp::OnContextReleased", [&] {
    // CEF keeps no use for a released context, nor may its application: the page's record goes with it, so
    // that pages passing through the back/forward cache leave nothing behind.
    if (!context) return;
    ForgetPages(IdOf(browser), [&](const PageDocument& document) {
      return document.context && document.context->IsSame(context);
    });
  });
}

void NuvBrowserRendererApp::ForgetPages(int browser_id, const std::function<bool(const PageDocument&)>& which) {
  auto it = bridges_.find(browser_id);
  if (it == bridges_.end()) return;
  BrowserBridge& bridge = it->second;
  std::erase_if(bridge.left, which);
  if (which(bridge.current)) bridge.current = PageDocument();
  if (!bridge.current.context && bridge.left.empty()) bridges_.erase(it);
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
    // The page left stays known while its context lives, so that it can come back from the cache.
    if (bridge.current.context && bridge.current.context->IsValid()) bridge.left.push_back(bridge.current);
    bridge.current = {browser, frame, context, nullptr};
  }
  delegate_->SetCallback(&HandleJsBridgeCall, this);
  InjectPopupInterceptionJavaScript(frame, context, delegate_);
  if (main_frame) InjectJavaScript(frame, context, delegate_);
}

bool NuvBrowserRendererApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                     CefProcessId, CefRefPtr<CefProcessMessage> message) {
  Guarded("NuvBrowserRendererApp::OnProcessMessageReceived", [&] { DeliverToPage(browser, frame, message); });
  return true;
}

void NuvBrowserRendererApp::DeliverToPage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefProcessMessage> message) {
  const int browser_id = IdOf(browser);
  // The message is for the page the frame shows now, which may be one back from the cache, and never for a
  // page that the frame has left (kept in the cache, it still has its context).
  CefRefPtr<CefV8Context> shown = frame ? frame->GetV8Context() : nullptr;
  const BrowserBridge* bridge = Find(browser_id, shown);
  if (!bridge || !bridge->current.connection || !message) {
    TRACE_FLOW("NuvBrowserRendererApp::OnProcessMessageReceived", "no page connection", browser_id);
    return;
  }
  if (shown && !shown->IsSame(bridge->current.context)) {
    TRACE_FLOW("NuvBrowserRendererApp::OnProcessMessageReceived", "the page shown is not bridged", browser_id);
    return;
  }
  CefRefPtr<CefV8Value> connection = bridge->current.connection;
  CefRefPtr<CefV8Context> context = bridge->current.context;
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
