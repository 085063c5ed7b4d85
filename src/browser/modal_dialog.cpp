/*
 * Runs a modal dialog from a resource template and ties its window to a C++ object. DoModal blocks
 * while DialogProc, from WM_INITDIALOG on, passes the window's messages to the object. hwnd_ is
 * set from that message until DoModal returns; outside that span EndDialog and CenterWindow do
 * nothing.
 */
#include "browser/modal_dialog.h"

#include "foundation/guarded.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("modal_dialog.cpp")

HMODULE DialogResourceModule() {
  HMODULE module = nullptr;
  // Finds the module by this function's own address, so the template is found in a DLL too. The
  // reference count stays untouched, so the handle must not be freed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&DialogResourceModule), &module);
  return module;
}

INT_PTR ModalDialog::DoModal(HWND owner, LPARAM init_param) {
  init_param_ = init_param;
  const INT_PTR result = DialogBoxParamW(DialogResourceModule(), MAKEINTRESOURCEW(template_id_), owner,
                                         &ModalDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (result == -1) TRACE_ERROR("ModalDialog::DoModal", template_id_, GetLastError());
  hwnd_ = nullptr;
  return result;
}

bool ModalDialog::EndDialog(INT_PTR code) {
  return hwnd_ && ::EndDialog(hwnd_, code);
}

void ModalDialog::CenterWindow() {
  RECT dialog{};
  if (!hwnd_ || !GetWindowRect(hwnd_, &dialog)) return;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  const bool over_owner = owner && IsWindowVisible(owner) && !IsIconic(owner);
  MONITORINFO monitor{sizeof(monitor)};
  if (!GetMonitorInfoW(MonitorFromWindow(over_owner ? owner : hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT area = monitor.rcWork;
  RECT center = area;
  if (over_owner) GetWindowRect(owner, &center);

  const LONG width = dialog.right - dialog.left;
  const LONG height = dialog.bottom - dialog.top;
  LONG left = (center.left + center.right - width) / 2;
  LONG top = (center.top + center.bottom - height) / 2;
  if (left + width > area.right) left = area.right - width;
  // Checked after the right edge, so a dialog wider than the work area keeps its left side in
  // view. With an owner from 1700 to 2100, a width of 400 and an area ending at 1920, left goes
  // from 1700 to 1520.
  if (left < area.left) left = area.left;
  if (top + height > area.bottom) top = area.bottom - height;
  if (top < area.top) top = area.top;
  SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK ModalDialog::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return Guarded("ModalDialog::DialogProc", INT_PTR{FALSE}, [&]() -> INT_PTR {
    ModalDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
      dialog = reinterpret_cast<ModalDialog*>(lparam);
      dialog->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
      // The handler gets DoModal's parameter in place of the object pointer.
      lparam = dialog->init_param_;
    } else {
      dialog = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (the font, the non-client creation) have no object yet.
    if (!dialog) return FALSE;
    LRESULT result = 0;
    if (!dialog->ProcessWindowMessage(hwnd, message, wparam, lparam, result)) return FALSE;
    // Windows takes this message's answer, whether to set the default focus, straight from the
    // return value, not from DWLP_MSGRESULT.
    if (message == WM_INITDIALOG) return static_cast<INT_PTR>(result);
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  });
}
