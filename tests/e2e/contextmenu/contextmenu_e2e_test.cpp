// The real NuvBrowserCef.exe under Wine against the host simulator: the page's context menu, opened on the
// main browser's render widget through the stand-in's test message, shows the labels of qubbrowserUI.dll,
// and its commands take effect where the HTTP server and the host see them.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"
#include "standin_record.h"
#include "test_support.h"

namespace {

using nlohmann::json;

constexpr DWORD kAnswerMs = 15000;

// The menu's command ids.
constexpr int kReload = 27802;
constexpr int kOpenLink = 27804;
constexpr int kOpenLinkAlt = 27805;
constexpr int kHelp = 27806;
constexpr int kDevTools = 27807;
constexpr int kClearWebsiteData = 27808;
constexpr int kDismiss = -1;
// CEF's context menu type flags (cef_context_menu_type_flags_t).
constexpr int kTypePage = 1 << 0;
constexpr int kTypeEditable = 1 << 5;

constexpr char kDevToolsSettings[] =
    R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[)"
    R"({"config_name":"EnableDevTools","config_value":1}]}]})";

class ContextMenuE2E : public ::testing::Test {
 protected:
  // Starts the browser process (developer tools allowed by the host's settings or not) on a page that
  // sets a cookie and whose title counts its loads.
  void Start(bool devtools_allowed, std::vector<std::pair<std::wstring, std::wstring>> env = {}) {
    ASSERT_TRUE(http_.ok());
    http_.Serve("/page.html", [this](const hostsim::HttpRequest&) {
      hostsim::HttpResponse page = hostsim::TitledPage("Visit " + std::to_string(++visits_));
      page.headers.emplace_back("Set-Cookie", "visitor=seen; Path=/");
      return page;
    });
    hostsim::ClientOptions options;
    options.env = std::move(env);
    options.env.emplace_back(L"CEF_STANDIN_LOG", record_);
    if (devtools_allowed) options.settings = std::string(kDevToolsSettings);
    ASSERT_TRUE(session_.ok());
    ASSERT_TRUE(session_.StartClient(options));
    ASSERT_TRUE(session_.Create(kAnswerMs));
    ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), http_.Url("/page.html"))));
    ASSERT_TRUE(session_.WaitFor("seturl-response", kAnswerMs));
    ASSERT_TRUE(WaitTitle("Visit 1"));
    widget_ = FindProcessWindow(pid(), L"Chrome_RenderWidgetHostHWND", true);
    ASSERT_TRUE(widget_);
  }

  uint16_t id() const { return session_.browser_id(); }
  DWORD pid() { return session_.process().pid(); }

  bool WaitTitle(const std::string& title) {
    return session_.WaitFor("title", kAnswerMs, [&](const hostsim::Pdu& p) { return p.Text("title") == title; })
        .has_value();
  }

  std::vector<json> MenusShown() { return RecordedCalls(record_, "CefStandin::ContextMenu"); }

  // A right click on the page (or, with `clicked` kTypeEditable, on an editable field of it) and the
  // choice of `command`; answers the menu as the record shows it, once the command has run.
  json ChooseFromMenu(int command, LPARAM clicked = 0) {
    static const UINT message = RegisterWindowMessageW(L"CefStandinShowContextMenu");
    const size_t before = MenusShown().size();
    EXPECT_TRUE(PostMessageW(widget_, message, static_cast<WPARAM>(command), clicked));
    const DWORD start = GetTickCount();
    while (MenusShown().size() == before && GetTickCount() - start < kAnswerMs) Sleep(20);
    std::vector<json> menus = MenusShown();
    return menus.size() > before ? menus.back() : json();
  }

  // Chooses developer tools from the menu; answers their window, null when none opened.
  HWND OpenDevTools() {
    ChooseFromMenu(kDevTools);
    return FindProcessWindow(pid(), L"CefStandinDevToolsWindow", false);
  }

  // The page requests the server has answered, in order.
  std::vector<hostsim::HttpRequest> PageRequests() {
    std::vector<hostsim::HttpRequest> pages;
    for (const hostsim::HttpRequest& request : http_.Requests()) {
      if (request.path == "/page.html") pages.push_back(request);
    }
    return pages;
  }

  TempFolder temp_;
  std::wstring record_ = temp_.path() + L"\\cef.log";
  std::atomic<int> visits_{0};
  hostsim::HttpServer http_;
  hostsim::Session session_;
  HWND widget_ = nullptr;
};

// The menu's entries with the labels of qubbrowserUI.dll, in order; a separator is command id -1 without a
// label, as CEF's menu model gives it.
json LabelledMenu(bool with_devtools) {
  json items = json::array();
  auto add = [&](int command_id, const char* label) {
    items.push_back({{"command_id", command_id}, {"label", label}});
  };
  auto separator = [&] { add(-1, ""); };
  add(kReload, "Reload");
  separator();
  add(kOpenLink, "Open Link in New Window");
  add(kOpenLinkAlt, "Open Link in New Tab");
  add(kClearWebsiteData, "Clear Website Data");
  separator();
  if (with_devtools) {
    add(kDevTools, "Open Developer Tools");
    separator();
  }
  add(kHelp, "Help");
  return items;
}

TEST_F(ContextMenuE2E, CommandsReloadClearTheCookiesOpenDeveloperToolsAndHelp) {
  ASSERT_NO_FATAL_FAILURE(Start(true));

  // The labels come from the resource module; the menu holds developer tools as the policy allows.
  json menu = ChooseFromMenu(kReload);
  ASSERT_TRUE(menu.is_object());
  EXPECT_EQ(menu["items"], LabelledMenu(true));
  EXPECT_TRUE(menu.value("command_handled", false));

  // Reload: the page is requested again, with the cookie its first answer set, and the host hears of it.
  ASSERT_TRUE(http_.WaitForRequest("/page.html", kAnswerMs, 2));
  EXPECT_TRUE(WaitTitle("Visit 2"));
  EXPECT_EQ(PageRequests().at(1).Header("Cookie"), "visitor=seen");

  // Clear Website Data empties the instance's cookie store: the next load carries no cookie.
  EXPECT_TRUE(ChooseFromMenu(kClearWebsiteData).value("command_handled", false));
  ChooseFromMenu(kReload);
  ASSERT_TRUE(http_.WaitForRequest("/page.html", kAnswerMs, 3));
  EXPECT_TRUE(WaitTitle("Visit 3"));
  EXPECT_EQ(PageRequests().at(2).Header("Cookie"), "");

  // Help opens the help page in a window of the host's, under browser id 0.
  ChooseFromMenu(kHelp);
  std::optional<hostsim::Pdu> help = session_.WaitFor("new-window", kAnswerMs);
  ASSERT_TRUE(help);
  EXPECT_EQ(help->browser_id, 0);
  EXPECT_EQ(help->Text("url"), "https://help.invalid/overlay-browser");

  // Developer tools: a window of their own.
  const HWND devtools = OpenDevTools();
  ASSERT_TRUE(devtools);
  EXPECT_TRUE(IsWindowVisible(devtools));

  // The host's destroy with developer tools open: they go with the browser, and the process ends by itself
  // once they are gone.
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserDestroy(id())));
  EXPECT_EQ(session_.WaitForExit(kAnswerMs), 0u);
  EXPECT_FALSE(IsWindow(devtools));
  EXPECT_TRUE(session_.Malformed().empty());
}

// A failed load of the host's URL ends the run with its code, also with developer tools open. The failure
// comes before any before-browse (the stand-in's test action, set through the client's environment).
TEST_F(ContextMenuE2E, AFailedHostUrlEndsTheRunWithDeveloperToolsOpen) {
  const std::string failing = http_.Url("/fails.html");
  ASSERT_NO_FATAL_FAILURE(Start(true, {{L"CEF_STANDIN_FAIL_BEFORE_BROWSE", L"-2 " + Widen(failing)}}));
  const HWND devtools = OpenDevTools();
  ASSERT_TRUE(devtools);
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), failing)));
  std::optional<hostsim::Pdu> answer = session_.WaitFor("seturl-response", kAnswerMs);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Number("success"), 0);
  EXPECT_EQ(session_.WaitForExit(kAnswerMs), std::optional<uint32_t>(0xFFFFFFFFu));
  EXPECT_FALSE(IsWindow(devtools));
}

TEST_F(ContextMenuE2E, WithoutThePolicyTheMenuOffersNoDeveloperTools) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  json menu = ChooseFromMenu(kDismiss);
  ASSERT_TRUE(menu.is_object());
  EXPECT_EQ(menu["type_flags"], kTypePage);
  EXPECT_EQ(menu["items"], LabelledMenu(false));
  // An editable field's menu is a page's menu too (CEF gives every one the page flag): the same items.
  json editable = ChooseFromMenu(kDismiss, kTypeEditable);
  ASSERT_TRUE(editable.is_object());
  EXPECT_EQ(editable["type_flags"], kTypePage | kTypeEditable);
  EXPECT_EQ(editable["items"], LabelledMenu(false));
  EXPECT_EQ(FindProcessWindow(pid(), L"CefStandinDevToolsWindow", false), nullptr);
  EXPECT_EQ(PageRequests().size(), 1u) << "dismissing the menu runs nothing";
  EXPECT_TRUE(session_.process().Running());
}

}  // namespace
