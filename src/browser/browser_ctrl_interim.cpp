// The control's operations whose own work is not built yet: each gives CEF's default answer (or passes the
// call on along the delegate chain) and traces. Each block is replaced by its feature's own file.
#include "browser/browser_ctrl.h"

#include "foundation/trace.h"

NUV_TRACE_FILE("browser_ctrl_interim.cpp")

// Resource loads, cookies, certificates, authentication.

cef_return_value_t CBrowserCtrl::OnCefBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                         CefRefPtr<CefRequest>, CefRefPtr<CefCallback>) {
  return RV_CONTINUE;
}

bool CBrowserCtrl::OnSetCookies(uint16_t browser_id, const std::string&) {
  TRACE_FLOW("CBrowserCtrl::OnSetCookies", browser_id);
  return false;
}

bool CBrowserCtrl::OnCertificateError(CefRefPtr<CefBrowser>, cef_errorcode_t cert_error, const CefString&,
                                      CefRefPtr<CefSSLInfo>, CefRefPtr<CefCallback>) {
  TRACE_FLOW("CBrowserCtrl::OnCertificateError", static_cast<int>(cert_error));
  return false;
}

bool CBrowserCtrl::OnCefGetAuthCredentials(CefRefPtr<CefBrowser>, const CefString&, bool is_proxy, const CefString&,
                                           int port, const CefString&, const CefString&, CefRefPtr<CefAuthCallback>) {
  TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", is_proxy, port);
  return false;
}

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

// Navigation hand-off, proxy and JSON commands.

void CBrowserCtrl::OnBrowserNavigateAck(uint16_t browser_id, bool allow) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserNavigateAck", browser_id, allow);
}

void CBrowserCtrl::OnBrowserSetProxy(uint16_t browser_id, const std::wstring&) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetProxy", browser_id);
}

void CBrowserCtrl::OnBrowserJSONMessage(uint16_t browser_id, const std::string& json) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserJSONMessage", browser_id, json.size());
}
