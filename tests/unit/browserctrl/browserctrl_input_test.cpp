// The browser control's keyboard shortcuts, context menu and proxy preference, with the CEF stand-in's real
// browsers: what the host receives, what reaches the page and what CEF is given.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "browser/keyboard_shortcuts.h"
#include "browserctrl_fixture.h"
#include "foundation/res_manager.h"
#include "foundation/text_util.h"
#include "include/cef_cookie.h"
#include "include/cef_parser.h"
#include "include/test/cef_standin_test.h"
#include "trace_capture.h"

namespace browserctrl_test {
namespace {

using cef_standin_test::KeyResult;

constexpr wchar_t kPolicyKey[] = L"Software\\Orvane\\NuvMediaStream";
constexpr uint32_t kShift = EVENTFLAG_SHIFT_DOWN;
constexpr uint32_t kCtrl = EVENTFLAG_CONTROL_DOWN;
constexpr uint32_t kAlt = EVENTFLAG_ALT_DOWN;

CefKeyEvent Key(int code, uint32_t modifiers, cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN) {
  CefKeyEvent event;
  event.type = type;
  event.windows_key_code = code;
  event.modifiers = modifiers;
  return event;
}

std::vector<std::string> JsonSent(CapturingPipeClient& client) {
  std::vector<std::string> texts;
  for (const hostsim::Pdu& pdu : client.Sent()) {
    if (pdu.name == "json") texts.push_back(pdu.Text("json"));
  }
  return texts;
}

std::string UserInputJson(const std::string& command) {
  return R"({ "source":"client", "cmd":"processUserInputEvent", "eventType":")" + command + R"("})";
}

TEST(KeyboardShortcutTable, EachEntryAndWhatIsNotInIt) {
  struct Case {
    CefKeyEvent event;
    int action_class;
    const char* command;
  };
  const Case cases[] = {
      {Key('T', kCtrl), 1, "newTab"},
      {Key('T', kCtrl | kShift), 1, "reopenClosedTab"},
      {Key('W', kCtrl), 1, "closeTab"},
      {Key(VK_F4, kCtrl), 1, "closeTab"},
      {Key(VK_NEXT, kCtrl), 1, "nextTab"},
      {Key(VK_TAB, kCtrl), 1, "nextTab"},
      {Key(VK_PRIOR, kCtrl), 1, "previousTab"},
      {Key(VK_TAB, kCtrl | kShift), 1, "previousTab"},
      {Key('N', kCtrl), 1, "newWindow"},
      {Key('W', kCtrl | kShift), 1, "closeWindow"},
      {Key(VK_F4, kAlt), 1, "closeWindow"},
      {Key('N', kCtrl | kShift), 1, "incognitoWindow"},
      {Key('D', kCtrl), 1, "bookmarkPage"},
      {Key('H', kCtrl), 1, "openHistory"},
      {Key('J', kCtrl), 1, "openDownloads"},
      {Key('R', kCtrl), 1, "refresh"},
      {Key(VK_F5, 0), 1, "refresh"},
      {Key(VK_LEFT, kAlt), 2, "back"},
      {Key(VK_F3, 0), 2, "findNext"},
      {Key('F', kCtrl), 2, "find"},
      {Key('G', kCtrl), 2, "findNext"},
      {Key('G', kCtrl | kShift), 2, "findPrevious"},
      {Key('0', kCtrl), 3, "resetZoom"},
      {Key(VK_OEM_PLUS, kCtrl), 3, "zoomIn"},
      {Key(VK_OEM_MINUS, kCtrl), 3, "zoomOut"},
      // Flags beyond shift, control and alt are ignored.
      {Key('T', kCtrl | EVENTFLAG_CAPS_LOCK_ON | EVENTFLAG_IS_KEY_PAD), 1, "newTab"},
      // Not in the table.
      {Key('T', kCtrl | kAlt), 2, "noAction"},
      {Key(VK_F5, kShift), 2, "noAction"},
      {Key(VK_ADD, kCtrl), 2, "noAction"},
      {Key('T', 0), 2, "noAction"},
      // Only raw key downs are looked up.
      {Key('W', kCtrl, KEYEVENT_KEYDOWN), 2, "noAction"},
      {Key('W', kCtrl, KEYEVENT_KEYUP), 2, "noAction"},
      {Key('W', kCtrl, KEYEVENT_CHAR), 2, "noAction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.event.windows_key_code << " " << c.event.modifiers << " " << c.event.type);
    const KeyAction action = LookupKeyboardShortcut(c.event);
    EXPECT_EQ(action.action_class, c.action_class);
    EXPECT_EQ(action.command, c.command);
  }
  EXPECT_EQ(BuildUserInputEventJson("newTab"),
            R"({ "source":"client", "cmd":"processUserInputEvent", "eventType":"newTab"})");
}

class BrowserCtrlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeCefOnce();
    ClearRecord();
    ResManager::SetLoaderForTesting(nullptr);
    instance_ = std::make_unique<Instance>(client_, false);
    instance_->control->OnBrowserCreate(42);
    ASSERT_TRUE(instance_->CreateMainBrowser());
    browser_ = instance_->control->main_browser();
  }
  void TearDown() override {
    browser_ = nullptr;
    instance_->DestroyAndWait();
    ResManager::SetLoaderForTesting(nullptr);
  }

  // A right click on the page, or on the link |link| when one is given.
  cef_standin_test::ContextMenuResult Menu(int command_id, const std::string& link = "") {
    cef_standin_test::ContextMenuSpec spec;
    spec.link_url = link;
    return cef_standin_test::ShowContextMenu(browser_, spec, command_id);
  }

  std::shared_ptr<CapturingPipeClient> client_ = std::make_shared<CapturingPipeClient>();
  std::unique_ptr<Instance> instance_;
  CefRefPtr<CefBrowser> browser_;
};

TEST_F(BrowserCtrlInputTest, ShortcutsAreConsumedPassedAndReportedAsTheTableSays) {
  struct Case {
    CefKeyEvent event;
    KeyResult result;
    const char* reported;  // null: nothing sent
  };
  const Case cases[] = {
      {Key('W', kCtrl), KeyResult::kConsumedBeforePage, "closeTab"},
      {Key(VK_F5, 0), KeyResult::kConsumedBeforePage, "refresh"},
      {Key('F', kCtrl), KeyResult::kUnhandled, nullptr},
      {Key('0', kCtrl), KeyResult::kUnhandled, "resetZoom"},
      {Key(VK_F5, kShift), KeyResult::kUnhandled, nullptr},
      {Key('W', kCtrl, KEYEVENT_KEYUP), KeyResult::kUnhandled, nullptr},
      {Key('W', kCtrl, KEYEVENT_CHAR), KeyResult::kUnhandled, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.event.windows_key_code << " " << c.event.type);
    const size_t before = JsonSent(*client_).size();
    EXPECT_EQ(cef_standin_test::SendKey(browser_, c.event), c.result);
    const std::vector<std::string> sent = JsonSent(*client_);
    if (c.reported) {
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back(), UserInputJson(c.reported));
      EXPECT_EQ(client_->Sent().back().browser_id, 42);
    } else {
      EXPECT_EQ(sent.size(), before);
    }
  }
}

TEST_F(BrowserCtrlInputTest, ContextMenuHoldsTheResourceLabelsWhereverThePageIsClicked) {
  constexpr int kSeparator = cef_standin_test::kContextMenuSeparator;
  const std::vector<std::pair<int, std::string>> expected = {
      {27802, "Reload"}, {kSeparator, ""}, {27804, "Open Link in New Window"}, {27805, "Open Link in New Tab"},
      {27808, "Clear Website Data"}, {kSeparator, ""}, {27806, "Help"}};
  // Every menu of a page carries CM_TYPEFLAG_PAGE, whatever else was clicked: the overlay's menu replaces
  // CEF's own in each, an editable field's and a selection's included.
  struct Case {
    const char* what;
    cef_standin_test::ContextMenuSpec spec;
    int type_flags;
  };
  cef_standin_test::ContextMenuSpec link, frame, selection, editable;
  link.link_url = "http://127.0.0.1:1/x";
  frame.frame_url = "http://127.0.0.1:1/frame";
  selection.selection_text = "words";
  editable.editable = true;
  for (const Case& c : {Case{"page", {}, CM_TYPEFLAG_PAGE}, Case{"link", link, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK},
                        Case{"frame", frame, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME},
                        Case{"selection", selection, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_SELECTION},
                        Case{"editable", editable, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_EDITABLE}}) {
    SCOPED_TRACE(c.what);
    const cef_standin_test::ContextMenuResult menu = cef_standin_test::ShowContextMenu(browser_, c.spec, -1);
    EXPECT_EQ(menu.type_flags, c.type_flags);
    EXPECT_EQ(menu.items, expected);
  }
}

HRESULT WINAPI FailingLoader(HMODULE, LPCWSTR, DWORD, HMODULE* library) {
  *library = nullptr;
  return E_FAIL;
}

TEST_F(BrowserCtrlInputTest, WithoutTheResourceModuleOnlyTheFallbackLabelsRemain) {
  ResManager::SetLoaderForTesting(&FailingLoader);
  constexpr int kSeparator = cef_standin_test::kContextMenuSeparator;
  const std::vector<std::pair<int, std::string>> expected = {
      {kSeparator, ""}, {27808, "Clear Website Data"}, {kSeparator, ""}};
  EXPECT_EQ(Menu(-1).items, expected);
}

TEST_F(BrowserCtrlInputTest, DeveloperToolsEntryOnlyWhenPolicyAllowsAndItsCommandShowsThem) {
  const DWORD on = 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, L"EnableDevTools", REG_DWORD, &on, sizeof(on)),
            ERROR_SUCCESS);
  const auto result = Menu(27807);
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, L"EnableDevTools");
  ASSERT_EQ(result.items.size(), 9u);
  EXPECT_EQ(result.items[6], std::make_pair(27807, std::string("Open Developer Tools")));
  EXPECT_EQ(result.items[7].first, cef_standin_test::kContextMenuSeparator);
  EXPECT_TRUE(result.command_handled);
  EXPECT_TRUE(browser_->GetHost()->HasDevTools());
  EXPECT_EQ(RecordedCalls("CefBrowserHost::ShowDevTools").size(), 1u);
}

TEST_F(BrowserCtrlInputTest, MenuCommandsReloadOpenThroughTheHostAndRefuseOtherIds) {
  EXPECT_TRUE(Menu(27802).command_handled);
  EXPECT_EQ(RecordedCalls("CefBrowser::Reload").size(), 1u);

  EXPECT_TRUE(Menu(27804, "http://127.0.0.1:1/a").command_handled);
  EXPECT_TRUE(Menu(27805, "http://127.0.0.1:1/b").command_handled);
  // Outside a link nothing is opened.
  EXPECT_TRUE(Menu(27804).command_handled);
  EXPECT_TRUE(Menu(27806).command_handled);
  std::vector<std::pair<int, std::string>> opened;
  for (const hostsim::Pdu& pdu : client_->Sent()) {
    if (pdu.name == "new-window") opened.emplace_back(pdu.browser_id, pdu.Text("url"));
  }
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], std::make_pair(42, std::string("http://127.0.0.1:1/a")));
  EXPECT_EQ(opened[1], std::make_pair(42, std::string("http://127.0.0.1:1/b")));
  // Help goes to the host under browser id 0.
  EXPECT_EQ(opened[2].first, 0);
  EXPECT_FALSE(opened[2].second.empty());

  EXPECT_FALSE(Menu(27803).command_handled);
}

class CookieCounter : public CefCookieVisitor {
 public:
  bool Visit(const CefCookie&, int, int, bool&) override {
    ++count;
    return true;
  }
  int count = 0;
  IMPLEMENT_REFCOUNTING(CookieCounter);
};

int CountCookies(CefRefPtr<CefCookieManager> manager) {
  CefRefPtr<CookieCounter> counter = new CookieCounter();
  manager->VisitAllCookies(counter);
  PumpFor(std::chrono::milliseconds(300));
  return counter->count;
}

TEST_F(BrowserCtrlInputTest, ClearWebsiteDataDeletesTheInstancesOwnCookies) {
  CefRefPtr<CefCookieManager> manager = instance_->control->GetCookieManager();
  ASSERT_TRUE(manager);
  CefCookie cookie;
  CefString(&cookie.name) = "a";
  CefString(&cookie.value) = "1";
  ASSERT_TRUE(manager->SetCookie("http://one.test/", cookie, nullptr));
  ASSERT_TRUE(manager->SetCookie("http://two.test/", cookie, nullptr));
  PumpFor(std::chrono::milliseconds(200));
  ASSERT_EQ(CountCookies(manager), 2);
  EXPECT_TRUE(Menu(27808).command_handled);
  PumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(CountCookies(manager), 0);
}

// The proxy preference that the instance's request context holds.
std::string ProxyPreference(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefValue> value = browser->GetHost()->GetRequestContext()->GetPreference("proxy");
  return value ? CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString() : std::string();
}

class PacTemplate {
 public:
  explicit PacTemplate(const std::string& text) : path_(GetExecutableDirectory() + "\\KMO.pac.tmpl") {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~PacTemplate() { DeleteFileA(path_.c_str()); }

 private:
  std::string path_;
};

TEST_F(BrowserCtrlInputTest, ProxyPreferenceIsTheSystemsThenTheHostsServerOrPacScript) {
  EXPECT_EQ(ProxyPreference(browser_), R"({"mode":"system"})");
  ASSERT_FALSE(RecordedCalls("CefRequestContext::SetPreference").empty());

  instance_->control->OnBrowserSetProxy(42, L"http://me:secret@proxy.test:3128");
  EXPECT_EQ(ProxyPreference(browser_), R"({"mode":"fixed_servers","server":"proxy.test:3128"})");
  // No password reaches CEF.
  EXPECT_EQ(ProxyPreference(browser_).find("secret"), std::string::npos);

  {
    PacTemplate pac("function FindProxyForURL(url, host) { return 'PROXY {{SERVER_FETCH_PROXY}}'; }");
    instance_->control->OnBrowserSetProxy(42, L"proxy.test:3128");
    CefRefPtr<CefDictionaryValue> proxy =
        browser_->GetHost()->GetRequestContext()->GetPreference("proxy")->GetDictionary();
    EXPECT_EQ(proxy->GetString("mode").ToString(), "pac_script");
    EXPECT_FALSE(proxy->HasKey("pac_script"));
    const std::string url = proxy->GetString("pac_url").ToString();
    const std::string prefix = "data:application/x-ns-proxy-autoconfig;base64,";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    CefRefPtr<CefBinaryValue> script = CefBase64Decode(url.substr(prefix.size()));
    ASSERT_TRUE(script);
    std::string text(script->GetSize(), '\0');
    script->GetData(text.data(), text.size(), 0);
    EXPECT_EQ(text, "function FindProxyForURL(url, host) { return 'PROXY proxy.test:3128'; }");

    // Host text that could leave the script's string gets the fixed-server form.
    instance_->control->OnBrowserSetProxy(42, L"x';alert(1);'");
    EXPECT_EQ(ProxyPreference(browser_), R"({"mode":"fixed_servers","server":"x';alert(1);':8080"})");
  }
  // No host name: nothing changes and nothing is answered.
  instance_->control->OnBrowserSetProxy(42, L"me@");
  EXPECT_EQ(ProxyPreference(browser_), R"({"mode":"fixed_servers","server":"x';alert(1);':8080"})");
  for (const hostsim::Pdu& pdu : client_->Sent()) EXPECT_NE(pdu.name, "status-error");
}

TEST_F(BrowserCtrlInputTest, ProxyPasswordsNeverReachTheTrace) {
  TraceCapture trace;
  // Parsed; refused at the password level; refused at the port level.
  for (const wchar_t* proxy : {L"http://me:SECRETONE@proxy.test:3128", L"me:SECRET:TWO@proxy.test",
                               L"me:SECRETTHREE@proxy.test:1:2"}) {
    instance_->control->OnBrowserSetProxy(42, proxy);
  }
  EXPECT_TRUE(trace.Mentions("http://me:****@proxy.test:3128"));
  for (const char* secret : {"SECRETONE", "SECRET", "SECRETTHREE"}) EXPECT_FALSE(trace.Mentions(secret)) << secret;
}

TEST(BrowserCtrlProxy, ACommandBeforeTheBrowserExistsIsAnsweredWithAStatusError) {
  InitializeCefOnce();
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false);
  instance.control->OnBrowserSetProxy(7, L"proxy.test:3128");
  std::vector<hostsim::Pdu> sent = client->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "status-error");
  EXPECT_EQ(sent[0].browser_id, 7);
  EXPECT_EQ(sent[0].Number("code"), 0xFFFFFFFF);
}

}  // namespace
}  // namespace browserctrl_test
