// The instance window hosted in the host's own top-level window, end to end: the real NuvBrowserCef.exe
// under Wine steered by the host simulator, which checks from its own process with Win32 calls where the
// instance window lies, its region and its visibility; and the browser process ending by itself.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "hostsim/host_window.h"
#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"

namespace {

using hostsim::Rect;
using hostsim::WindowExpectation;

// Drives a browser process through a sequence of host messages and, after most steps, polls the
// real window until it matches an expected state. HostedInstance bundles the page server, the host
// window and the session; its Start must succeed before a test sends anything else. WaitWindow
// then compares the instance window with a WindowExpectation built by At or filled in field by
// field. Window state carries over from step to step within a test, so the order of the messages
// matters.
constexpr DWORD kWait = 10000;

class HostedInstance {
 public:
  // Starts the client, makes the browser and loads a page (its load start subclasses the render widget).
  bool Start() {
    http_.Serve("/page.html", hostsim::TitledPage("Hosted"));
    if (!host_.ok() || !session_.StartClient()) return false;
    // Send results are not checked here; a message that never got through shows up as the wait
    // below running out. Browser id 1 is fixed, and the tests use the same id in their own
    // messages.
    session_.Send(hostsim::h2c::BrowserCreate(1));
    session_.Send(hostsim::h2c::BrowserSetURL(1, http_.Url("/page.html")));
    return session_.WaitFor("seturl-response", kWait, [](const hostsim::Pdu& p) { return p.Number("code") == 200; })
        .has_value();
  }

  // Empty once the instance window is as expected (within the wait); otherwise what differs.
  std::string WaitWindow(const WindowExpectation& expected) {
    std::string problems;
    const ULONGLONG end = GetTickCount64() + kWait;
    do {
      // The window is looked up afresh on each pass, since messages take effect in another process
      // some time after they are sent. The do-while checks at least once, and on timeout the last
      // differences are returned for the failure text.
      problems = hostsim::CheckWindow(hostsim::FindInstanceWindow(session_.process().pid(), host_.hwnd()), expected);
      if (problems.empty()) break;
      Sleep(50);
    } while (GetTickCount64() < end);
    return problems;
  }

  hostsim::Session& session() { return session_; }
  hostsim::HostWindow& host() { return host_; }

 private:
  // Members are destroyed in reverse order, so the session goes first, while the host window and
  // the page server still exist.
  hostsim::HttpServer http_;
  hostsim::HostWindow host_;
  hostsim::Session session_;
};

WindowExpectation At(HWND parent, Rect rect) {
  WindowExpectation e;
  e.parent = parent;
  e.rect = rect;
  return e;
}

TEST(HostingE2E, PlacedClippedShownAndEndedByTheHostsDestroy) {
  HostedInstance instance;
  ASSERT_TRUE(instance.Start());
  hostsim::Session& session = instance.session();
  const HWND host = instance.host().hwnd();

  session.Send(hostsim::h2c::BrowserSetParent(1, instance.host().handle_value()));
  session.Send(hostsim::h2c::BrowserSetRect(1, {20, 30, 620, 430}));
  session.Send(hostsim::h2c::BrowserSetVisible(1, 1));
  WindowExpectation shown = At(host, {20, 30, 620, 430});
  shown.visible = true;
  shown.region = std::vector<Rect>{};
  EXPECT_EQ("", instance.WaitWindow(shown)) << "plain";
  // The browser fitted into its new size is activated: the host hears of it.
  auto activation = session.WaitFor("window-message", kWait);
  ASSERT_TRUE(activation);
  EXPECT_EQ(activation->Number("message"), WM_ACTIVATE);
  EXPECT_EQ(activation->Number("wparam"), 1);
  EXPECT_EQ(activation->Number("lparam"), 0);

  session.Send(hostsim::h2c::BrowserSetClip(1, {{0, 0, 300, 400}, {300, 0, 600, 200}}));
  WindowExpectation clipped;
  // Sets nothing but the region; the parent and rectangle checked in the previous step are not
  // restated.
  clipped.region = std::vector<Rect>{{0, 0, 300, 400}, {300, 0, 600, 200}};
  EXPECT_EQ("", instance.WaitWindow(clipped)) << "clipped";

  session.Send(hostsim::h2c::BrowserWndViewOffset(1, 10, 20));
  session.Send(hostsim::h2c::BrowserPanning(1, 1));
  // The offset is subtracted from the rectangle: left 20 - 10 = 10, top 30 - 20 = 10, right 620 -
  // 10 = 610, bottom 430 - 20 = 410.
  EXPECT_EQ("", instance.WaitWindow(At(host, {10, 10, 610, 410}))) << "panned";
  session.Send(hostsim::h2c::BrowserPanning(1, 0));

  session.Send(hostsim::h2c::BrowserWndViewSize(1, 800, 600));
  session.Send(hostsim::h2c::BrowserWndMainViewSize(1, 1600, 1200));
  session.Send(hostsim::h2c::BrowserScaling(1, 1));
  // The main view is twice the view (1600 / 800 and 1200 / 600), so each coordinate doubles: 20,
  // 30, 620, 430 become 40, 60, 1240, 860. The clip set earlier is still in force and doubles too.
  WindowExpectation scaled = At(host, {40, 60, 1240, 860});
  scaled.region = std::vector<Rect>{{0, 0, 600, 800}, {600, 0, 1200, 400}};
  EXPECT_EQ("", instance.WaitWindow(scaled)) << "view-scaled";
  session.Send(hostsim::h2c::BrowserScaling(1, 0));

  hostsim::Monitor monitor;
  monitor.source_width = monitor.source_height = 4000;
  monitor.scale_percent = 150;
  session.Send(hostsim::h2c::BrowserMonitorLayout(1, hostsim::BuildMonitorLayout(0, 1, {monitor})));
  session.Send(hostsim::h2c::BrowserSetRect(1, {20, 30, 620, 430}));
  // At 150 % the rectangle grows by half: 20 to 30, 30 to 45, 620 to 930, 430 to 645. Panning and
  // scaling were switched off before, so neither contributes.
  EXPECT_EQ("", instance.WaitWindow(At(host, {30, 45, 930, 645}))) << "on a 150 % monitor";

  WindowExpectation hidden;
  hidden.visible = false;
  session.Send(hostsim::h2c::BrowserSetVisible(1, 0));
  EXPECT_EQ("", instance.WaitWindow(hidden));

  session.Send(hostsim::h2c::BrowserDestroy(1));
  EXPECT_EQ(session.WaitForExit(kWait), 0u) << "the process ends by itself";
  EXPECT_TRUE(session.Malformed().empty());
}

TEST(HostingE2E, NoParentMakesATopLevelWindow) {
  HostedInstance instance;
  ASSERT_TRUE(instance.Start());
  hostsim::Session& session = instance.session();
  session.Send(hostsim::h2c::BrowserSetParent(1, instance.host().handle_value()));
  session.Send(hostsim::h2c::BrowserSetRect(1, {5, 5, 105, 105}));
  EXPECT_EQ("", instance.WaitWindow(At(instance.host().hwnd(), {5, 5, 105, 105})));
  session.Send(hostsim::h2c::BrowserSetParent(1, 0));
  WindowExpectation top_level;
  top_level.parent = nullptr;
  // Placed under the host first, so this proves a change from child to top-level, not just the
  // initial state.
  EXPECT_EQ("", instance.WaitWindow(top_level));
  session.Send(hostsim::h2c::BrowserDestroy(1));
  EXPECT_EQ(session.WaitForExit(kWait), 0u);
}

TEST(HostingE2E, PipeBreakEndsTheProcessByItself) {
  HostedInstance instance;
  ASSERT_TRUE(instance.Start());
  hostsim::Session& session = instance.session();
  session.Send(hostsim::h2c::BrowserSetParent(1, instance.host().handle_value()));
  session.Send(hostsim::h2c::BrowserSetRect(1, {0, 0, 300, 200}));
  // Waiting for the placement ensures the pipe breaks while the instance is really hosted.
  ASSERT_EQ("", instance.WaitWindow(At(instance.host().hwnd(), {0, 0, 300, 200})));
  session.Break();
  EXPECT_EQ(session.WaitForExit(kWait), 0u);
}

}  // namespace
