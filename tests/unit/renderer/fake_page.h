// A renderer-side browser and its frames as CEF hands them to the renderer application: each frame has its
// own main-world script context and records the scripts run in it and the messages sent through it.
#pragma once

#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/test/cef_standin_test.h"
#include "stub_cef.h"

namespace renderer_test {

struct SentMessage {
  std::string frame;
  std::string name;
  std::vector<std::string> arguments;
};

class PageBrowser;

class PageFrame : public StubFrame {
 public:
  PageFrame(CefRefPtr<CefBrowser> browser, std::string id, bool is_main, std::string url)
      : browser_(browser), id_(std::move(id)), is_main_(is_main), url_(std::move(url)) {}

  // A new document: a new main-world context.
  CefRefPtr<CefV8Context> NewDocument(const std::string& url) {
    url_ = url;
    context_ = cef_standin_test::CreateV8Context(browser_, this);
    return context_;
  }
  CefRefPtr<CefV8Context> context() const { return context_; }
  std::vector<std::string>& scripts() { return scripts_; }
  std::vector<SentMessage>& sent() { return sent_; }

  // CefFrame methods:
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override {
    script_urls_.push_back(script_url.ToString() + "@" + std::to_string(start_line));
    scripts_.push_back(code.ToString());
  }
  bool IsMain() override { return is_main_; }
  bool IsFocused() override { return is_main_; }
  CefString GetIdentifier() override { return id_; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefV8Context> GetV8Context() override { return context_; }
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    if (target != PID_BROWSER) return;
    SentMessage sent{id_, message->GetName().ToString(), {}};
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    for (size_t i = 0; i < args->GetSize(); ++i) sent.arguments.push_back(args->GetString(i).ToString());
    sent_.push_back(sent);
  }

  std::vector<std::string> script_urls_;

 private:
  CefRefPtr<CefBrowser> browser_;  // A cycle the tests accept: they are short.
  const std::string id_;
  const bool is_main_;
  std::string url_;
  CefRefPtr<CefV8Context> context_;
  std::vector<std::string> scripts_;
  std::vector<SentMessage> sent_;
  IMPLEMENT_REFCOUNTING(PageFrame);
};

class PageBrowser : public StubBrowser {
 public:
  explicit PageBrowser(int id) : StubBrowser(id) {
    main_ = new PageFrame(this, std::to_string(id) + "-main", true, "");
    sub_ = new PageFrame(this, std::to_string(id) + "-sub", false, "");
  }
  CefRefPtr<PageFrame> main() const { return main_; }
  CefRefPtr<PageFrame> sub() const { return sub_; }

  // CefBrowser methods (renderer side: no host):
  CefRefPtr<CefFrame> GetMainFrame() override { return main_.get(); }

 private:
  CefRefPtr<PageFrame> main_;
  CefRefPtr<PageFrame> sub_;
  IMPLEMENT_REFCOUNTING(PageBrowser);
};

// A page's own function that records the arguments of its calls.
class PageFunction : public CefV8Handler {
 public:
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
               CefString&) override {
    calls.push_back(arguments.empty() ? std::string() : arguments[0]->GetStringValue().ToString());
    return true;
  }
  std::vector<std::string> calls;
  IMPLEMENT_REFCOUNTING(PageFunction);
};

}  // namespace renderer_test
