#include "browser/nuv_browser_cef_window.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "browser/browser_ctrl.h"
#include "browser/process_instances.h"
#include "channel/browser_thread.h"
#include "channel/browser_window_messages.h"
#include "channel/pipe_worker_window.h"
#include "foundation/trace.h"
#include "include/base/cef_bind.h"
#include "include/cef_app.h"
#include "include/wrapper/cef_closure_task.h"

NUV_TRACE_FILE("nuv_browser_cef_window.cpp")

namespace {

// InitWindowClass registers this name and InitInstance creates the window by it, so both must use
// the same constant.
constexpr wchar_t kWindowClassName[] = L"NuvBrowserCefWindowClass";
constexpr wchar_t kWindowTitle[] = L"NuvBrowserCefWindow";
// WS_BORDER | WS_TABSTOP: the window is shown and styled by the host's commands later.
constexpr LONG_PTR kInitialStyle = 0x00810000;

// Registered once per process, on the UI thread.
ATOM g_window_class = 0;

// The test is an inclusive numeric range, so a new message has to be numbered between these two
// ends. Outside them, HandleMessage would never pass it to DispatchBrowserMessage.
bool IsBrowserWindowMessage(UINT message) {
  return message >= WM_BROWSER_PIPE_CONNECT && message <= WM_BROWSER_SET_BROWSER_ID;
}

// Calls |visit| with a null pointer of the record type that |message| carries; false for a message
// without a record.
template <typename Visit>
bool VisitRecordType(UINT message, Visit&& visit) {
  // The record type in each case must be the one DispatchBrowserMessage takes for the same
  // message, since the record is freed as that type. A new message that carries a record needs a
  // case in both switches. The three pipe messages carry none and fall to the default.
  switch (message) {
    case WM_BROWSER_CREATE:
    case WM_BROWSER_DESTROY:
    case WM_BROWSER_SET_BROWSER_ID:
      // The null pointer only carries a type into the generic lambda and must never be
      // dereferenced.
      visit(static_cast<BrowserIdRecord*>(nullptr));
      return true;
    case WM_BROWSER_SET_URL:
    case WM_BROWSER_SET_PROXY:
      visit(static_cast<BrowserWStringRecord*>(nullptr));
      return true;
    case WM_BROWSER_NAVIGATE_ACK:
    case WM_BROWSER_SET_VISIBLE:
    case WM_BROWSER_SEAMLESS:
    case WM_BROWSER_PANNING:
    case WM_BROWSER_SCALING:
    case WM_BROWSER_SERVER_DELEGATED_NEGOTIATE_KERBEROS:
      visit(static_cast<BrowserFlagRecord*>(nullptr));
      return true;
    case WM_BROWSER_SET_PARENT:
      visit(static_cast<BrowserParentRecord*>(nullptr));
      return true;
    case WM_BROWSER_SET_RECT:
      visit(static_cast<BrowserRectRecord*>(nullptr));
      return true;
    case WM_BROWSER_SET_CLIP:
      visit(static_cast<BrowserClipRecord*>(nullptr));
      return true;
    case WM_BROWSER_DIRECTIONAL_NAV:
      visit(static_cast<BrowserDirectionRecord*>(nullptr));
      return true;
    case WM_BROWSER_WND_VIEW_OFFSET:
    case WM_BROWSER_WND_VIEW_SIZE:
    case WM_BROWSER_WND_MAIN_VIEW_SIZE:
      visit(static_cast<BrowserPairRecord*>(nullptr));
      return true;
    case WM_BROWSER_MONITOR_LAYOUT:
      visit(static_cast<BrowserMonitorLayoutRecord*>(nullptr));
      return true;
    case WM_BROWSER_JSON_MESSAGE:
      visit(static_cast<BrowserStringRecord*>(nullptr));
      return true;
    default:
      return false;
  }
}

// A host command that reaches no control: its record is still the window procedure's to free.
void FreeBrowserRecord(HWND window, UINT message, LPARAM lparam) {
  // For WM_BROWSER_SET_RECT, for example, decltype(type) is BrowserRectRecord*, so the call takes
  // a BrowserRectRecord. The returned unique_ptr is a temporary and frees the record at the end of
  // the statement. An ordinary message such as WM_SIZE matches no case, so its LPARAM is not
  // treated as a record.
  VisitRecordType(message, [&](auto* type) {
    TakeBrowserRecord<std::remove_pointer_t<decltype(type)>>(window, message, lparam);
  });
}

// Takes the message's record and hands it to |handle| when there is a control and a record; the record is
// freed in every case.
template <typename Record, typename Handle>
void WithRecord(CBrowserCtrl* control, HWND window, UINT message, LPARAM lparam, Handle&& handle) {
  // Ownership is taken before the control is tested, so a command without a control still frees
  // its record, and so does a handler that throws. What the handler receives is valid only during
  // the call.
  std::unique_ptr<Record> record = TakeBrowserRecord<Record>(window, message, lparam);
  if (control && record) handle(*record);
}

}  // namespace

// No window exists until Initialize succeeds.
NuvBrowserCefWindow::NuvBrowserCefWindow(HINSTANCE instance) : instance_(instance) {}

NuvBrowserCefWindow::~NuvBrowserCefWindow() {
  TRACE_FLOW("NuvBrowserCefWindow::~NuvBrowserCefWindow", static_cast<const void*>(this));
  io_thread_ = nullptr;
}

// Registration has to succeed before creation is tried. On failure self_ has not been set, so the
// object lives only by the caller's references.
bool NuvBrowserCefWindow::Initialize() {
  TRACE_FLOW("NuvBrowserCefWindow::Initialize");
  if (!InitWindowClass() || !InitInstance()) return false;
  TRACE_FLOW("NuvBrowserCefWindow::Initialize", "exit", static_cast<const void*>(window_));
  return true;
}

bool NuvBrowserCefWindow::InitWindowClass() {
  // RegisterClassExW returns 0 only on failure, so a non-zero atom means an earlier window has
  // already registered the class. A second registration of the same name would fail.
  if (g_window_class != 0) return true;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &NuvBrowserCefWindow::WndProc;
  window_class.hInstance = instance_;
  // Win32 takes a system color index plus one in place of a brush handle, so that index 0 does not
  // look like a null brush. COLOR_WINDOW is 5, which makes the value 6.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  window_class.lpszClassName = kWindowClassName;
  g_window_class = RegisterClassExW(&window_class);
  if (g_window_class == 0) {
    TRACE_ERROR("NuvBrowserCefWindow::InitWindowClass", GetLastError());
    return false;
  }
  return true;
}

bool NuvBrowserCefWindow::InitInstance() {
  HWND window = CreateWindowExW(0, kWindowClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                CW_USEDEFAULT, 0, nullptr, nullptr, instance_, nullptr);
  if (!window) {
    TRACE_ERROR("NuvBrowserCefWindow::InitInstance", GetLastError());
    return false;
  }
  window_ = window;
  self_ = this;
  dispatch_to_control_ = true;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWL_STYLE, kInitialStyle);
  counted_ = true;
  ProcessInstances::InstanceBegan();
  TRACE_FLOW("NuvBrowserCefWindow::InitInstance", static_cast<const void*>(window_));
  return true;
}

void NuvBrowserCefWindow::EndInstance(bool end_loop_when_last) {
  if (!counted_) return;
  counted_ = false;
  TRACE_FLOW("NuvBrowserCefWindow::EndInstance", static_cast<const void*>(window_));
  if (ProcessInstances::InstanceEnded() && end_loop_when_last) {
    TRACE_KMO_EVENT("NuvBrowserCefWindow::EndInstance", "the last instance has ended: the message loop ends");
    CefQuitMessageLoop();
  }
}

// Only stores the reference. The thread is started in OnCefBrowserCreated, so it has to be
// attached before the browser is reported.
void NuvBrowserCefWindow::SetBrowserThread(scoped_refptr<CBrowserThread> thread) {
  io_thread_ = std::move(thread);
}

// The pointer is not counted, so the control must stay alive while it is set here.
// OnCefBrowserClosed clears it, as does WM_NCDESTROY when the control releases its unused handler.
void NuvBrowserCefWindow::SetBrowserCtrl(CBrowserCtrl* control) {
  control_ = control;
}

void NuvBrowserCefWindow::OnPipeWorkerExit() {
  TRACE_FLOW("NuvBrowserCefWindow::OnPipeWorkerExit", static_cast<const void*>(window_));
  if (io_thread_ && !io_thread_->IsStopRequested()) io_thread_->Stop(true);
  if (control_ && control_->state() == 1) control_->DestroyBrowser();
  // The whole process ends, whatever other instances it serves.
  EndInstance(/*end_loop_when_last=*/false);
  CefQuitMessageLoop();
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK NuvBrowserCefWindow::WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (IsBrowserWindowMessage(message)) {
    TRACE_FLOW("NuvBrowserCefWindow::WndProc", message, static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam));
  }
  auto* object = reinterpret_cast<NuvBrowserCefWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!object) {
    // Reached before InitInstance has stored the pointer and after WM_NCDESTROY has cleared it. A
    // command that arrives then still owns a record, which would otherwise leak.
    FreeBrowserRecord(hwnd, message, lparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  // Destroying the window inside a handler drops the window's own hold on the object.
  scoped_refptr<NuvBrowserCefWindow> keep_alive(object);
  bool result_set = false;
  LRESULT result = 0;
  // An exception must not unwind through the system code that called the window procedure. After
  // one, the message normally goes on to DefWindowProcW, because result_set is still false.
  try {
    object->HandleMessage(message, wparam, lparam, &result_set, &result);
  } catch (const std::exception& e) {
    TRACE_ERROR("NuvBrowserCefWindow::WndProc", message, e.what());
  } catch (...) {
    TRACE_ERROR("NuvBrowserCefWindow::WndProc", message, "unknown exception");
  }
  // Only OnWmClose sets a result. Every other message goes on to DefWindowProcW even after it has
  // been handled above.
  if (result_set) return result;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void NuvBrowserCefWindow::HandleMessage(UINT message, WPARAM, LPARAM lparam, bool* result_set, LRESULT* result) {
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    window_ = nullptr;
    // A running I/O thread lets go of this object when it ends; one that never started (the host went
    // away before a browser was made) never would, and the two would keep each other alive. Nothing starts
    // it once the window is gone.
    if (io_thread_ && io_thread_->GetHandle() == INVALID_HANDLE_VALUE) {
      io_thread_->SetWindow(nullptr);
      io_thread_ = nullptr;
    }
    // Likewise a control that never made a browser: its handler, which no one else holds, holds it.
    const bool browser_open = control_ && control_->state() == 1;
    if (control_) {
      CefRefPtr<CBrowserCtrl> control(control_);
      if (control->ReleaseUnusedHandler()) {
        dispatch_to_control_ = false;
        control_ = nullptr;
      }
    }
    // With no browser open nothing will report the instance's end later (the host went before a page, or
    // before a browser at all): it ends with its window. An open browser ends it when it has closed.
    if (!browser_open) EndInstance();
    self_ = nullptr;
    return;
  }
  if (!dispatch_to_control_) {
    // The last browser has closed: nothing reaches the control any more, but the I/O thread must not go
    // on posting to a window that is gone.
    if (message == WM_DESTROY && io_thread_) {
      io_thread_->OnWindowDestroy();
      if (!io_thread_->IsStopRequested()) io_thread_->Stop(true);
    } else {
      FreeBrowserRecord(window_, message, lparam);
    }
    return;
  }
  if (IsBrowserWindowMessage(message)) {
    DispatchBrowserMessage(message, lparam);
    return;
  }
  switch (message) {
    case WM_SIZE:
      TRACE_FLOW("NuvBrowserCefWindow::OnWmSize");
      if (control_) control_->ResizeBrowser();
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      BeginPaint(window_, &paint);
      EndPaint(window_, &paint);
      break;
    }
    case WM_CLOSE:
      OnWmClose(result_set, result);
      break;
    case WM_DESTROY:
      OnWmDestroy();
      break;
    default:
      break;
  }
}

// Runs on the window's thread, with WndProc holding a reference throughout. The cases that call
// DestroyWindow need that hold, because WM_NCDESTROY is handled inside the call and drops self_
// before the case ends.
void NuvBrowserCefWindow::DispatchBrowserMessage(UINT message, LPARAM lparam) {
  CBrowserCtrl* control = control_;
  switch (message) {
    case WM_BROWSER_PIPE_CONNECT:
      if (control) control->OnBrowserPipeConnect();
      break;
    case WM_BROWSER_PIPE_DISCONNECT:
      // The stop is requested before the control is told and before the window goes. WM_DESTROY
      // then arrives nested inside DestroyWindow.
      if (io_thread_) io_thread_->Stop(true);
      if (control) control->OnBrowserPipeDisconnect();
      DestroyWindow(window_);
      break;
    case WM_BROWSER_PIPE_ERROR:
      if (control) control->OnBrowserPipeError();
      break;
    case WM_BROWSER_CREATE:
      WithRecord<BrowserIdRecord>(control, window_, message, lparam,
                                  [&](BrowserIdRecord& r) { control->OnBrowserCreate(r.browser_id); });
      break;
    case WM_BROWSER_DESTROY: {
      // Taken directly instead of through WithRecord, because a missing record must also skip the
      // thread stop and DestroyWindow. A missing control skips only the call on the control, and
      // the window is still destroyed.
      std::unique_ptr<BrowserIdRecord> record = TakeBrowserRecord<BrowserIdRecord>(window_, message, lparam);
      if (!record) {
        // Not posted by this process's I/O thread.
        TRACE_ERROR("NuvBrowserCefWindow::WndProc", "destroy without a record of this process");
        break;
      }
      if (io_thread_) io_thread_->Stop(true);
      if (control && record) control->OnBrowserDestroy(record->browser_id);
      DestroyWindow(window_);
      break;
    }
    case WM_BROWSER_SET_URL:
      WithRecord<BrowserWStringRecord>(control, window_, message, lparam,
                                       [&](BrowserWStringRecord& r) { control->OnBrowserSetURL(r.browser_id, r.text); });
      break;
    case WM_BROWSER_NAVIGATE_ACK:
      WithRecord<BrowserFlagRecord>(control, window_, message, lparam,
                                    [&](BrowserFlagRecord& r) { control->OnBrowserNavigateAck(r.browser_id, r.flag); });
      break;
    case WM_BROWSER_SET_VISIBLE:
      WithRecord<BrowserFlagRecord>(control, window_, message, lparam, [&](BrowserFlagRecord& r) {
        // The flag is stored first, so OnBrowserSetVisible runs with the new value already in
        // place.
        control->set_visible(r.flag);
        control->OnBrowserSetVisible(r.browser_id, r.flag);
      });
      break;
    case WM_BROWSER_SET_PARENT:
      WithRecord<BrowserParentRecord>(control, window_, message, lparam, [&](BrowserParentRecord& r) {
        control->OnBrowserSetParent(r.browser_id, r.parent);
      });
      break;
    case WM_BROWSER_SET_RECT:
      WithRecord<BrowserRectRecord>(control, window_, message, lparam,
                                    [&](BrowserRectRecord& r) { control->OnBrowserSetRect(r.browser_id, r.rect); });
      break;
    case WM_BROWSER_SET_CLIP:
      WithRecord<BrowserClipRecord>(control, window_, message, lparam, [&](BrowserClipRecord& r) {
        // The array still belongs to the record and is freed when WithRecord returns, so the
        // control must copy the rectangles it wants to keep.
        control->OnBrowserSetClip(r.browser_id, r.count, r.rects.get());
      });
      break;
    case WM_BROWSER_SET_PROXY:
      WithRecord<BrowserWStringRecord>(control, window_, message, lparam, [&](BrowserWStringRecord& r) {
        control->OnBrowserSetProxy(r.browser_id, r.text);
      });
      break;
    case WM_BROWSER_DIRECTIONAL_NAV:
      WithRecord<BrowserDirectionRecord>(control, window_, message, lparam, [&](BrowserDirectionRecord& r) {
        control->OnBrowserDirectionalNav(r.browser_id, r.direction);
      });
      break;
    case WM_BROWSER_SEAMLESS:
      WithRecord<BrowserFlagRecord>(control, window_, message, lparam,
                                    [&](BrowserFlagRecord& r) { control->OnBrowserSeamless(r.browser_id, r.flag); });
      break;
    case WM_BROWSER_PANNING:
      WithRecord<BrowserFlagRecord>(control, window_, message, lparam,
                                    [&](BrowserFlagRecord& r) { control->OnBrowserPanning(r.browser_id, r.flag); });
      break;
    case WM_BROWSER_SCALING:
      WithRecord<BrowserFlagRecord>(control, window_, message, lparam,
                                    [&](BrowserFlagRecord& r) { control->OnBrowserScaling(r.browser_id, r.flag); });
      break;
    case WM_BROWSER_WND_VIEW_OFFSET:
      WithRecord<BrowserPairRecord>(control, window_, message, lparam, [&](BrowserPairRecord& r) {
        control->OnBrowserWndViewOffset(r.browser_id, r.first, r.second);
      });
      break;
    case WM_BROWSER_WND_VIEW_SIZE:
      WithRecord<BrowserPairRecord>(control, window_, message, lparam, [&](BrowserPairRecord& r) {
        control->OnBrowserWndViewSize(r.browser_id, r.first, r.second);
      });
      break;
    case WM_BROWSER_WND_MAIN_VIEW_SIZE:
      WithRecord<BrowserPairRecord>(control, window_, message, lparam, [&](BrowserPairRecord& r) {
        control->OnBrowserWndMainViewSize(r.browser_id, r.first, r.second);
      });
      break;
    case WM_BROWSER_MONITOR_LAYOUT:
      WithRecord<BrowserMonitorLayoutRecord>(control, window_, message, lparam, [&](BrowserMonitorLayoutRecord& r) {
        // The control's answer decides how OnWmDestroy later behaves. Without a control or a
        // record the flag keeps its previous value.
        monitor_layout_changed_ = control->OnBrowserMonitorLayout(r.browser_id, r.layout);
      });
      break;
    case WM_BROWSER_SERVER_DELEGATED_NEGOTIATE_KERBEROS:
      WithRecord<BrowserFlagRecord>(control, window_, message, lparam, [&](BrowserFlagRecord& r) {
        control->OnBrowserServerDelegatedNegotiateKerberos(r.browser_id, r.flag);
      });
      break;
    case WM_BROWSER_JSON_MESSAGE:
      WithRecord<BrowserStringRecord>(control, window_, message, lparam, [&](BrowserStringRecord& r) {
        control->OnBrowserJSONMessage(r.browser_id, r.text);
      });
      break;
    case WM_BROWSER_SET_BROWSER_ID: {
      // Taken directly so that a missing control or record can be traced. The record is freed at
      // the end of this block in both cases.
      std::unique_ptr<BrowserIdRecord> record = TakeBrowserRecord<BrowserIdRecord>(window_, message, lparam);
      if (control && record) {
        control->OnSetBrowserId(record->browser_id);
      } else {
        TRACE_ERROR("NuvBrowserCefWindow::WndProc", "set browser id without control or record");
      }
      break;
    }
    default:
      break;
  }
}

void NuvBrowserCefWindow::OnWmClose(bool* result_set, LRESULT* result) {
  TRACE_FLOW("NuvBrowserCefWindow::OnWmClose");
  // When there is no control, or DestroyBrowser returns false, no result is set and DefWindowProcW
  // destroys the window at once. When it returns true, the result 0 suppresses that default and
  // the window stays until DestroyAfterClose.
  if (!control_ || !control_->DestroyBrowser()) return;
  *result_set = true;
  *result = 0;
  // The handler's DoClose answers true for the main browser, so in CEF's windowed close flow the
  // browser's window is the application's to destroy: this window goes, and the browser's with it, once
  // CEF has taken the close.
  if (!CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefWindow::DestroyAfterClose,
                                          scoped_refptr<NuvBrowserCefWindow>(this)))) {
    // If the task cannot be posted, nothing else would follow up the close, so the window is
    // destroyed here while WM_CLOSE is still being handled.
    DestroyAfterClose();
  }
}

void NuvBrowserCefWindow::DestroyAfterClose() {
  TRACE_FLOW("NuvBrowserCefWindow::DestroyAfterClose", static_cast<const void*>(window_));
  // Another path, such as a destroy command, may have removed the window between posting and
  // running. The task's counted reference keeps the object valid for this test even then.
  if (window_) DestroyWindow(window_);
}

void NuvBrowserCefWindow::OnWmDestroy() {
  TRACE_FLOW("NuvBrowserCefWindow::OnWmDestroy", monitor_layout_changed_);
  // The instance ends with its window: a sign-in dialog would hold the browser's close.
  if (control_) control_->CancelSignInDialogs();
  if (monitor_layout_changed_) {
    SetParent(window_, nullptr);
    if (control_) control_->OnBrowserSetVisible(0, false);
  } else if (io_thread_) {
    io_thread_->OnWindowDestroy();
  }
}

// NuvBrowserCefHandler::Delegate methods.

void NuvBrowserCefWindow::OnCefBrowserCreated(CefRefPtr<CefBrowser> browser) {
  // Off the UI thread the call posts itself again with counted references to this window and the
  // browser, so both survive until the task runs. The rest of the method then runs on the UI
  // thread.
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefWindow::OnCefBrowserCreated,
                                       scoped_refptr<NuvBrowserCefWindow>(this), browser));
    return;
  }
  TRACE_FLOW("NuvBrowserCefWindow::OnCefBrowserCreated", browser ? browser->GetIdentifier() : 0);
  // INVALID_HANDLE_VALUE marks a thread that has not been started, so a second browser report does
  // not start it again. A failed start is only traced, and the window stays.
  if (io_thread_ && io_thread_->GetHandle() == INVALID_HANDLE_VALUE && !io_thread_->Start()) {
    TRACE_ERROR("NuvBrowserCefWindow::OnCefBrowserCreated", GetLastError(), "I/O thread did not start");
  }
}

void NuvBrowserCefWindow::OnCefBrowserClosing(CefRefPtr<CefBrowser>) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefBrowserClosing");
}

void NuvBrowserCefWindow::OnCefBrowserClosed(CefRefPtr<CefBrowser> browser) {
  dispatch_to_control_ = false;
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefWindow::OnCefBrowserClosed,
                                       scoped_refptr<NuvBrowserCefWindow>(this), browser));
    return;
  }
  TRACE_FLOW("NuvBrowserCefWindow::OnCefBrowserClosed", browser ? browser->GetIdentifier() : 0);
  if (control_) control_->DestroyBrowser();
  // The control lets go of this window right after; it may be deleted any time later.
  control_ = nullptr;
  // The instance's last browser has closed, whether or not a page ever loaded in it.
  EndInstance();
}

bool NuvBrowserCefWindow::OnBeforePopup(const CefString&, const CefString&, cef_window_open_disposition_t,
                                        const CefPopupFeatures&) {
  // False lets the popup be created.
  return false;
}

// From here to OnCefLoadError the notifications only trace. Addresses, titles and error texts are
// left out of the trace, which gets at most a flag or a numeric code.
void NuvBrowserCefWindow::OnCefSetAddress(const CefString&) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefSetAddress");
}

void NuvBrowserCefWindow::OnCefSetTitle(const std::string&) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefSetTitle");
}

void NuvBrowserCefWindow::OnCefSetFavicon(CefRefPtr<CefImage>) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefSetFavicon");
}

void NuvBrowserCefWindow::OnCefSetFullscreen(bool fullscreen) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefSetFullscreen", fullscreen);
}

void NuvBrowserCefWindow::OnCefAutoResize(const CefSize&) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefAutoResize");
}

void NuvBrowserCefWindow::OnCefSetLoadingState(bool, bool, bool) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefSetLoadingState");
}

void NuvBrowserCefWindow::OnCefSetDraggableRegions(const std::vector<CefDraggableRegion>&) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefSetDraggableRegions");
}

void NuvBrowserCefWindow::OnCefTakeFocus(bool) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefTakeFocus");
}

void NuvBrowserCefWindow::OnCefLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_transition_type_t) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefLoadStart");
}

void NuvBrowserCefWindow::OnCefLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int http_status_code) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefLoadEnd", http_status_code);
}

void NuvBrowserCefWindow::OnCefLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t error_code,
                                         const CefString&, const CefString&) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefLoadError", static_cast<int>(error_code));
}

bool NuvBrowserCefWindow::OnCefBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                            bool is_redirect) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefBeforeBrowse", is_redirect);
  // False lets the navigation go on, redirects included.
  return false;
}

bool NuvBrowserCefWindow::OnCefOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                              cef_window_open_disposition_t target_disposition, bool) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefOpenURLFromTab", static_cast<int>(target_disposition));
  return false;
}

cef_return_value_t NuvBrowserCefWindow::OnCefBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                CefRefPtr<CefRequest>, CefRefPtr<CefCallback>) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefBeforeResourceLoad");
  // The request continues immediately, so the callback is not needed and is left alone.
  return RV_CONTINUE;
}

bool NuvBrowserCefWindow::OnSetCookies(uint16_t, const std::string&) {
  return true;
}

bool NuvBrowserCefWindow::OnCertificateError(CefRefPtr<CefBrowser>, cef_errorcode_t cert_error, const CefString&,
                                             CefRefPtr<CefSSLInfo>, CefRefPtr<CefCallback>) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCertificateError", static_cast<int>(cert_error));
  // False says that the callback will not be answered from here, and accordingly it is left
  // untouched.
  return false;
}

bool NuvBrowserCefWindow::OnRequestMediaAccessPermission(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                         const CefString&, uint32_t requested_permissions,
                                                         CefRefPtr<CefMediaAccessCallback>) {
  TRACE_FLOW("NuvBrowserCefWindow::OnRequestMediaAccessPermission", requested_permissions);
  return false;
}

bool NuvBrowserCefWindow::OnCefGetAuthCredentials(CefRefPtr<CefBrowser>, const CefString&, bool, const CefString&,
                                                  int, const CefString&, const CefString&,
                                                  CefRefPtr<CefAuthCallback>) {
  // False declines to supply credentials. The callback is not kept, so nothing can answer it
  // later.
  return false;
}

void NuvBrowserCefWindow::OnCefBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                 CefRefPtr<CefContextMenuParams>, CefRefPtr<CefMenuModel>) {
  TRACE_FLOW("NuvBrowserCefWindow::OnCefBeforeContextMenu");
}

bool NuvBrowserCefWindow::OnCefContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                  CefRefPtr<CefContextMenuParams>, int, cef_event_flags_t) {
  return false;
}

bool NuvBrowserCefWindow::OnCefPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent&, CefEventHandle, bool*) {
  // False leaves the key unconsumed, so its normal handling continues.
  return false;
}

bool NuvBrowserCefWindow::OnCefBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString&,
                                              CefRefPtr<CefBeforeDownloadCallback>) {
  // Answered without running the callback: the download never starts.
  TRACE_FLOW("NuvBrowserCefWindow::OnCefBeforeDownload");
  return true;
}

void NuvBrowserCefWindow::OnCefDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                                               CefRefPtr<CefDownloadItemCallback> callback) {
  // Cancels on each update that brings a callback, so a download that got past the other two
  // refusals, CefCanDownload and OnCefBeforeDownload, is still ended here.
  if (callback) callback->Cancel();
  TRACE_FLOW("NuvBrowserCefWindow::OnCefDownloadUpdated");
}

bool NuvBrowserCefWindow::CefCanDownload(CefRefPtr<CefBrowser>, const CefString&, const CefString&) {
  TRACE_FLOW("NuvBrowserCefWindow::CefCanDownload");
  // False refuses the download before OnCefBeforeDownload would be asked.
  return false;
}

void NuvBrowserCefWindow::SetMonitorLayoutChanged(bool changed) {
  // Writes the same flag as WM_BROWSER_MONITOR_LAYOUT does, so the later of the two decides which
  // path OnWmDestroy takes.
  monitor_layout_changed_ = changed;
}

bool NuvBrowserCefWindow::IsMonitorLayoutChanged() {
  return monitor_layout_changed_;
}

bool NuvBrowserCefWindow::OnCefFileDialog(CefRefPtr<CefBrowser>, cef_file_dialog_mode_t, const CefString&,
                                          const CefString&, const std::vector<CefString>&,
                                          const std::vector<CefString>&, const std::vector<CefString>&,
                                          CefRefPtr<CefFileDialogCallback> callback) {
  // Returning true promises that the callback has been answered, so it is cancelled first. Without
  // an answer, the page's file request would stay pending.
  if (callback) callback->Cancel();
  TRACE_FLOW("NuvBrowserCefWindow::OnCefFileDialog");
  return true;
}

// The I/O thread's hold on the window and its hand-off (channel/pipe_worker_window.h).

void AddRefPipeWorkerWindow(NuvBrowserCefWindow* window) {
  // Each call must be balanced by one ReleasePipeWorkerWindow, or the window object is never
  // deleted.
  window->AddRef();
}

void ReleasePipeWorkerWindow(NuvBrowserCefWindow* window) {
  // This may be the last reference, so the caller must not use the pointer afterwards.
  window->Release();
}

void HandPipeWorkerExitToWindow(NuvBrowserCefWindow* window, uint32_t exit_code) {
  TRACE_FLOW("HandPipeWorkerExitToWindow", exit_code);
  // Runs inside a CEF task.
  try {
    // A std::exception from the shutdown steps is traced here and not passed on to CEF's task
    // runner. The steps after the one that threw are skipped.
    window->OnPipeWorkerExit();
  } catch (const std::exception& e) {
    TRACE_ERROR("HandPipeWorkerExitToWindow", e.what());
  }
}
