/*
 * Runs a gray top-level window on a thread of its own and reads back, through Win32 calls, the
 * window that another process places in it. FindInstanceWindow takes a snapshot of that window's
 * parent, rectangle and visibility, and CheckWindow compares the snapshot with whichever
 * expectations are set, returning the differences as text. The shape of a region is not in the
 * snapshot, so CheckWindow has WindowRegionIs read it from the live window.
 */
#include "hostsim/host_window.h"

#include <cstdio>

namespace hostsim {
namespace {

constexpr wchar_t kHostWindowClass[] = L"HostSimHostWindow";
constexpr wchar_t kInstanceWindowClass[] = L"NuvBrowserCefWindowClass";

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) return 0;  // closed by its owner only
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

struct Search {
  DWORD pid;
  HWND found;
};

// Both the process id and the class name must match. Returning FALSE ends the enumeration, so the
// first match is the one kept.
BOOL CALLBACK FindOfProcess(HWND hwnd, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  if (pid != search->pid || wcscmp(name, kInstanceWindowClass) != 0) return TRUE;
  search->found = hwnd;
  return FALSE;
}

std::string Text(const Rect& r) {
  char text[96];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
  return text;
}

}  // namespace

HostWindow::HostWindow(int x, int y, int width, int height) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Windows delivers a window's messages to the thread that created it, so creation and the
  // message loop share this thread.
  thread_ = std::thread([this, ready, x, y, width, height] {
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = &HostWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = kHostWindowClass;
    RegisterClassExW(&wc);
    thread_id_ = GetCurrentThreadId();
    hwnd_ = CreateWindowExW(0, kHostWindowClass, L"host window", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                            x, y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Signalled even when creation failed, so the constructor cannot hang. Both members are
    // written before this, so they can be read once the constructor returns.
    SetEvent(ready);
    if (!hwnd_) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // DestroyWindow works only on the thread that created the window, hence here and not in the
    // destructor.
    DestroyWindow(hwnd_);
  });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

HostWindow::~HostWindow() {
  // WM_QUIT makes GetMessageW return 0, which ends the loop and lets the join finish.
  if (thread_id_) PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  if (thread_.joinable()) thread_.join();
}

std::optional<InstanceWindow> FindInstanceWindow(DWORD pid, HWND host_window) {
  Search search{pid, nullptr};
  // Descendants of the host window are searched first; the top-level search covers a window not
  // yet placed in it.
  if (host_window) EnumChildWindows(host_window, &FindOfProcess, reinterpret_cast<LPARAM>(&search));
  if (!search.found) EnumWindows(&FindOfProcess, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return std::nullopt;
  InstanceWindow window;
  window.hwnd = search.found;
  HWND parent = GetAncestor(search.found, GA_PARENT);
  // For a top-level window GA_PARENT yields the desktop window, stored here as null.
  window.parent = parent == GetDesktopWindow() ? nullptr : parent;
  RECT rect{};
  GetWindowRect(search.found, &rect);
  // Converts both corners from screen to parent coordinates: with the parent's client origin at
  // 50,80, a corner at 150,180 becomes 100,100.
  if (window.parent) MapWindowPoints(HWND_DESKTOP, window.parent, reinterpret_cast<POINT*>(&rect), 2);
  window.rect = {rect.left, rect.top, rect.right, rect.bottom};
  window.visible = IsWindowVisible(search.found) != FALSE;
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn copies into an existing region and returns ERROR when the window has none.
  window.has_region = GetWindowRgn(search.found, region) != ERROR;
  DeleteObject(region);
  return window;
}

bool WindowRegionIs(HWND window, const std::vector<Rect>& rects) {
  HRGN actual = CreateRectRgn(0, 0, 0, 0);
  bool equal = false;
  if (GetWindowRgn(window, actual) != ERROR) {
    HRGN expected = CreateRectRgn(0, 0, 0, 0);
    for (const Rect& r : rects) {
      HRGN part = CreateRectRgn(r.left, r.top, r.right, r.bottom);
      CombineRgn(expected, expected, part, RGN_OR);
      DeleteObject(part);
    }
    equal = EqualRgn(actual, expected) != FALSE;
    DeleteObject(expected);
  }
  DeleteObject(actual);
  return equal;
}

std::string CheckWindow(const std::optional<InstanceWindow>& window, const WindowExpectation& expected) {
  if (!window) return "no instance window";
  std::string problems;
  if (expected.parent && window->parent != *expected.parent) {
    char text[64];
    std::snprintf(text, sizeof text, " parent is %p", static_cast<void*>(window->parent));
    problems += text;
  }
  if (expected.rect && (window->rect.left != expected.rect->left || window->rect.top != expected.rect->top ||
                        window->rect.right != expected.rect->right || window->rect.bottom != expected.rect->bottom)) {
    problems += " rect is " + Text(window->rect);
  }
  if (expected.region) {
    // An empty list demands that no region is set; a filled one demands an exact match.
    if (expected.region->empty() ? window->has_region : !WindowRegionIs(window->hwnd, *expected.region)) {
      problems += window->has_region ? " region differs" : " no region";
    }
  }
  if (expected.visible && window->visible != *expected.visible) {
    problems += window->visible ? " visible" : " hidden";
  }
  // Each problem starts with a space, so several join up, as in " rect is 0,0,800,600 hidden".
  return problems;
}

}  // namespace hostsim
