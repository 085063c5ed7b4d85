// The real NuvBrowserCef.exe under Wine against the host simulator: key messages posted to the main browser's
// render widget are withheld from the page or passed, and reported to the host, as the shortcut table says.
// Posted messages carry no modifier state, so the keys here are the table's keys without modifiers.
#include <winsock2.h>
#include <windows.h>

#include <optional>
#include <sstream>
#include <string>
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
constexpr DWORD kQuietMs = 1000;

// Shortcut reports, not the screenshots that also travel as JSON messages.
bool IsUserInputEvent(const hostsim::Pdu& pdu) {
  return pdu.json.value_or("").find("processUserInputEvent") != std::string::npos;
}

class InputE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(http_.ok());
    http_.Serve("/page.html", hostsim::TitledPage("Keys"));
    hostsim::ClientOptions options;
    options.env.emplace_back(L"CEF_STANDIN_LOG", record_);
    ASSERT_TRUE(session_.ok());
    ASSERT_TRUE(session_.StartClient(options));
    ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserCreate(id())));
    std::optional<hostsim::Pdu> created = session_.WaitFor("create-response", kAnswerMs);
    ASSERT_TRUE(created);
    ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserSetURL(id(), http_.Url("/page.html"))));
    ASSERT_TRUE(session_.WaitFor("seturl-response", kAnswerMs));
    widget_ = FindProcessWindow(session_.process().pid(), L"Chrome_RenderWidgetHostHWND", true);
    ASSERT_TRUE(widget_);
  }

  void TearDown() override { EXPECT_TRUE(session_.process().Running()); }

  uint16_t id() const { return session_.browser_id(); }

  // The stand-in's record of the key events that reached the client handler.
  std::vector<json> KeyEvents() { return RecordedCalls(record_, "CefStandin::KeyEvent"); }

  // Posts |message| for |key| and waits until the handler has seen it.
  json Press(UINT message, WPARAM key) {
    const size_t before = KeyEvents().size();
    EXPECT_TRUE(PostMessageW(widget_, message, key, 1));
    const DWORD start = GetTickCount();
    while (KeyEvents().size() == before && GetTickCount() - start < kAnswerMs) Sleep(20);
    std::vector<json> events = KeyEvents();
    return events.size() > before ? events.back() : json();
  }

  TempFolder temp_;
  std::wstring record_ = temp_.path() + L"\\cef.log";
  hostsim::HttpServer http_;
  hostsim::Session session_;
  HWND widget_ = nullptr;
};

TEST_F(InputE2E, TableKeysAreWithheldPassedAndReported) {
  // F5: withheld from the page, reported as "refresh".
  json event = Press(WM_KEYDOWN, VK_F5);
  EXPECT_EQ(event.value("windows_key_code", 0), VK_F5);
  EXPECT_TRUE(event.value("consumed_before_page", false));
  std::optional<hostsim::Pdu> report = session_.WaitFor("json", kAnswerMs, IsUserInputEvent);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->json.value_or(""),
            R"({ "source":"client", "cmd":"processUserInputEvent", "eventType":"refresh"})");

  // F3 reaches the page unreported; the key-up of F5 is never looked up.
  for (auto [message, key] : {std::pair<UINT, WPARAM>{WM_KEYDOWN, VK_F3}, {WM_KEYUP, VK_F5}}) {
    event = Press(message, key);
    EXPECT_EQ(event.value("windows_key_code", 0), static_cast<int>(key));
    EXPECT_FALSE(event.value("consumed_before_page", true));
  }
  EXPECT_FALSE(session_.WaitFor("json", kQuietMs, IsUserInputEvent));
}

}  // namespace
