// One browser instance end to end: the real NuvBrowserCef.exe under Wine, started and steered by the host
// simulator over its pipe, with pages from a local HTTP server.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hostsim/hand_over.h"
#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"
#include "standin_record.h"
#include "test_support.h"

namespace {

using hostsim::Pdu;

std::string Narrow(const std::wstring& text) {
  std::string out(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

constexpr DWORD kWait = 10000;

std::string SettingsWith(const std::string& name, const nlohmann::json& value) {
  nlohmann::json settings = {
      {"platform_configurations",
       {{{"platform", "WindowsCef"}, {"config_settings", {{{"config_name", name}, {"config_value", value}}}}}}}};
  return settings.dump();
}

// An instance under test: its host pipe, the browser process and the stand-in's record of CEF calls.
class Instance {
 public:
  Instance() : record_(temp_.path() + L"\\cef.log") {}

  bool Start(std::optional<std::string> settings = std::string(hostsim::kDefaultClientSettings),
             std::vector<std::pair<std::wstring, std::wstring>> env = {}) {
    hostsim::ClientOptions options;
    options.settings = settings;
    options.env = std::move(env);
    options.env.emplace_back(L"CEF_STANDIN_LOG", record_);
    return session_.StartClient(options);
  }

  bool Create() {
    session_.Send(hostsim::h2c::BrowserCreate(session_.browser_id()));
    auto response = session_.WaitFor("create-response", kWait);
    return response && response->Number("status") == 0;
  }

  // Every recorded call of that name (the record is appended while the process runs).
  std::vector<nlohmann::json> Calls(const std::string& name) const {
    std::vector<nlohmann::json> calls;
    for (nlohmann::json& call : RecordedCalls(record_)) {
      if (call.value("call", "").find(name) != std::string::npos) calls.push_back(std::move(call));
    }
    return calls;
  }

  // Waits until a call of that name has been recorded whose text fields hold `text`.
  bool WaitForCall(const std::string& name, const std::string& text, DWORD timeout_ms = kWait) const {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    do {
      for (const nlohmann::json& call : Calls(name)) {
        if (text.empty() || call.dump().find(nlohmann::json(text).dump()) != std::string::npos) return true;
      }
      Sleep(50);
    } while (GetTickCount64() < end);
    return false;
  }

  hostsim::Session& session() { return session_; }

 private:
  TempFolder temp_;
  std::wstring record_;
  hostsim::Session session_;
};

TEST(InstanceE2E, HostSettingsReachPolicyBeforeCefStarts) {
  Instance instance;
  ASSERT_TRUE(instance.Start(SettingsWith("RemoteDevConsolePort", 9444)));
  ASSERT_TRUE(instance.WaitForCall("CefInitialize", ""));
  const nlohmann::json init = instance.Calls("CefInitialize").front();
  const nlohmann::json& settings = init.contains("settings") ? init["settings"] : init;
  EXPECT_EQ(9444, settings.value("remote_debugging_port", 0));
}

TEST(InstanceE2E, CreateSetUrlAndDirectionalNavigation) {
  hostsim::HttpServer http;
  http.Serve("/one.html", hostsim::TitledPage("One"));
  http.Serve("/two.html", hostsim::TitledPage("Two"));
  Instance instance;
  ASSERT_TRUE(instance.Start());
  ASSERT_TRUE(instance.Create());
  EXPECT_TRUE(instance.WaitForCall("CreateBrowser", ""));

  hostsim::Session& session = instance.session();
  session.Send(hostsim::h2c::BrowserSetURL(1, http.Url("/one.html")));
  EXPECT_TRUE(instance.WaitForCall("LoadURL", http.Url("/one.html")));
  EXPECT_TRUE(http.WaitForRequest("/one.html", kWait));
  session.Send(hostsim::h2c::BrowserSetURL(1, http.Url("/two.html")));
  EXPECT_TRUE(http.WaitForRequest("/two.html", kWait));

  session.Send(hostsim::h2c::BrowserDirectionalNav(1, -1));
  EXPECT_TRUE(instance.WaitForCall("GoBack", ""));
  session.Send(hostsim::h2c::BrowserDirectionalNav(1, 1));
  EXPECT_TRUE(instance.WaitForCall("GoForward", ""));
  EXPECT_TRUE(session.Malformed().empty());
}

TEST(InstanceE2E, SecondSetUrlBeforeNavigationSupersedesTheFirst) {
  hostsim::HttpServer http;
  http.Serve("/b.html", hostsim::TitledPage("B"));
  Instance instance;
  ASSERT_TRUE(instance.Start());
  hostsim::Session& session = instance.session();
  // An address CEF cannot fix up starts no navigation at all, so its set-URL stays unanswered until the
  // next one.
  session.Send(hostsim::h2c::BrowserSetURL(1, "http://exa mple/"));
  session.Send(hostsim::h2c::BrowserSetURL(1, http.Url("/b.html")));
  auto first = session.WaitFor("seturl-response", kWait);
  ASSERT_TRUE(first);
  EXPECT_EQ(1, first->Number("success"));
  EXPECT_EQ(0, first->Number("flag"));
  EXPECT_EQ(0xFFFFFFFEll, first->Number("code"));
  auto second = session.WaitFor("seturl-response", kWait);
  ASSERT_TRUE(second);
  EXPECT_EQ(200, second->Number("code"));
  EXPECT_TRUE(http.WaitForRequest("/b.html", kWait));
}

TEST(InstanceE2E, PduBreakingItsSizeRuleEndsTheProcessWithOne) {
  Instance instance;
  ASSERT_TRUE(instance.Start());
  ASSERT_TRUE(instance.Create());
  // A set-URL whose count promises more bytes than follow.
  instance.session().Send(hostsim::h2c::Raw(1, 4, *hostsim::FromHex("0a00616263")));
  EXPECT_EQ(1u, instance.session().WaitForExit(kWait));
}

// The instance window of a process, found by its class.
HWND FindInstanceWindow(DWORD pid) {
  // EnumWindows walks a snapshot: a chain of FindWindowEx calls breaks off where a window of another
  // process, the one to continue after, is destroyed meanwhile.
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t name[64] = {};
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s->pid || !GetClassNameW(window, name, 64) || wcscmp(name, L"NuvBrowserCefWindowClass") != 0)
          return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A second instance of |first|'s process: its start is handed over to the running process, and the host
// creates its browser. Null (with a test failure) when a step fails.
std::unique_ptr<hostsim::Session> SecondInstance(Instance& first) {
  auto second = std::make_unique<hostsim::Session>(hostsim::SessionOptions{2});
  const bool made = hostsim::HandOverLaunch(first.session().user(), second->pipe_name()) &&
                    second->WaitConnected(kWait) && second->Send(hostsim::h2c::BrowserCreate(2)) &&
                    second->WaitFor("create-response", kWait);
  EXPECT_TRUE(made);
  return made ? std::move(second) : nullptr;
}

// Two instances in one process: the host ending one of them the way a pipe server usually does
// (disconnect, then close) ends that instance only.
TEST(InstanceE2E, OneInstanceEndedByItsHostLeavesTheOtherServing) {
  hostsim::HttpServer http;
  http.Serve("/a.html", hostsim::TitledPage("A"));
  Instance first;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.Create());
  std::unique_ptr<hostsim::Session> second = SecondInstance(first);
  ASSERT_TRUE(second);

  second->Break(/*disconnect_first=*/true);
  EXPECT_TRUE(first.WaitForCall("CloseBrowser", ""));  // the second instance's browser
  EXPECT_FALSE(first.session().WaitForExit(1000));
  first.session().Send(hostsim::h2c::BrowserSetURL(1, http.Url("/a.html")));
  std::optional<Pdu> answer = first.session().WaitFor("seturl-response", kWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Number("success"), 1);
  EXPECT_FALSE(first.session().disconnected());
}

// A browser that closes while its pipe is up (here through a close of its window) tells the host with
// the final status error.
TEST(InstanceE2E, BrowserClosingWhileThePipeIsUpSendsTheFinalStatusError) {
  Instance instance;
  ASSERT_TRUE(instance.Start());
  ASSERT_TRUE(instance.Create());
  // The control's own answer follows once the browser exists.
  ASSERT_TRUE(instance.session().WaitFor("create-response", kWait));
  HWND window = FindInstanceWindow(instance.session().process().pid());
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  std::optional<Pdu> status = instance.session().WaitFor("status-error", kWait);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->browser_id, 0);
  EXPECT_EQ(status->Number("flag"), 0);
  EXPECT_EQ(status->Number("code"), 0xFFFFFFFFll);
}

// A destroy takes the browser down with the instance window (the process itself holds the first
// instance's pipe until its run ends).
TEST(InstanceE2E, DestroyTearsTheInstanceDown) {
  Instance instance;
  ASSERT_TRUE(instance.Start());
  ASSERT_TRUE(instance.Create());
  ASSERT_TRUE(instance.WaitForCall("CreateBrowser", ""));
  instance.session().Send(hostsim::h2c::BrowserDestroy(1));
  EXPECT_TRUE(instance.WaitForCall("OnBeforeClose", ""));
  // As the host sees it: the instance is gone, nothing answers its commands any more.
  instance.session().Send(hostsim::h2c::BrowserSetURL(1, "about:blank"));
  EXPECT_FALSE(instance.session().WaitFor("seturl-response", 1000));
  EXPECT_TRUE(instance.session().Malformed().empty());
}

// After a pipe break the control detaches the window and closes its browsers.
TEST(InstanceE2E, PipeBreakClosesTheBrowsers) {
  Instance instance;
  ASSERT_TRUE(instance.Start());
  ASSERT_TRUE(instance.Create());
  instance.session().Break();
  EXPECT_TRUE(instance.WaitForCall("CloseBrowser", ""));
}

// The end of a client start whose policy asks for deletion starts the cache-deletion child: the running
// executable itself (this test's working directory holds none), which removes the cache folder, blanks in its
// path and all, after its wait.
TEST(InstanceE2E, EndOfAClientStartDeletesItsCacheFolderThroughTheChild) {
  TempFolder profile(L"profile dir");
  nlohmann::json settings = nlohmann::json::parse(SettingsWith("KMOProfilePath", Narrow(profile.path())));
  settings["platform_configurations"][0]["config_settings"].push_back(
      {{"config_name", "deleteClientCache"}, {"config_value", 1}});
  Instance instance;
  const std::wstring cache = profile.path() + L"\\" + instance.session().user();
  std::filesystem::create_directories(cache + L"\\Default");
  WriteWholeFile(cache + L"\\Default\\Cookies", "c");
  // A load that fails while its set-URL is outstanding ends the process through its end steps.
  hostsim::HttpServer http;
  const std::string failing = http.Url("/fails.html");
  ASSERT_TRUE(instance.Start(settings.dump(), {{L"CEF_STANDIN_FAIL_BEFORE_BROWSE", Widen("-2 " + failing)}}));
  ASSERT_TRUE(instance.Create());
  instance.session().Send(hostsim::h2c::BrowserSetURL(1, failing));
  EXPECT_EQ(instance.session().WaitForExit(kWait), std::optional<uint32_t>(0xFFFFFFFFu));
  const ULONGLONG end = GetTickCount64() + kWait;
  while (std::filesystem::exists(cache) && GetTickCount64() < end) Sleep(100);
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_TRUE(std::filesystem::exists(profile.path()));
}

// However its only instance ends, and whether or not a page ever loaded, the process ends by itself with 0.
TEST(InstanceE2E, TheEndOfTheLastInstanceEndsTheProcessWithZero) {
  hostsim::HttpServer http;
  http.Serve("/page.html", hostsim::TitledPage("Page"));
  hostsim::HttpResponse slow = hostsim::TitledPage("Slow");
  slow.delay_ms = 30000;
  http.Serve("/slow.html", slow);
  hostsim::HttpResponse denied = hostsim::TitledPage("Denied");
  denied.status = 401;
  denied.headers.emplace_back("WWW-Authenticate", "Basic realm=\"r\"");
  http.Serve("/secret.html", denied);

  // Creates the browser, sets |path| and waits for the PDU named |awaited|.
  auto open = [&](Instance& i, const char* path, const char* awaited) {
    if (!i.Create()) return false;
    i.session().Send(hostsim::h2c::BrowserSetURL(1, http.Url(path)));
    return i.session().WaitFor(awaited, kWait).has_value();
  };
  // The sign-in dialog of the page behind authentication, once it shows.
  auto sign_in = [&](Instance& i) -> HWND {
    if (!i.Create()) return nullptr;
    i.session().Send(hostsim::h2c::BrowserSetURL(1, http.Url("/secret.html")));
    return WaitForDialogOf(i.session().process().pid(), kWait);
  };
  const struct {
    const char* road;
    bool settings;  // the host pushes its settings at once
    std::function<void(Instance&)> end;
  } cases[] = {
      {"pipe closed during the settings fetch", false, [](Instance& i) { i.session().Break(); }},
      {"pipe closed right after the create", true,
       [](Instance& i) {
         i.session().Send(hostsim::h2c::BrowserCreate(1));
         i.session().Break();
       }},
      {"destroy while the sign-in dialog is up", true,
       [&](Instance& i) {
         ASSERT_NE(sign_in(i), nullptr);
         i.session().Send(hostsim::h2c::BrowserDestroy(1));
       }},
      {"destroy after the sign-in was cancelled", true,
       [&](Instance& i) {
         HWND dialog = sign_in(i);
         ASSERT_NE(dialog, nullptr);
         PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
         ASSERT_TRUE(i.session().WaitFor("title", kWait));
         i.session().Send(hostsim::h2c::BrowserDestroy(1));
       }},
      {"destroy during a slow first page", true,
       [&](Instance& i) {
         ASSERT_TRUE(open(i, "/slow.html", "seturl-response"));
         i.session().Send(hostsim::h2c::BrowserDestroy(1));
       }},
      {"destroy after a page loaded", true,
       [&](Instance& i) {
         ASSERT_TRUE(open(i, "/page.html", "title"));
         i.session().Send(hostsim::h2c::BrowserDestroy(1));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    Instance instance;
    ASSERT_TRUE(c.settings ? instance.Start() : instance.Start(std::nullopt));
    c.end(instance);
    // A few seconds: hiding the closing sign-in dialog alone blocks for two under Xvfb without a window
    // manager.
    EXPECT_EQ(instance.session().WaitForExit(kWait), std::optional<uint32_t>(0u));
  }
}

// Two instances in one process, the first with a page and the second without: the first's end leaves the
// process serving the second, whose end then ends it.
TEST(InstanceE2E, OnlyTheLastOfTwoInstancesEndsTheProcess) {
  hostsim::HttpServer http;
  http.Serve("/a.html", hostsim::TitledPage("A"));
  Instance first;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(first.Create());
  first.session().Send(hostsim::h2c::BrowserSetURL(1, http.Url("/a.html")));
  ASSERT_TRUE(first.session().WaitFor("title", kWait));
  std::unique_ptr<hostsim::Session> second = SecondInstance(first);
  ASSERT_TRUE(second);

  first.session().Send(hostsim::h2c::BrowserDestroy(1));
  ASSERT_TRUE(first.WaitForCall("OnBeforeClose", ""));
  EXPECT_FALSE(first.session().WaitForExit(1500));
  second->Send(hostsim::h2c::BrowserSetURL(2, http.Url("/a.html")));
  EXPECT_TRUE(second->WaitFor("seturl-response", kWait));
  second->Send(hostsim::h2c::BrowserDestroy(2));
  EXPECT_EQ(first.session().WaitForExit(kWait), std::optional<uint32_t>(0u));
}

TEST(InstanceE2E, HostWithoutSettingsStillGetsAWorkingInstance) {
  Instance instance;
  ASSERT_TRUE(instance.Start(std::nullopt));
  Sleep(1500);
  ASSERT_TRUE(instance.Create());
  EXPECT_TRUE(instance.WaitForCall("CreateBrowser", ""));
}

}  // namespace
