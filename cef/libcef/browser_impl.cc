/*
 * Runs a browser from window creation to OnBeforeClose: it loads pages, keeps the history with its
 * cached documents, calls the client's handlers, and serves popups, downloads, key input and the
 * DevTools window. LoadMainFrameUrl, GoBackOnUiThread and ReloadOnUiThread lead into
 * StartNavigation, which either starts a ResourceLoad that comes back through OnNavigationResult,
 * or restores a cached document through StartRestore and CommitRestore. Both roads meet in
 * NotifyCommitted. Posted tasks check closed_, document_count_ or restore_token_ and drop out when
 * something newer has overtaken them. Load handler callbacks run under a NavigationLock, so a
 * navigation asked for inside one waits until it has returned.
 */
#include "libcef/browser_impl.h"

#include <algorithm>

#include "include/cef_parser.h"
#include "include/test/cef_standin_test.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/callbacks_impl.h"
#include "libcef/download_item_impl.h"
#include "libcef/engine.h"
#include "libcef/net_error.h"
#include "libcef/notify.h"
#include "libcef/record.h"
#include "libcef/render_widget_paint.h"
#include "libcef/renderer_host.h"
#include "libcef/resource_load.h"
#include "libcef/string_util.h"
#include "libcef/url.h"

namespace cef_standin {
namespace {

constexpr wchar_t kBrowserWindowClass[] = L"CefBrowserWindow";
// The class Chromium gives the window that receives a page's input.
constexpr wchar_t kWidgetWindowClass[] = L"Chrome_RenderWidgetHostHWND";

// Goes through CEF's JSON writer and back through the nlohmann parser, so the result holds what
// CefWriteJSON can express; binary values are left out. A null value becomes JSON null.
nlohmann::json ValueToJson(CefRefPtr<CefValue> value) {
  if (!value)
    return nullptr;
  const std::string text =
      CefWriteJSON(value, JSON_WRITER_OMIT_BINARY_VALUES).ToString();
  // An empty text means the writer produced nothing. It is turned into null here because parse()
  // throws on empty input.
  return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

nlohmann::json DictionaryToJson(CefRefPtr<CefDictionaryValue> dictionary) {
  if (!dictionary)
    return nullptr;
  // CefWriteJSON takes a CefValue, so the dictionary is wrapped in one first.
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dictionary);
  return ValueToJson(value);
}

// CEF's default DevTools window is a Chrome browser window
// (libcef/browser/devtools/devtools_window_runner.cc,
// libcef/browser/chrome/chrome_browser_delegate.cc CreateDevToolsBrowser),
// and each such window holds a ScopedKeepAlive as long as it lives: the
// message loop keeps running until it is gone.
constexpr wchar_t kKeepAliveProperty[] = L"CefStandinKeepAlive";

// Ties one keep-alive of the UI loop to the life of the window: taken in WM_NCCREATE, given back
// in WM_NCDESTROY. The window property remembers which runner it was taken from, and a window
// without the property releases nothing.
LRESULT CALLBACK DevToolsWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                    LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // Default processing comes first because its result decides whether the window will exist. The
    // keep-alive is added last, after the property is stored, so a failure of either step leaves
    // no count that nobody would release.
    const LRESULT created = DefWindowProcW(hwnd, message, wparam, lparam);
    UiTaskRunner* ui = Engine::UiRunner();
    if (created && ui && SetPropW(hwnd, kKeepAliveProperty, ui))
      ui->AddKeepAlive();
    return created;
  }
  if (message == WM_NCDESTROY) {
    // Released to the loop it was taken from (not one of a later CefInitialize).
    HANDLE held = RemovePropW(hwnd, kKeepAliveProperty);
    UiTaskRunner* ui = Engine::UiRunner();
    if (held && held == ui)
      ui->ReleaseKeepAlive();
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A test road, not CEF's, for a process a test cannot call into: the
// registered message "CefStandinShowContextMenu" posted to a render widget
// runs the test interface's ShowContextMenu on it with the command id in
// wParam (-1 dismisses) and what was clicked in lParam (0: the page; the bit
// CM_TYPEFLAG_EDITABLE an editable field, CM_TYPEFLAG_SELECTION a selection),
// then records the menu as CefStandin::ContextMenu with the type flags its
// params gave. Inert unless the record is on.
UINT ContextMenuTestMessage() {
  // Registered once per process and then reused. RegisterWindowMessageW returns 0 on failure,
  // which is also the value of WM_NULL, so the caller has to test for 0 before comparing.
  static const UINT message =
      RegisterWindowMessageW(L"CefStandinShowContextMenu");
  return message;
}

void RunContextMenuTestRoad(CefRefPtr<CefBrowser> browser, WPARAM wparam,
                            LPARAM lparam) {
  // Narrowing keeps the sign: a wParam posted as (WPARAM)-1 arrives here as -1.
  const int command_id = static_cast<int>(static_cast<INT_PTR>(wparam));
  cef_standin_test::ContextMenuSpec spec;
  spec.editable = (lparam & CM_TYPEFLAG_EDITABLE) != 0;
  if (lparam & CM_TYPEFLAG_SELECTION)
    spec.selection_text = "selected text";
  const cef_standin_test::ContextMenuResult result =
      cef_standin_test::ShowContextMenu(browser, spec, command_id);
  // Made an array explicitly, so that a menu without items is recorded as [] and not as null.
  nlohmann::json items = nlohmann::json::array();
  for (const auto& [id, label] : result.items)
    items.push_back({{"command_id", id}, {"label", label}});
  RecordCall("CefStandin::ContextMenu",
             {{"browser_id", browser->GetIdentifier()},
              {"command_id", command_id},
              {"type_flags", result.type_flags},
              {"items", items},
              {"shown", result.shown},
              {"command_handled", result.command_handled}});
}

// The address of Chromium's error pages in the renderer (content's
// kUnreachableWebDataURL): CefFrame::GetURL there is the document's URL
// (libcef/renderer/frame_impl.cc).
constexpr char kErrorPageUrl[] = "chrome-error://chromewebdata/";

// Null without an engine. Callers hold the returned shared_ptr during their call, so the host
// cannot go away in the middle of it.
std::shared_ptr<RendererHost> LaunchedRenderer() {
  Engine* engine = Engine::Get();
  return engine ? engine->launched_renderer() : nullptr;
}

// Errors after which Chromium commits an error page for the failed URL.
bool CommitsErrorPage(cef_errorcode_t error) {
  // For the four codes listed the old document stays in place and the error alone is reported.
  // ERR_NONE would come out as true, so callers must have ruled out success first.
  return error != ERR_ABORTED && error != ERR_UNKNOWN_URL_SCHEME &&
         error != ERR_INVALID_URL && error != ERR_BLOCKED_BY_CLIENT;
}

// A registration whose release removes its DevTools observer.
class DevToolsRegistration : public CefRegistration {
 public:
  // Keeps ids and no reference to the browser, so a client that holds on to its registration does
  // not keep a closed browser alive.
  DevToolsRegistration(int browser_id, int observer_id)
      : browser_id_(browser_id), observer_id_(observer_id) {}
  // The last reference may be dropped on any thread, while the observer map is changed on the UI
  // thread, so the removal is posted. Until that task runs, the observer can still receive
  // messages.
  ~DevToolsRegistration() override {
    CefPostTask(TID_UI, base::BindOnce(
                            [](int browser_id, int observer_id) {
                              Engine* engine = Engine::Get();
                              // The browser is looked up by id when the task runs. If it has ended
                              // by then there is nothing to remove, as OnWindowDestroyed has
                              // already cleared its observers.
                              CefRefPtr<BrowserImpl> browser =
                                  engine ? engine->FindBrowser(browser_id)
                                         : nullptr;
                              if (browser)
                                browser->RemoveDevToolsObserver(observer_id);
                            },
                            browser_id_, observer_id_));
  }

 private:
  const int browser_id_;
  const int observer_id_;

  IMPLEMENT_REFCOUNTING(DevToolsRegistration);
};

// Registers both classes on the first call, and later calls return at once, so the procedures of
// the first call stay in force. The plain static flag relies on the UI thread, which
// BrowserImpl::Create has checked.
void RegisterWindowClasses(WNDPROC browser_proc, WNDPROC widget_proc) {
  static bool registered = false;
  if (registered)
    return;
  registered = true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.hInstance = StandinModule();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpfnWndProc = browser_proc;
  wc.lpszClassName = kBrowserWindowClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = widget_proc;
  // Set after the first registration on purpose: the structure is shared, and just the widget
  // class gets the white background. The outer window has no brush, so it does not erase its own
  // background.
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kWidgetWindowClass;
  RegisterClassExW(&wc);
}

}  // namespace

// The opener is kept as an id and a window handle, not as a reference, so a popup does not keep
// its opener alive; 0 and null mean no opener. The pointer given to windows_ is the one
// WidgetWindowProc later takes from the creation parameters.
BrowserImpl::BrowserImpl(int id, CefRefPtr<CefClient> client,
                         const CefBrowserSettings& settings,
                         CefRefPtr<CefDictionaryValue> extra_info,
                         CefRefPtr<CefRequestContext> context,
                         CefRefPtr<BrowserImpl> opener)
    : id_(id),
      client_(std::move(client)),
      settings_(settings),
      extra_info_(std::move(extra_info)),
      request_context_(std::move(context)),
      opener_id_(opener ? opener->GetIdentifier() : 0),
      opener_window_(opener ? opener->window_ : nullptr),
      windows_(kWidgetWindowClass, this) {}

// static
CefRefPtr<BrowserImpl> BrowserImpl::Create(
    const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
    const std::string& url, const CefBrowserSettings& settings,
    CefRefPtr<CefDictionaryValue> extra_info,
    CefRefPtr<CefRequestContext> context, CefRefPtr<BrowserImpl> opener) {
  // Creation is synchronous and calls the client on the way, so it is refused with null off the UI
  // thread or without an engine.
  Engine* engine = Engine::Get();
  if (!engine || !CefCurrentlyOn(TID_UI))
    return nullptr;
  if (!context)
    context = engine->global_request_context();
  // A copy, so that later changes by the caller do not reach the browser or the renderer. The
  // false keeps empty child dictionaries and lists.
  if (extra_info)
    extra_info = extra_info->Copy(false);
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(
      engine->NextBrowserId(), client, settings, extra_info, context, opener);
  // Browser 3 gets the frame identifier "3-main". The frame must exist before the windows: a
  // window destroyed during its own creation runs OnWindowDestroyed, which detaches the frame.
  browser->main_frame_ =
      new CefFrameImpl(browser, std::to_string(browser->id_) + "-main");
  if (!browser->CreateWindows(window_info)) {
    browser->main_frame_->Detach();
    RecordCall("CefStandin::BrowserCreationFailed",
               {{"browser_id", browser->id_}, {"error", GetLastError()}});
    return nullptr;
  }
  // Added before the renderer and the client hear of it, so that a lookup by id already works
  // inside OnAfterCreated.
  engine->AddBrowser(browser);
  // The renderer hears of the browser before its first document.
  if (RendererHost* renderer = engine->renderer())
    renderer->BrowserCreated(browser->id_, opener != nullptr, extra_info);

  CefRefPtr<CefLifeSpanHandler> life_span =
      client ? Notify([&] { return client->GetLifeSpanHandler(); }) : nullptr;
  if (life_span)
    Notify([&] { life_span->OnAfterCreated(browser.get()); });
  // The client may have closed the browser within OnAfterCreated, hence the second test. With an
  // empty URL no navigation starts, and the browser stays without a document until something else
  // loads one.
  if (!url.empty() && !browser->closed())
    browser->LoadMainFrameUrl(url);
  return browser;
}

// Creates the outer window and then the render widget inside it. Returns false if the outer window
// cannot be made; the result of creating the widget is not looked at here.
bool BrowserImpl::CreateWindows(const CefWindowInfo& info) {
  RegisterWindowClasses(&BrowserImpl::BrowserWindowProc,
                        &BrowserImpl::WidgetWindowProc);
  const HWND parent = info.parent_window;
  DWORD style = info.style;
  // A style of 0 means that the caller left the choice open: a visible child if there is a parent,
  // otherwise a visible overlapped window.
  if (style == 0) {
    style = parent ? WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE
                   : WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS |
                         WS_VISIBLE;
  }
  if ((style & WS_CHILD) && !IsWindow(parent))
    return false;
  int x = info.bounds.x, y = info.bounds.y;
  int width = info.bounds.width, height = info.bounds.height;
  // A top-level window without any size gets the system's default place as well as its default
  // size: bounds of (100, 100, 0, 0) lose the 100s too. One positive dimension, as in 800 by 0,
  // keeps the bounds as given.
  if (!(style & WS_CHILD) && width <= 0 && height <= 0)
    x = y = width = height = CW_USEDEFAULT;
  const CefString name(&info.window_name);
  // The last argument reaches BrowserWindowProc in WM_NCCREATE and links the window to this
  // object. For a child window Windows reads the menu argument as a control id, so info.menu is
  // passed for other windows alone.
  window_ = CreateWindowExW(info.ex_style, kBrowserWindowClass,
                            name.ToWString().c_str(), style, x, y, width,
                            height, parent, (style & WS_CHILD) ? nullptr : info.menu,
                            StandinModule(), this);
  if (!window_)
    return false;
  // Messages such as WM_SIZE and WM_SETFOCUS can arrive while the outer window is being created,
  // before this line, so the window procedure has to cope with a missing widget.
  windows_.Create(window_);
  return true;
}

// --- Window procedures ----------------------------------------------------------

// static
LRESULT CALLBACK BrowserImpl::BrowserWindowProc(HWND hwnd, UINT message,
                                                WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message that carries the object pointer. Messages before it, such as
  // WM_GETMINMAXINFO, find a null self, which is why each use below tests it.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self =
      reinterpret_cast<BrowserImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (self)
        self->windows_.Resize(LOWORD(lparam), HIWORD(lparam));
      break;
    case WM_SETFOCUS:
      // Focus is handed on to the widget because that is the window whose procedure turns keyboard
      // messages into key events.
      if (self && self->widget()) {
        ::SetFocus(self->widget());
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so they are masked off: dragging the
      // title bar sends 0xF012, which becomes SC_MOVE (0xF010), and dragging the lower right
      // corner sends 0xF008, which becomes SC_SIZE (0xF000).
      if ((wparam & 0xFFF0) == SC_MOVE || (wparam & 0xFFF0) == SC_SIZE) {
        // CEF lets tasks run in the move or size loop that follows.
        UiTaskRunner::AllowNestedTasks allow(Engine::UiRunner());
        // Called inside this block because DefWindowProcW runs the whole move or size loop before
        // it returns, and the permission ends with the scope of the object above.
        return DefWindowProcW(hwnd, message, wparam, lparam);
      }
      break;
    case WM_CLOSE:
      // A close of the browser's own top-level window (a popup) goes through
      // CEF's close flow: cancelled until that flow has accepted the close.
      if (self && !self->TryCloseBrowser())
        return 0;
      break;
    case WM_NCDESTROY:
      // The last message, after every child window is gone: CEF ends the
      // browser here.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      // This call may drop the last reference to the browser, so self must not be used after it.
      // The pointer stored in the window was cleared just before for the same reason.
      if (self)
        self->OnWindowDestroyed();
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

namespace {

// The window property that holds the owning browser as a plain pointer, without a reference. It is
// set in WM_NCCREATE and removed in WM_NCDESTROY.
constexpr wchar_t kWidgetOwnerProperty[] = L"CefStandinBrowser";

// The modifiers of the keyboard state, as Chromium's
// ui::GetModifiersFromKeyState and CEF's event conversion read them.
uint32_t KeyStateModifiers() {
  // GetKeyState gives the state that belongs to the message being handled, not the keyboard as it
  // is now. The high bit says that a key is down, the low bit that a lock key is switched on, so
  // Caps Lock counts while it is lit and not while it is held.
  uint32_t modifiers = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000)
    modifiers |= EVENTFLAG_SHIFT_DOWN;
  if (GetKeyState(VK_CONTROL) & 0x8000)
    modifiers |= EVENTFLAG_CONTROL_DOWN;
  if (GetKeyState(VK_MENU) & 0x8000)
    modifiers |= EVENTFLAG_ALT_DOWN;
  if (GetKeyState(VK_CAPITAL) & 0x0001)
    modifiers |= EVENTFLAG_CAPS_LOCK_ON;
  if (GetKeyState(VK_NUMLOCK) & 0x0001)
    modifiers |= EVENTFLAG_NUM_LOCK_ON;
  return modifiers;
}

}  // namespace

// Offers a key to OnPreKeyEvent, then to the page, then to OnKeyEvent, and stops at the first that
// takes it. The page is represented by page_handles: true ends the chain there, so OnKeyEvent is
// not called. The number returned is a KeyResult.
int BrowserImpl::DispatchKeyEvent(const CefKeyEvent& event, const MSG& msg,
                                  bool page_handles) {
  using cef_standin_test::KeyResult;
  CefRefPtr<CefKeyboardHandler> handler =
      client_ ? Notify([&] { return client_->GetKeyboardHandler(); }) : nullptr;
  // The handlers receive a pointer that they may write through, so they get a copy. It is the same
  // copy for both, so what OnPreKeyEvent changes is visible to OnKeyEvent.
  MSG native = msg;
  KeyResult result = KeyResult::kUnhandled;
  bool is_keyboard_shortcut = false;
  if (handler && Notify([&] {
        return handler->OnPreKeyEvent(this, event, &native,
                                      &is_keyboard_shortcut);
      })) {
    result = KeyResult::kConsumedBeforePage;
  } else if (page_handles) {
    result = KeyResult::kHandledByPage;
  } else if (handler &&
             Notify([&] { return handler->OnKeyEvent(this, event, &native); })) {
    result = KeyResult::kHandledAfterPage;
  }
  // Recorded after the handlers have run, so anything they record themselves stands before this
  // entry.
  RecordCall("CefStandin::KeyEvent",
             {{"browser_id", id_},
              {"type", static_cast<int>(event.type)},
              {"windows_key_code", event.windows_key_code},
              {"modifiers", event.modifiers},
              {"consumed_before_page", result == KeyResult::kConsumedBeforePage}});
  return static_cast<int>(result);
}

// static
LRESULT CALLBACK BrowserImpl::WidgetWindowProc(HWND hwnd, UINT message,
                                               WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (HandleWidgetPaintMessage(hwnd, message, wparam, &result))
    return result;
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetPropW(hwnd, kWidgetOwnerProperty, create->lpCreateParams);
  } else if (message == WM_NCDESTROY) {
    RemovePropW(hwnd, kWidgetOwnerProperty);
  }
  // Null before WM_NCCREATE has stored the property and again in WM_NCDESTROY, where it has just
  // been removed. Such messages fall through to default processing.
  auto* self = static_cast<BrowserImpl*>(GetPropW(hwnd, kWidgetOwnerProperty));
  const UINT menu_message = ContextMenuTestMessage();
  // The test for 0 keeps a failed registration from matching WM_NULL messages.
  if (menu_message != 0 && message == menu_message && self && !self->closed() &&
      RecordEnabled()) {
    RunContextMenuTestRoad(self, wparam, lparam);
    return 0;
  }
  // Keyboard input of the render widget becomes the browser's key events
  // (render_widget_host_view_aura.cc, NativeWebKeyboardEvent from the MSG).
  CefKeyEvent event;
  bool is_key = true;
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      event.type = KEYEVENT_RAWKEYDOWN;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      event.type = KEYEVENT_KEYUP;
      break;
    case WM_CHAR:
    case WM_SYSCHAR:
      event.type = KEYEVENT_CHAR;
      break;
    default:
      is_key = false;
  }
  if (is_key && self && !self->closed()) {
    // For the character messages wParam is a UTF-16 unit and not a virtual key: pressing A without
    // Shift gives 65 in WM_KEYDOWN and 97 in WM_CHAR.
    event.windows_key_code = static_cast<int>(wparam);
    event.native_key_code = static_cast<int>(lparam);
    event.is_system_key = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP ||
                          message == WM_SYSCHAR;
    if (event.type == KEYEVENT_CHAR) {
      event.character = static_cast<char16_t>(wparam);
      event.unmodified_character = event.character;
    }
    event.modifiers = KeyStateModifiers();
    if (lparam & (1 << 24))
      event.modifiers |= EVENTFLAG_IS_KEY_PAD;
    // A window procedure is not handed the MSG, so one is put together for the handlers. The
    // cursor position in it is left at zero.
    MSG msg = {hwnd, message, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
    // A handler may close the browser from inside the callback. This reference keeps the object
    // alive until DispatchKeyEvent has returned.
    CefRefPtr<BrowserImpl> keep(self);
    self->DispatchKeyEvent(event, msg, false);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// --- Closing --------------------------------------------------------------------

void BrowserImpl::CloseBrowser(bool force_close) {
  RecordCall("CefBrowserHost::CloseBrowser",
             {{"browser_id", id_}, {"force_close", force_close}});
  if (!CefCurrentlyOn(TID_UI)) {
    // The call is recorded above, on the calling thread, so the task goes to CloseOnUiThread and
    // the close appears in the record once.
    CefPostTask(TID_UI, base::BindOnce(&BrowserImpl::CloseOnUiThread, this,
                                       force_close));
    return;
  }
  CloseOnUiThread(force_close);
}

void BrowserImpl::CloseOnUiThread(bool force_close) {
  if (close_state_ == CloseState::kCompleted)
    return;
  // A close already accepted is not started again (a forced one upgrades a
  // pending one).
  if (close_state_ >= CloseState::kPending) {
    // Reached, for example, when DoClose itself calls CloseBrowser: the state is already set, so
    // DoClose is not entered a second time. The comparisons here and in TryCloseBrowser rely on
    // the order of the CloseState values, with kNone below kPending and the other two above it.
    if (force_close && close_state_ == CloseState::kPending)
      close_state_ = CloseState::kAccepted;
    return;
  }
  close_state_ = force_close ? CloseState::kAccepted : CloseState::kPending;
  // Pages here have no unload handlers, so CEF goes straight on to closing
  // the contents, within this call.
  CloseContents();
}

void BrowserImpl::CloseContents() {
  CefRefPtr<CefLifeSpanHandler> life_span =
      client_ ? Notify([&] { return client_->GetLifeSpanHandler(); }) : nullptr;
  // Forced closes come through here as well, so a DoClose that returns true holds back either
  // kind. Without a life span handler the close goes ahead.
  const bool handled =
      life_span && Notify([&] { return life_span->DoClose(this); });
  if (handled) {
    // The client closes the window itself; until then the browser is not
    // closing, and a later close asks DoClose again.
    close_state_ = CloseState::kNone;
    return;
  }
  // Must be set before the WM_CLOSE arrives, because TryCloseBrowser lets the window go only in
  // this state. The message is posted, not sent, so CloseBrowser returns to its caller before any
  // window is destroyed.
  close_state_ = CloseState::kAccepted;
  // CEF's close notification to the top-level window; the application
  // answers it by destroying that window (and with it the browser's).
  PostMessageW(GetAncestor(window_, GA_ROOT), WM_CLOSE, 0, 0);
}

// Answers whether the window may be destroyed now, and starts the close flow if nobody has. When a
// user closes a popup, the first WM_CLOSE finds kNone, asks DoClose, moves to kAccepted, posts a
// second WM_CLOSE and returns false. The second one finds kAccepted, gets true, and default
// processing destroys the window.
bool BrowserImpl::TryCloseBrowser() {
  if (!CefCurrentlyOn(TID_UI))
    return false;  // CEF: called on an invalid thread.
  if (close_state_ <= CloseState::kPending) {
    if (close_state_ == CloseState::kNone)
      CloseOnUiThread(false);  // CEF's own CloseBrowser(false), not recorded
    return false;
  }
  return true;
}

bool BrowserImpl::IsReadyToBeClosed() {
  // No page here has unload handlers left to run.
  return CefCurrentlyOn(TID_UI);
}

// Ends the browser in a fixed order: loads are cancelled, the state is set to closed, the client
// is told, what is left is released, and the engine forgets the browser last. OnBeforeClose
// therefore runs while the browser can still be found by its id.
void BrowserImpl::OnWindowDestroyed() {
  CefRefPtr<BrowserImpl> self(this);  // Alive through the notification.
  // Silent on purpose: neither OnLoadError nor a loading state change is sent for a browser whose
  // window is gone.
  AbortCurrentNavigation(false, false);
  std::vector<CefRefPtr<ResourceLoad>> subresources;
  {
    // The list is emptied under the lock but cancelled outside it. A Cancel that led to
    // OnSubresourceDone would otherwise lock the same non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(subresource_mutex_);
    subresources.swap(subresource_loads_);
  }
  for (const CefRefPtr<ResourceLoad>& load : subresources)
    load->Cancel();
  // Set before OnBeforeClose, so that IsValid is already false inside it and a navigation started
  // from there ends at the closed_ test.
  closed_ = true;
  close_state_ = CloseState::kCompleted;
  CefRefPtr<CefLifeSpanHandler> life_span =
      client_ ? Notify([&] { return client_->GetLifeSpanHandler(); }) : nullptr;
  // Tests see a browser's end in the record, whoever closed it.
  RecordCall("CefLifeSpanHandler::OnBeforeClose", {{"browser_id", id_}});
  if (life_span)
    Notify([&] { life_span->OnBeforeClose(this); });
  devtools_observers_.clear();
  held_captures_.clear();
  // The DevTools window goes with its inspected browser.
  if (devtools_window_ && IsWindow(devtools_window_))
    DestroyWindow(devtools_window_);
  devtools_window_ = nullptr;
  main_frame_->Detach();
  if (Engine* engine = Engine::Get()) {
    if (std::shared_ptr<RendererHost> renderer = engine->launched_renderer())
      renderer->BrowserDestroyed(id_);
    engine->RemoveBrowser(id_);
  }
}

// --- Navigation -----------------------------------------------------------------

BrowserImpl::NavigationLock::NavigationLock(BrowserImpl* browser)
    : browser_(browser) {
  // Counted, because locks can nest when one callback leads to another. While the count is above
  // zero, PutOffNavigationAction holds navigation requests back.
  ++browser_->navigation_locks_;
}

BrowserImpl::NavigationLock::~NavigationLock() {
  // Only the outermost lock releases the held action. It is posted and not run here, so the code
  // that made the callback finishes its remaining steps before the new navigation begins.
  if (--browser_->navigation_locks_ == 0 &&
      !browser_->held_navigation_action_.is_null()) {
    CefPostTask(TID_UI, std::move(browser_->held_navigation_action_));
  }
}

// Returns true when the action has been put off, and the caller must then return at once. The
// closure repeats the caller with the same arguments, and that later call goes through this test
// again.
bool BrowserImpl::PutOffNavigationAction(base::OnceClosure again) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, std::move(again));
    return true;
  }
  if (navigation_locks_ > 0) {
    // There is room for one action, so the last request wins: if a callback loads page A and then
    // page B, just B is started.
    held_navigation_action_ = std::move(again);
    return true;
  }
  return false;
}

// Posted even from the UI thread, so the navigation never begins inside the caller's own call.
void BrowserImpl::Navigate(NavigationParams params) {
  CefPostTask(TID_UI, base::BindOnce(&BrowserImpl::StartNavigation, this,
                                     std::move(params)));
}

void BrowserImpl::LoadMainFrameUrl(std::string url) {
  if (PutOffNavigationAction(
          base::BindOnce(&BrowserImpl::LoadMainFrameUrl, this, url))) {
    return;
  }
  NavigationParams params;
  // An empty result means that the address could not be made into a URL. An address that was empty
  // to begin with also ends below, but leaves no entry in the record.
  params.url = FixupNavigationUrl(url);
  if (params.url.empty()) {
    // CEF logs the address and starts no navigation: no callback at all.
    if (!url.empty())
      RecordCall("CefStandin::InvalidURL", {{"browser_id", id_}, {"url", url}});
    return;
  }
  params.transition =
      static_cast<cef_transition_type_t>(TT_EXPLICIT | TT_DIRECT_LOAD_FLAG);
  StartNavigation(std::move(params));
}

void BrowserImpl::StartNavigation(NavigationParams params) {
  if (closed_)
    return;
  const Url url = Url::Parse(params.url);
  if (!url.valid) {
    // Nothing navigates to it (a renderer sends no such navigation).
    RecordCall("CefStandin::InvalidURL",
               {{"browser_id", id_}, {"url", params.url}});
    return;
  }
  // A new navigation aborts the one in progress (which reports ERR_ABORTED).
  AbortCurrentNavigation(true, false);
  // Worked out after the abort, from the index as it is now. At index 2 an offset of -1 gives
  // entry 1: a document id other than 0 there means that the page is still cached and can be
  // restored, while 0 means that it is loaded again from its URL.
  const int target = history_index_ + params.history_offset;
  if (params.history_offset != 0 && target >= 0 &&
      target < static_cast<int>(history_.size()) &&
      history_[static_cast<size_t>(target)].document != 0) {
    StartRestore(std::move(params));
    return;
  }

  CefRefPtr<CefRequestImpl> request = new CefRequestImpl();
  request->Set(url.spec, params.method, params.post_data, params.headers);
  request->SetResourceType(RT_MAIN_FRAME);
  request->SetTransitionType(params.transition);
  request->SetFirstPartyForCookies(url.spec);
  CefRefPtr<ResourceLoad> navigation = new ResourceLoad(
      this, main_frame_, request, true, params.user_gesture, {});
  // Stored before any handler runs, because the callbacks of a load are recognised by comparing it
  // with navigation_.
  navigation_ = navigation;
  navigation_params_ = std::move(params);
  Engine* engine = Engine::Get();
  const cef_errorcode_t failure =
      engine ? engine->FailureBeforeBrowseFor(url.spec) : ERR_NONE;
  if (failure != ERR_NONE) {
    FailBeforeBrowse(failure);
    return;
  }
  // Chromium starts loading, then runs the navigation's throttles, CEF's
  // OnBeforeBrowse first among them, synchronously.
  NotifyLoadingState(true);
  // OnLoadingStateChange may have closed the browser, which clears navigation_. Then this load
  // must not start. The local reference keeps the comparison valid.
  if (navigation_ == navigation)
    navigation->Start();
}

void BrowserImpl::FailBeforeBrowse(cef_errorcode_t error) {
  // The test interface's action: the navigation starts loading and fails at
  // once, before any request handler.
  CefRefPtr<ResourceLoad> failed = navigation_;
  NotifyLoadingState(true);
  // The loading notification may already have ended this navigation, and then its failure is not
  // reported.
  if (navigation_ != failed)
    return;
  // Cleared before Cancel, so that a cancellation reported back by the load no longer matches in
  // OnNavigationCancelled and the error is not delivered twice.
  navigation_ = nullptr;
  failed->Cancel();
  CefRefPtr<CefLoadHandler> load =
      client_ ? Notify([&] { return client_->GetLoadHandler(); }) : nullptr;
  if (load) {
    NavigationLock lock(this);
    Notify([&] {
      load->OnLoadError(this, main_frame_.get(), error, NetErrorText(error),
                        failed->original_url());
    });
  }
  // Loading ends here unless another navigation or restore has taken the place of the failed one.
  if (!navigation_ && !pending_restore_)
    NotifyLoadingState(false);
}

// The list holds a reference to each load until OnSubresourceDone or the end of the window removes
// it. A mutex guards it, so neither method depends on the thread that calls it.
void BrowserImpl::AddSubresourceLoad(CefRefPtr<ResourceLoad> load) {
  std::lock_guard<std::mutex> lock(subresource_mutex_);
  subresource_loads_.push_back(std::move(load));
}

// Compares by address. A load that is no longer in the list, for example after OnWindowDestroyed
// has taken them all, changes nothing.
void BrowserImpl::OnSubresourceDone(ResourceLoad* load) {
  std::lock_guard<std::mutex> lock(subresource_mutex_);
  subresource_loads_.erase(
      std::remove_if(subresource_loads_.begin(), subresource_loads_.end(),
                     [&](const CefRefPtr<ResourceLoad>& l) { return l.get() == load; }),
      subresource_loads_.end());
}

// Drops the running load or the pending restore. StartNavigation reports the error but leaves the
// loading state on, so the client sees no change to false between two navigations. A stop does
// both, and the end of the window does neither.
void BrowserImpl::AbortCurrentNavigation(bool report_error, bool end_loading) {
  if (!navigation_ && !pending_restore_)
    return;
  std::string aborted_url;
  if (navigation_) {
    CefRefPtr<ResourceLoad> aborted;
    // Taken out of navigation_ before the cancel, so that OnNavigationCancelled ignores this load
    // and ERR_ABORTED is reported once.
    aborted.swap(navigation_);
    aborted->Cancel();
    aborted_url = aborted->original_url();
  } else {
    // The URL is copied before the reset destroys it. The task already posted for this restore
    // finds pending_restore_ empty, or a newer token, and does nothing.
    aborted_url = pending_restore_->url;
    pending_restore_.reset();
  }
  if (report_error) {
    CefRefPtr<CefLoadHandler> load =
        client_ ? Notify([&] { return client_->GetLoadHandler(); }) : nullptr;
    if (load) {
      NavigationLock lock(this);
      Notify([&] {
        load->OnLoadError(this, main_frame_.get(), ERR_ABORTED,
                          NetErrorText(ERR_ABORTED), aborted_url);
      });
    }
  }
  if (end_loading)
    NotifyLoadingState(false);
}

// Handles a current load that was cancelled without AbortCurrentNavigation. Loads given up there
// or in FailBeforeBrowse no longer match navigation_ and are ignored, as their end is reported by
// those methods.
void BrowserImpl::OnNavigationCancelled(ResourceLoad* load,
                                        const std::string& url) {
  if (load != navigation_.get())
    return;
  navigation_ = nullptr;
  CefRefPtr<CefLoadHandler> handler =
      client_ ? Notify([&] { return client_->GetLoadHandler(); }) : nullptr;
  if (handler) {
    NavigationLock lock(this);
    Notify([&] {
      handler->OnLoadError(this, main_frame_.get(), ERR_ABORTED,
                           NetErrorText(ERR_ABORTED), url);
    });
  }
  NotifyLoadingState(false);
}

void BrowserImpl::OnNavigationResult(ResourceLoad* load,
                                     const LoadResult& result) {
  if (load != navigation_.get() || closed_)
    return;
  navigation_ = nullptr;
  // A copy, because a navigation started later overwrites navigation_params_, while the commit
  // below still needs the values that belong to this load.
  const NavigationParams params = navigation_params_;
  if (result.error == ERR_NONE) {
    // Commit raises document_count_, so the value bound into the task below is the number of this
    // very document.
    Commit(result, params);
    // The page's load finishes later (its load event), in a task of its own.
    CefPostTask(TID_UI, base::BindOnce(&BrowserImpl::FinishLoad, this,
                                       document_count_, result.status));
    return;
  }
  const bool error_page = CommitsErrorPage(result.error);
  if (error_page) {
    // The frame keeps the URL that failed, with no content, so a later Reload tries that address
    // again.
    main_frame_->Commit(result.url, std::string());
    // Chromium's error page is a document of its own, with a script context,
    // whose renderer-side URL is the error page's (the browser side keeps the
    // failed URL as the frame's). It is never kept in the cache.
    HistoryEntry entry;
    entry.url = result.url;
    EnterNewDocument(params, std::move(entry), kErrorPageUrl);
    AnswerHeldCaptures();
  }
  CefRefPtr<CefLoadHandler> handler =
      client_ ? Notify([&] { return client_->GetLoadHandler(); }) : nullptr;
  if (handler) {
    NavigationLock lock(this);
    Notify([&] {
      handler->OnLoadError(this, main_frame_.get(), result.error,
                           NetErrorText(result.error), result.url);
    });
  }
  // Without an error page the old document is still shown, so there is no load to finish and just
  // the loading state has to end.
  if (error_page) {
    // The error page loads like any document; it has no HTTP status.
    CefPostTask(TID_UI, base::BindOnce(&BrowserImpl::FinishLoad, this,
                                       document_count_, 0));
    return;
  }
  if (!navigation_ && !pending_restore_)
    NotifyLoadingState(false);
}

// Decides what happens to the document being left, so it must run before history_index_ moves.
// True means that it stays cached under its id. Otherwise its id and content are cleared, while
// the URL stays in the entry for loading it again.
bool BrowserImpl::KeepLeftDocument() {
  if (history_index_ < 0)
    return false;
  HistoryEntry& left = history_[static_cast<size_t>(history_index_)];
  if (left.document != 0 && left.restorable) {
    // A rising counter serves as the clock for OverCacheLimit: the smallest value marks the
    // document that was left longest ago.
    left.cached_at = ++cache_count_;
    return true;
  }
  left.document = 0;
  left.data.clear();
  return false;
}

// Takes the oldest documents beyond the limit out of the cache and returns their ids; telling the
// renderer is left to the caller. The current entry is not counted, so history_index_ must already
// have its new value.
std::vector<int> BrowserImpl::OverCacheLimit() {
  // Chromium keeps six pages per tab on desktop (the "cache_size" of content's
  // back_forward_cache_impl.cc) and evicts the least recently cached.
  constexpr size_t kCacheSize = 6;
  std::vector<HistoryEntry*> cached;
  for (size_t i = 0; i < history_.size(); ++i) {
    if (static_cast<int>(i) != history_index_ && history_[i].document != 0)
      cached.push_back(&history_[i]);
  }
  std::vector<int> evicted;
  // Also keeps the unsigned subtraction below from wrapping around when fewer than six are cached.
  if (cached.size() <= kCacheSize)
    return evicted;
  std::sort(cached.begin(), cached.end(),
            [](const HistoryEntry* a, const HistoryEntry* b) {
              return a->cached_at < b->cached_at;
            });
  // With eight cached documents stamped 3 to 10 this runs twice and drops those stamped 3 and 4.
  for (size_t i = 0; i < cached.size() - kCacheSize; ++i) {
    evicted.push_back(cached[i]->document);
    cached[i]->document = 0;
    cached[i]->data.clear();
  }
  return evicted;
}

void BrowserImpl::EvictDocuments(std::vector<int> documents) {
  // An id of 0 stands for an entry without a document. Callers add ids without looking, so the
  // zeros are filtered out here.
  documents.erase(std::remove(documents.begin(), documents.end(), 0),
                  documents.end());
  if (documents.empty())
    return;
  if (std::shared_ptr<RendererHost> renderer = LaunchedRenderer())
    renderer->DocumentsEvicted(id_, documents);
}

// Gives a freshly loaded document its place in the history and announces it to the renderer. A
// reload overwrites the current entry, a move through the history overwrites the target entry, and
// any other navigation cuts off the entries ahead and appends one. From index 1 of four entries, a
// new address drops entries 2 and 3 and becomes the new entry 2.
void BrowserImpl::EnterNewDocument(const NavigationParams& params,
                                   HistoryEntry entry,
                                   const std::string& renderer_url) {
  // A reload replaces the entry's document; any other navigation leaves it,
  // to the cache where it may stay.
  const bool keep_left = !params.reload && KeepLeftDocument();
  if (params.reload && history_index_ >= 0)
    history_[static_cast<size_t>(history_index_)].document = 0;
  std::vector<int> evicted;
  if (params.history_offset != 0) {
    history_index_ += params.history_offset;
    evicted.push_back(history_[static_cast<size_t>(history_index_)].document);
  } else if (!params.reload || history_index_ < 0) {
    // A new entry prunes the entries ahead, and their cached documents.
    for (size_t i = static_cast<size_t>(history_index_ + 1); i < history_.size(); ++i)
      evicted.push_back(history_[i].document);
    // Before the first document history_index_ is -1, so this leaves an empty list and the new
    // entry gets index 0.
    history_.resize(static_cast<size_t>(history_index_ + 1));
    history_.emplace_back();
    ++history_index_;
  }
  entry.document = ++next_document_id_;
  // Read before the entry is moved away; the renderer is told this id further down.
  const int document = entry.document;
  history_[static_cast<size_t>(history_index_)] = std::move(entry);
  // Kept as flags of their own, and up to date before the handlers run, because
  // OnLoadingStateChange passes them on.
  can_go_back_ = history_index_ > 0;
  can_go_forward_ = history_index_ + 1 < static_cast<int>(history_.size());
  // Numbers the commits, restores included. FinishLoad compares against it to recognise a load
  // whose document has been replaced.
  ++document_count_;
  has_document_ = true;
  for (int over : OverCacheLimit())
    evicted.push_back(over);
  // The renderer hears of the dropped documents before it hears of the new one.
  EvictDocuments(std::move(evicted));
  // A new document, and with it a new script context, in the renderer.
  if (std::shared_ptr<RendererHost> renderer = LaunchedRenderer()) {
    renderer->DocumentCommitted(id_, main_frame_->GetIdentifier().ToString(),
                                renderer_url, document, keep_left);
  }
}

// Updates the frame, the windows and the history before it calls the client, so handlers already
// see the new URL and the new back and forward state.
void BrowserImpl::Commit(const LoadResult& result,
                         const NavigationParams& params) {
  // Without a <title> the page's title is its URL, as Chromium shows it.
  const std::string title = result.title.empty() ? result.url : result.title;
  main_frame_->Commit(result.url, result.data);
  // Another site's document comes with its own renderer and render widget.
  windows_.Committed(result.url);
  HistoryEntry entry;
  entry.url = result.url;
  entry.title = title;
  // The content is kept with the entry so that a restore can show the page again without loading
  // it.
  entry.data = result.data;
  // Which pages Chromium keeps in its back/forward cache, as far as modelled:
  // web pages whose response does not forbid storing them.
  const Url url = Url::Parse(result.url);
  // A page of another scheme, such as a data: URL, or a response marked no_store is dropped on
  // leaving, and going back loads it again.
  entry.restorable =
      (url.scheme == "http" || url.scheme == "https") && !result.no_store;
  EnterNewDocument(params, std::move(entry), result.url);
  // This posts a task, so the held captures run after NotifyCommitted below has given the page to
  // the widget.
  AnswerHeldCaptures();

  NotifyCommitted(result.url, title, result.data, params.transition, false);
}

// Tells the client about a committed document in the order load start, address, title, for new and
// restored documents alike. With from_cache it also sends OnLoadEnd here, because a restore posts
// no FinishLoad.
void BrowserImpl::NotifyCommitted(const std::string& url,
                                  const std::string& title,
                                  const std::string& data,
                                  cef_transition_type_t transition,
                                  bool from_cache) {
  // Chromium's DidFinishNavigation of a committed main frame navigation.
  CefRefPtr<CefDisplayHandler> display =
      client_ ? Notify([&] { return client_->GetDisplayHandler(); }) : nullptr;
  CefRefPtr<CefLoadHandler> load =
      client_ ? Notify([&] { return client_->GetLoadHandler(); }) : nullptr;
  if (load) {
    NavigationLock lock(this);
    Notify([&] { load->OnLoadStart(this, main_frame_.get(), transition); });
    if (from_cache)
      Notify([&] { load->OnLoadEnd(this, main_frame_.get(), 0); });
  }
  if (display)
    Notify([&] { display->OnAddressChange(this, main_frame_.get(), url); });
  // Shown after the address change and before the title. The widget is fetched at this point
  // because windows_.Committed may have changed it for another site.
  ShowPageInWidget(widget(), title, url, data);
  if (display)
    Notify([&] { display->OnTitleChange(this, title); });
}

// Sends OnLoadEnd and ends the loading state, in a later task than the commit. If commit 4 has
// posted this and commit 5 happens first, the call with 4 does nothing. An error page passes
// status 0.
void BrowserImpl::FinishLoad(int document, int status) {
  // A later commit replaced the document whose load this was.
  if (closed_ || document != document_count_)
    return;
  CefRefPtr<CefLoadHandler> load =
      client_ ? Notify([&] { return client_->GetLoadHandler(); }) : nullptr;
  if (load) {
    NavigationLock lock(this);
    Notify([&] { load->OnLoadEnd(this, main_frame_.get(), status); });
  }
  // Still loading while a newer navigation is under way.
  if (!navigation_ && !pending_restore_)
    NotifyLoadingState(false);
}

// A cached page needs no load, but its commit still comes in a task of its own. Until then
// pending_restore_ marks it as in progress, so a stop or a newer navigation can still abort it.
void BrowserImpl::StartRestore(NavigationParams params) {
  pending_restore_ = std::move(params);
  NotifyLoadingState(true);
  CefPostTask(TID_UI, base::BindOnce(&BrowserImpl::CommitRestore, this,
                                     ++restore_token_));
}

void BrowserImpl::CommitRestore(int token) {
  // The token tells restores apart: if restore 1 is aborted and restore 2 is pending, the task of
  // restore 1 must not commit the second one early.
  if (closed_ || !pending_restore_ || token != restore_token_)
    return;
  const NavigationParams params = std::move(*pending_restore_);
  pending_restore_.reset();
  // Looked up again, because the entry or its cached document may have gone since the task was
  // posted. In that case the loading state ends and the current page stays.
  const int target = history_index_ + params.history_offset;
  if (target < 0 || target >= static_cast<int>(history_.size()) ||
      history_[static_cast<size_t>(target)].document == 0) {
    NotifyLoadingState(false);
    return;
  }
  // Has to come before the index moves, as it works on the entry that history_index_ points to.
  const bool keep_left = KeepLeftDocument();
  history_index_ = target;
  // A copy, so that a change to the history during the callbacks below cannot pull the entry away.
  const HistoryEntry entry = history_[static_cast<size_t>(target)];
  can_go_back_ = history_index_ > 0;
  can_go_forward_ = history_index_ + 1 < static_cast<int>(history_.size());
  main_frame_->Commit(entry.url, entry.data);
  ++document_count_;
  has_document_ = true;
  windows_.Committed(entry.url);
  // The page comes back with its script context: no new one.
  if (std::shared_ptr<RendererHost> renderer = LaunchedRenderer()) {
    renderer->DocumentRestored(id_, main_frame_->GetIdentifier().ToString(),
                               entry.url, entry.document, keep_left);
  }
  // Runs after the index has moved: the page just left now counts against the limit, and the
  // restored one no longer does.
  EvictDocuments(OverCacheLimit());
  // Chromium sends no load notifications of a restore: CEF's
  // DidFinishNavigation makes OnLoadStart and OnLoadEnd with status 0 itself,
  // then the address; the title comes as the load stops (DidStopLoading).
  NotifyCommitted(entry.url, entry.title, entry.data, params.transition, true);
  if (!navigation_ && !pending_restore_)
    NotifyLoadingState(false);
}

// Reports changes alone, so callers may repeat a state freely: a navigation that replaces another
// one causes no second call with true. loading_ is set first, so IsLoading agrees with the
// callback.
void BrowserImpl::NotifyLoadingState(bool loading) {
  if (loading_ == loading)
    return;
  loading_ = loading;
  CefRefPtr<CefLoadHandler> load =
      client_ ? Notify([&] { return client_->GetLoadHandler(); }) : nullptr;
  if (load) {
    NavigationLock lock(this);
    Notify([&] {
      load->OnLoadingStateChange(this, loading, can_go_back_, can_go_forward_);
    });
  }
}

// --- CefBrowser -------------------------------------------------------------------

bool BrowserImpl::IsValid() {
  return !closed_;
}

CefRefPtr<CefBrowserHost> BrowserImpl::GetHost() {
  // One object serves as both the browser and its host.
  return this;
}

bool BrowserImpl::CanGoBack() {
  return can_go_back_;
}

bool BrowserImpl::CanGoForward() {
  return can_go_forward_;
}

void BrowserImpl::GoBack() {
  RecordCall("CefBrowser::GoBack", {{"browser_id", id_}});
  GoBackOnUiThread(-1);
}

void BrowserImpl::GoForward() {
  RecordCall("CefBrowser::GoForward", {{"browser_id", id_}});
  GoBackOnUiThread(1);
}

// Moves through the history by offset, in either direction: -1 is back, 1 is forward. The request
// is recorded by the callers, so it appears in the record even when there is nowhere to go.
void BrowserImpl::GoBackOnUiThread(int offset) {
  if (PutOffNavigationAction(
          base::BindOnce(&BrowserImpl::GoBackOnUiThread, this, offset))) {
    return;
  }
  const int index = history_index_ + offset;
  if (history_index_ < 0 || index < 0 ||
      index >= static_cast<int>(history_.size())) {
    return;
  }
  NavigationParams params;
  // The URL is needed in case the target is no longer cached; StartNavigation chooses between
  // restoring and loading.
  params.url = history_[static_cast<size_t>(index)].url;
  params.history_offset = offset;
  params.transition =
      static_cast<cef_transition_type_t>(TT_EXPLICIT | TT_FORWARD_BACK_FLAG);
  StartNavigation(std::move(params));
}

bool BrowserImpl::IsLoading() {
  return loading_;
}

void BrowserImpl::Reload() {
  RecordCall("CefBrowser::Reload", {{"browser_id", id_}});
  ReloadOnUiThread();
}

void BrowserImpl::ReloadOnUiThread() {
  if (PutOffNavigationAction(
          base::BindOnce(&BrowserImpl::ReloadOnUiThread, this))) {
    return;
  }
  const std::string url = main_frame_->url();
  // Nothing has been committed yet, so there is nothing to reload.
  if (url.empty())
    return;
  NavigationParams params;
  params.url = url;
  params.reload = true;
  params.transition = TT_RELOAD;
  StartNavigation(std::move(params));
}

// Treated as a plain reload, and it appears in the record as CefBrowser::Reload.
void BrowserImpl::ReloadIgnoreCache() {
  Reload();
}

void BrowserImpl::StopLoad() {
  RecordCall("CefBrowser::StopLoad", {{"browser_id", id_}});
  StopLoadOnUiThread();
}

void BrowserImpl::StopLoadOnUiThread() {
  if (PutOffNavigationAction(
          base::BindOnce(&BrowserImpl::StopLoadOnUiThread, this))) {
    return;
  }
  AbortCurrentNavigation(true, true);
}

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == id_;
}

bool BrowserImpl::HasDocument() {
  return has_document_;
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
  return main_frame_;
}

CefRefPtr<CefFrame> BrowserImpl::GetFocusedFrame() {
  return main_frame_;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrameByIdentifier(
    const CefString& identifier) {
  return identifier == main_frame_->GetIdentifier() ? main_frame_ : nullptr;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrameByName(const CefString& name) {
  // The main frame is the one frame there is, and its name is empty.
  return name.empty() ? main_frame_ : nullptr;
}

size_t BrowserImpl::GetFrameCount() {
  return 1;
}

void BrowserImpl::GetFrameIdentifiers(std::vector<CefString>& identifiers) {
  identifiers.assign(1, main_frame_->GetIdentifier());
}

void BrowserImpl::GetFrameNames(std::vector<CefString>& names) {
  names.assign(1, CefString());
}

// --- CefBrowserHost -----------------------------------------------------------------

void BrowserImpl::SetFocus(bool focus) {
  // Taking the focus away is not carried out. Giving it is posted, because the Win32 SetFocus
  // works on windows that belong to the calling thread's message queue.
  if (!focus)
    return;
  CefPostTask(TID_UI, base::BindOnce(
                          [](CefRefPtr<BrowserImpl> self) {
                            if (!self->closed_ && self->widget())
                              ::SetFocus(self->widget());
                          },
                          CefRefPtr<BrowserImpl>(this)));
}

bool BrowserImpl::CanZoom(cef_zoom_command_t /*command*/) {
  return true;
}

void BrowserImpl::Zoom(cef_zoom_command_t command) {
  // In and out change the level by 0.5, and any command other than reset and in counts as out. The
  // change goes through SetZoomLevel, so it is recorded there.
  const double level = zoom_level_;
  SetZoomLevel(command == CEF_ZOOM_COMMAND_RESET ? 0.0
               : command == CEF_ZOOM_COMMAND_IN  ? level + 0.5
                                                 : level - 0.5);
}

double BrowserImpl::GetZoomLevel() {
  return zoom_level_;
}

void BrowserImpl::SetZoomLevel(double zoomLevel) {
  RecordCall("CefBrowserHost::SetZoomLevel",
             {{"browser_id", id_}, {"zoomLevel", zoomLevel}});
  zoom_level_ = zoomLevel;
}

void BrowserImpl::StartDownload(const CefString& url) {
  RecordCall("CefBrowserHost::StartDownload",
             {{"browser_id", id_}, {"url", url.ToString()}});
  const std::string text = url.ToString();
  const Url parsed = Url::Parse(text);
  // Takes what follows the last slash: "/files/a.zip" gives "a.zip", and "/files/" gives an empty
  // name that is replaced below. Without a slash rfind returns npos, which wraps to 0 when 1 is
  // added, so the whole path is used.
  std::string name = parsed.path.substr(parsed.path.rfind('/') + 1);
  if (name.empty())
    name = "download";
  CefPostTask(TID_UI, base::BindOnce(&BrowserImpl::RunDownload, this, text,
                                     name, std::string(), int64_t{0}));
}

void BrowserImpl::Print() {
  RecordCall("CefBrowserHost::Print", {{"browser_id", id_}});
}

void BrowserImpl::ShowDevTools(const CefWindowInfo& windowInfo,
                               CefRefPtr<CefClient> client,
                               const CefBrowserSettings& settings,
                               const CefPoint& inspect_element_at) {
  // Moves to the UI thread before recording, so a call from another thread is recorded once, when
  // it runs there.
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, base::BindOnce(&BrowserImpl::ShowDevTools, this,
                                       windowInfo, client, settings,
                                       inspect_element_at));
    return;
  }
  RecordCall("CefBrowserHost::ShowDevTools",
             {{"browser_id", id_},
              {"window_info", WindowInfoToJson(windowInfo)},
              {"client", client != nullptr},
              {"inspect_element_at",
               {{"x", inspect_element_at.x}, {"y", inspect_element_at.y}}}});
  if (closed_)
    return;
  // An open DevTools window is brought to the front (devtools_window_runner).
  if (devtools_window_ && IsWindow(devtools_window_)) {
    SetForegroundWindow(devtools_window_);
    return;
  }
  // CEF's default DevTools window: a top-level window of its own, titled
  // after the inspected page, unless the window info names a parent.
  static const ATOM devtools_class = [] {
    // Runs on the first call that gets this far; the static local keeps the class from being
    // registered again.
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.hInstance = StandinModule();
    wc.lpfnWndProc = &DevToolsWindowProc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = L"CefStandinDevToolsWindow";
    return RegisterClassExW(&wc);
  }();
  (void)devtools_class;
  const std::wstring title =
      L"DevTools - " +
      Utf16ToWide(Utf8ToUtf16(main_frame_ ? main_frame_->url() : std::string()));
  // The bounds of the window info count for a child window alone; a top-level window gets the
  // system's default place and size.
  const bool child = windowInfo.parent_window != nullptr;
  // If creation fails the handle is null, so HasDevTools answers false and the next ShowDevTools
  // tries again.
  devtools_window_ = CreateWindowExW(
      0, L"CefStandinDevToolsWindow", title.c_str(),
      child ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW | WS_VISIBLE,
      child ? windowInfo.bounds.x : CW_USEDEFAULT,
      child ? windowInfo.bounds.y : CW_USEDEFAULT,
      child ? windowInfo.bounds.width : CW_USEDEFAULT,
      child ? windowInfo.bounds.height : CW_USEDEFAULT,
      windowInfo.parent_window, nullptr, StandinModule(), nullptr);
}

void BrowserImpl::CloseDevTools() {
  RecordCall("CefBrowserHost::CloseDevTools", {{"browser_id", id_}});
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, base::BindOnce(&BrowserImpl::CloseDevTools, this));
    return;
  }
  if (devtools_window_ && IsWindow(devtools_window_))
    DestroyWindow(devtools_window_);
  devtools_window_ = nullptr;
}

bool BrowserImpl::HasDevTools() {
  // The user may have closed the window.
  return devtools_window_ && IsWindow(devtools_window_);
}

// Accepts a whole protocol message as JSON text and feeds it into the same dispatch as
// ExecuteDevToolsMethod, without touching the id counter. True means that the message was
// dispatched within this call, so a call from another thread gets false although its message is
// posted.
bool BrowserImpl::SendDevToolsMessage(const void* message, size_t message_size) {
  if (!message || message_size == 0)
    return false;
  if (!CefCurrentlyOn(TID_UI)) {
    // The caller's buffer need not outlive the call, so the text is copied into the task.
    CefPostTask(TID_UI,
                base::BindOnce(
                    [](CefRefPtr<BrowserImpl> self, std::string text) {
                      self->SendDevToolsMessage(text.data(), text.size());
                    },
                    CefRefPtr<BrowserImpl>(this),
                    std::string(static_cast<const char*>(message), message_size)));
    return false;
  }
  CefRefPtr<CefValue> value = CefParseJSON(message, message_size, JSON_PARSER_RFC);
  CefRefPtr<CefDictionaryValue> dict = value ? value->GetDictionary() : nullptr;
  // Text that is not JSON, or whose top level is not an object, ends here.
  if (!dict || closed_)
    return false;
  // The message goes as it is, with its own id.
  const int id = dict->GetInt("id");
  DispatchDevToolsMethod(id, id, dict->GetString("method").ToString(),
                         dict->GetDictionary("params"));
  return true;
}

// Runs one protocol method and returns the id that its answer will carry. 0 means that it was not
// started, or that the call came from another thread and was passed on.
int BrowserImpl::ExecuteDevToolsMethod(int message_id, const CefString& method,
                                       CefRefPtr<CefDictionaryValue> params) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, base::BindOnce(
                            [](CefRefPtr<BrowserImpl> self, int id,
                               CefString name,
                               CefRefPtr<CefDictionaryValue> p) {
                              self->ExecuteDevToolsMethod(id, name, p);
                            },
                            CefRefPtr<BrowserImpl>(this), message_id,
                            CefString(method), params));
    return 0;
  }
  if (method.empty() || closed_ || !Engine::Get())
    return 0;
  // Message ids always increase (CefDevToolsController).
  int id = message_id;
  // With 5 as the next id, a request for 0 gets 5, a request for 9 gets 9 and moves the counter to
  // 10, and a request for 7 after that gets 10.
  if (id < next_devtools_message_id_)
    id = next_devtools_message_id_++;
  else
    next_devtools_message_id_ = id + 1;
  DispatchDevToolsMethod(message_id, id, method.ToString(), params);
  return id;
}

// The record keeps the id the caller asked for, while the answer goes out under the id that was
// assigned.
void BrowserImpl::DispatchDevToolsMethod(int given_id, int id,
                                         const std::string& method,
                                         CefRefPtr<CefDictionaryValue> params) {
  RecordCall("CefBrowserHost::ExecuteDevToolsMethod",
             {{"browser_id", id_},
              {"message_id", given_id},
              {"method", method},
              {"params", DictionaryToJson(params)}});
  Engine* engine = Engine::Get();
  if (!engine)
    return;
  AnswerDevToolsMethod(id, method, params);
}

// The observer stays registered as long as the returned object lives, so a caller that drops it at
// once loses its observer again. Null off the UI thread.
CefRefPtr<CefRegistration> BrowserImpl::AddDevToolsMessageObserver(
    CefRefPtr<CefDevToolsMessageObserver> observer) {
  if (!observer || !CefCurrentlyOn(TID_UI))
    return nullptr;
  const int observer_id = next_observer_id_++;
  devtools_observers_[observer_id] = observer;
  return new DevToolsRegistration(id_, observer_id);
}

void BrowserImpl::RemoveDevToolsObserver(int observer_id) {
  devtools_observers_.erase(observer_id);
}

// The event is recorded and goes no further: it does not pass through DispatchKeyEvent, so the
// keyboard handler is not called.
void BrowserImpl::SendKeyEvent(const CefKeyEvent& event) {
  RecordCall("CefBrowserHost::SendKeyEvent",
             {{"browser_id", id_},
              {"type", event.type},
              {"windows_key_code", event.windows_key_code},
              {"modifiers", event.modifiers}});
}

void BrowserImpl::ExitFullscreen(bool /*will_cause_resize*/) {
  CefPostTask(TID_UI,
              base::BindOnce(&BrowserImpl::SetFullscreen, this, false));
}

void BrowserImpl::SetFullscreen(bool fullscreen) {
  // The client hears about real changes alone, so ExitFullscreen on a browser that is not in
  // fullscreen has no visible effect.
  if (closed_ || fullscreen_ == fullscreen)
    return;
  fullscreen_ = fullscreen;
  CefRefPtr<CefDisplayHandler> display =
      client_ ? Notify([&] { return client_->GetDisplayHandler(); }) : nullptr;
  if (display)
    Notify([&] { display->OnFullscreenModeChange(this, fullscreen); });
}

// --- Popups -------------------------------------------------------------------

bool BrowserImpl::OpenPopup(const std::string& target_url,
                            const std::string& frame_name,
                            cef_window_open_disposition_t disposition,
                            bool user_gesture,
                            const CefPopupFeatures& features) {
  Engine* engine = Engine::Get();
  if (!engine || closed_)
    return false;
  // Taken before the client is asked, because the same id goes to OnBeforePopup and, if creation
  // fails, to OnBeforePopupAborted.
  const int popup_id = engine->NextPopupId();
  // CEF's defaults for a popup: a top-level window (at the features' bounds
  // where given), the opener's client and settings, no extra info.
  CefWindowInfo window_info;
  window_info.SetAsPopup(nullptr, CefString());
  if (features.xSet)
    window_info.bounds.x = features.x;
  if (features.ySet)
    window_info.bounds.y = features.y;
  if (features.widthSet)
    window_info.bounds.width = features.width;
  if (features.heightSet)
    window_info.bounds.height = features.height;
  // Local copies, because the handler receives them by reference and may replace them for the
  // popup. The opener's own client and settings stay as they are.
  CefRefPtr<CefClient> client = client_;
  CefBrowserSettings settings = settings_;
  CefRefPtr<CefDictionaryValue> extra_info;
  bool no_javascript_access = false;
  CefRefPtr<CefLifeSpanHandler> life_span =
      client_ ? Notify([&] { return client_->GetLifeSpanHandler(); }) : nullptr;
  // Without a life span handler nobody can object, and the popup opens.
  const bool cancel = life_span && Notify([&] {
    return life_span->OnBeforePopup(this, main_frame_.get(), popup_id,
                                    target_url, frame_name, disposition,
                                    user_gesture, features, window_info, client,
                                    settings, extra_info, &no_javascript_access);
  });
  if (cancel)
    return false;
  // The popup is created within this call, so its OnAfterCreated has run by the time this returns.
  // It shares the opener's request context.
  CefRefPtr<BrowserImpl> popup = Create(window_info, client, target_url,
                                        settings, extra_info, request_context_,
                                        this);
  // Sent when an allowed popup could not be created. A popup that the client cancelled has already
  // returned above.
  if (!popup && life_span)
    Notify([&] { life_span->OnBeforePopupAborted(this, popup_id); });
  return popup != nullptr;
}

// --- Downloads ----------------------------------------------------------------

void BrowserImpl::RunDownload(const std::string& url,
                              const std::string& suggested_name,
                              const std::string& mime_type,
                              int64_t total_bytes) {
  Engine* engine = Engine::Get();
  if (!engine || closed_)
    return;
  CefRefPtr<CefDownloadHandler> handler =
      client_ ? Notify([&] { return client_->GetDownloadHandler(); }) : nullptr;
  if (!handler)
    return;  // No handler: the download is cancelled.
  if (!Notify([&] { return handler->CanDownload(this, url, "GET"); }))
    return;
  CefRefPtr<CefDownloadItemImpl> item = new CefDownloadItemImpl(
      engine->NextDownloadId(), url, suggested_name, mime_type, total_bytes);
  // The callback holds references to both the browser and the item, so the client may keep it and
  // run it long after this method has returned.
  CefRefPtr<BrowserImpl> self(this);
  CefRefPtr<CefBeforeDownloadCallback> callback =
      new CefBeforeDownloadCallbackImpl(base::BindOnce(
          [](CefRefPtr<BrowserImpl> self, CefRefPtr<CefDownloadItemImpl> item,
             CefString path, bool /*show_dialog*/) {
            self->ContinueDownload(item, path.ToString());
          },
          self, item));
  const bool handled = Notify([&] {
    return handler->OnBeforeDownload(this, item.get(), suggested_name, callback);
  });
  // If the handler has run the callback and still returns false, the FinishDownload already posted
  // finds the item cancelled and leaves it alone.
  if (!handled)
    item->set_state(CefDownloadItemImpl::State::kCanceled);
}

void BrowserImpl::ContinueDownload(CefRefPtr<CefDownloadItemImpl> item,
                                   const std::string& path) {
  // The client may run the callback late, when the browser has closed or the item has been
  // cancelled; it is ignored then.
  if (closed_ || item->state() != CefDownloadItemImpl::State::kInProgress)
    return;
  std::string full_path = path;
  if (full_path.empty()) {
    // With no path given, the file name is put straight after the temp folder, as GetTempPathW
    // returns a path that ends in a backslash. The path is stored in the item; no file is written
    // here.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    full_path = Utf16ToUtf8(WideToUtf16(temp)) + item->GetSuggestedFileName().ToString();
  }
  item->set_full_path(full_path);
  // The client gets one update while the item is in progress and, after the delay, one when it is
  // complete.
  NotifyDownload(item);
  CefPostDelayedTask(TID_UI, base::BindOnce(&BrowserImpl::FinishDownload, this, item),
                     kDownloadStepMs);
}

// A pause and a resume within the delay leave two of these tasks waiting. The first completes the
// item, and the second ends at the state test.
void BrowserImpl::FinishDownload(CefRefPtr<CefDownloadItemImpl> item) {
  if (closed_ || item->state() != CefDownloadItemImpl::State::kInProgress)
    return;
  if (item->paused())
    return;  // Resume finishes it.
  item->set_received_bytes(item->GetTotalBytes());
  item->set_state(CefDownloadItemImpl::State::kComplete);
  NotifyDownload(item);
}

// Carries out what the client asks through the callback of an update. A finished or cancelled item
// takes no more actions. A cancel sends an update, while pause and resume send none.
void BrowserImpl::OnDownloadAction(CefRefPtr<CefDownloadItemImpl> item,
                                   CefDownloadItemCallbackImpl::Action action) {
  if (closed_ || item->state() != CefDownloadItemImpl::State::kInProgress)
    return;
  switch (action) {
    case CefDownloadItemCallbackImpl::Action::kCancel:
      item->set_state(CefDownloadItemImpl::State::kCanceled);
      NotifyDownload(item);
      break;
    case CefDownloadItemCallbackImpl::Action::kPause:
      item->set_paused(true);
      break;
    case CefDownloadItemCallbackImpl::Action::kResume:
      item->set_paused(false);
      CefPostDelayedTask(TID_UI,
                         base::BindOnce(&BrowserImpl::FinishDownload, this, item),
                         kDownloadStepMs);
      break;
  }
}

void BrowserImpl::NotifyDownload(CefRefPtr<CefDownloadItemImpl> item) {
  CefRefPtr<CefDownloadHandler> handler =
      client_ ? Notify([&] { return client_->GetDownloadHandler(); }) : nullptr;
  if (!handler)
    return;
  // Each update brings a callback of its own, bound as repeating so that the client can use one
  // for several actions, such as pause and then resume.
  CefRefPtr<CefDownloadItemCallback> callback = new CefDownloadItemCallbackImpl(
      base::BindRepeating(&BrowserImpl::OnDownloadAction, this, item));
  Notify([&] { handler->OnDownloadUpdated(this, item.get(), callback); });
}

}  // namespace cef_standin

using cef_standin::BrowserImpl;
using cef_standin::Engine;

// static
bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo,
                                   CefRefPtr<CefClient> client,
                                   const CefString& url,
                                   const CefBrowserSettings& settings,
                                   CefRefPtr<CefDictionaryValue> extra_info,
                                   CefRefPtr<CefRequestContext> request_context) {
  // Recorded at once on the calling thread, even if the creation is refused below.
  cef_standin::RecordCall(
      "CefBrowserHost::CreateBrowser",
      {{"window_info", cef_standin::WindowInfoToJson(windowInfo)},
       {"url", url.ToString()},
       {"settings", cef_standin::BrowserSettingsToJson(settings)},
       {"extra_info", cef_standin::DictionaryToJson(extra_info)},
       {"request_context",
        !request_context ? "none"
                         : (request_context->IsGlobal() ? "global" : "own")}});
  if (!Engine::Get())
    return false;
  // The task runs after this call has returned, so it takes copies of everything the caller may
  // change or free. A result of true means that the task was posted, not that a browser exists.
  CefWindowInfo info(windowInfo);
  CefBrowserSettings browser_settings(settings);
  CefRefPtr<CefDictionaryValue> extra =
      extra_info ? extra_info->Copy(false) : nullptr;
  // Always later, on the UI thread: OnAfterCreated never runs inside this call.
  return CefPostTask(
      TID_UI,
      base::BindOnce(
          [](CefWindowInfo info, CefRefPtr<CefClient> client, std::string url,
             CefBrowserSettings settings, CefRefPtr<CefDictionaryValue> extra,
             CefRefPtr<CefRequestContext> context) {
            BrowserImpl::Create(info, client, url, settings, extra, context,
                                nullptr);
          },
          info, client, url.ToString(), browser_settings, extra,
          request_context));
}

// static
CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(
    const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
    const CefString& url, const CefBrowserSettings& settings,
    CefRefPtr<CefDictionaryValue> extra_info,
    CefRefPtr<CefRequestContext> request_context) {
  cef_standin::RecordCall(
      "CefBrowserHost::CreateBrowserSync",
      {{"window_info", cef_standin::WindowInfoToJson(windowInfo)},
       {"url", url.ToString()},
       {"settings", cef_standin::BrowserSettingsToJson(settings)},
       {"extra_info", cef_standin::DictionaryToJson(extra_info)}});
  // No thread change here: off the UI thread Create returns null, and so does this.
  return BrowserImpl::Create(windowInfo, client, url.ToString(), settings,
                             extra_info, request_context, nullptr);
}

// static
CefRefPtr<CefBrowser> CefBrowserHost::GetBrowserByIdentifier(int browser_id) {
  Engine* engine = Engine::Get();
  return engine ? engine->FindBrowser(browser_id) : nullptr;
}
