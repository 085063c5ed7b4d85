/*
 * Builds and maintains a two-level child window tree inside a browser window: a views widget
 * filling the client area and a render widget filling the views widget. Create must come first,
 * since the other instance methods act on the handles it stores. Sizes travel downwards: Resize
 * moves the views widget, whose window procedure then moves its child. Committed remembers the
 * last site and swaps the render widget when the site changes. The static tool window functions
 * stand apart from that state and share only the class registration.
 */
#include "libcef/browser_windows.h"

#include "libcef/url.h"

namespace cef_standin {
namespace {

constexpr wchar_t kViewsWidgetClass[] = L"Chrome_WidgetWin_0";
constexpr wchar_t kToolWindowClass[] = L"Chrome_WidgetWin_1";

// The views widget keeps its render widget at its own size.
LRESULT CALLBACK ViewsWidgetProc(HWND hwnd, UINT message, WPARAM wparam,
                                 LPARAM lparam) {
  // WM_SIZE packs the new client width in the low word of lparam and the height in the high word:
  // 0x02580320 is 800 by 600. The child may not exist yet, because the views widget is created
  // before it.
  if (message == WM_SIZE) {
    HWND child = GetWindow(hwnd, GW_CHILD);
    if (child)
      MoveWindow(child, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Registers both classes on the first call only. The flag is a plain static without a lock, which
// relies on callers staying on the UI thread.
void RegisterClasses() {
  static bool registered = false;
  if (registered)
    return;
  registered = true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.hInstance = StandinModule();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpfnWndProc = &ViewsWidgetProc;
  wc.lpszClassName = kViewsWidgetClass;
  RegisterClassExW(&wc);
  // The structure is reused, so only the fields that differ are set again. The white brush is set
  // after the first registration and so applies to the tool window class alone.
  wc.lpfnWndProc = &DefWindowProcW;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kToolWindowClass;
  RegisterClassExW(&wc);
}

// Chromium's site of a URL, near enough: scheme and host.
std::string SiteOf(const std::string& url) {
  const Url parsed = Url::Parse(url);
  // An empty result means the URL has no site, and Committed then leaves the current site alone.
  // The scheme counts, so http and https on one host are two sites.
  if (!parsed.valid || !parsed.standard || parsed.host.empty())
    return std::string();
  return parsed.scheme + "://" + parsed.host;
}

}  // namespace

HINSTANCE StandinModule() {
  HMODULE module = nullptr;
  // Looking the module up by an address inside it finds the right one even when this code lives in
  // a DLL rather than the executable. The reference count is left unchanged, so callers have
  // nothing to release.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&StandinModule), &module);
  return module;
}

void BrowserWindows::Create(HWND browser_window) {
  RegisterClasses();
  RECT client = {};
  GetClientRect(browser_window, &client);
  views_widget_ = CreateWindowExW(
      0, kViewsWidgetClass, L"",
      WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
      client.right, client.bottom, browser_window, nullptr, StandinModule(),
      nullptr);
  render_widget_ = MakeRenderWidget();
}

// Sizes the new window from the views widget's present client area, so a replacement made after a
// resize fits at once. Returns null while there is no views widget to be its parent.
HWND BrowserWindows::MakeRenderWidget() {
  if (!views_widget_)
    return nullptr;
  RECT client = {};
  GetClientRect(views_widget_, &client);
  return CreateWindowExW(0, widget_class_, L"",
                         WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN |
                             WS_CLIPSIBLINGS,
                         0, 0, client.right, client.bottom, views_widget_,
                         nullptr, StandinModule(), create_param_);
}

// Only the views widget is moved here; the render widget follows through WM_SIZE in
// ViewsWidgetProc.
void BrowserWindows::Resize(int width, int height) {
  if (views_widget_)
    MoveWindow(views_widget_, 0, 0, width, height, TRUE);
}

void BrowserWindows::Committed(const std::string& url) {
  const std::string site = SiteOf(url);
  const bool other_renderer =
      !site_.empty() && !site.empty() && site != site_;
  // A URL without a site does not clear the remembered one. Going from site A to a siteless page
  // and then to site B still compares B with A and replaces the widget; the very first site
  // replaces nothing.
  if (!site.empty())
    site_ = site;
  if (!other_renderer || !views_widget_)
    return;
  // The new renderer's view comes first; the old one's window goes before
  // the commit is reported.
  const HWND old_widget = render_widget_;
  render_widget_ = MakeRenderWidget();
  if (old_widget)
    DestroyWindow(old_widget);
}

// static
HWND BrowserWindows::CreateToolWindow(HWND owner, int x, int y, int width,
                                      int height) {
  // Being static, this can run before any Create call, so it makes sure of the classes itself.
  RegisterClasses();
  return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kToolWindowClass,
                         L"", WS_POPUP, x, y, width, height, owner, nullptr,
                         StandinModule(), nullptr);
}

// static
void BrowserWindows::ShowToolWindow(HWND tool_window) {
  // Showing without activation leaves the keyboard focus where it was, so opening a list does not
  // deactivate the browser window.
  ShowWindow(tool_window, SW_SHOWNOACTIVATE);
  NotifyWinEvent(EVENT_OBJECT_SHOW, tool_window, OBJID_WINDOW, CHILDID_SELF);
}

}  // namespace cef_standin
