// The control's part in HTTP authentication: the host's proxy credentials for its proxy's challenge, the
// sign-in dialog when CEF asks for other credentials, and the host's authorization value for the 401
// responses that the client handler hands off.
#include <vector>

#include "browser/basic_auth_dialog.h"
#include "browser/borrowed_cef_string.h"
#include "browser/browser_ctrl.h"
#include "browser/proxy_settings.h"
#include "channel/browser_pipe_client.h"
#include "channel/pdu.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("browser_ctrl_auth.cpp")

namespace {

// The dialog's own Cancel, as a click on its button; the dialog runs on another thread.
void PostCancel(HWND dialog) {
  TRACE_FLOW("CBrowserCtrl::CancelSignInDialogs", static_cast<const void*>(dialog));
  if (!PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0)) {
    TRACE_ERROR("CBrowserCtrl::CancelSignInDialogs", GetLastError(), "PostMessageW");
  }
}

}  // namespace

bool CBrowserCtrl::OnCefGetAuthCredentials(CefRefPtr<CefBrowser>, const CefString&, bool is_proxy,
                                           const CefString& host, int port, const CefString& realm,
                                           const CefString& scheme, CefRefPtr<CefAuthCallback> callback) {
  TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", is_proxy, host.ToWString(), port, scheme.ToWString());
  if (is_proxy) {
    if (std::unique_ptr<ProxySettings> proxy = TakeHostProxyCredentials(host.ToWString(), port)) {
      TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", "answered with the host's proxy credentials");
      // Borrowed, so that the only copy is the settings', which are wiped as they go.
      callback->Continue(BorrowCefString(proxy->username), BorrowCefString(proxy->password));
      return true;
    }
  }
  {
    std::lock_guard<std::mutex> lock(sign_in_dialogs_.mutex);
    if (sign_in_dialogs_.ended) {
      TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", "instance ended: cancelled without a dialog");
      callback->Cancel();
      return true;
    }
  }
  HWND shown = nullptr;
  CBasicAuthDialog dialog(callback, realm.ToWString(), [this, &shown](HWND window) {
    shown = window;
    std::lock_guard<std::mutex> lock(sign_in_dialogs_.mutex);
    sign_in_dialogs_.windows.push_back(window);
    // The instance ended while the dialog was being made.
    if (sign_in_dialogs_.ended) PostCancel(window);
  });
  // The owner is the host's window that the instance window is a child of (none before the host names
  // one), asked from the window system: the control's own record of it belongs to the UI thread.
  const INT_PTR result = dialog.DoModal(GetParent(host_window_), 0);
  if (shown) {
    std::lock_guard<std::mutex> lock(sign_in_dialogs_.mutex);
    std::erase(sign_in_dialogs_.windows, shown);
  }
  TRACE_FLOW("CBrowserCtrl::OnCefGetAuthCredentials", static_cast<long long>(result));
  return result != -1;
}

void CBrowserCtrl::CancelSignInDialogs() {
  std::lock_guard<std::mutex> lock(sign_in_dialogs_.mutex);
  sign_in_dialogs_.ended = true;
  for (HWND window : sign_in_dialogs_.windows) PostCancel(window);
}

bool CBrowserCtrl::AuthorizationHeaders(uint64_t request_id, const std::string& host,
                                        const std::vector<std::string>& values) {
  TRACE_FLOW("CBrowserCtrl::AuthorizationHeaders", request_id, values.size());
  if (!pipe_client_) return false;
  // A server's challenges are the server's choice: values too long for one PDU are refused, and the 401
  // goes on as with the host's switch off instead of ending every instance of the process.
  if (!MsgAuthenticateHeaderValuesC2H(request_id, host, values).Fits()) {
    TRACE_ERROR("CBrowserCtrl::AuthorizationHeaders", "challenge too long for the host", request_id);
    return false;
  }
  // Any other failure is a lost pipe.
  if (!pipe_client_->SendMessage_AuthenticateHeaderValuesC2H(browser_id_.load(), request_id, host, values)) {
    TRACE_ERROR("CBrowserCtrl::AuthorizationHeaders", "question not sent", request_id);
    HandlePipeMsgError();
    return false;
  }
  return true;
}
