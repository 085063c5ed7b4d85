// ModalDialog: the small dialog layer that the library's dialogs stand on. It runs a dialog template of the
// library's own resources modally and hands every message to the subclass's message map.
#pragma once

#include <windows.h>

class ModalDialog {
 public:
  explicit ModalDialog(WORD template_id) : template_id_(template_id) {}
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;
  virtual ~ModalDialog() = default;

  // Runs the dialog's own message loop on the calling thread until EndDialog. Answers the code given to
  // EndDialog, or -1 when the dialog cannot be created. |init_param| reaches WM_INITDIALOG as its lParam.
  INT_PTR DoModal(HWND owner = nullptr, LPARAM init_param = 0);

  // The dialog window while it runs, else null.
  HWND hwnd() const { return hwnd_; }

 protected:
  // The message map. Answers true when the message was handled; |result| is then the dialog procedure's
  // answer for WM_INITDIALOG (TRUE lets the system set the default focus) and the message's result for the
  // others.
  virtual bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) = 0;

  // Ends the modal run with |code|.
  bool EndDialog(INT_PTR code);
  // Centres the dialog over its owner, or over the work area of the monitor it is on when it has no visible
  // owner; it is kept inside that work area.
  void CenterWindow();

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  const WORD template_id_;
  LPARAM init_param_ = 0;
  // Only accessed on the thread that runs DoModal.
  HWND hwnd_ = nullptr;
};

// The module whose resources hold the dialog templates: the one this code is linked into.
HMODULE DialogResourceModule();
