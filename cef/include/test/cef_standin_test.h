// The CEF stand-in's test interface (not part of CEF's API): lets a test do
// what only a page or a user would, and set what the engine answers.
//
// Call on CEF's UI thread (inside a task or the message loop) unless a
// function says otherwise; every handler callback then runs as CEF would run
// it, on the thread CEF uses for it.
#ifndef CEF_INCLUDE_TEST_CEF_STANDIN_TEST_H_
#define CEF_INCLUDE_TEST_CEF_STANDIN_TEST_H_
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "include/base/cef_callback.h"
#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_request_context.h"
#include "include/cef_v8.h"

namespace cef_standin_test {

// The open browsers, oldest first. Any thread.
std::vector<CefRefPtr<CefBrowser>> GetBrowsers();

// --- What a page does ---------------------------------------------------------

// window.open() or a link with a target: OnBeforePopup, then, unless it
// cancels, a popup browser of its own (a top-level window by default) that
// loads |target_url|. True if the popup was made.
bool OpenPopup(CefRefPtr<CefBrowser> browser, const CefString& target_url,
               const CefString& target_frame_name,
               cef_window_open_disposition_t disposition, bool user_gesture,
               const CefPopupFeatures& features = CefPopupFeatures());

// A link the user follows. CEF_WOD_CURRENT_TAB navigates (TT_LINK); the
// new-tab and new-window dispositions ask OnOpenURLFromTab first and, if it
// does not cancel, navigate this browser. False when cancelled there.
bool ClickLink(CefRefPtr<CefBrowser> browser, const CefString& url,
               cef_window_open_disposition_t disposition, bool user_gesture);

// A message from the page's renderer process: CefClient::OnProcessMessageReceived
// (PID_RENDERER, main frame). Answers what the client answered.
bool SendRendererMessage(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefProcessMessage> message);

// document.title changes: OnTitleChange.
void SetTitle(CefRefPtr<CefBrowser> browser, const CefString& title);

// The page enters or leaves fullscreen: OnFullscreenModeChange.
void SetFullscreen(CefRefPtr<CefBrowser> browser, bool fullscreen);

// A download the page starts: CanDownload, OnBeforeDownload and, once a path
// is chosen, OnDownloadUpdated (in progress, then complete after ~20 ms,
// unless cancelled or paused). No file is written.
void StartDownload(CefRefPtr<CefBrowser> browser, const CefString& url,
                   const CefString& suggested_name, const CefString& mime_type,
                   int64_t total_bytes);

// <input type="file">: OnFileDialog. |done| (may be null) gets the answer on
// the UI thread: accepted with paths, or not (also when the handler declines,
// since the stand-in has no dialog of its own). Answers the handler's result.
using FileDialogDone =
    base::OnceCallback<void(bool accepted, std::vector<CefString> paths)>;
bool RunFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                   const CefString& title, const CefString& default_file_path,
                   const std::vector<CefString>& accept_filters,
                   const std::vector<CefString>& accept_extensions,
                   const std::vector<CefString>& accept_descriptions,
                   FileDialogDone done);

// getUserMedia(): OnRequestMediaAccessPermission. |done| (may be null) gets
// the allowed permission bits on the UI thread (0 when denied). Answers the
// handler's result.
bool RequestMediaAccess(CefRefPtr<CefBrowser> browser,
                        const CefString& requesting_origin,
                        uint32_t requested_permissions,
                        base::OnceCallback<void(uint32_t)> done);

// A proxy's 407 (the stand-in has no proxy, so none comes from the network):
// on the IO thread, CefRequestHandler::GetAuthCredentials with is_proxy true
// and the proxy's host and port, as CEF's login delegate asks. |done| gets on
// the IO thread whether credentials were given, and them (false when the
// handler declined or released the callback unanswered). Any thread; false
// when the task cannot be posted.
bool ChallengeProxyAuth(
    CefRefPtr<CefBrowser> browser,
    const CefString& origin_url,
    const CefString& proxy_host,
    int proxy_port,
    const CefString& realm,
    const CefString& scheme,
    base::OnceCallback<void(bool, CefString, CefString)> done);

// A request of the page besides its document (XHR, image, ...): the IO-thread
// stages (GetResourceRequestHandler with is_navigation false,
// OnBeforeResourceLoad, OnResourceResponse, OnResourceLoadComplete) and the
// real fetch. No load handler events. Any thread; |done| runs on the UI thread.
struct ResourceResult {
  cef_errorcode_t error = ERR_NONE;
  int status = 0;
  std::string data;
};
void LoadResource(CefRefPtr<CefBrowser> browser, const CefString& url,
                  cef_resource_type_t resource_type, const CefString& method,
                  base::OnceCallback<void(const ResourceResult&)> done);

// A request that no browser started (a service worker's, for instance) in
// |request_context|: as LoadResource, but only the request context handler's
// GetResourceRequestHandler is asked, and every handler gets neither browser
// nor frame. No authentication or certificate questions. Any thread.
void LoadContextResource(CefRefPtr<CefRequestContext> request_context,
                         const CefString& url, cef_resource_type_t resource_type,
                         const CefString& method,
                         base::OnceCallback<void(const ResourceResult&)> done);

// A page opens a drop-down list (a <select>): Chromium makes a hidden
// top-level "Chrome_WidgetWin_1" window with WS_EX_TOOLWINDOW, owned by the
// browser's window, at |x|, |y| in screen coordinates. Null without a window.
HWND CreateToolWindow(CefRefPtr<CefBrowser> browser, int x, int y, int width,
                      int height);
// Shows it (with the EVENT_OBJECT_SHOW that Windows raises for it). The page
// closes it with DestroyWindow.
void ShowToolWindow(HWND tool_window);

// --- What a user does -----------------------------------------------------------

enum class KeyResult {
  kConsumedBeforePage,  // OnPreKeyEvent answered true
  kHandledByPage,       // |page_handles| and not consumed before
  kHandledAfterPage,    // OnKeyEvent answered true
  kUnhandled,
};

// A key event on the render widget: OnPreKeyEvent, the page, OnKeyEvent.
// The native event is a MSG for the render widget window.
KeyResult SendKey(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                  bool page_handles = false);

// What was clicked. The menu's type flags follow from it as CEF's
// CefContextMenuParamsImpl::GetTypeFlags makes them: CM_TYPEFLAG_PAGE always
// (the page has a URL), CM_TYPEFLAG_FRAME with a frame URL, then LINK, MEDIA
// (a source URL), SELECTION and EDITABLE.
struct ContextMenuSpec {
  int x = 0;
  int y = 0;
  std::string frame_url;  // A sub-frame's document was clicked.
  std::string link_url;
  std::string source_url;
  std::string selection_text;
  bool editable = false;
};

// A separator of the menu, as CEF's model gives it: command id -1, no label.
inline constexpr int kContextMenuSeparator = -1;

struct ContextMenuResult {
  // The items left after OnBeforeContextMenu, separators included (as
  // kContextMenuSeparator with an empty label): command id and label.
  std::vector<std::pair<int, std::string>> items;
  int type_flags = 0;           // What the handler's params answered.
  bool shown = false;           // Not shown when the handler emptied the menu.
  bool custom_runner = false;   // RunContextMenu took over.
  bool command_handled = false; // OnContextMenuCommand answered true.
};

// A right click: OnBeforeContextMenu with CEF's default items, then either
// RunContextMenu (answered through its callback) or the choice of
// |command_id| (-1 dismisses): OnContextMenuCommand (its default action when
// unhandled: back, forward, reload), then OnContextMenuDismissed.
ContextMenuResult ShowContextMenu(CefRefPtr<CefBrowser> browser,
                                  const ContextMenuSpec& spec, int command_id);

// --- The renderer's script world -------------------------------------------------

// A script context of |frame| (its global object empty) that the caller
// enters and exits: inside it CefV8Context::GetCurrentContext answers it and
// CefV8Value::CreateArray/CreateFunction work, as in a renderer callback.
// Functions run their CefV8Handler when executed; Eval is not modelled.
// |main_world| false makes a context of an isolated world of the frame.
// Any thread (the context is entered on the caller's).
CefRefPtr<CefV8Context> CreateV8Context(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        bool main_world = true);

// The context's document went away: the context can no longer be entered
// and its objects are invalid. Any thread.
void ReleaseV8Context(CefRefPtr<CefV8Context> context);

// --- The page's script, in the renderer process ------------------------------

// One step of the script of the current document of |browser|'s main frame,
// run on the renderer thread of the renderer process with the document's
// context current, and its outcome as a JSON text ("null" when the renderer
// did not answer within |timeout_ms|). Any thread but the UI thread. Steps:
//   {"set": "conn", "value": V}          var conn = V   -> {"set": bool}
//   {"call": "conn.postMessage", "arguments": [V...]}  -> {"result": R}
//   {"describe": "KMO_Connect"}  typeof and own property descriptor
//                                -> {"value": R, "own", "writable", "configurable"}
// A step in a page without a document answers {"error": ...}.
// V: a JSON value, an object of members, {"$function": "label"} (a page
// function whose calls the record shows as CefStandin::PageFunctionCalled
// with browser_id, label and arguments), {"$ref": "path"}, {"$undefined": 1}.
// R: a JSON value, {"$undefined": true}, {"$function": name}, {"$object":
// true}, or {"$exception": true}.
std::string RunPageStep(CefRefPtr<CefBrowser> browser,
                        const std::string& step_json, DWORD timeout_ms = 10000);

// --- The engine -----------------------------------------------------------------

// The time the network waits for connect, send and receive (default 30 s).
// Any thread, inside the context.
void SetNetworkTimeout(DWORD timeout_ms);

// What CefBrowserHost::ExecuteDevToolsMethod answers for |method|: success
// or failure with |result_json| (an object) in place of the engine's own
// answer. Any thread, inside the context (as are the three below).
void SetDevToolsMethodResult(const CefString& method, bool success,
                             const CefString& result_json);

// The result of |method| comes |delay_ms| later than it would.
void SetDevToolsMethodDelay(const CefString& method, int64_t delay_ms);

// The results of |method| never come (the call still answers its id), as
// when the page never produces the frame a capture waits for.
void SetDevToolsMethodDropped(const CefString& method, bool dropped);

// Back to the engine's own answer, at once, for |method|.
void ResetDevToolsMethod(const CefString& method);

// Main-frame navigations to |url| (fixed up as LoadURL does) fail with
// |error| before their OnBeforeBrowse: OnLoadingStateChange(true),
// OnLoadError(error, url), OnLoadingStateChange(false), no request or
// resource handler. ERR_NONE removes the rule. CEF never takes this road on
// its own (an address it cannot fix up starts no navigation at all); it lets
// a test reach what a client does with a load error that no before-browse
// preceded. The environment variable CEF_STANDIN_FAIL_BEFORE_BROWSE, as
// "<net error> <url>", sets one rule when the engine starts, for a process
// the test cannot call into. Any thread, inside the context.
void SetNavigationFailureBeforeBrowse(const CefString& url,
                                      cef_errorcode_t error);

}  // namespace cef_standin_test

#endif  // CEF_INCLUDE_TEST_CEF_STANDIN_TEST_H_
