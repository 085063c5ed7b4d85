// The browser control hosting its instance window in a host's window, and its hooks on Chromium's windows,
// with the CEF stand-in's real browsers and windows. The host's parent window is a top-level window of this
// test.
#include <gtest/gtest.h>

#include <windows.h>
#include <windowsx.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/monitor_dpi.h"
#include "browserctrl_fixture.h"
#include "channel/browser_window_messages.h"
#include "foundation/lockdown_policy.h"
#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "include/test/cef_standin_test.h"

// RECT is a plain Win32 struct without equality, which EXPECT_EQ needs. The operator stands at
// global scope, where RECT itself is declared, so that argument-dependent lookup finds it from
// inside gtest's templates; in the test namespace it would be missed there.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// gtest finds this by the same lookup and uses it for failure messages; without it a failed
// rectangle comparison would print only the struct's raw bytes.
void PrintTo(const RECT& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace browserctrl_test {
namespace {

constexpr UINT kToolWindowShown = WM_APP + 0x327;
// Sent straight to the browser window, with the window that should get the focus as the wparam.
constexpr UINT kRestoreFocus = WM_APP + 0x328;
// RegisterWindowMessageW gives the same number for the same text throughout a session, so this
// string must match the control's to the last character.
constexpr wchar_t kParentDestroying[] = L"Orvane.Nuv.Wyl.ParentDestroying.v1.{F1B0E2A4-7C3D-4D9F-9A6B-2E0C9C1A3B77}";

// The raw lparams ParentProc sees: x and y packed as signed 16-bit client coordinates of the
// parent. SetUp clears them for each test.
std::vector<LPARAM> g_parent_mouse_moves;
// SetUp leaves this counter alone; a test that reads it zeroes it just before the step it
// measures.
int g_parent_activations = 0;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_ACTIVATE arrives both on gaining and on losing activation; only the gain counts.
  if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) ++g_parent_activations;
  // Wine makes button-less moves of its own when windows appear under the pointer.
  if (message == WM_MOUSEMOVE && wparam != 0) g_parent_mouse_moves.push_back(lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A top-level window standing for the host's window.
HWND MakeTopLevel(const wchar_t* title, int x = 50, int y = 50) {
  // The static initialiser runs once per process. Registering the same class name a second time
  // would fail and return 0, and every test builds a parent through this function.
  static const ATOM atom = [] {
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = &ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HostingTestParent";
    return RegisterClassExW(&wc);
  }();
  EXPECT_NE(atom, 0);
  // The parent has to be visible itself, since IsWindowVisible on a child is true only when all
  // its ancestors are visible too.
  HWND window = CreateWindowExW(0, L"HostingTestParent", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 900, 700,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  EXPECT_TRUE(window);
  return window;
}

// The window's rectangle in its parent's client coordinates (the screen without a parent).
RECT RectInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // A RECT has the layout of two POINTs, so a count of 2 maps both corners in one call. GetParent
  // is null for an unowned top-level window, which makes the target the screen and leaves the
  // numbers as they are.
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Keeps the order of sending, so back() of the result is the newest PDU of that name.
std::vector<hostsim::Pdu> Named(const std::vector<hostsim::Pdu>& pdus, const std::string& name) {
  std::vector<hostsim::Pdu> found;
  for (const hostsim::Pdu& pdu : pdus) {
    if (pdu.name == name) found.push_back(pdu);
  }
  return found;
}

// The layout word is fixed at 0 here. The encoder must deliver at least kMonitorLayoutSize bytes,
// as exactly that many are copied.
std::array<uint8_t, kMonitorLayoutSize> Layout(uint32_t dpi, const std::vector<hostsim::Monitor>& monitors) {
  const hostsim::Bytes bytes = hostsim::BuildMonitorLayout(0, dpi, monitors);
  std::array<uint8_t, kMonitorLayoutSize> layout{};
  std::copy(bytes.begin(), bytes.begin() + kMonitorLayoutSize, layout.begin());
  return layout;
}

// The region of |window| as a region of its own; null without one.
HRGN RegionOf(HWND window) {
  // GetWindowRgn copies into a region that already exists, hence the empty one made first. A
  // returned region belongs to the caller, who must delete it.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (GetWindowRgn(window, region) == ERROR) {
    DeleteObject(region);
    return nullptr;
  }
  return region;
}

// Builds the union of the rectangles and compares the covered areas, so neither their order nor
// any overlap matters. A window without a region gives false, even for an empty list. Both regions
// are deleted before returning.
bool RegionIs(HWND window, const std::vector<RECT>& rects) {
  HRGN actual = RegionOf(window);
  if (!actual) return false;
  HRGN expected = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    CombineRgn(expected, expected, part, RGN_OR);
    DeleteObject(part);
  }
  const bool equal = EqualRgn(actual, expected);
  DeleteObject(actual);
  DeleteObject(expected);
  return equal;
}

// What a subclass procedure hands down to "Chromium's procedure": the record stands in front of the
// stand-in's procedure, where the control keeps Chromium's procedure of the window (one property for the
// browser window's subclass, one for the render widget's).
constexpr wchar_t kChromiumProcProperty[] = L"NuvBrowserCef.WidgetWinChromiumWndProc";
constexpr wchar_t kRenderWidgetProcProperty[] = L"NuvBrowserCef.RenderWidgetChromiumWndProc";
std::vector<UINT> g_chromium_messages;
WNDPROC g_chromium_proc = nullptr;

// Cleared while a test sends WM_DESTROY of its own: recorded, not handed on.
bool g_forward_destroy = true;

LRESULT CALLBACK RecordingChromiumProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  g_chromium_messages.push_back(message);
  if (message == WM_DESTROY && !g_forward_destroy) return 0;
  return CallWindowProcW(g_chromium_proc, hwnd, message, wparam, lparam);
}

// Call this only once the control has subclassed the window, because the procedure is read from
// the property that the control sets. There is one global recorder, so one window at a time can be
// watched, and each call starts a fresh list.
void RecordWhatReachesChromium(HWND window) {
  g_chromium_messages.clear();
  g_chromium_proc = reinterpret_cast<WNDPROC>(GetPropW(window, kChromiumProcProperty));
  ASSERT_TRUE(g_chromium_proc);
  SetPropW(window, kChromiumProcProperty, reinterpret_cast<HANDLE>(&RecordingChromiumProc));
}

bool Reached(UINT message) {
  return std::find(g_chromium_messages.begin(), g_chromium_messages.end(), message) != g_chromium_messages.end();
}

// Whether the control asked CEF to end its message loop since the test began.
bool QuitAsked() {
  return !RecordedCalls("CefQuitMessageLoop").empty();
}

class HostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeCefOnce();
    // QuitAsked reads this record, so a quit asked for by an earlier test must not be left in it.
    ClearRecord();
    g_parent_mouse_moves.clear();
    parent_ = MakeTopLevel(L"host");
  }
  void TearDown() override {
    // The DPI source set by a test would otherwise stay in force for the tests that follow.
    SetMonitorDpiSourceForTesting(nullptr);
    if (IsWindow(parent_)) DestroyWindow(parent_);
    // Gives messages and tasks left by the closing windows time to run here and not in the next
    // test.
    PumpFor(std::chrono::milliseconds(20));
  }

  // An instance with its main browser, hosted in the parent window.
  std::unique_ptr<Instance> Hosted(std::shared_ptr<BrowserPipeClient> client = std::make_shared<CapturingPipeClient>()) {
    // The browser is created first and the instance window is moved into the parent afterwards.
    auto instance = std::make_unique<Instance>(std::move(client), false);
    EXPECT_TRUE(instance->CreateMainBrowser());
    instance->control->OnBrowserSetParent(1, parent_);
    return instance;
  }

  // Loads a page so that the load start subclasses the render widget.
  static bool LoadAndSubclass(Instance& instance, const std::wstring& url = L"about:blank") {
    instance.control->OnBrowserSetURL(1, url);
    return PumpUntil([&] { return RenderWidget(instance) && GetPropW(RenderWidget(instance), kRenderWidgetProcProperty); });
  }

  static HWND BrowserWindow(Instance& instance) { return instance.control->main_browser()->GetHost()->GetWindowHandle(); }
  // Looks the widget up afresh each time, two levels below the browser window, because a
  // navigation can replace it. Do not keep the handle across a load.
  static HWND RenderWidget(Instance& instance) {
    HWND views = FindWindowExW(BrowserWindow(instance), nullptr, L"Chrome_WidgetWin_0", nullptr);
    return FindWindowExW(views, nullptr, L"Chrome_RenderWidgetHostHWND", nullptr);
  }

  HWND parent_ = nullptr;
};

TEST_F(HostingTest, SetParentMakesAChildAndNoParentATopLevelWindow) {
  auto instance = Hosted();
  HWND window = instance->hwnd();
  EXPECT_EQ(GetParent(window), parent_);
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  // None of these bits may be left: one remaining frame style would draw a border or caption
  // inside the host.
  EXPECT_FALSE(style & (WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));

  instance->control->OnBrowserSetParent(1, nullptr);
  EXPECT_EQ(GetParent(window), nullptr);
  style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_FALSE(style & WS_CHILD);
  // WS_OVERLAPPEDWINDOW is several bits. Comparing the masked value demands all of them, where a
  // plain truth test would pass with one.
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
}

// The same rectangle runs through each mapping in turn. Each mode is switched off before the next,
// so the effects do not add up, and the switches must re-place the window without a new rectangle
// being sent.
TEST_F(HostingTest, PlacementFollowsPanningScalingAndTheMonitorLayout) {
  auto instance = Hosted();
  CBrowserCtrl& control = *instance->control;
  control.OnBrowserSetRect(1, {100, 100, 500, 400});
  EXPECT_EQ(RectInParent(instance->hwnd()), (RECT{100, 100, 500, 400})) << "plain";

  // The offset moves 100, 100 to 70, 60 and leaves the size at 400 x 300, which gives 470, 360 for
  // the far corner.
  control.OnBrowserWndViewOffset(1, 30, 40);
  control.OnBrowserPanning(1, true);
  EXPECT_EQ(RectInParent(instance->hwnd()), (RECT{70, 60, 470, 360})) << "panned";
  control.OnBrowserPanning(1, false);

  // Both ratios are 800/1600 and 600/1200, one half. Dividing by them turns position 100, 100 into
  // 200, 200 and size 400 x 300 into 800 x 600, so the far corner lands at 1000, 800.
  control.OnBrowserWndViewSize(1, 800, 600);
  control.OnBrowserWndMainViewSize(1, 1600, 1200);
  control.OnBrowserScaling(1, true);
  EXPECT_EQ(RectInParent(instance->hwnd()), (RECT{200, 200, 1000, 800})) << "view-scaled";
  control.OnBrowserScaling(1, false);

  // A monitor layout changes nothing until the next rectangle: then the 150 % monitor maps it.
  EXPECT_FALSE(control.OnBrowserMonitorLayout(1, Layout(1, {{0, 0, 0, 0, 2000, 2000, 150}})));
  EXPECT_EQ(RectInParent(instance->hwnd()), (RECT{100, 100, 500, 400}));
  // The centre 300, 250 maps to 450, 375 and the size 400 x 300 grows to 600 x 450; half the size
  // on either side of the centre gives 150, 150 to 750, 600.
  control.OnBrowserSetRect(1, {100, 100, 500, 400});
  EXPECT_EQ(RectInParent(instance->hwnd()), (RECT{150, 150, 750, 600})) << "DPI-mapped";
  // The browser fills the window.
  PumpFor(std::chrono::milliseconds(20));
  // Screen coordinates do for a width: 750 - 150 = 600.
  RECT browser{};
  GetWindowRect(BrowserWindow(*instance), &browser);
  EXPECT_EQ(browser.right - browser.left, 600);
}

TEST_F(HostingTest, SeamlessPlacementMapsScreenCoordinatesIntoTheParent) {
  auto instance = Hosted();
  // Becomes the screen position of the parent's client corner. A rectangle 10 right and 20 below
  // it on the screen must then end up at 10, 20 inside the parent, wherever the frame and the
  // title bar put that corner.
  POINT origin{0, 0};
  ClientToScreen(parent_, &origin);
  instance->control->OnBrowserSeamless(1, true);
  instance->control->OnBrowserSetRect(1, {origin.x + 10, origin.y + 20, origin.x + 110, origin.y + 220});
  EXPECT_EQ(RectInParent(instance->hwnd()), (RECT{10, 20, 110, 220}));
}

// Takes every GDI object this process may still make, so that no region can be made while it lives.
class NoRegionsLeft {
 public:
  NoRegionsLeft() {
    constexpr size_t kMost = 200000;
    for (HRGN region; regions_.size() < kMost && (region = CreateRectRgn(0, 0, 1, 1));) regions_.push_back(region);
  }
  ~NoRegionsLeft() {
    for (HRGN region : regions_) DeleteObject(region);
  }
  bool exhausted() const {
    HRGN probe = CreateRectRgn(0, 0, 1, 1);
    if (probe) DeleteObject(probe);
    return probe == nullptr;
  }

 private:
  std::vector<HRGN> regions_;
};

TEST_F(HostingTest, ClipRectanglesMakeTheWindowRegion) {
  auto instance = Hosted();
  CBrowserCtrl& control = *instance->control;
  control.OnBrowserSetRect(1, {0, 0, 400, 300});
  const RECT one[] = {{10, 10, 100, 80}};
  control.OnBrowserSetClip(1, 1, one);
  EXPECT_TRUE(RegionIs(instance->hwnd(), {one[0]}));
  const RECT three[] = {{0, 0, 50, 50}, {100, 0, 150, 40}, {20, 200, 300, 250}};
  control.OnBrowserSetClip(1, 3, three);
  EXPECT_TRUE(RegionIs(instance->hwnd(), {three[0], three[1], three[2]}));
  // A clip whose region cannot be made keeps the previous one, as a region the window refuses does: no
  // region would show the whole window.
  for (uint16_t count : {1, 3}) {
    SCOPED_TRACE(count);
    {
      NoRegionsLeft none;
      ASSERT_TRUE(none.exhausted());
      control.OnBrowserSetClip(1, count, count == 1 ? one : three);
    }
    EXPECT_TRUE(RegionIs(instance->hwnd(), {three[0], three[1], three[2]}));
  }
  control.OnBrowserSetClip(1, 0, nullptr);
  EXPECT_EQ(RegionOf(instance->hwnd()), nullptr) << "no region: the whole window shows";

  // View scaling divides the clip by the ratios, only when both differ from 1.
  control.OnBrowserWndViewSize(1, 800, 600);
  control.OnBrowserWndMainViewSize(1, 1600, 1200);
  control.OnBrowserScaling(1, true);
  const RECT quarter[] = {{0, 0, 400, 300}};
  control.OnBrowserSetClip(1, 1, quarter);
  EXPECT_TRUE(RegionIs(instance->hwnd(), {RECT{0, 0, 800, 600}}));
  control.OnBrowserWndMainViewSize(1, 1600, 600);
  EXPECT_TRUE(RegionIs(instance->hwnd(), {quarter[0]}));
}

TEST_F(HostingTest, ClipIsScaledByTheMonitorDpiOnceHoweverOftenTheRectangleComes) {
  SetMonitorDpiSourceForTesting([](HMONITOR, UINT* dpi) {
    *dpi = 144;
    return true;
  });
  auto instance = Hosted();
  CBrowserCtrl& control = *instance->control;
  control.OnBrowserMonitorLayout(1, Layout(1, {{0, 0, 0, 0, 4000, 4000, 100}}));
  const RECT clip[] = {{10, 20, 110, 220}};
  control.OnBrowserSetClip(1, 1, clip);
  for (int i = 0; i < 3; ++i) control.OnBrowserSetRect(1, {0, 0, 400, 300});
  EXPECT_TRUE(RegionIs(instance->hwnd(), {RECT{15, 30, 165, 330}}));
  // A clip after the rectangle is scaled by itself.
  const RECT later[] = {{20, 40, 60, 80}};
  control.OnBrowserSetClip(1, 1, later);
  EXPECT_TRUE(RegionIs(instance->hwnd(), {RECT{30, 60, 90, 120}}));

  // Without DPI scaling in the layout the monitor's DPI is not used.
  control.OnBrowserMonitorLayout(1, Layout(0, {{0, 0, 0, 0, 4000, 4000, 100}}));
  control.OnBrowserSetRect(1, {0, 0, 400, 300});
  EXPECT_TRUE(RegionIs(instance->hwnd(), {later[0]}));
}

TEST_F(HostingTest, SetVisibleShowsAndHidesWindowAndBrowser) {
  auto instance = Hosted();
  HWND browser = BrowserWindow(*instance);
  instance->control->set_visible(true);
  instance->control->OnBrowserSetVisible(1, true);
  EXPECT_TRUE(IsWindowVisible(instance->hwnd()));
  EXPECT_TRUE(IsWindowVisible(browser));
  instance->control->set_visible(false);
  instance->control->OnBrowserSetVisible(1, false);
  EXPECT_FALSE(IsWindowVisible(instance->hwnd()));
  // IsWindowVisible would be false anyway under a hidden instance window. The style bit shows that
  // the browser window was hidden itself.
  EXPECT_FALSE(GetWindowLongPtrW(browser, GWL_STYLE) & WS_VISIBLE);
  PumpFor(std::chrono::milliseconds(20));
}

TEST_F(HostingTest, ChildActivationIsReportedOutsideSeamlessMode) {
  auto client = std::make_shared<CapturingPipeClient>();
  auto instance = Hosted(client);
  instance->control->OnBrowserCreate(7);
  // Fitting the browser into its window already activates it (SetWindowPos without SWP_NOACTIVATE).
  PumpFor(std::chrono::milliseconds(20));
  // The count is taken as a baseline, since reports from the set-up are already in the list.
  const size_t before = Named(client->Sent(), "window-message").size();
  SendMessageW(BrowserWindow(*instance), WM_CHILDACTIVATE, 0, 0);
  std::vector<hostsim::Pdu> sent = Named(client->Sent(), "window-message");
  ASSERT_EQ(sent.size(), before + 1);
  // The child activation is passed on as an ordinary window activation: wparam 1 is WA_ACTIVE, and
  // lparam 0 names no other window.
  EXPECT_EQ(sent.back().Number("message"), WM_ACTIVATE);
  EXPECT_EQ(sent.back().Number("wparam"), 1);
  EXPECT_EQ(sent.back().Number("lparam"), 0);
  // The id in the report is the one handed to OnBrowserCreate, not the 1 given to the other calls.
  EXPECT_EQ(sent.back().browser_id, 7);

  instance->control->OnBrowserSeamless(1, true);
  SendMessageW(BrowserWindow(*instance), WM_CHILDACTIVATE, 0, 0);
  EXPECT_EQ(Named(client->Sent(), "window-message").size(), before + 1);
}

TEST_F(HostingTest, MouseMovesReachTheHostParentInItsCoordinatesOutsideSeamlessMode) {
  auto instance = Hosted();
  instance->control->OnBrowserSetRect(1, {40, 30, 440, 330});
  ASSERT_TRUE(LoadAndSubclass(*instance));
  HWND widget = RenderWidget(*instance);
  POINT origin{0, 0};
  // Where the widget's client corner lies in the parent; each forwarded position must be the sent
  // one plus this offset.
  MapWindowPoints(widget, parent_, &origin, 1);
  // A button flag is needed in each move, as ParentProc drops those without one. The negative
  // position stands for a drag that has left the widget: read as unsigned, -5 would come out as
  // 65531.
  SendMessageW(widget, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-5, -7));
  SendMessageW(widget, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(12, 13));
  ASSERT_TRUE(PumpUntil([] { return g_parent_mouse_moves.size() == 2; }));
  EXPECT_EQ(GET_X_LPARAM(g_parent_mouse_moves[0]), origin.x - 5);
  EXPECT_EQ(GET_Y_LPARAM(g_parent_mouse_moves[0]), origin.y - 7);
  EXPECT_EQ(GET_X_LPARAM(g_parent_mouse_moves[1]), origin.x + 12);

  instance->control->OnBrowserSeamless(1, true);
  SendMessageW(widget, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1, 1));
  // Nothing signals that a message will not come, so the test pumps for a fixed time and then
  // checks that the count is still 2.
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(g_parent_mouse_moves.size(), 2u);
}

TEST_F(HostingTest, ToolWindowOfASeamlessInstanceBringsTheHostForwardOnce) {
  // A second top-level window that holds the foreground, so that showing a list has an activation
  // to move and a focus to give back.
  HWND other = MakeTopLevel(L"other", 300, 300);
  auto instance = Hosted();
  CefRefPtr<CefBrowser> browser = instance->control->main_browser();
  // Whether showing the list activated the host's top-level window; the focus then goes back where it was.
  auto show_drop_down = [&](HWND list) {
    SetForegroundWindow(other);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == other; }));
    // The activation messages of that change may still be on their way: they settle before counting.
    PumpFor(std::chrono::milliseconds(100));
    // Every window of the test's class shares this counter, and bringing the other window forward
    // counts as well, so it is zeroed only after that has settled.
    g_parent_activations = 0;
    cef_standin_test::ShowToolWindow(list);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == other; })) << "the focus goes back";
    return g_parent_activations > 0;
  };

  // Created while seamless mode is off. A new list is made after the mode is switched on, so the
  // two cases do not share a window.
  HWND unwatched = cef_standin_test::CreateToolWindow(browser, 10, 10, 50, 50);
  EXPECT_FALSE(show_drop_down(unwatched)) << "not seamless: not watched";
  DestroyWindow(unwatched);

  instance->control->OnBrowserSeamless(1, true);
  HWND list = cef_standin_test::CreateToolWindow(browser, 10, 10, 50, 50);
  EXPECT_TRUE(show_drop_down(list));
  // A window that is already visible would not be shown anew, so it is hidden before the second
  // try.
  ShowWindow(list, SW_HIDE);
  EXPECT_FALSE(show_drop_down(list)) << "the watch fires once";
  DestroyWindow(list);

  // A list destroyed before it shows loses its watch with it.
  HWND gone = cef_standin_test::CreateToolWindow(browser, 10, 10, 50, 50);
  DestroyWindow(gone);
  // Destroying windows moves the activation around; it settles first.
  SetForegroundWindow(other);
  EXPECT_TRUE(PumpUntil([&] { return GetFocus() == other; }));
  PumpFor(std::chrono::milliseconds(100));
  g_parent_activations = 0;
  // The show event is raised by hand, because a destroyed window can no longer be shown.
  NotifyWinEvent(EVENT_OBJECT_SHOW, gone, OBJID_WINDOW, CHILDID_SELF);
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(g_parent_activations, 0);
  DestroyWindow(other);
}

TEST_F(HostingTest, RestoreFocusActsOnlyOnWindowsOfThisThread) {
  auto instance = Hosted();
  HWND browser = BrowserWindow(*instance);
  HWND mine = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent_, nullptr, nullptr, nullptr);
  // The focus starts on the parent each time, so a refused request is seen by its staying there.
  SetFocus(parent_);
  SendMessageW(browser, kRestoreFocus, reinterpret_cast<WPARAM>(mine), 0);
  EXPECT_EQ(GetFocus(), mine);

  HWND foreign = nullptr;
  // Manual-reset events order the two threads: the first guarantees that the handle is written
  // before this thread reads it, the second keeps the window alive until the check is done.
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    foreign = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(made);
    WaitForSingleObject(done, 10000);
    // Windows lets only the creating thread destroy a window, so this cannot move to the test's
    // thread.
    DestroyWindow(foreign);
  });
  WaitForSingleObject(made, 10000);
  SetFocus(parent_);
  SendMessageW(browser, kRestoreFocus, reinterpret_cast<WPARAM>(foreign), 0);
  EXPECT_EQ(GetFocus(), parent_);
  // Must come before the join, which would otherwise last until the other thread's wait runs out
  // after ten seconds.
  SetEvent(done);
  other.join();
  CloseHandle(made);
  CloseHandle(done);
}

TEST_F(HostingTest, ParentDestroyingDetachesAndHidesTheWindow) {
  auto instance = Hosted();
  instance->control->OnBrowserSetVisible(1, true);
  const UINT message = RegisterWindowMessageW(kParentDestroying);
  EXPECT_EQ(SendMessageW(BrowserWindow(*instance), message, 0, 42), 0);
  // Detached: a parent of none is the desktop.
  EXPECT_EQ(GetAncestor(instance->hwnd(), GA_PARENT), GetDesktopWindow());
  EXPECT_FALSE(IsWindowVisible(instance->hwnd()));
  // The next parent attaches it again.
  instance->control->OnBrowserSetParent(1, parent_);
  EXPECT_EQ(GetParent(instance->hwnd()), parent_);
}

// While the pipe is disconnecting, the message leaves the window where the disconnect put it, shown.
TEST_F(HostingTest, ParentDestroyingDuringAPipeDisconnectLeavesTheWindowAsItIs) {
  auto instance = Hosted();
  instance->control->set_visible(true);
  instance->control->OnBrowserSetVisible(1, true);
  const HWND browser = BrowserWindow(*instance);
  instance->control->OnBrowserPipeDisconnect();
  const HWND parent = GetAncestor(instance->hwnd(), GA_PARENT);
  ASSERT_TRUE(GetWindowLongPtrW(instance->hwnd(), GWL_STYLE) & WS_CHILD);
  ASSERT_TRUE(IsWindowVisible(instance->hwnd()));
  // The browser's close has begun; its window still takes messages.
  EXPECT_EQ(SendMessageW(browser, RegisterWindowMessageW(kParentDestroying), 0, 42), 0);
  EXPECT_TRUE(IsWindowVisible(instance->hwnd()));
  EXPECT_EQ(GetAncestor(instance->hwnd(), GA_PARENT), parent);
  EXPECT_TRUE(GetWindowLongPtrW(instance->hwnd(), GWL_STYLE) & WS_CHILD);
}

// In seamless mode a set-parent shows a hidden browser again as the host last said, and places the window
// anew from the last rectangle.
TEST_F(HostingTest, SeamlessSetParentShowsAHiddenBrowserAgainAndPlacesTheWindow) {
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    auto instance = Hosted();
    CBrowserCtrl& control = *instance->control;
    const HWND browser = BrowserWindow(*instance);
    POINT origin{0, 0};
    ClientToScreen(parent_, &origin);
    control.OnBrowserSeamless(1, true);
    control.OnBrowserSetRect(1, {origin.x + 10, origin.y + 20, origin.x + 110, origin.y + 220});
    control.set_visible(visible);
    // Hidden and moved away, as a detach leaves it.
    ShowWindow(browser, SW_HIDE);
    ShowWindow(instance->hwnd(), visible ? SW_HIDE : SW_SHOW);
    SetWindowPos(instance->hwnd(), nullptr, 300, 300, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE);
    control.OnBrowserSetParent(1, parent_);
    EXPECT_EQ(IsWindowVisible(instance->hwnd()) != FALSE, visible);
    EXPECT_EQ((GetWindowLongPtrW(browser, GWL_STYLE) & WS_VISIBLE) != 0, visible);
    EXPECT_EQ(RectInParent(instance->hwnd()), (RECT{10, 20, 110, 220}));
  }
}

// The host's monitor layout as the I/O thread hands it to the instance window.
void SendMonitorLayout(Instance& instance, const std::array<uint8_t, kMonitorLayoutSize>& layout) {
  auto* record = new BrowserMonitorLayoutRecord{1, layout};
  RegisterPostedBrowserRecord(record, WM_BROWSER_MONITOR_LAYOUT, instance.hwnd());
  SendMessageW(instance.hwnd(), WM_BROWSER_MONITOR_LAYOUT, 0, reinterpret_cast<LPARAM>(record));
}

// The road of the layout-changed flag: the window keeps what each layout command answers, the browser
// window's subclass reads it, and a set-parent lowers it.
TEST_F(HostingTest, SeamlessWmDestroyIsWithheldFromChromiumAfterALayoutChange) {
  auto instance = Hosted();
  HWND browser = BrowserWindow(*instance);
  RecordWhatReachesChromium(browser);
  // The test's own WM_DESTROY must not tear the stand-in's browser down.
  g_forward_destroy = false;
  instance->control->OnBrowserSeamless(1, true);
  const auto layout_a = Layout(1, {{0, 0, 0, 0, 1000, 1000, 100}});
  const auto layout_b = Layout(1, {{0, 0, 0, 0, 1000, 1000, 150}});
  const struct {
    const char* step;
    std::function<void()> before;
    bool reaches_chromium;
  } steps[] = {
      {"the first layout", [&] { SendMonitorLayout(*instance, layout_a); }, true},
      {"a changed layout", [&] { SendMonitorLayout(*instance, layout_b); }, false},
      {"a set-parent after it", [&] { instance->control->OnBrowserSetParent(1, parent_); }, true},
      {"a changed layout again", [&] { SendMonitorLayout(*instance, layout_a); }, false},
      {"the same layout", [&] { SendMonitorLayout(*instance, layout_a); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.before();
    g_chromium_messages.clear();
    SendMessageW(browser, WM_DESTROY, 0, 0);
    EXPECT_EQ(Reached(WM_DESTROY), step.reaches_chromium);
  }
  g_forward_destroy = true;
  SetPropW(browser, kChromiumProcProperty, reinterpret_cast<HANDLE>(g_chromium_proc));
}

TEST_F(HostingTest, SubclassWhoseControlIsGoneStillCallsChromium) {
  auto instance = Hosted();
  HWND browser = BrowserWindow(*instance);
  RecordWhatReachesChromium(browser);
  // Someone subclasses after the control: it cannot put Chromium's procedure back when the browser closes,
  // so its procedure stays in the chain after it has let go of the window.
  static WNDPROC below = nullptr;
  below = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      browser, GWLP_WNDPROC,
      reinterpret_cast<LONG_PTR>(+[](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return CallWindowProcW(below, hwnd, m, w, l);
      })));
  // CEF reports the browser closed while its window still lives.
  instance->control->OnCefBrowserClosed(instance->control->main_browser());
  // The message passes the outer procedure, then the control's, and must still reach the recorder
  // although the control has let go of the browser.
  SendMessageW(browser, WM_NULL, 0, 0);
  EXPECT_TRUE(Reached(WM_NULL));
  // Destroying the instance window takes its child browser window along, so both closing messages
  // have to travel the same chain.
  DestroyWindow(instance->hwnd());
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(Reached(WM_DESTROY));
  EXPECT_TRUE(Reached(WM_NCDESTROY));
}

TEST_F(HostingTest, LastRenderWidgetEndsTheMessageLoopAndAReplacedOneDoesNot) {
  hostsim::HttpServer http;
  http.Serve("/page.html", hostsim::TitledPage("Page"));
  auto first = Hosted();
  auto second = Hosted();
  ASSERT_TRUE(LoadAndSubclass(*first, std::wstring(L"http://127.0.0.1:") + std::to_wstring(http.port()) + L"/page.html"));
  ASSERT_TRUE(LoadAndSubclass(*second));
  const HWND old_widget = RenderWidget(*first);
  // Another site: a new render widget replaces the old one.
  first->control->OnBrowserSetURL(1, std::wstring(L"http://localhost:") + std::to_wstring(http.port()) + L"/page.html");
  ASSERT_TRUE(PumpUntil([&] {
    HWND widget = RenderWidget(*first);
    return widget && widget != old_widget && GetPropW(widget, kRenderWidgetProcProperty);
  }));
  EXPECT_FALSE(QuitAsked());
  first->DestroyAndWait();
  EXPECT_FALSE(QuitAsked()) << "another instance's render widget is left";
  second->DestroyAndWait();
  EXPECT_TRUE(QuitAsked());
}

// An instance whose page never loaded (no render widget was ever found) still ends: while another instance
// lives that ends nothing, and the last one's end ends the message loop.
TEST_F(HostingTest, ABrowserWhoseRenderWidgetWasNeverFoundEndsTheLoopOnlyAsTheLastInstance) {
  auto instance = Hosted();
  auto other = Hosted();
  instance->DestroyAndWait();
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(QuitAsked());
  other->DestroyAndWait();
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(QuitAsked());
}

// The CBT hook is seen at work by its one visible deed: a render widget created under a window makes that
// window topmost.
bool CbtHookActive() {
  // Registered once per process, since the probe runs several times and a second registration
  // would fail.
  static const ATOM atom = [] {
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Chrome_RenderWidgetHostHWND";
    return RegisterClassExW(&wc);
  }();
  EXPECT_NE(atom, 0);
  HWND top = MakeTopLevel(L"probe");
  // A CBT hook is called inside CreateWindowExW, so its effect on the top window can be read as
  // soon as the call returns, without pumping. The top window is made without extended styles, so
  // the topmost bit can come only from the hook.
  HWND widget = CreateWindowExW(0, L"Chrome_RenderWidgetHostHWND", L"", WS_CHILD, 0, 0, 10, 10, top, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  const bool topmost = (GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  DestroyWindow(widget);
  DestroyWindow(top);
  return topmost;
}

TEST_F(HostingTest, CbtHookIsSharedAndGoesWithTheLastControl) {
  // Starts from no hook at all: a control left over from an earlier test would make the later
  // checks meaningless.
  ASSERT_FALSE(CbtHookActive());
  auto first = Hosted();
  {
    // A control whose browser never came gives its use back from its destructor, in a UI task.
    Instance without_browser(std::make_shared<CapturingPipeClient>(), false);
    EXPECT_TRUE(CbtHookActive());
  }
  auto second = Hosted();
  first->DestroyAndWait();
  // Closing the browser is not enough to judge by; the control is released as well, and the
  // pumping lets its pending UI tasks run before the probe.
  first.reset();
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(CbtHookActive()) << "the second control still uses it";
  second->DestroyAndWait();
  second.reset();
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(CbtHookActive());
}

TEST_F(HostingTest, PopupLandsAt5050InsideTheHostParent) {
  // The policy belongs to a process-wide instance. It lists about:blank as a permitted popup
  // address and is set before the control exists.
  LockdownPolicy::GetInstance()->SetJsonSettings(
      R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":)"
      R"([{"config_name":"LocalPopupAcl","config_value":["about:blank"]}]}]})");
  auto instance = Hosted();
  CefRefPtr<CefBrowser> main = instance->control->main_browser();
  CefPopupFeatures features;
  ASSERT_TRUE(cef_standin_test::OpenPopup(main, "about:blank", "", CEF_WOD_NEW_POPUP, true, features));
  CefRefPtr<CefBrowser> popup;
  // Waits for a popup that the control knows too, not merely one that CEF has created, as the
  // placement checked below is the control's work.
  ASSERT_TRUE(PumpUntil([&] {
    for (const CefRefPtr<CefBrowser>& browser : cef_standin_test::GetBrowsers()) {
      if (browser->IsPopup() && instance->control->FindBrowser(browser)) popup = browser;
    }
    return popup != nullptr;
  }));
  HWND window = popup->GetHost()->GetWindowHandle();
  EXPECT_EQ(GetParent(window), parent_);
  const RECT rect = RectInParent(window);
  // Position 50, 50 is measured in the parent's client area, since the popup is a child window
  // there; its size is left open.
  EXPECT_EQ(rect.left, 50);
  EXPECT_EQ(rect.top, 50);
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD);
}

}  // namespace
}  // namespace browserctrl_test
