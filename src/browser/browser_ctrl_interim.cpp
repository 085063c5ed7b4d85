// The control's operations whose own work is not built yet: each gives CEF's default answer (or passes the
// call on along the delegate chain) and traces. Each block is replaced by its feature's own file.
#include "browser/browser_ctrl.h"

#include "foundation/trace.h"

NUV_TRACE_FILE("browser_ctrl_interim.cpp")

// Keys and the context menu.

void CBrowserCtrl::OnCefBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
  TRACE_FLOW("CBrowserCtrl::OnCefBeforeContextMenu");
  if (next_delegate_) next_delegate_->OnCefBeforeContextMenu(browser, frame, params, model);
}

bool CBrowserCtrl::OnCefContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                           int command_id, cef_event_flags_t) {
  TRACE_FLOW("CBrowserCtrl::OnCefContextMenuCommand", command_id);
  return false;
}

bool CBrowserCtrl::OnCefPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent&, CefEventHandle, bool*) {
  return false;
}

// Proxy.

void CBrowserCtrl::OnBrowserSetProxy(uint16_t browser_id, const std::wstring&) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetProxy", browser_id);
}
