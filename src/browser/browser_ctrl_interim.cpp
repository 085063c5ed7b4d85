// The control's operations whose own work is not built yet: each gives CEF's default answer (or passes the
// call on along the delegate chain) and traces. Each block is replaced by its feature's own file.
#include "browser/browser_ctrl.h"

#include "foundation/trace.h"

// Stand-alone answers for the control's operations: each call traces its arguments and returns at
// once, without touching a window or changing the control's state. Operations with a result answer
// false, and the one with an output parameter clears it, so callers get a defined value in each
// case.
NUV_TRACE_FILE("browser_ctrl_interim.cpp")

// Authentication.

bool CBrowserCtrl::OnCefGetAuthCredentials(CefRefPtr<CefBrowser>, const CefString&, bool is_proxy, const CefString&,
                                           int port, const CefString&, const CefString&, CefRefPtr<CefAuthCallback>) {
  // False tells CEF that no credentials will come; the callback is neither kept nor run. Only the
  // proxy flag and the port are traced, not the host or realm.
  TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", is_proxy, port);
  return false;
}

// Window hosting, clipping and scaling.

void CBrowserCtrl::OnBrowserSetVisible(uint16_t browser_id, bool visible) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetVisible", browser_id, visible);
}

void CBrowserCtrl::OnBrowserSetParent(uint16_t browser_id, HWND parent) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetParent", browser_id, static_cast<const void*>(parent));
}

void CBrowserCtrl::OnBrowserSetRect(uint16_t browser_id, const RECT& rect) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetRect", browser_id, rect.left, rect.top, rect.right, rect.bottom);
}

void CBrowserCtrl::OnBrowserSetClip(uint16_t browser_id, uint16_t count, const RECT*) {
  // Only the number of rectangles is traced; the pointer is not read, so it may be null.
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetClip", browser_id, count);
}

void CBrowserCtrl::OnBrowserSeamless(uint16_t browser_id, bool enabled) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSeamless", browser_id, enabled);
}

void CBrowserCtrl::OnBrowserPanning(uint16_t browser_id, bool enabled) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserPanning", browser_id, enabled);
}

void CBrowserCtrl::OnBrowserScaling(uint16_t browser_id, bool enabled) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserScaling", browser_id, enabled);
}

void CBrowserCtrl::OnBrowserWndViewOffset(uint16_t browser_id, int32_t x, int32_t y) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserWndViewOffset", browser_id, x, y);
}

void CBrowserCtrl::OnBrowserWndViewSize(uint16_t browser_id, int32_t width, int32_t height) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserWndViewSize", browser_id, width, height);
}

void CBrowserCtrl::OnBrowserWndMainViewSize(uint16_t browser_id, int32_t width, int32_t height) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserWndMainViewSize", browser_id, width, height);
}

bool CBrowserCtrl::OnBrowserMonitorLayout(uint16_t browser_id, const std::array<uint8_t, kMonitorLayoutSize>&) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserMonitorLayout", browser_id);
  // Reports the layout as unchanged, whatever its bytes are.
  return false;
}

void CBrowserCtrl::SetClipRects() {
  TRACE_FLOW("CBrowserCtrl::SetClipRects");
}

// Window hooks and subclassed Chromium windows.

void CBrowserCtrl::InstallCBTHook() {
  TRACE_FLOW("CBrowserCtrl::InstallCBTHook");
}

void CBrowserCtrl::UninstallCBTHook() {
  // The flag is only traced here, neither tested nor reset.
  TRACE_FLOW("CBrowserCtrl::UninstallCBTHook", cbt_hook_taken_);
}

void CBrowserCtrl::HookWidgetWinWndProc() {
  TRACE_FLOW("CBrowserCtrl::HookWidgetWinWndProc", static_cast<const void*>(browser_window_));
}

void CBrowserCtrl::UnhookWidgetWinWndProc() {
  TRACE_FLOW("CBrowserCtrl::UnhookWidgetWinWndProc");
}

void CBrowserCtrl::HookWndProc() {
  TRACE_FLOW("CBrowserCtrl::HookWndProc", static_cast<const void*>(browser_window_));
}

void CBrowserCtrl::UnhookWndProc(bool end_loop_when_last) {
  // The flag has no effect beyond the trace: no message loop is ended here.
  TRACE_FLOW("CBrowserCtrl::UnhookWndProc", end_loop_when_last);
}

// The out parameter is written without a test, so the caller must pass a valid pointer. Null means
// that there is no earlier parent to restore, and spares the caller an uninitialised handle.
void CBrowserCtrl::BrowserSetParent(CefRefPtr<CefBrowser>, HWND* previous_parent) {
  TRACE_FLOW("CBrowserCtrl::BrowserSetParent");
  *previous_parent = nullptr;
}
