// The control's part in HTTP authentication: the host's proxy credentials for its proxy's challenge, the
// sign-in dialog when CEF asks for other credentials, and the host's authorization value for the 401
// responses that the client handler hands off.
#include "browser/basic_auth_dialog.h"
#include "browser/browser_ctrl.h"
#include "channel/browser_pipe_client.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("browser_ctrl_auth.cpp")

bool CBrowserCtrl::OnCefGetAuthCredentials(CefRefPtr<CefBrowser>, const CefString&, bool is_proxy,
                                           const CefString& host, int port, const CefString& realm,
                                           const CefString& scheme, CefRefPtr<CefAuthCallback> callback) {
  TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", is_proxy, host.ToWString(), port, scheme.ToWString());
  if (is_proxy) {
    std::wstring username, password;
    if (TakeHostProxyCredentials(host.ToWString(), port, &username, &password)) {
      TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", "answered with the host's proxy credentials");
      callback->Continue(username, password);
      return true;
    }
  }
  CBasicAuthDialog dialog(callback, realm.ToWString());
  // The owner is the host's window that the instance window is a child of (none before the host names
  // one), asked from the window system: the control's own record of it belongs to the UI thread.
  const INT_PTR result = dialog.DoModal(GetParent(host_window_), 0);
  TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", static_cast<long long>(result));
  return result != -1;
}

bool CBrowserCtrl::AuthorizationHeaders(uint64_t request_id, const std::string& host,
                                        const std::vector<std::string>& values) {
  TRACE_FLOW("CBrowserCtrl::AuthorizationHeaders", request_id, values.size());
  // A server's challenges are the server's choice: values too long for one PDU are refused, and the 401
  // goes on as with the host's switch off instead of ending every instance of the process.
  if (!pipe_client_ ||
      !pipe_client_->SendMessage_AuthenticateHeaderValuesC2H(browser_id_.load(), request_id, host, values)) {
    TRACE_ERROR("CBrowserCtrl::AuthorizationHeaders", "question not sent", request_id);
    return false;
  }
  return true;
}
