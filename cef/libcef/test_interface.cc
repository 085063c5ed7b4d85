// The stand-in's test interface (include/test/cef_standin_test.h).
#include "include/test/cef_standin_test.h"

#include "include/wrapper/cef_closure_task.h"
#include "libcef/browser_impl.h"
#include "libcef/callbacks_impl.h"
#include "libcef/engine.h"
#include "libcef/menu_model_impl.h"
#include "libcef/notify.h"
#include "libcef/process_message_impl.h"
#include "libcef/renderer_host.h"
#include "libcef/resource_load.h"
#include "libcef/url.h"

using cef_standin::BrowserImpl;
using cef_standin::Engine;
using cef_standin::Notify;

namespace cef_standin_test {
namespace {

// Finds the engine's own object by identifier instead of casting the one passed in. Null for a
// null browser, no engine, an unknown identifier or a closed browser, so callers need one check.
// The pointer carries no reference, which is why functions that go on to call the client put it in
// a CefRefPtr.
BrowserImpl* Impl(CefRefPtr<CefBrowser> browser) {
  if (!browser)
    return nullptr;
  Engine* engine = Engine::Get();
  CefRefPtr<BrowserImpl> impl =
      engine ? engine->FindBrowser(browser->GetIdentifier()) : nullptr;
  return impl && !impl->closed() ? impl.get() : nullptr;
}

// CEF's default context menu items for what was clicked.
void AddDefaultItems(const ContextMenuSpec& spec, CefMenuModel* model) {
  // An editable field wins over a selection, so a spec with both gets the edit menu. A selection
  // in turn wins over the page menu.
  if (spec.editable) {
    model->AddItem(MENU_ID_UNDO, "&Undo");
    model->AddItem(MENU_ID_REDO, "&Redo");
    model->AddSeparator();
    model->AddItem(MENU_ID_CUT, "Cu&t");
    model->AddItem(MENU_ID_COPY, "&Copy");
    model->AddItem(MENU_ID_PASTE, "&Paste");
    model->AddItem(MENU_ID_DELETE, "&Delete");
    model->AddSeparator();
    model->AddItem(MENU_ID_SELECT_ALL, "Select &all");
    return;
  }
  if (!spec.selection_text.empty()) {
    model->AddItem(MENU_ID_COPY, "&Copy");
    return;
  }
  model->AddItem(MENU_ID_BACK, "&Back");
  model->AddItem(MENU_ID_FORWARD, "&Forward");
  model->AddSeparator();
  model->AddItem(MENU_ID_PRINT, "&Print...");
  model->AddItem(MENU_ID_VIEW_SOURCE, "&View source");
}

// OnContextMenuCommand, the default action when unhandled, then the dismissal.
bool RunCommand(CefRefPtr<BrowserImpl> browser,
                CefRefPtr<CefContextMenuHandler> handler,
                CefRefPtr<CefContextMenuParams> params, int command_id,
                cef_event_flags_t flags) {
  bool handled = false;
  // A negative id stands for a menu closed without a choice: no command is sent, only the
  // dismissal below.
  if (command_id >= 0 && !browser->closed()) {
    handled = Notify([&] {
      return handler->OnContextMenuCommand(browser.get(),
                                           browser->main_frame().get(), params,
                                           command_id, flags);
    });
    // Only these three ids have a default action here. Others, such as MENU_ID_PRINT or an id the
    // client added, do nothing unless the client handles them.
    if (!handled) {
      if (command_id == MENU_ID_BACK)
        browser->GoBack();
      else if (command_id == MENU_ID_FORWARD)
        browser->GoForward();
      else if (command_id == MENU_ID_RELOAD)
        browser->Reload();
    }
  }
  // Asked again because the client's handler may have closed the browser while running the
  // command.
  if (!browser->closed()) {
    Notify([&] {
      handler->OnContextMenuDismissed(browser.get(), browser->main_frame().get());
    });
  }
  // Reports the client's answer alone: a Back carried out by the default action still returns
  // false.
  return handled;
}

}  // namespace

// Returns a separate list that holds references, so it stays usable while the engine's own set
// changes. Empty when there is no engine.
std::vector<CefRefPtr<CefBrowser>> GetBrowsers() {
  std::vector<CefRefPtr<CefBrowser>> browsers;
  if (Engine* engine = Engine::Get()) {
    for (auto& browser : engine->Browsers())
      browsers.push_back(browser);
  }
  return browsers;
}

bool OpenPopup(CefRefPtr<CefBrowser> browser, const CefString& target_url,
               const CefString& target_frame_name,
               cef_window_open_disposition_t disposition, bool user_gesture,
               const CefPopupFeatures& features) {
  BrowserImpl* impl = Impl(browser);
  return impl && impl->OpenPopup(target_url.ToString(),
                                 target_frame_name.ToString(), disposition,
                                 user_gesture, features);
}

// The tool window is created from the browser's window handle, so a browser that has none gives
// null.
HWND CreateToolWindow(CefRefPtr<CefBrowser> browser, int x, int y, int width,
                      int height) {
  BrowserImpl* impl = Impl(browser);
  if (!impl || !impl->GetWindowHandle())
    return nullptr;
  return cef_standin::BrowserWindows::CreateToolWindow(
      impl->GetWindowHandle(), x, y, width, height);
}

void ShowToolWindow(HWND tool_window) {
  cef_standin::BrowserWindows::ShowToolWindow(tool_window);
}

// True means a navigation was started in this browser. False means there was no open browser or
// the client took the link over.
bool ClickLink(CefRefPtr<CefBrowser> browser, const CefString& url,
               cef_window_open_disposition_t disposition, bool user_gesture) {
  CefRefPtr<BrowserImpl> impl = Impl(browser);
  if (!impl)
    return false;
  // A range test that relies on the order of the enum: foreground tab, background tab, popup and
  // window lie next to each other. A click for the current tab falls outside it and skips
  // OnOpenURLFromTab.
  const bool new_target = disposition >= CEF_WOD_NEW_FOREGROUND_TAB &&
                          disposition <= CEF_WOD_NEW_WINDOW;
  if (new_target) {
    CefRefPtr<CefClient> client = impl->client();
    CefRefPtr<CefRequestHandler> handler =
        client ? Notify([&] { return client->GetRequestHandler(); }) : nullptr;
    // A true answer from the client ends the click. Without a handler, or when it returns false,
    // the link opens in this same browser even though a new target was asked for.
    if (handler && Notify([&] {
          return handler->OnOpenURLFromTab(impl.get(), impl->main_frame().get(),
                                           url, disposition, user_gesture);
        })) {
      return false;
    }
  }
  BrowserImpl::NavigationParams params;
  params.url = url.ToString();
  params.transition = TT_LINK;
  params.user_gesture = user_gesture;
  impl->Navigate(std::move(params));
  return true;
}

// Sends one JSON step to the launched renderer and returns its reply as JSON text. The text "null"
// is returned when there is no renderer or browser, or when the step isn't a JSON object.
std::string RunPageStep(CefRefPtr<CefBrowser> browser,
                        const std::string& step_json, DWORD timeout_ms) {
  cef_standin::Engine* engine = cef_standin::Engine::Get();
  std::shared_ptr<cef_standin::RendererHost> renderer =
      engine ? engine->launched_renderer() : nullptr;
  // With exceptions turned off, bad JSON gives a discarded value. That isn't an object, so the
  // check below catches it together with valid input such as "[1]".
  nlohmann::json step = nlohmann::json::parse(step_json, nullptr, false);
  if (!renderer || !browser || !step.is_object())
    return "null";
  // Set after parsing, so it replaces any browser_id the caller wrote into the step.
  step["browser_id"] = browser->GetIdentifier();
  return renderer->PageRequest(std::move(step), timeout_ms).dump();
}

// Delivers the message straight to the client with PID_RENDERER as its source and the main frame
// as its sender. Returns whether the client handled it.
bool SendRendererMessage(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<BrowserImpl> impl = Impl(browser);
  if (!impl || !message || !impl->client())
    return false;
  // Done before delivery, so the client receives a message it can't modify. The caller can't go on
  // filling it in afterwards either. The cast requires a message of this library's own class.
  static_cast<cef_standin::CefProcessMessageImpl*>(message.get())->SetReadOnly();
  return Notify([&] {
    return impl->client()->OnProcessMessageReceived(
        impl.get(), impl->main_frame().get(), PID_RENDERER, message);
  });
}

// Only tells the client's display handler about the title. A client without one hears nothing.
void SetTitle(CefRefPtr<CefBrowser> browser, const CefString& title) {
  CefRefPtr<BrowserImpl> impl = Impl(browser);
  if (!impl || !impl->client())
    return;
  CefRefPtr<CefDisplayHandler> display =
      Notify([&] { return impl->client()->GetDisplayHandler(); });
  if (display)
    Notify([&] { display->OnTitleChange(impl.get(), title); });
}

// Without an open browser this does nothing, and the caller gets no sign of it.
void SetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen) {
  if (BrowserImpl* impl = Impl(browser))
    impl->SetFullscreen(fullscreen);
}

// Hands the description of the download to the browser, which runs it. The CefString values are
// passed on as UTF-8.
void StartDownload(CefRefPtr<CefBrowser> browser, const CefString& url,
                   const CefString& suggested_name, const CefString& mime_type,
                   int64_t total_bytes) {
  if (BrowserImpl* impl = Impl(browser)) {
    impl->RunDownload(url.ToString(), suggested_name.ToString(),
                      mime_type.ToString(), total_bytes);
  }
}

// |done| may be null. The return value says whether the client took the dialog, not whether files
// were chosen; the choice arrives through |done|.
bool RunFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                   const CefString& title, const CefString& default_file_path,
                   const std::vector<CefString>& accept_filters,
                   const std::vector<CefString>& accept_extensions,
                   const std::vector<CefString>& accept_descriptions,
                   FileDialogDone done) {
  CefRefPtr<BrowserImpl> impl = Impl(browser);
  CefRefPtr<CefDialogHandler> handler =
      impl && impl->client()
          ? Notify([&] { return impl->client()->GetDialogHandler(); })
          : nullptr;
  // Covers a missing browser, client or dialog handler alike. |done| is run before this returns,
  // with a refusal and no paths.
  if (!handler) {
    if (!done.is_null())
      std::move(done).Run(false, {});
    return false;
  }
  // OnceCallback can only be moved, so it is put in a shared holder that the bound function keeps
  // alive until the client answers, which may be after this function has returned.
  auto answer = std::make_shared<FileDialogDone>(std::move(done));
  CefRefPtr<CefFileDialogCallback> callback =
      new cef_standin::CefFileDialogCallbackImpl(base::BindOnce(
          [](std::shared_ptr<FileDialogDone> answer, bool accepted,
             std::vector<CefString> paths) {
            if (!answer->is_null())
              std::move(*answer).Run(accepted, std::move(paths));
          },
          answer));
  // The client may answer inside this call or keep |callback| and answer later, so |done| can run
  // before the result is known here.
  const bool handled = Notify([&] {
    return handler->OnFileDialog(impl.get(), mode, title, default_file_path,
                                 accept_filters, accept_extensions,
                                 accept_descriptions, callback);
  });
  if (!handled) {
    // CEF would show its own dialog; the stand-in has none and cancels.
    callback = nullptr;
  }
  return handled;
}

// |done| receives the granted permission bits. The result only tells whether the client took the
// request.
bool RequestMediaAccess(CefRefPtr<CefBrowser> browser,
                        const CefString& requesting_origin,
                        uint32_t requested_permissions,
                        base::OnceCallback<void(uint32_t)> done) {
  CefRefPtr<BrowserImpl> impl = Impl(browser);
  CefRefPtr<CefPermissionHandler> handler =
      impl && impl->client()
          ? Notify([&] { return impl->client()->GetPermissionHandler(); })
          : nullptr;
  auto answer = std::make_shared<base::OnceCallback<void(uint32_t)>>(
      std::move(done));
  // Built before the handler is checked, so both outcomes use it: run at once with 0 when there is
  // no handler, or moved into the callback given to the client.
  auto reply = base::BindOnce(
      [](std::shared_ptr<base::OnceCallback<void(uint32_t)>> answer,
         uint32_t allowed) {
        if (!answer->is_null())
          std::move(*answer).Run(allowed);
      },
      answer);
  if (!handler) {
    // 0 has no permission bit set, so the whole request is denied.
    std::move(reply).Run(0);
    return false;
  }
  CefRefPtr<CefMediaAccessCallback> callback =
      new cef_standin::CefMediaAccessCallbackImpl(requested_permissions,
                                                  std::move(reply));
  const bool handled = Notify([&] {
    return handler->OnRequestMediaAccessPermission(
        impl.get(), impl->main_frame().get(), requesting_origin,
        requested_permissions, callback);
  });
  // Not handled: denied, which releasing the unanswered callback reports.
  return handled;
}

// Returns whether the question was posted, not how it was answered. The answer comes through
// |done|, and with no open browser |done| is not run.
bool ChallengeProxyAuth(
    CefRefPtr<CefBrowser> browser,
    const CefString& origin_url,
    const CefString& proxy_host,
    int proxy_port,
    const CefString& realm,
    const CefString& scheme,
    base::OnceCallback<void(bool, CefString, CefString)> done) {
  CefRefPtr<BrowserImpl> impl = Impl(browser);
  if (!impl)
    return false;
  // CEF calls GetAuthCredentials on the IO thread, so the work is posted there. The task holds its
  // own reference to the browser and copies of the strings, because this function has returned by
  // the time it needs them.
  return CefPostTask(
      TID_IO,
      base::BindOnce(
          [](CefRefPtr<BrowserImpl> impl, CefString origin_url,
             CefString proxy_host, int proxy_port, CefString realm,
             CefString scheme,
             base::OnceCallback<void(bool, CefString, CefString)> done) {
            // Looked up inside the task, so the client is asked for its handler on the IO thread
            // as well.
            CefRefPtr<CefRequestHandler> handler =
                impl->client()
                    ? Notify([&] { return impl->client()->GetRequestHandler(); })
                    : nullptr;
            // Released unanswered (not handled), it cancels (login_delegate.cc).
            CefRefPtr<CefAuthCallback> callback =
                new cef_standin::CefAuthCallbackImpl(std::move(done));
            if (handler) {
              // The client's return value is not needed. To answer later it must keep a reference
              // to |callback|; otherwise the local one is the last and goes when the task ends.
              // The literal true marks the challenge as coming from a proxy.
              Notify([&] {
                return handler->GetAuthCredentials(
                    impl.get(), origin_url, true, proxy_host, proxy_port,
                    realm, scheme, callback);
              });
            }
          },
          impl, origin_url, proxy_host, proxy_port, realm, scheme,
          std::move(done)));
}

namespace {

// Adapts a test's callback to the type ResourceLoad reports to, copying error, status and data
// across. A null |done| is accepted, and the result is then dropped.
base::OnceCallback<void(const cef_standin::LoadResult&)> ResultTo(
    base::OnceCallback<void(const ResourceResult&)> done) {
  return base::BindOnce(
      [](base::OnceCallback<void(const ResourceResult&)> done,
         const cef_standin::LoadResult& result) {
        ResourceResult out;
        out.error = result.error;
        out.status = result.status;
        out.data = result.data;
        if (!done.is_null())
          std::move(done).Run(out);
      },
      std::move(done));
}

// Shared by both loaders below. An empty |method| means GET, and |first_party| is the page's URL,
// or empty for a load that belongs to no page.
CefRefPtr<cef_standin::CefRequestImpl> MakeSubresourceRequest(
    const CefString& url, cef_resource_type_t resource_type,
    const CefString& method, const std::string& first_party) {
  CefRefPtr<cef_standin::CefRequestImpl> request =
      new cef_standin::CefRequestImpl();
  request->SetURL(url);
  request->SetMethod(method.empty() ? CefString("GET") : method);
  request->SetResourceType(resource_type);
  request->SetTransitionType(TT_LINK);
  request->SetFirstPartyForCookies(first_party);
  return request;
}

}  // namespace

void LoadResource(CefRefPtr<CefBrowser> browser, const CefString& url,
                  cef_resource_type_t resource_type, const CefString& method,
                  base::OnceCallback<void(const ResourceResult&)> done) {
  Engine* engine = Engine::Get();
  // Looks the browser up directly instead of through Impl, so closed() is not tested here. Without
  // a match the function returns and |done| is not run.
  CefRefPtr<BrowserImpl> impl =
      engine && browser ? engine->FindBrowser(browser->GetIdentifier()) : nullptr;
  if (!impl)
    return;
  CefRefPtr<cef_standin::CefRequestImpl> request = MakeSubresourceRequest(
      url, resource_type, method, impl->main_frame()->url());
  CefRefPtr<cef_standin::ResourceLoad> load = new cef_standin::ResourceLoad(
      impl, impl->main_frame(), request, false, false, ResultTo(std::move(done)));
  // Registered before the start, so the browser already knows the load when its first callbacks
  // arrive.
  impl->AddSubresourceLoad(load);
  load->Start();
}

// Loads on behalf of a request context alone: browser and frame are null and the context is passed
// to the load in their place. Needs a running engine.
void LoadContextResource(CefRefPtr<CefRequestContext> request_context,
                         const CefString& url, cef_resource_type_t resource_type,
                         const CefString& method,
                         base::OnceCallback<void(const ResourceResult&)> done) {
  if (!request_context || !Engine::Get())
    return;
  CefRefPtr<cef_standin::CefRequestImpl> request =
      MakeSubresourceRequest(url, resource_type, method, std::string());
  CefRefPtr<cef_standin::ResourceLoad> load = new cef_standin::ResourceLoad(
      nullptr, nullptr, request, false, false, ResultTo(std::move(done)),
      request_context);
  load->Start();
}

// Rebuilds the window message that would have produced |event| and dispatches the two together,
// since the client's key callbacks on Windows also receive the native message.
KeyResult SendKey(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                  bool page_handles) {
  CefRefPtr<BrowserImpl> impl = Impl(browser);
  if (!impl)
    return KeyResult::kUnhandled;
  MSG msg = {};
  msg.hwnd = impl->widget();
  // Both key-down types map to the same message, as Windows has just one. Key messages carry the
  // virtual key code and character messages the character: for a typed "a", 0x41 in the first and
  // 0x61 in the second.
  switch (event.type) {
    case KEYEVENT_RAWKEYDOWN:
    case KEYEVENT_KEYDOWN:
      msg.message = event.is_system_key ? WM_SYSKEYDOWN : WM_KEYDOWN;
      msg.wParam = static_cast<WPARAM>(event.windows_key_code);
      break;
    case KEYEVENT_KEYUP:
      msg.message = event.is_system_key ? WM_SYSKEYUP : WM_KEYUP;
      msg.wParam = static_cast<WPARAM>(event.windows_key_code);
      break;
    case KEYEVENT_CHAR:
      msg.message = event.is_system_key ? WM_SYSCHAR : WM_CHAR;
      msg.wParam = static_cast<WPARAM>(event.character);
      break;
  }
  // On Windows CEF's native key code is the message's lParam, so it goes back unchanged.
  msg.lParam = static_cast<LPARAM>(event.native_key_code);
  msg.time = GetTickCount();
  // The cast needs the values DispatchKeyEvent returns to match those of KeyResult; a change to
  // either must be made to both.
  return static_cast<KeyResult>(impl->DispatchKeyEvent(event, msg, page_handles));
}

ContextMenuResult ShowContextMenu(CefRefPtr<CefBrowser> browser,
                                  const ContextMenuSpec& spec, int command_id) {
  ContextMenuResult result;
  CefRefPtr<BrowserImpl> impl = Impl(browser);
  CefRefPtr<CefContextMenuHandler> handler =
      impl && impl->client()
          ? Notify([&] { return impl->client()->GetContextMenuHandler(); })
          : nullptr;
  if (!handler)
    return result;
  CefRefPtr<cef_standin::CefMenuModelImpl> model =
      new cef_standin::CefMenuModelImpl(false);
  AddDefaultItems(spec, model.get());
  // The page's URL is its document's: before the first commit the initial
  // empty document's, about:blank (Blink's ContextMenuController takes the
  // top document's URL).
  const std::string page_url = impl->main_frame()->url().empty()
                                   ? std::string("about:blank")
                                   : impl->main_frame()->url();
  CefRefPtr<CefContextMenuParams> params =
      new cef_standin::CefContextMenuParamsImpl(spec, page_url);
  result.type_flags = static_cast<int>(params->GetTypeFlags());
  Notify([&] {
    handler->OnBeforeContextMenu(impl.get(), impl->main_frame().get(), params,
                                 model.get());
  });
  for (const auto& item : model->items()) {
    if (item.type == MENUITEMTYPE_SEPARATOR)
      result.items.emplace_back(kContextMenuSeparator, std::string());
    else
      result.items.emplace_back(item.command_id, item.label.ToString());
  }
  if (model->GetCount() == 0)
    return result;
  result.shown = true;
  CefRefPtr<CefRunContextMenuCallback> callback =
      new cef_standin::CefRunContextMenuCallbackImpl(base::BindOnce(
          [](CefRefPtr<BrowserImpl> browser,
             CefRefPtr<CefContextMenuHandler> handler,
             CefRefPtr<CefContextMenuParams> params, int command_id,
             cef_event_flags_t flags) {
            RunCommand(browser, handler, params, command_id, flags);
          },
          impl, handler, params));
  result.custom_runner = Notify([&] {
    return handler->RunContextMenu(impl.get(), impl->main_frame().get(), params,
                                   model.get(), callback);
  });
  if (result.custom_runner)
    return result;
  // The user's choice in the stand-in's own menu; the callback is not used.
  static_cast<cef_standin::CefRunContextMenuCallbackImpl*>(callback.get())
      ->Claim();
  result.command_handled =
      RunCommand(impl, handler, params, command_id, EVENTFLAG_NONE);
  return result;
}

void SetNetworkTimeout(DWORD timeout_ms) {
  if (Engine* engine = Engine::Get())
    engine->set_network_timeout_ms(timeout_ms);
}

// Changes only the result part of the method's behaviour, so it combines with a delay or drop set
// separately. The lambda captures by reference and so must run before SetDevToolsBehaviour
// returns.
void SetDevToolsMethodResult(const CefString& method, bool success,
                             const CefString& result_json) {
  if (Engine* engine = Engine::Get()) {
    engine->SetDevToolsBehaviour(
        method.ToString(), [&](Engine::DevToolsBehaviour& behaviour) {
          behaviour.result =
              Engine::DevToolsResult{success, result_json.ToString()};
        });
  }
}

// Leaves the method's result and dropped flag as they are. Like the other setters it does nothing
// without an engine.
void SetDevToolsMethodDelay(const CefString& method, int64_t delay_ms) {
  if (Engine* engine = Engine::Get()) {
    engine->SetDevToolsBehaviour(
        method.ToString(),
        [&](Engine::DevToolsBehaviour& behaviour) { behaviour.delay_ms = delay_ms; });
  }
}

void SetDevToolsMethodDropped(const CefString& method, bool dropped) {
  if (Engine* engine = Engine::Get()) {
    engine->SetDevToolsBehaviour(
        method.ToString(),
        [&](Engine::DevToolsBehaviour& behaviour) { behaviour.dropped = dropped; });
  }
}

// Assigns a default behaviour, which undoes result, delay and drop in one step for this method
// only.
void ResetDevToolsMethod(const CefString& method) {
  if (Engine* engine = Engine::Get()) {
    engine->SetDevToolsBehaviour(
        method.ToString(),
        [](Engine::DevToolsBehaviour& behaviour) { behaviour = {}; });
  }
}

void SetNavigationFailureBeforeBrowse(const CefString& url,
                                      cef_errorcode_t error) {
  // The failure is stored under the fixed-up URL, so different spellings that fix up to the same
  // address share one entry. An empty result means there is no usable URL, and nothing is set.
  const std::string fixed = cef_standin::FixupNavigationUrl(url.ToString());
  Engine* engine = Engine::Get();
  if (engine && !fixed.empty())
    engine->SetFailureBeforeBrowse(fixed, error);
}

}  // namespace cef_standin_test
