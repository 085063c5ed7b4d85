// The DevTools method results of a browser: what the engine (or the test
// interface) answers, delivered to the observers as CEF's DevTools manager
// does (libcef/browser/devtools/devtools_controller.cc): the whole message to
// OnDevToolsMessage, then, unless that consumed it, OnDevToolsMethodResult
// with the "result" (or "error") object alone.
#include <nlohmann/json.hpp>

#include "include/base/cef_bind.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/browser_impl.h"
#include "libcef/engine.h"
#include "libcef/notify.h"
#include "libcef/screenshot_capture.h"

namespace cef_standin {
namespace {

constexpr char kCaptureScreenshot[] = "Page.captureScreenshot";

}  // namespace

void BrowserImpl::AnswerDevToolsMethod(int message_id,
                                       const std::string& method,
                                       CefRefPtr<CefDictionaryValue> params) {
  Engine* engine = Engine::Get();
  if (!engine)
    return;
  const Engine::DevToolsBehaviour behaviour =
      engine->DevToolsBehaviourFor(method);
  if (behaviour.dropped)
    return;
  if (params)
    params = params->Copy(false);
  CefPostDelayedTask(
      TID_UI,
      base::BindOnce(
          [](CefRefPtr<BrowserImpl> self, int id, std::string method,
             CefRefPtr<CefDictionaryValue> params,
             std::optional<Engine::DevToolsResult> fixed) {
            if (fixed) {
              self->DeliverDevToolsResult(id, fixed->success,
                                          fixed->result_json);
            } else if (method == kCaptureScreenshot) {
              self->CaptureScreenshot(id, params);
            } else {
              const Engine::DevToolsResult empty;
              self->DeliverDevToolsResult(id, empty.success,
                                          empty.result_json);
            }
          },
          CefRefPtr<BrowserImpl>(this), message_id, method, params,
          behaviour.result),
      behaviour.delay_ms);
}

void BrowserImpl::CaptureScreenshot(int message_id,
                                    CefRefPtr<CefDictionaryValue> params) {
  if (closed_)
    return;
  if (!has_document_) {
    // Chromium forces a redraw and copies the frame that it presents; the
    // renderer presents none for its initially empty document, so the
    // capture is answered once the first document has been painted.
    held_captures_.push_back({message_id, params});
    return;
  }
  // The page as it is now, as Chromium copies its surface when the capture
  // runs.
  const DevToolsAnswer answer = CaptureScreenshotAnswer(widget(), params);
  DeliverDevToolsResult(message_id, answer.success, answer.result_json);
}

void BrowserImpl::AnswerHeldCaptures() {
  if (held_captures_.empty())
    return;
  // After the commit's own task, once the widget paints the document.
  CefPostTask(TID_UI, base::BindOnce(
                          [](CefRefPtr<BrowserImpl> self) {
                            std::vector<HeldCapture> held;
                            held.swap(self->held_captures_);
                            for (const HeldCapture& capture : held)
                              self->CaptureScreenshot(capture.message_id,
                                                      capture.params);
                          },
                          CefRefPtr<BrowserImpl>(this)));
}

void BrowserImpl::DeliverDevToolsResult(int message_id, bool success,
                                        const std::string& result_json) {
  nlohmann::json message = {{"id", message_id}};
  message[success ? "result" : "error"] =
      nlohmann::json::parse(result_json, nullptr, false);
  const std::string raw = message.dump();
  auto observers = devtools_observers_;
  for (auto& [observer_id, observer] : observers) {
    const bool consumed = Notify([&] {
      return observer->OnDevToolsMessage(this, raw.data(), raw.size());
    });
    if (!consumed) {
      Notify([&] {
        observer->OnDevToolsMethodResult(this, message_id, success,
                                         result_json.data(),
                                         result_json.size());
      });
    }
  }
}

}  // namespace cef_standin
