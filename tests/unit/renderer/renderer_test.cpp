// The renderer application: which frames get what, the configuration from the extra information, every
// native function's checks, the connection and its messages, and browsers that share the process.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel/pdu.h"
#include "fake_page.h"
#include "renderer/nuv_browser_renderer_app.h"
#include "renderer/page_bridge.h"
#include "renderer/page_scripts.h"
#include "renderer/renderer_config.h"
#include "test_support.h"
#include "trace_capture.h"

namespace renderer_test {
namespace {

using json = nlohmann::json;

const char* const kMainFunctions[] = {"KMO_Connect", "KMO_Log", "KMO_Warn", "KMO_Error",
                                      "KMO_OnSetCookie", "KMO_OnClipboardEvent", "KMO_OnZoomWheel"};
const char* const kPopupFunctions[] = {"KMO_ShouldOpenPopupLocally", "KMO_RequestPopupOpen"};

CefRefPtr<CefDictionaryValue> ExtraInfo(const std::string& bridge_script, bool clipboard,
                                        const std::vector<std::string>& acl) {
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  info->SetString("VDIWebview", bridge_script);
  info->SetBool("ServerClipboardEnabled", clipboard);
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (size_t i = 0; i < acl.size(); ++i) list->SetString(i, acl[i]);
  info->SetList("LocalPopupAcl", list);
  return info;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = new NuvBrowserRendererApp();
    browser_ = new PageBrowser(1);
    app_->OnBrowserCreated(browser_.get(), ExtraInfo("", false, {"https://local\\.example/.*"}));
  }

  // A new document in |frame| as CEF reports it.
  CefRefPtr<CefV8Context> Load(CefRefPtr<PageFrame> frame, const std::string& url,
                               CefRefPtr<PageBrowser> browser = nullptr) {
    CefRefPtr<CefV8Context> context = frame->NewDocument(url);
    app_->OnContextCreated(browser ? browser.get() : browser_.get(), frame.get(), context);
    return context;
  }

  // What page script does: calls a global function of |context| with arguments made inside it.
  static CefRefPtr<CefV8Value> Call(CefRefPtr<CefV8Context> context, const std::string& name,
                                    std::function<CefV8ValueList()> arguments = nullptr) {
    EXPECT_TRUE(context->Enter());
    CefRefPtr<CefV8Value> function = context->GetGlobal()->GetValue(name);
    CefRefPtr<CefV8Value> result;
    if (function && function->IsFunction()) {
      result = function->ExecuteFunction(nullptr, arguments ? arguments() : CefV8ValueList());
    }
    context->Exit();
    return result;
  }

  static CefV8ValueList Strings(std::vector<std::string> texts) {
    CefV8ValueList list;
    for (const std::string& text : texts) list.push_back(CefV8Value::CreateString(text));
    return list;
  }

  static bool Has(CefRefPtr<CefV8Context> context, const std::string& name) {
    context->Enter();
    CefRefPtr<CefV8Value> value = context->GetGlobal()->GetValue(name);
    const bool present = value && !value->IsUndefined();
    context->Exit();
    return present;
  }

  // A page object that the page hands to KMO_Connect, with its own onMessage.
  struct PageConnection {
    CefRefPtr<CefV8Value> object;
    CefRefPtr<PageFunction> on_message = new PageFunction();
  };
  static PageConnection Connect(CefRefPtr<CefV8Context> context, bool* result = nullptr) {
    PageConnection connection;
    CefRefPtr<CefV8Value> answer = Call(context, "KMO_Connect", [&] {
      connection.object = CefV8Value::CreateObject(nullptr, nullptr);
      connection.object->SetValue("onMessage", CefV8Value::CreateFunction("onMessage", connection.on_message),
                                  V8_PROPERTY_ATTRIBUTE_NONE);
      return CefV8ValueList{connection.object};
    });
    if (result) *result = answer && answer->IsBool() && answer->GetBoolValue();
    return connection;
  }

  bool Deliver(const std::string& name, const std::string& text, CefRefPtr<PageBrowser> browser = nullptr,
               CefRefPtr<PageFrame> frame = nullptr) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    message->GetArgumentList()->SetString(0, text);
    return app_->OnProcessMessageReceived(browser ? browser.get() : browser_.get(), frame.get(), PID_BROWSER,
                                          message);
  }

  CefRefPtr<NuvBrowserRendererApp> app_;
  CefRefPtr<PageBrowser> browser_;
};

TEST_F(RendererTest, FramesAreClassifiedByTheirAddress) {
  struct Case {
    bool main;
    std::string url;
    bool bridged;
    // Chromium's error page: not bridged, and never closed.
    bool error_page = false;
  } cases[] = {
      {true, "http://127.0.0.1/page.html", true},  {true, "HTTPS://Example.org/", true},
      {true, "about:blank", true},                 {true, "ABOUT:BLANK", true},
      {true, "devtools://devtools/inspector", true}, {true, "about:blank#top", false},
      {true, "file:///c:/page.html", false},       {true, "data:text/html,hi", false},
      {true, "", false},                           {false, "file:///c:/frame.html", false},
      {false, "data:text/html,sub", false},        {false, "https://example.org/frame", false},
      {true, "chrome-error://chromewebdata/", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.main ? "main " : "sub ") + c.url);
    CefRefPtr<PageFrame> frame = c.main ? browser_->main() : browser_->sub();
    frame->scripts().clear();
    CefRefPtr<CefV8Context> context = Load(frame, c.url);
    EXPECT_TRUE(Has(context, "orvane_kmo_client"));
    for (const char* name : kPopupFunctions) EXPECT_EQ(Has(context, name), c.bridged || !c.main) << name;
    for (const char* name : kMainFunctions) EXPECT_EQ(Has(context, name), c.bridged) << name;
    std::vector<std::string> expected;
    if (c.error_page) {
      expected = {};
    } else if (c.main && !c.bridged) {
      expected = {page_scripts::CloseUnbridgedPageScript()};
    } else {
      expected = {page_scripts::PopupInterceptionScript()};
      if (c.main) {
        expected.insert(expected.end(), {page_scripts::CookieHookScript(), page_scripts::ZoomWheelHookScript(),
                                         page_scripts::VdiWebViewScript()});
      }
    }
    EXPECT_EQ(frame->scripts(), expected);
    // A refused page leaves the stored main frame of the last bridged one.
    EXPECT_EQ(app_->GetContext(1) == context, c.main && c.bridged);
  }
  // Scripts carry the frame's address and start at line 0.
  EXPECT_EQ(browser_->sub()->script_urls_.back(), "https://example.org/frame@0");
}

TEST_F(RendererTest, DefinedNamesAreReadOnlyAndCannotBeDeleted) {
  CefRefPtr<CefV8Context> context = Load(browser_->main(), "http://127.0.0.1/");
  ASSERT_TRUE(context->Enter());
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  for (const char* name : {"orvane_kmo_client", "KMO_Connect", "KMO_RequestPopupOpen"}) {
    CefRefPtr<CefV8Value> before = global->GetValue(name);
    global->SetValue(name, CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE);
    global->DeleteValue(name);
    EXPECT_TRUE(global->GetValue(name)->IsSame(before)) << name;
  }
  context->Exit();
}

TEST_F(RendererTest, ConfigurationFollowsTheLastBrowserWithExtraInformation) {
  // Clipboard hook and override script.
  app_->OnBrowserCreated(browser_.get(), ExtraInfo("/* own bridge */", true, {}));
  Load(browser_->main(), "https://example.org/");
  EXPECT_EQ(browser_->main()->scripts(),
            (std::vector<std::string>{page_scripts::PopupInterceptionScript(), page_scripts::CookieHookScript(),
                                      page_scripts::ClipboardHookScript(), page_scripts::ZoomWheelHookScript(),
                                      "/* own bridge */"}));
  // Without entries nothing changes.
  app_->OnBrowserCreated(browser_.get(), CefDictionaryValue::Create());
  app_->OnBrowserCreated(browser_.get(), nullptr);
  EXPECT_EQ(VdiWebviewOverrideScript, "/* own bridge */");
  EXPECT_TRUE(ServerClipboardEnabledFlag);
  // Entries without a popup list empty it.
  app_->OnBrowserCreated(browser_.get(), ExtraInfo("", false, {"https://a/.*"}));
  EXPECT_EQ(RendererPopupAcl.size(), 1u);
  CefRefPtr<CefDictionaryValue> no_list = CefDictionaryValue::Create();
  no_list->SetBool("ServerClipboardEnabled", false);
  app_->OnBrowserCreated(browser_.get(), no_list);
  EXPECT_TRUE(RendererPopupAcl.empty());
  EXPECT_TRUE(VdiWebviewOverrideScript.empty());
}

TEST_F(RendererTest, PopupListTakesValidStringPatternsAndMatchesWholeAddresses) {
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetString(0, "");
  list->SetInt(1, 5);
  list->SetString(2, "https://(unclosed");
  list->SetString(3, "https://local\\.example/.*");
  list->SetString(4, "http://other/x");
  info->SetList("LocalPopupAcl", list);
  LoadRendererPopupAcl(info);
  EXPECT_EQ(RendererPopupAcl.size(), 2u);
  EXPECT_TRUE(IsLocalPopupUrl(L"https://local.example/a"));
  EXPECT_TRUE(IsLocalPopupUrl(L"http://other/x"));
  EXPECT_FALSE(IsLocalPopupUrl(L"http://other/x/y"));     // more after the match
  EXPECT_FALSE(IsLocalPopupUrl(L"see https://local.example/a"));  // more before it
  // A list value that is no list leaves the list empty.
  info->SetString("LocalPopupAcl", "https://local\\.example/.*");
  LoadRendererPopupAcl(info);
  EXPECT_FALSE(IsLocalPopupUrl(L"https://local.example/a"));
}

TEST_F(RendererTest, IsolatedWorldsAreLeftAlone) {
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/");
  for (CefRefPtr<PageFrame> frame : {browser_->main(), browser_->sub()}) {
    SCOPED_TRACE(frame->IsMain() ? "main frame" : "sub-frame");
    Load(frame, "http://127.0.0.1/frame");
    frame->scripts().clear();
    CefRefPtr<CefV8Context> isolated = cef_standin_test::CreateV8Context(browser_.get(), frame, false);
    app_->OnContextCreated(browser_.get(), frame.get(), isolated);
    EXPECT_FALSE(Has(isolated, "orvane_kmo_client"));
    EXPECT_FALSE(Has(isolated, "KMO_RequestPopupOpen"));
    EXPECT_FALSE(Has(isolated, "KMO_Connect"));
    EXPECT_TRUE(frame->scripts().empty());
  }
  EXPECT_EQ(app_->GetContext(1), browser_->main()->context());
}

// A main frame that is not bridged changes nothing of what the earlier page left: its context, frame and
// connection stay, and messages still reach that page.
TEST_F(RendererTest, RefusedMainFrameKeepsTheEarlierPage) {
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/");
  PageConnection connection = Connect(page);
  CefRefPtr<CefV8Context> refused = Load(browser_->main(), "file:///c:/page.html");
  EXPECT_FALSE(Has(refused, "KMO_Connect"));
  EXPECT_EQ(app_->GetContext(1), page);
  EXPECT_EQ(app_->GetFrame(1), browser_->main());
  ASSERT_TRUE(app_->GetConnection(1));
  EXPECT_TRUE(app_->GetConnection(1)->IsSame(connection.object));
  EXPECT_TRUE(Deliver("H2CJsonMessage", "still there"));
  EXPECT_EQ(connection.on_message->calls, std::vector<std::string>{"still there"});
}

// A web address |extra| bytes longer than a counted text of the host channel holds.
std::string MaxSizeUrl(size_t extra) {
  const std::string start = "https://example.org/";
  return start + std::string(pdu::kMaxCountedTextSize + extra - start.size(), 'a');
}

TEST_F(RendererTest, PopupFunctionsCheckTheirArguments) {
  CefRefPtr<CefV8Context> sub = Load(browser_->sub(), "https://example.org/frame");
  auto local = [&](std::function<CefV8ValueList()> arguments) {
    CefRefPtr<CefV8Value> result = Call(sub, "KMO_ShouldOpenPopupLocally", arguments);
    return result && result->IsBool() && result->GetBoolValue();
  };
  EXPECT_FALSE(local(nullptr));
  EXPECT_FALSE(local([] { return CefV8ValueList{CefV8Value::CreateInt(5)}; }));
  EXPECT_FALSE(local([] { return Strings({"https://elsewhere/"}); }));
  EXPECT_TRUE(local([] { return Strings({"https://local.example/p"}); }));

  struct Case {
    std::function<CefV8ValueList()> arguments;
    std::vector<std::string> sent;  // empty: nothing
  } cases[] = {
      {[] { return Strings({"https://example.org/pop"}); }, {"https://example.org/pop", ""}},
      {[] { return Strings({"HTTP://example.org/", "link"}); }, {"HTTP://example.org/", "link"}},
      {[] { return CefV8ValueList{CefV8Value::CreateString("http://a/"), CefV8Value::CreateInt(3)}; },
       {"http://a/", ""}},
      {nullptr, {}},
      {[] { return CefV8ValueList{CefV8Value::CreateInt(5)}; }, {}},
      {[] { return Strings({"file:///c:/secret.txt", "window-open"}); }, {}},
      {[] { return Strings({"javascript:alert(1)"}); }, {}},
      // One new-window PDU carries the address: at most a full counted text.
      {[] { return Strings({MaxSizeUrl(0)}); }, {MaxSizeUrl(0), ""}},
      {[] { return Strings({MaxSizeUrl(1)}); }, {}},
  };
  for (const Case& c : cases) {
    browser_->sub()->sent().clear();
    EXPECT_TRUE(Call(sub, "KMO_RequestPopupOpen", c.arguments)->IsUndefined());
    if (c.sent.empty()) {
      EXPECT_TRUE(browser_->sub()->sent().empty());
    } else {
      ASSERT_EQ(browser_->sub()->sent().size(), 1u);
      // Through the calling frame, a sub-frame here.
      EXPECT_EQ(browser_->sub()->sent()[0].name, "PopupOpenRequest");
      EXPECT_EQ(browser_->sub()->sent()[0].arguments, c.sent);
    }
  }
}

TEST_F(RendererTest, CookieReportCarriesTheTextAsAJsonStringInsideAString) {
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/a\\b\"c");
  Call(page, "KMO_OnSetCookie", [] { return Strings({"a=b; path=/"}); });
  Call(page, "KMO_OnSetCookie", [] { return CefV8ValueList{CefV8Value::CreateInt(7)}; });
  Call(page, "KMO_OnSetCookie");
  std::vector<SentMessage>& sent = browser_->main()->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "C2HJsonMessage");
  EXPECT_EQ(sent[0].arguments[0],
            R"({"source":"clientCookies","cmd":"setCookies","url":"http://127.0.0.1/a\\b\"c","cookies":)"
            R"("\"a=b; path=/\""})");
  const json report = json::parse(sent[0].arguments[0]);
  EXPECT_EQ(report["url"], "http://127.0.0.1/a\\b\"c");
  EXPECT_EQ(json::parse(report["cookies"].get<std::string>()), "a=b; path=/");
  // Page text that is no valid Unicode still makes a report that parses.
  Call(page, "KMO_OnSetCookie", [] {
    CefString broken;
    broken.FromString16(std::u16string(u"k=") + char16_t(0xD800) + u"v");
    return CefV8ValueList{CefV8Value::CreateString(broken)};
  });
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(json::accept(sent[2].arguments[0])) << sent[2].arguments[0];
  // A cookie that is no string is reported empty.
  EXPECT_EQ(json::parse(json::parse(sent[1].arguments[0])["cookies"].get<std::string>()), "");
}

TEST_F(RendererTest, ClipboardReports) {
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "https://example.org/doc");
  std::vector<SentMessage>& sent = browser_->main()->sent();
  Call(page, "KMO_OnClipboardEvent", [] { return Strings({R"({"operation":"paste","ts":1700000000123})"}); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].arguments[0],
            R"({"cmd":"clipboardEvent","html":"","operation":"paste","source":"client","text":"",)"
            R"("ts":1700000000123,"url":"https://example.org/doc"})");

  // Nothing for texts that are no object of the right members, nor for no text at all.
  for (const char* text : {"[1,2]", R"({"operation":5})", "not json", R"({"ts":"soon"})"}) {
    Call(page, "KMO_OnClipboardEvent", [&] { return Strings({text}); });
  }
  Call(page, "KMO_OnClipboardEvent");
  Call(page, "KMO_OnClipboardEvent", [] { return CefV8ValueList{CefV8Value::CreateInt(1)}; });
  EXPECT_EQ(sent.size(), 1u);

  // Too large for the host with the html: sent with the text only; too large even so: not sent.
  const std::string big(70000, 'h');
  Call(page, "KMO_OnClipboardEvent",
       [&] { return Strings({json{{"operation", "copy"}, {"text", "t"}, {"html", big}}.dump()}); });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[1].arguments[0])["html"], "");
  EXPECT_EQ(json::parse(sent[1].arguments[0])["text"], "t");
  Call(page, "KMO_OnClipboardEvent", [&] { return Strings({json{{"operation", "copy"}, {"text", big}}.dump()}); });
  EXPECT_EQ(sent.size(), 2u);
}

// The texts that the page scripts and the host agree on with the renderer.
TEST_F(RendererTest, ReportsAreTheAgreedTexts) {
  const json fixture = json::parse(ReadWholeFile(Widen(SourceDir()) + L"\\tests\\fixtures\\page_bridge\\messages.json"));
  for (const json& c : fixture["cookieReports"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    CefRefPtr<CefV8Context> page = Load(browser_->main(), c["frameUrl"]);
    browser_->main()->sent().clear();
    Call(page, "KMO_OnSetCookie", [&] { return Strings({c["pageCall"][0].get<std::string>()}); });
    ASSERT_EQ(browser_->main()->sent().size(), 1u);
    EXPECT_EQ(browser_->main()->sent()[0].arguments[0], c["hostText"].get<std::string>());
  }
  for (const json& c : fixture["clipboardReports"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    CefRefPtr<CefV8Context> page = Load(browser_->main(), c["mainFrameUrl"]);
    browser_->main()->sent().clear();
    Call(page, "KMO_OnClipboardEvent", [&] { return Strings({c["argument"].get<std::string>()}); });
    ASSERT_EQ(browser_->main()->sent().size(), 1u);
    EXPECT_EQ(browser_->main()->sent()[0].arguments[0], c["hostText"].get<std::string>());
  }
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/");
  PageConnection connection = Connect(page);
  for (const json& c : fixture["pageMessages"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    browser_->main()->sent().clear();
    page->Enter();
    connection.object->GetValue("postMessage")
        ->ExecuteFunction(connection.object, {CefV8Value::CreateString(c["argument"].get<std::string>())});
    page->Exit();
    ASSERT_EQ(browser_->main()->sent().size(), 1u);
    EXPECT_EQ(browser_->main()->sent()[0].arguments[0], c["hostText"].get<std::string>());
  }
  for (const json& c : fixture["hostMessages"]) {
    connection.on_message->calls.clear();
    EXPECT_TRUE(Deliver("H2CJsonMessage", c["text"]));
    EXPECT_EQ(connection.on_message->calls, std::vector<std::string>{c["text"].get<std::string>()});
  }
}

TEST_F(RendererTest, ConnectGivesNumberedConnectionsAndRefusesWrongArguments) {
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/");
  for (auto arguments : std::vector<std::function<CefV8ValueList()>>{
           [] { return CefV8ValueList{}; }, [] { return Strings({"a", "b"}); }, [] { return Strings({"x"}); }}) {
    CefRefPtr<CefV8Value> result = Call(page, "KMO_Connect", arguments);
    ASSERT_TRUE(result && result->IsBool());
    EXPECT_FALSE(result->GetBoolValue());
  }
  EXPECT_FALSE(app_->GetConnection(1));

  const int32_t first_id = PeekNextConnectionId();
  bool connected = false;
  PageConnection first = Connect(page, &connected);
  EXPECT_TRUE(connected);
  PageConnection second = Connect(page, &connected);
  EXPECT_TRUE(connected);
  page->Enter();
  EXPECT_EQ(first.object->GetValue("KMO_connectionId")->GetIntValue(), first_id);
  EXPECT_EQ(second.object->GetValue("KMO_connectionId")->GetIntValue(), first_id + 1);
  EXPECT_TRUE(second.object->GetValue("postMessage")->IsFunction());
  second.object->SetValue("postMessage", CefV8Value::CreateInt(0), V8_PROPERTY_ATTRIBUTE_NONE);
  EXPECT_TRUE(second.object->GetValue("postMessage")->IsFunction());
  page->Exit();
  EXPECT_TRUE(app_->GetConnection(1)->IsSame(second.object));

  // An object whose members V8 will not redefine is no connection: one that holds a fixed postMessage of its
  // own, and one connected before. Neither is stored, nor uses an identifier.
  CefRefPtr<CefV8Value> answer = Call(page, "KMO_Connect", [] {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    object->SetValue("postMessage", CefV8Value::CreateInt(0),
                     static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                             V8_PROPERTY_ATTRIBUTE_DONTDELETE));
    return CefV8ValueList{object};
  });
  ASSERT_TRUE(answer && answer->IsBool());
  EXPECT_FALSE(answer->GetBoolValue());
  answer = Call(page, "KMO_Connect", [&] { return CefV8ValueList{first.object}; });
  ASSERT_TRUE(answer && answer->IsBool());
  EXPECT_FALSE(answer->GetBoolValue());
  EXPECT_TRUE(app_->GetConnection(1)->IsSame(second.object));
  EXPECT_EQ(PeekNextConnectionId(), first_id + 2);

  // Messages of the browser reach the newest connection's onMessage, whatever their name.
  EXPECT_TRUE(Deliver("H2CJsonMessage", R"({"source":"page","x":1})"));
  EXPECT_TRUE(Deliver("Other", "two"));
  EXPECT_EQ(second.on_message->calls, (std::vector<std::string>{R"({"source":"page","x":1})", "two"}));
  EXPECT_TRUE(first.on_message->calls.empty());

  // close on the older object clears the newer connection; messages are then dropped and still handled.
  page->Enter();
  first.object->GetValue("close")->ExecuteFunction(nullptr, {});
  page->Exit();
  EXPECT_FALSE(app_->GetConnection(1));
  EXPECT_TRUE(Deliver("H2CJsonMessage", "dropped"));
  EXPECT_EQ(second.on_message->calls.size(), 2u);
}

TEST_F(RendererTest, MessagesNeedAFunctionAndALiveContext) {
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/");
  PageConnection connection = Connect(page);
  page->Enter();
  connection.object->SetValue("onMessage", CefV8Value::CreateString("no function"), V8_PROPERTY_ATTRIBUTE_NONE);
  page->Exit();
  EXPECT_TRUE(Deliver("H2CJsonMessage", "a"));

  // The page is gone: its context can no longer be entered.
  PageConnection live = Connect(page);
  cef_standin_test::ReleaseV8Context(page);
  EXPECT_TRUE(Deliver("H2CJsonMessage", "b"));
  EXPECT_TRUE(live.on_message->calls.empty());
}

TEST_F(RendererTest, PagesOfTheBackForwardCacheKeepTheirConnectionsUnderTheirOwnBrowserObjects) {
  // CEF's renderer has a browser object per page: a page that a navigation leaves to the back/forward cache
  // keeps its own, with the same identifier, as the next page gets a new one.
  CefRefPtr<CefV8Context> first = Load(browser_->main(), "http://127.0.0.1/first");
  PageConnection first_connection = Connect(first);
  CefRefPtr<PageBrowser> next = new PageBrowser(1);
  app_->OnBrowserCreated(next.get(), nullptr);
  CefRefPtr<CefV8Context> second = Load(next->main(), "http://127.0.0.1/second", next);
  PageConnection second_connection = Connect(second);

  // The message goes to the page its frame shows: the second, then the first once it is back.
  EXPECT_TRUE(Deliver("H2CJsonMessage", "to the second", next, next->main()));
  EXPECT_TRUE(Deliver("H2CJsonMessage", "to the first", browser_, browser_->main()));
  EXPECT_EQ(second_connection.on_message->calls.size(), 1u);
  EXPECT_EQ(first_connection.on_message->calls.size(), 1u);
  EXPECT_EQ(app_->GetFrame(1), browser_->main()) << "the restored page's frame sends its messages";

  // The second page leaves the cache (its browser object goes): the first, shown, keeps its bridge.
  cef_standin_test::ReleaseV8Context(second);
  app_->OnBrowserDestroyed(next.get());
  EXPECT_TRUE(Deliver("H2CJsonMessage", "still there", browser_, browser_->main()));
  EXPECT_EQ(first_connection.on_message->calls.size(), 2u);
  // A page the frame has left hears nothing.
  CefRefPtr<CefV8Context> unbridged = Load(browser_->main(), "file:///c:/page.html");
  EXPECT_TRUE(Deliver("H2CJsonMessage", "to nobody", browser_, browser_->main()));
  EXPECT_EQ(first_connection.on_message->calls.size(), 2u);
}

TEST_F(RendererTest, AReleasedPageLeavesNoReferenceToItsContext) {
  // CEF keeps no use for a context after OnContextReleased, and neither may the application: a page
  // evicted from the back/forward cache, and then the page shown, leave nothing behind.
  CefRefPtr<CefV8Context> cached = Load(browser_->main(), "http://127.0.0.1/first");
  Connect(cached);
  CefRefPtr<CefV8Context> shown = Load(browser_->main(), "http://127.0.0.1/second");
  PageConnection connection = Connect(shown);
  app_->OnContextReleased(browser_.get(), browser_->main().get(), cached);
  cef_standin_test::ReleaseV8Context(cached);
  EXPECT_TRUE(cached->HasOneRef()) << "the page evicted from the cache";
  EXPECT_TRUE(Deliver("H2CJsonMessage", "to the shown page", browser_, browser_->main()));
  EXPECT_EQ(connection.on_message->calls, std::vector<std::string>{"to the shown page"});

  app_->OnContextReleased(browser_.get(), browser_->main().get(), shown);
  cef_standin_test::ReleaseV8Context(shown);
  Load(browser_->main(), "file:///c:/page.html");
  connection.object = nullptr;  // Its functions hold their context.
  EXPECT_TRUE(shown->HasOneRef()) << "the page shown";
  EXPECT_FALSE(app_->GetConnection(1));
  EXPECT_TRUE(Deliver("H2CJsonMessage", "to nobody", browser_, browser_->main()));
  EXPECT_EQ(connection.on_message->calls.size(), 1u);
}

TEST_F(RendererTest, PageMessagesAreMarkedAsFromThePage) {
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/");
  PageConnection connection = Connect(page);
  auto post = [&](CefV8ValueList arguments) {
    page->Enter();
    connection.object->GetValue("postMessage")->ExecuteFunction(connection.object, arguments);
    page->Exit();
  };
  std::vector<SentMessage>& sent = browser_->main()->sent();
  post(Strings({R"({"source":"client","command":"sendjsonmessage","jsonmessage":{"a":[1,2]}})"}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "C2HJsonMessage");
  const json message = json::parse(sent[0].arguments[0]);
  EXPECT_EQ(message["source"], "page");
  EXPECT_EQ(message["jsonmessage"]["a"][1], 2);
  post(Strings({"[1]"}));
  post(Strings({"5"}));
  post({CefV8Value::CreateInt(5)});
  post({});
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(RendererTest, BrowsersSharingTheProcessKeepTheirOwnPages) {
  CefRefPtr<PageBrowser> other = new PageBrowser(2);
  app_->OnBrowserCreated(other.get(), ExtraInfo("", false, {}));
  CefRefPtr<CefV8Context> first_page = Load(browser_->main(), "http://127.0.0.1/one");
  CefRefPtr<CefV8Context> second_page = Load(other->main(), "http://127.0.0.1/two", other);
  PageConnection first = Connect(first_page);
  PageConnection second = Connect(second_page);

  EXPECT_TRUE(Deliver("H2CJsonMessage", "for one", browser_));
  EXPECT_TRUE(Deliver("H2CJsonMessage", "for two", other));
  EXPECT_EQ(first.on_message->calls, std::vector<std::string>{"for one"});
  EXPECT_EQ(second.on_message->calls, std::vector<std::string>{"for two"});

  // Each page's reports leave through its own main frame.
  Call(second_page, "KMO_OnZoomWheel");
  Call(first_page, "KMO_OnSetCookie", [] { return Strings({"k=v"}); });
  ASSERT_EQ(other->main()->sent().size(), 1u);
  EXPECT_EQ(other->main()->sent()[0].name, "C2HZoomWheel");
  ASSERT_EQ(browser_->main()->sent().size(), 1u);
  EXPECT_NE(browser_->main()->sent()[0].arguments[0].find("http://127.0.0.1/one"), std::string::npos);

  // close in one page leaves the other's connection; a destroyed browser's page is forgotten.
  second_page->Enter();
  second.object->GetValue("close")->ExecuteFunction(nullptr, {});
  second_page->Exit();
  EXPECT_FALSE(app_->GetConnection(2));
  EXPECT_TRUE(app_->GetConnection(1));
  app_->OnBrowserDestroyed(browser_.get());
  EXPECT_FALSE(app_->GetContext(1));
  EXPECT_TRUE(app_->GetContext(2));
}

TEST_F(RendererTest, LogFunctionsAndUnknownNamesAreHarmless) {
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/");
  for (const char* name : {"KMO_Log", "KMO_Warn", "KMO_Error"}) {
    EXPECT_TRUE(Call(page, name, [] { return Strings({"line https://user:pw@example.org/"}); })->IsUndefined());
    EXPECT_TRUE(Call(page, name)->IsUndefined());
  }
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  page->Enter();
  EXPECT_TRUE(HandleJsBridgeCall("KMO_Unknown", nullptr, {}, retval, exception, app_.get()));
  page->Exit();
  EXPECT_FALSE(retval);
  EXPECT_TRUE(exception.empty());
  EXPECT_TRUE(browser_->main()->sent().empty());
}

TEST_F(RendererTest, PageTextsReachTheTraceOnlyRedacted) {
  TraceCapture trace;
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/SECRETPAGE");
  for (const char* name : {"KMO_Log", "KMO_Warn", "KMO_Error"}) {
    Call(page, name, [] { return Strings({"https://user:SECRETLOG@example.org/"}); });
  }
  Call(page, "KMO_OnSetCookie", [] { return Strings({"sid=SECRETCOOKIE"}); });
  Call(page, "KMO_OnClipboardEvent", [] { return Strings({R"({"operation":"copy","text":"SECRETCLIP"})"}); });
  Call(page, "KMO_RequestPopupOpen", [] { return Strings({"file:///SECRETPOPUP"}); });
  Call(page, "KMO_RequestPopupOpen", [] { return Strings({"https://example.org/", "SECRETSOURCE"}); });
  EXPECT_FALSE(trace.args().empty());
  for (const char* secret :
       {"SECRETPAGE", "SECRETLOG", "SECRETCOOKIE", "SECRETCLIP", "SECRETPOPUP", "SECRETSOURCE"}) {
    EXPECT_FALSE(trace.Mentions(secret)) << secret;
  }
  EXPECT_TRUE(trace.Mentions("unlisted source of 12 bytes"));
}

// The labels that the page scripts send are traced as they are.
TEST_F(RendererTest, PopupSourceLabelsAreTraced) {
  const json fixture =
      json::parse(ReadWholeFile(Widen(SourceDir()) + L"\\tests\\fixtures\\page_bridge\\native_functions.json"));
  CefRefPtr<CefV8Context> page = Load(browser_->main(), "http://127.0.0.1/");
  for (const json& label : fixture["popupSources"]) {
    SCOPED_TRACE(label.get<std::string>());
    TraceCapture trace;
    Call(page, "KMO_RequestPopupOpen", [&] { return Strings({"https://example.org/", label}); });
    EXPECT_TRUE(trace.Mentions(label.get<std::string>()));
  }
}

}  // namespace
}  // namespace renderer_test
