// The page's context menu: CEF's items are replaced by the overlay's own (reload, open the link through the
// host, clear website data, developer tools when policy allows, help), with labels from the localized
// resource module.
#include <string>

#include "browser/browser_ctrl.h"
#include "foundation/lockdown_policy.h"
#include "foundation/res_manager.h"
#include "foundation/trace.h"
#include "include/cef_cookie.h"

NUV_TRACE_FILE("browser_ctrl_context_menu.cpp")

namespace {

// The command ids are also the string ids of their labels.
enum ContextMenuCommand {
  CMD_RELOAD = 27802,
  CMD_OPEN_LINK = 27804,
  CMD_OPEN_LINK_ALT = 27805,
  CMD_HELP = 27806,
  CMD_DEVTOOLS = 27807,
  CMD_CLEAR_WEBSITE_DATA = 27808,
};

// The help page, opened in a window of the host's.
const wchar_t kHelpPageUrl[] = L"https://help.invalid/overlay-browser";

// The label of |id| in the resource module; empty when it has none.
std::wstring LoadLabel(int id) {
  const wchar_t* text = nullptr;
  const int length = LoadStringW(ResManager::LoadResourceDllIfNecessary(), static_cast<UINT>(id),
                                 reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

// Adds |id| with its label, or with |fallback| when there is none; without either nothing is added.
void AddCommand(CefRefPtr<CefMenuModel> model, int id, const wchar_t* fallback = nullptr) {
  std::wstring label = LoadLabel(id);
  if (label.empty() && fallback) label = fallback;
  if (!label.empty()) model->AddItem(id, label);
}

}  // namespace

void CBrowserCtrl::OnCefBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
  const int type_flags = params ? static_cast<int>(params->GetTypeFlags()) : 0;
  TRACE_FLOW("CBrowserCtrl::OnCefBeforeContextMenu", type_flags);
  if (model && (type_flags & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME))) {
    model->Clear();
    AddCommand(model, CMD_RELOAD);
    model->AddSeparator();
    AddCommand(model, CMD_OPEN_LINK);
    AddCommand(model, CMD_OPEN_LINK_ALT);
    AddCommand(model, CMD_CLEAR_WEBSITE_DATA, L"Clear Website Data");
    model->AddSeparator();
    if (LockdownPolicy::GetInstance()->IsDevToolsEnabled()) {
      AddCommand(model, CMD_DEVTOOLS, L"Open Developer Tools");
      model->AddSeparator();
    }
    AddCommand(model, CMD_HELP);
  }
  if (next_delegate_) next_delegate_->OnCefBeforeContextMenu(browser, frame, params, model);
}

bool CBrowserCtrl::OnCefContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                           CefRefPtr<CefContextMenuParams> params, int command_id,
                                           cef_event_flags_t) {
  TRACE_FLOW("CBrowserCtrl::OnCefContextMenuCommand", command_id);
  switch (command_id) {
    case CMD_RELOAD:
      if (browser) browser->Reload();
      return true;
    case CMD_OPEN_LINK:
    case CMD_OPEN_LINK_ALT:
      NewBrowserWindow(browser_id_.load(), params ? params->GetLinkUrl().ToWString() : std::wstring());
      return true;
    case CMD_HELP:
      NewBrowserWindow(0, kHelpPageUrl);
      return true;
    case CMD_DEVTOOLS:
      if (browser && browser->GetHost())
        browser->GetHost()->ShowDevTools(CefWindowInfo(), nullptr, CefBrowserSettings(), CefPoint());
      return true;
    case CMD_CLEAR_WEBSITE_DATA: {
      // The instance's own cookie store, the one its pages use.
      CefRefPtr<CefCookieManager> manager = GetCookieManager();
      if (manager) manager->DeleteCookies(CefString(), CefString(), nullptr);
      return true;
    }
    default:
      return false;
  }
}
