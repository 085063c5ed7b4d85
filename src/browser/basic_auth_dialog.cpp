#include "browser/basic_auth_dialog.h"

#include "browser/basic_auth_dialog_ids.h"
#include "browser/borrowed_cef_string.h"
#include "foundation/secret_text.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("basic_auth_dialog.cpp")


CBasicAuthDialog::CBasicAuthDialog(CefRefPtr<CefAuthCallback> callback, std::wstring realm,
                                   std::function<void(HWND)> shown)
    : ModalDialog(IDD_BASIC_AUTH), callback_(std::move(callback)), realm_(std::move(realm)), shown_(std::move(shown)) {}

CBasicAuthDialog::~CBasicAuthDialog() {
  WipeSecret(username_);
  WipeSecret(password_);
}

bool CBasicAuthDialog::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM, LRESULT& result) {
  switch (message) {
    case WM_INITDIALOG:
      CenterWindow();
      SetDlgItemTextW(hwnd, IDC_BASIC_AUTH_REALM, realm_.c_str());
      if (shown_) shown_(hwnd);
      // The system sets the focus to the first tab stop, the OK button.
      result = TRUE;
      return true;
    case WM_COMMAND:
      // A click, Enter (the default button), Escape and the close request (IDCANCEL) all come as code 0.
      if (HIWORD(wparam) != BN_CLICKED) return false;
      if (LOWORD(wparam) == IDOK) {
        OnOK();
        return true;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        OnCancel();
        return true;
      }
      return false;
    default:
      return false;
  }
}

void CBasicAuthDialog::ReadField(int id, std::wstring& text) const {
  HWND field = GetDlgItem(hwnd(), id);
  const int length = field ? GetWindowTextLengthW(field) : 0;
  text.resize(static_cast<size_t>(length) + 1);
  const int copied = length > 0 ? GetWindowTextW(field, text.data(), length + 1) : 0;
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
}

void CBasicAuthDialog::OnOK() {
  TRACE_FLOW("CBasicAuthDialog::OnOK");
  ReadField(IDC_BASIC_AUTH_USERNAME, username_);
  ReadField(IDC_BASIC_AUTH_PASSWORD, password_);
  const bool answered = callback_ != nullptr;
  if (answered) {
    callback_->Continue(BorrowCefString(username_), BorrowCefString(password_));
    callback_ = nullptr;
  }
  WipeSecret(username_);
  WipeSecret(password_);
  EndDialog(answered ? IDOK : IDCANCEL);
}

void CBasicAuthDialog::OnCancel() {
  TRACE_FLOW("CBasicAuthDialog::OnCancel");
  if (callback_) {
    callback_->Cancel();
    callback_ = nullptr;
  }
  EndDialog(IDCANCEL);
}
