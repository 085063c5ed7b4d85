/*
 * Implements a browser's main frame as a mutex-guarded record of the owning browser, the committed
 * URL and the document text. Loads are written to the call record and handed to the browser;
 * Commit stores what a navigation produced, and the getters and GetSource serve it. Methods copy
 * the browser reference under the lock and use the copy after releasing it, so the frame's mutex
 * is not held during a call into the browser. After Detach that copy is null: loads go nowhere,
 * while the last URL and document stay readable.
 */
#include "libcef/frame_impl.h"

#include "include/cef_parser.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/browser_impl.h"
#include "libcef/notify.h"
#include "libcef/process_message_impl.h"
#include "libcef/engine.h"
#include "libcef/record.h"
#include "libcef/renderer_host.h"
#include "libcef/timing_probe.h"

namespace cef_standin {
namespace {

// Being noexcept, this ends the process if the visitor throws, rather than letting the exception
// unwind through the UI thread's task loop.
void VisitString(CefRefPtr<CefStringVisitor> visitor,
                 const std::string& text) noexcept {
  visitor->Visit(text);
}

nlohmann::json ListToJson(CefRefPtr<CefListValue> list) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  // Binary values are left out, as they would otherwise make the whole write fail.
  const std::string text =
      CefWriteJSON(value, JSON_WRITER_OMIT_BINARY_VALUES).ToString();
  // The parser throws on empty text, so a failed write is recorded as an empty array.
  return text.empty() ? nlohmann::json::array() : nlohmann::json::parse(text);
}

}  // namespace

CefFrameImpl::CefFrameImpl(CefRefPtr<BrowserImpl> browser,
                           const std::string& identifier)
    : identifier_(identifier), browser_(std::move(browser)) {}

void CefFrameImpl::Commit(const std::string& url, const std::string& document) {
  std::lock_guard<std::mutex> lock(mutex_);
  url_ = url;
  document_ = document;
}

void CefFrameImpl::Detach() {
  // Declared outside the locked scope so that the reference is released after the mutex. If it is
  // the last one, the browser's destructor can then call into this frame without a deadlock.
  CefRefPtr<BrowserImpl> browser;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    browser.swap(browser_);
  }
}

std::string CefFrameImpl::url() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

CefRefPtr<BrowserImpl> CefFrameImpl::Browser() {
  std::lock_guard<std::mutex> lock(mutex_);
  return browser_;
}

bool CefFrameImpl::IsValid() {
  CefRefPtr<BrowserImpl> browser = Browser();
  return browser && !browser->closed();
}

void CefFrameImpl::GetSource(CefRefPtr<CefStringVisitor> visitor) {
  if (!visitor)
    return;
  std::string document;
  {
    // The text is copied now, so the visitor gets the document as it was at this call even if a
    // commit comes before the posted task runs.
    std::lock_guard<std::mutex> lock(mutex_);
    document = document_;
  }
  CefPostTask(TID_UI, base::BindOnce(&VisitString, visitor, document));
}

void CefFrameImpl::GetText(CefRefPtr<CefStringVisitor> visitor) {
  GetSource(visitor);
}

void CefFrameImpl::LoadRequest(CefRefPtr<CefRequest> request) {
  CefRefPtr<BrowserImpl> browser = Browser();
  // Unlike LoadURL, a request that goes nowhere is not recorded either.
  if (!browser || !request)
    return;
  RecordCall("CefFrame::LoadRequest",
             {{"browser_id", browser->GetIdentifier()},
              {"url", request->GetURL().ToString()},
              {"method", request->GetMethod().ToString()}});
  BrowserImpl::NavigationParams params;
  params.url = request->GetURL().ToString();
  params.method = request->GetMethod().ToString();
  request->GetHeaderMap(params.headers);
  params.post_data = request->GetPostData();
  params.transition =
      static_cast<cef_transition_type_t>(TT_EXPLICIT | TT_DIRECT_LOAD_FLAG);
  browser->Navigate(std::move(params));
}

void CefFrameImpl::LoadURL(const CefString& url) {
  // Stamped first, so that the time spent on recording is not counted.
  StampTiming(TimingPoint::kLoadUrl);
  CefRefPtr<BrowserImpl> browser = Browser();
  // Recorded even after Detach, with browser id 0. The engine numbers browsers from 1, so 0 cannot
  // be mistaken for one.
  RecordCall("CefFrame::LoadURL",
             {{"browser_id", browser ? browser->GetIdentifier() : 0},
              {"frame_identifier", identifier_},
              {"url", url.ToString()}});
  if (browser)
    browser->LoadMainFrameUrl(url.ToString());
}

void CefFrameImpl::ExecuteJavaScript(const CefString& code,
                                     const CefString& script_url,
                                     int start_line) {
  CefRefPtr<BrowserImpl> browser = Browser();
  RecordCall("CefFrame::ExecuteJavaScript",
             {{"browser_id", browser ? browser->GetIdentifier() : 0},
              {"frame_identifier", identifier_},
              {"code", code.ToString()},
              {"script_url", script_url.ToString()},
              {"start_line", start_line}});
}

CefString CefFrameImpl::GetURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

CefRefPtr<CefBrowser> CefFrameImpl::GetBrowser() {
  return Browser();
}

void CefFrameImpl::SendProcessMessage(CefProcessId target_process,
                                      CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<BrowserImpl> browser = Browser();
  if (!message || !message->IsValid())
    return;
  RecordCall("CefFrame::SendProcessMessage",
             {{"browser_id", browser ? browser->GetIdentifier() : 0},
              {"frame_identifier", identifier_},
              {"target_process",
               target_process == PID_RENDERER ? "PID_RENDERER" : "PID_BROWSER"},
              {"name", message->GetName().ToString()},
              {"arguments", ListToJson(message->GetArgumentList())}});
  Engine* engine = Engine::Get();
  // The shared pointer keeps the renderer host alive through the send, even if the engine lets go
  // of it meanwhile.
  std::shared_ptr<RendererHost> renderer =
      engine ? engine->launched_renderer() : nullptr;
  // The arguments must still be in the message here and in the record above, so taking them comes
  // last. A message with no renderer to go to, or one for the browser process, is recorded and
  // invalidated all the same.
  if (target_process == PID_RENDERER && browser && renderer)
    renderer->SendProcessMessage(browser->GetIdentifier(), identifier_, message);
  // As CEF does, sending takes the arguments and so invalidates the message.
  static_cast<CefProcessMessageImpl*>(message.get())->TakeArgumentList();
}

}  // namespace cef_standin
