// What the renderer runs in pages is the script files byte for byte, the files that the browser tests run,
// and the frames have the native functions that the shared fixture names (the renderer's own tests check
// the fixture's texts).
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

std::string ScriptFile(const char* name) {
  const std::string text = ReadWholeFile(Widen(SourceDir() + "\\src\\renderer\\scripts\\" + name));
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

json Fixture(const char* name) {
  return json::parse(ReadWholeFile(Widen(SourceDir() + "\\tests\\fixtures\\page_bridge\\" + name)));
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
    CefRefPtr<CefV8Context> context = frame->NewDocument(url);
    app_->OnContextCreated(browser_.get(), frame.get(), context);
    return context;
  }

  // A call of page script: the global |function| of |context|.
  static void Call(CefRefPtr<CefV8Context> context, const std::string& function, CefV8ValueList arguments) {
    ASSERT_TRUE(context->Enter());
    CefRefPtr<CefV8Value> target = context->GetGlobal()->GetValue(function);
    ASSERT_TRUE(target && target->IsFunction()) << function;
    target->ExecuteFunction(nullptr, arguments);
    context->Exit();
  }

  // Whether |name| of |object| (the global object when empty) is a function, or with |kind_object| an object.
  static bool Is(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object, const std::string& name,
                 bool kind_object = false) {
    context->Enter();
    CefRefPtr<CefV8Value> value = (object ? object : context->GetGlobal())->GetValue(name);
    const bool is = value && (kind_object ? value->IsObject() && !value->IsFunction() : value->IsFunction());
    context->Exit();
    return is;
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
  EXPECT_TRUE(Is(main, nullptr, names["marker"], true));
  EXPECT_TRUE(Is(sub, nullptr, names["marker"], true));
  for (const std::string name : names["everyFrame"]) {
    EXPECT_TRUE(Is(main, nullptr, name)) << name;
    EXPECT_TRUE(Is(sub, nullptr, name)) << name;
  }
  for (const std::string name : names["mainFrame"]) {
    EXPECT_TRUE(Is(main, nullptr, name)) << name;
    EXPECT_FALSE(Is(sub, nullptr, name)) << name;
  }
  ASSERT_TRUE(main->Enter());
  CefRefPtr<CefV8Value> connection = CefV8Value::CreateObject(nullptr, nullptr);
  main->Exit();
  Call(main, "KMO_Connect", {connection});
  for (const std::string name : names["connection"]) EXPECT_TRUE(Is(main, connection, name)) << name;
  main->Enter();
  EXPECT_TRUE(connection->GetValue(names["connectionId"].get<std::string>())->IsInt());
  main->Exit();
}

}  // namespace
