// CBasicAuthDialog: the modal sign-in dialog that asks for a user name and a password when a server or a
// proxy wants credentials, and answers CEF's authentication callback with them (OK) or cancels it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "browser/modal_dialog.h"
#include "include/cef_auth_callback.h"

class CBasicAuthDialog : public ModalDialog {
 public:
  // |shown|, when given, learns the dialog's window once it is up (on the thread that runs the dialog).
  CBasicAuthDialog(CefRefPtr<CefAuthCallback> callback, std::wstring realm,
                   std::function<void(HWND)> shown = nullptr);
  // Wipes whatever the fields left behind.
  ~CBasicAuthDialog() override;

 protected:
  // ModalDialog methods:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

  // The fields as read on OK; emptied and zeroed once they are handed on.
  const std::wstring& username() const { return username_; }
  const std::wstring& password() const { return password_; }

 private:
  // Reads both fields, hands them to the callback and ends the dialog with IDOK.
  void OnOK();
  // Cancels the callback and ends the dialog with IDCANCEL.
  void OnCancel();
  // Reads the text of control |id| into |text|, which is sized to the text first so that it is written once.
  void ReadField(int id, std::wstring& text) const;

  CefRefPtr<CefAuthCallback> callback_;
  const std::wstring realm_;
  const std::function<void(HWND)> shown_;
  // UTF-16 as the edit controls hold them, so that every character reaches CEF unchanged.
  std::wstring username_;
  std::wstring password_;
};
