// Screenshot sync end to end: the real NuvBrowserCef.exe under Wine sends the page's JPEG to the host
// simulator as "setClientScreenshot" messages, whole or in chunks; the simulator joins, decodes and saves
// them, and the test decodes the JPEG with the Windows Imaging Component.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/screenshot.h"
#include "hostsim/session.h"
#include "image_decode.h"
#include "test_support.h"

namespace {

using hostsim::Pdu;

constexpr DWORD kWait = 15000;
// The host's browser id; the screenshots carry the browser's CEF identifier (1: the process's first).
constexpr uint16_t kHostBrowserId = 7;
constexpr uint16_t kCefBrowserId = 1;

std::string Settings(const std::vector<std::pair<std::string, int>>& values) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& [name, value] : values) items.push_back({{"config_name", name}, {"config_value", value}});
  return nlohmann::json{
      {"platform_configurations", {{{"platform", "WindowsCef"}, {"config_settings", items}}}}}
      .dump();
}

// The client area of the render widget of the browser process |pid|.
std::optional<SIZE> RenderWidgetSize(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND widget = nullptr;
  } search{pid};
  EnumWindows(
      [](HWND top, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(top, &owner);
        if (owner != s->pid) return TRUE;
        EnumChildWindows(
            top,
            [](HWND child, LPARAM param) -> BOOL {
              wchar_t name[64] = {};
              GetClassNameW(child, name, 64);
              if (std::wstring(name) != L"Chrome_RenderWidgetHostHWND") return TRUE;
              reinterpret_cast<Search*>(param)->widget = child;
              return FALSE;
            },
            param);
        return s->widget ? FALSE : TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  RECT client{};
  if (!search.widget || !GetClientRect(search.widget, &client)) return std::nullopt;
  return SIZE{client.right, client.bottom};
}

// A page whose text makes a 1200 x 900 JPEG far larger than one PDU.
std::string LongPageBody() {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "Words " + std::to_string(i * 7919) + " of a long page, line " + std::to_string(i) + ". ";
  return "<p>" + text + "</p>";
}

// The memory that the process |process| has committed for itself, in MiB.
double CommittedMiB(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) {
    ADD_FAILURE() << "GetProcessMemoryInfo: " << GetLastError();
    return 0;
  }
  // Its commit charge (Wine leaves PrivateUsage 0 for another process).
  return static_cast<double>(counters.PagefileUsage) / (1024.0 * 1024.0);
}

class ScreenshotE2E : public ::testing::Test {
 protected:
  // Starts the client with |settings|, creates the browser and shows a page.
  void StartWithPage(const std::string& settings, const std::string& body = "") {
    http_.Serve("/page.html", hostsim::TitledPage("Screenshot page", body));
    hostsim::ClientOptions options;
    options.settings = settings;
    ASSERT_TRUE(session_.StartClient(options));
    session_.Send(hostsim::h2c::BrowserCreate(kHostBrowserId));
    ASSERT_TRUE(session_.WaitFor("create-response", kWait));
    session_.Send(hostsim::h2c::BrowserSetURL(kHostBrowserId, http_.Url("/page.html")));
    ASSERT_TRUE(session_.WaitFor("seturl-response", kWait));
  }

  std::optional<Pdu> NextScreenshot(DWORD timeout_ms = kWait) {
    return session_.WaitFor(hostsim::IsScreenshot, timeout_ms);
  }

  static hostsim::SessionOptions Options(const std::wstring& folder) {
    hostsim::SessionOptions options;
    options.browser_id = kHostBrowserId;
    options.screenshot_folder = folder;
    return options;
  }

  TempFolder folder_;
  hostsim::HttpServer http_;
  hostsim::Session session_{Options(folder_.path())};
};

TEST_F(ScreenshotE2E, VisibleInstanceSendsItsPageAboutOncePerInterval) {
  constexpr int kIntervalMs = 250;
  StartWithPage(Settings({{"KMOClientScreenshotSyncIntervalMs", kIntervalMs}}));
  std::vector<Pdu> shots;
  while (shots.size() < 4) {
    std::optional<Pdu> shot = NextScreenshot();
    ASSERT_TRUE(shot) << "screenshot " << shots.size() + 1;
    shots.push_back(*shot);
  }
  // Never faster than the interval: each capture is asked for at a pass of its own once the one before
  // has come back, and passes are an interval apart, so even when the first result came late the fourth
  // follows it by at least two intervals.
  EXPECT_GE(shots.back().seconds - shots.front().seconds, 2 * kIntervalMs * 0.9 / 1000);
  EXPECT_LT(shots.back().seconds - shots.front().seconds, 10.0);
  for (const Pdu& shot : shots) {
    EXPECT_EQ(shot.browser_id, kCefBrowserId);
    EXPECT_EQ(shot.chunks, 0u);
    EXPECT_EQ(shot.Lookup("source"), std::optional<std::string>("client"));
  }

  std::optional<std::string> jpeg = hostsim::ScreenshotImage(shots.back());
  ASSERT_TRUE(jpeg);
  std::optional<DecodedImage> image = DecodeImage(*jpeg);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, "jpeg");
  std::optional<SIZE> size = RenderWidgetSize(session_.process().pid());
  ASSERT_TRUE(size);
  EXPECT_EQ(image->width, static_cast<uint32_t>(size->cx));
  EXPECT_EQ(image->height, static_cast<uint32_t>(size->cy));
  EXPECT_GT(image->dark_pixels, 0u) << "the page's title and URL are painted";

  // The simulator saved the same JPEGs.
  std::optional<DecodedImage> saved = DecodeImage(ReadWholeFile(folder_.path() + L"\\screenshot-1.jpg"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->width, image->width);
  EXPECT_TRUE(session_.Malformed().empty());
}

TEST_F(ScreenshotE2E, LargeScreenshotArrivesInChunksThatTheHostJoins) {
  StartWithPage(Settings({{"KMOClientScreenshotQuality", 100}}), LongPageBody());
  session_.Send(hostsim::h2c::BrowserSetRect(kHostBrowserId, {0, 0, 1200, 900}));
  std::optional<Pdu> shot;
  // The first capture may show the page at the browser's first size; the page's text makes the later ones
  // large.
  for (int i = 0; i < 5 && !(shot && shot->chunks > 1); ++i) shot = NextScreenshot();
  ASSERT_TRUE(shot);
  ASSERT_GT(shot->chunks, 1u) << "a JPEG over 65,460 base64 characters goes in chunks";
  EXPECT_TRUE(shot->problem.empty()) << shot->problem;
  EXPECT_EQ(shot->browser_id, kCefBrowserId);
  std::optional<std::string> jpeg = hostsim::ScreenshotImage(*shot);
  ASSERT_TRUE(jpeg);
  EXPECT_GT(jpeg->size() * 4 / 3, 65460u);
  std::optional<DecodedImage> image = DecodeImage(*jpeg);
  ASSERT_TRUE(image);
  std::optional<SIZE> size = RenderWidgetSize(session_.process().pid());
  ASSERT_TRUE(size);
  EXPECT_EQ(image->width, static_cast<uint32_t>(size->cx));
  EXPECT_EQ(image->height, static_cast<uint32_t>(size->cy));
  EXPECT_TRUE(session_.Malformed().empty());
}

TEST_F(ScreenshotE2E, FirstScreenshotShowsThePageAsPainted) {
  // The capture is asked for as soon as the browser exists, before the host has set any URL; it is
  // answered with the first frame that the page paints. The long interval keeps it the only one.
  StartWithPage(Settings({{"KMOClientScreenshotSyncIntervalMs", 60000}}));
  std::optional<Pdu> shot = NextScreenshot();
  ASSERT_TRUE(shot);
  std::optional<std::string> jpeg = hostsim::ScreenshotImage(*shot);
  ASSERT_TRUE(jpeg);
  std::optional<DecodedImage> image = DecodeImage(*jpeg);
  ASSERT_TRUE(image);
  EXPECT_GT(image->dark_pixels, 100u) << "the page's title and URL are painted, not a blank frame";
  std::optional<SIZE> size = RenderWidgetSize(session_.process().pid());
  ASSERT_TRUE(size);
  EXPECT_EQ(image->width, static_cast<uint32_t>(size->cx));
  EXPECT_EQ(image->height, static_cast<uint32_t>(size->cy));
}

TEST_F(ScreenshotE2E, HostThatStopsReadingKeepsTheBrowsersMemoryBoundedAndGetsScreenshotsAgainAfter) {
  StartWithPage(Settings({{"KMOClientScreenshotSyncIntervalMs", 33}, {"KMOClientScreenshotQuality", 100}}),
                LongPageBody());
  session_.Send(hostsim::h2c::BrowserSetRect(kHostBrowserId, {0, 0, 1200, 900}));
  std::optional<Pdu> shot;
  for (int i = 0; i < 5 && !(shot && shot->chunks > 1); ++i) shot = NextScreenshot();
  ASSERT_TRUE(shot && shot->chunks > 1) << "screenshots of the placed page are several PDUs each";

  HANDLE process = session_.process().handle();
  const double before = CommittedMiB(process);
  session_.PauseReading();
  // Every capture of this page is some hundreds of KiB on the pipe; piled up at one per interval they
  // would add tens of MiB a second.
  double highest = before;
  for (int second = 0; second < 8; ++second) {
    Sleep(1000);
    highest = std::max(highest, CommittedMiB(process));
  }
  session_.Log("committed memory: " + std::to_string(before) + " MiB before the pause, at most " +
               std::to_string(highest) + " MiB during it");
  EXPECT_LT(highest - before, 40.0);

  const double resumed = session_.Seconds();
  session_.ResumeReading();
  int after = 0;
  while (after < 5 && session_.WaitFor([&](const Pdu& p) { return hostsim::IsScreenshot(p) && p.seconds > resumed; },
                                       kWait)) {
    ++after;
  }
  EXPECT_EQ(after, 5) << "captures go on once the host reads again";
  EXPECT_TRUE(session_.Malformed().empty());
}

TEST_F(ScreenshotE2E, HiddenInstanceSendsNoneUntilShownAgain) {
  constexpr int kIntervalMs = 100;
  StartWithPage(Settings({{"KMOClientScreenshotSyncIntervalMs", kIntervalMs}}));
  session_.Send(hostsim::h2c::BrowserSetVisible(kHostBrowserId, 1));
  ASSERT_TRUE(NextScreenshot());
  session_.Send(hostsim::h2c::BrowserSetVisible(kHostBrowserId, 0));
  // Host commands run in order on the UI thread: once this set-URL is answered, the hide has run. A capture
  // asked for before it may still come; after that, nothing for many intervals.
  session_.Send(hostsim::h2c::BrowserSetURL(kHostBrowserId, http_.Url("/page.html")));
  ASSERT_TRUE(session_.WaitFor("seturl-response", kWait));
  for (int late = 0; late < 2 && NextScreenshot(1000); ++late) {
  }
  EXPECT_FALSE(NextScreenshot(15 * kIntervalMs));
  session_.Send(hostsim::h2c::BrowserSetVisible(kHostBrowserId, 1));
  EXPECT_TRUE(NextScreenshot());
}

TEST_F(ScreenshotE2E, PolicyOffSendsNone) {
  StartWithPage(Settings({{"KMOClientScreenshotEnable", 0}, {"KMOClientScreenshotSyncIntervalMs", 100}}));
  EXPECT_FALSE(NextScreenshot(2000));
}

}  // namespace
