// What the renderer runs in pages is the script files byte for byte, and what its native functions send
// for the scripts' calls is what the shared fixtures say. The browser tests run the same files against the
// same fixtures, so both sides of the contract are held to one text.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_page.h"
#include "renderer/nuv_browser_renderer_app.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;
using renderer_test::PageBrowser;
using renderer_test::PageFrame;
using renderer_test::PageFunction;

std::string ScriptFile(const char* name) {
  const std::string text = ReadWholeFile(Widen(SourceDir() + "\\src\\renderer\\scripts\\" + name));
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

json Fixture(const char* name) {
  return json::parse(ReadWholeFile(Widen(SourceDir() + "\\tests\\fixtures\\page_bridge\\" + name)));
}

CefV8ValueList Strings(const std::vector<std::string>& texts) {
  CefV8ValueList list;
  for (const std::string& text : texts) list.push_back(CefV8Value::CreateString(text));
  return list;
}

class PageScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = new NuvBrowserRendererApp();
    browser_ = new PageBrowser(1);
    Configure(false);
  }

  void Configure(bool clipboard) {
    CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
    info->SetString("VDIWebview", "");
    info->SetBool("ServerClipboardEnabled", clipboard);
    app_->OnBrowserCreated(browser_.get(), info);
  }

  CefRefPtr<CefV8Context> Load(CefRefPtr<PageFrame> frame, const std::string& url) {
    frame->scripts().clear();
    frame->sent().clear();
    CefRefPtr<CefV8Context> context = frame->NewDocument(url);
    app_->OnContextCreated(browser_.get(), frame.get(), context);
    return context;
  }

  // A call of page script: |function| of |receiver| (the global object when empty) in |context|.
  static void Call(CefRefPtr<CefV8Context> context, const std::string& function, CefV8ValueList arguments,
                   CefRefPtr<CefV8Value> receiver = nullptr) {
    ASSERT_TRUE(context->Enter());
    CefRefPtr<CefV8Value> target = (receiver ? receiver : context->GetGlobal())->GetValue(function);
    ASSERT_TRUE(target && target->IsFunction()) << function;
    target->ExecuteFunction(receiver, arguments);
    context->Exit();
  }

  static bool IsFunction(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object, const std::string& name) {
    context->Enter();
    CefRefPtr<CefV8Value> value = (object ? object : context->GetGlobal())->GetValue(name);
    const bool is_function = value && value->IsFunction();
    context->Exit();
    return is_function;
  }

  // The one message that the last call sent through |frame|, as argument 0 of a C2HJsonMessage.
  static std::string SentJson(CefRefPtr<PageFrame> frame) {
    EXPECT_EQ(frame->sent().size(), 1u);
    if (frame->sent().empty()) return "";
    EXPECT_EQ(frame->sent()[0].name, "C2HJsonMessage");
    return frame->sent()[0].arguments.at(0);
  }

  CefRefPtr<NuvBrowserRendererApp> app_;
  CefRefPtr<PageBrowser> browser_;
};

TEST_F(PageScriptsTest, FramesRunTheScriptFiles) {
  Configure(true);
  Load(browser_->main(), "http://127.0.0.1/page.html");
  EXPECT_EQ(browser_->main()->scripts(),
            (std::vector<std::string>{ScriptFile("popup_interception.js"), ScriptFile("cookie_hook.js"),
                                      ScriptFile("clipboard_hook.js"), ScriptFile("zoom_wheel_hook.js"),
                                      ScriptFile("vdi_webview.js")}));
  Load(browser_->sub(), "http://127.0.0.1/frame.html");
  EXPECT_EQ(browser_->sub()->scripts(), std::vector<std::string>{ScriptFile("popup_interception.js")});
  Load(browser_->main(), "file:///c:/page.html");
  EXPECT_EQ(browser_->main()->scripts(), std::vector<std::string>{ScriptFile("close_unbridged_page.js")});
}

TEST_F(PageScriptsTest, FramesHaveTheNativeFunctionsTheScriptsCall) {
  const json names = Fixture("native_functions.json");
  CefRefPtr<CefV8Context> main = Load(browser_->main(), "http://127.0.0.1/page.html");
  CefRefPtr<CefV8Context> sub = Load(browser_->sub(), "http://127.0.0.1/frame.html");
  for (const std::string name : names["everyFrame"]) {
    EXPECT_TRUE(IsFunction(main, nullptr, name)) << name;
    EXPECT_TRUE(IsFunction(sub, nullptr, name)) << name;
  }
  for (const std::string name : names["mainFrame"]) {
    EXPECT_TRUE(IsFunction(main, nullptr, name)) << name;
    EXPECT_FALSE(IsFunction(sub, nullptr, name)) << name;
  }
  ASSERT_TRUE(main->Enter());
  CefRefPtr<CefV8Value> connection = CefV8Value::CreateObject(nullptr, nullptr);
  main->Exit();
  Call(main, "KMO_Connect", {connection});
  for (const std::string name : names["connection"]) EXPECT_TRUE(IsFunction(main, connection, name)) << name;
  main->Enter();
  EXPECT_TRUE(connection->GetValue(names["connectionId"].get<std::string>())->IsInt());
  main->Exit();
}

TEST_F(PageScriptsTest, ReportsAreTheFixturesTexts) {
  const json messages = Fixture("messages.json");
  for (const json& c : messages["cookieReports"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    CefRefPtr<CefV8Context> page = Load(browser_->main(), c["frameUrl"]);
    Call(page, "KMO_OnSetCookie", Strings(c["pageCall"]));
    EXPECT_EQ(SentJson(browser_->main()), c["hostText"]);
  }
  for (const json& c : messages["clipboardReports"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    CefRefPtr<CefV8Context> page = Load(browser_->main(), c["mainFrameUrl"]);
    Call(page, "KMO_OnClipboardEvent", Strings({c["argument"]}));
    EXPECT_EQ(SentJson(browser_->main()), c["hostText"]);
  }
}

TEST_F(PageScriptsTest, PageMessagesGoOutAndHostMessagesComeInAsTheFixturesSay) {
  const json messages = Fixture("messages.json");
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/page.html");
  CefRefPtr<PageFunction> on_message = new PageFunction();
  ASSERT_TRUE(page->Enter());
  CefRefPtr<CefV8Value> connection = CefV8Value::CreateObject(nullptr, nullptr);
  connection->SetValue("onMessage", CefV8Value::CreateFunction("onMessage", on_message), V8_PROPERTY_ATTRIBUTE_NONE);
  page->Exit();
  Call(page, "KMO_Connect", {connection});
  for (const json& c : messages["pageMessages"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    browser_->main()->sent().clear();
    Call(page, "postMessage", Strings({c["argument"]}), connection);
    EXPECT_EQ(SentJson(browser_->main()), c["hostText"]);
  }
  std::vector<std::string> texts;
  for (const json& c : messages["hostMessages"]) {
    texts.push_back(c["text"]);
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("H2CJsonMessage");
    message->GetArgumentList()->SetString(0, texts.back());
    app_->OnProcessMessageReceived(browser_.get(), browser_->main().get(), PID_BROWSER, message);
  }
  // The page gets the host's text unchanged; what its listeners get of it is the browser tests' business.
  EXPECT_EQ(on_message->calls, texts);
}

}  // namespace
