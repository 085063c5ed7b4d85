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
            Engine::DevToolsResult r;
            if (fixed) {
              r = *fixed;
            } else if (method == kCaptureScreenshot) {
              // The page as it is now, as Chromium copies its surface when
              // the capture runs.
              const DevToolsAnswer answer =
                  CaptureScreenshotAnswer(self->widget(), params);
              r = {answer.success, answer.result_json};
            }
            nlohmann::json message = {{"id", id}};
            message[r.success ? "result" : "error"] =
                nlohmann::json::parse(r.result_json, nullptr, false);
            const std::string raw = message.dump();
            auto observers = self->devtools_observers_;
            for (auto& [observer_id, observer] : observers) {
              const bool consumed = Notify([&] {
                return observer->OnDevToolsMessage(self.get(), raw.data(),
                                                   raw.size());
              });
              if (!consumed) {
                Notify([&] {
                  observer->OnDevToolsMethodResult(self.get(), id, r.success,
                                                   r.result_json.data(),
                                                   r.result_json.size());
                });
              }
            }
          },
          CefRefPtr<BrowserImpl>(this), message_id, method, params,
          behaviour.result),
      behaviour.delay_ms);
}

}  // namespace cef_standin
