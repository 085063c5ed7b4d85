// Watching and subclassing Chromium's windows from the outside: the UI thread's CBT hook (shared by every
// control of the process), the watches of tool windows (drop-down lists and similar popups), and the
// procedures that stand in front of Chromium's own for the main browser's window and its render widget.
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "browser/browser_ctrl.h"
#include "browser/process_instances.h"
#include "channel/browser_pipe_client.h"
#include "foundation/guarded.h"
#include "foundation/trace.h"
#include "include/base/cef_bind.h"
#include "include/cef_app.h"
#include "include/wrapper/cef_closure_task.h"

// Follows Chromium's windows through hooks and replaced window procedures, and acts on the host's
// window or tells the host when they change. CBTProc sees a tool window being created and sets a
// one-time watch; when the window appears, ToolWindowShowWinEventProc posts to the owning browser
// window, whose procedure brings the root window forward and then gives the focus back through a
// second posted message. Global maps lead from a window handle to its control, since the callbacks
// get no object pointer, and slim locks guard them. Hooks and subclasses are taken and released in
// pairs, and messages that are not consumed go on to the procedure that was there before.
NUV_TRACE_FILE("browser_hooks.cpp")

namespace {

constexpr wchar_t kRenderWidgetClass[] = L"Chrome_RenderWidgetHostHWND";
// The narrow twin of kRenderWidgetClass: CBTProc compares the wide name and IsBrowserSrvWindow
// this one, so the two must change together.
constexpr char kRenderWidgetClassA[] = "Chrome_RenderWidgetHostHWND";
constexpr wchar_t kToolWindowClass[] = L"Chrome_WidgetWin_1";
// Counts the characters without the terminator; the buffers add one for it.
constexpr int kClassNameLength = 256;

// Posted to the owner browser window when a watched tool window has been shown.
constexpr UINT WM_TOOL_WINDOW_SHOWN = WM_APP + 0x327;
// Posted by the browser window to itself: give the focus to the window in wParam.
constexpr UINT WM_RESTORE_FOCUS = WM_APP + 0x328;
// Sent by a program on the host's side before the host window's parent goes away.
constexpr wchar_t kParentDestroyingMessage[] =
    L"Orvane.Nuv.Wyl.ParentDestroying.v1.{F1B0E2A4-7C3D-4D9F-9A6B-2E0C9C1A3B77}";
// The activation that the host hears about when the page's window is activated.
constexpr uint32_t kActivateMessage = WM_ACTIVATE;
constexpr uint64_t kActivateWParam = WA_ACTIVE;

// The procedure below each subclass, Chromium's own, kept on the window itself: it outlives the control, so
// that a subclass procedure whose control is gone still hands every message (WM_NCDESTROY included) on
// instead of to DefWindowProcW. One property per kind of subclass: where the render widget is the browser
// window itself, both subclass it, and the render widget's procedure hands on to the browser window's.
constexpr wchar_t kWidgetWinProcProperty[] = L"NuvBrowserCef.WidgetWinChromiumWndProc";
constexpr wchar_t kRenderWidgetProcProperty[] = L"NuvBrowserCef.RenderWidgetChromiumWndProc";

// The UI thread's CBT hook and the number of controls that took it.
std::atomic<HHOOK> g_cbt_hook{nullptr};
std::atomic<int32_t> g_cbt_hook_users{0};

// Holds the lock for the enclosing scope, early returns and exceptions included. A slim lock is
// not recursive: code inside the scope must not take the same lock again, not even shared, or the
// thread waits for itself.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(lock_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SRWLOCK* lock_;
};

class SharedLock {
 public:
  explicit SharedLock(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockShared(lock_); }
  ~SharedLock() { ReleaseSRWLockShared(lock_); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  SRWLOCK* lock_;
};

// Subclassed windows and their controls.
struct ControlMap {
  SRWLOCK lock = SRWLOCK_INIT;
  std::map<HWND, CBrowserCtrl*> controls;

  // Null means that no control is registered for the window, and the window procedures then just
  // pass the message on. The map does not own the controls: the hook methods add them and the
  // unhook methods take them out.
  CBrowserCtrl* Find(HWND hwnd) {
    SharedLock shared(&lock);
    auto it = controls.find(hwnd);
    return it == controls.end() ? nullptr : it->second;
  }
};

// Main-browser windows.
ControlMap g_widget_win_controls;
// Render widgets; when the last goes with its browser and no other instance lives, the message loop ends.
ControlMap g_render_widget_controls;

// Watched tool windows: their WinEvent hooks and their owner browser windows, under one lock.
SRWLOCK g_tool_window_lock = SRWLOCK_INIT;
// Maps a hook to its tool window, and the next map leads from the tool window to its owner.
// CBTProc fills both together; a watch ends when the window is shown, when it is destroyed, or
// when its browser window or the CBT hook is given up.
std::map<HWINEVENTHOOK, HWND> g_tool_window_hooks;
std::map<HWND, HWND> g_tool_window_owners;

// Registered on first use; 0 never matches.
UINT g_parent_destroying_message = 0;

// Called after g_tool_window_lock has been released, with handles that are already out of the map,
// so no other path unhooks them a second time.
void UnhookWinEvents(const std::vector<HWINEVENTHOOK>& hooks) {
  for (HWINEVENTHOOK hook : hooks) {
    const BOOL removed = UnhookWinEvent(hook);
    TRACE_FLOW("UnhookWinEvent", static_cast<const void*>(hook), removed != FALSE);
  }
}

// Drops the watches of tool windows that |matches| selects; the caller unhooks what comes back, after the
// lock.
template <typename Matches>
std::vector<HWINEVENTHOOK> ForgetToolWindows(Matches&& matches) {
  // The predicate runs under the lock and must not touch the tool window maps through another
  // function. It gets a null owner when the window has no owner entry.
  std::vector<HWINEVENTHOOK> hooks;
  ExclusiveLock exclusive(&g_tool_window_lock);
  for (auto it = g_tool_window_hooks.begin(); it != g_tool_window_hooks.end();) {
    const HWND tool_window = it->second;
    auto owner = g_tool_window_owners.find(tool_window);
    if (matches(tool_window, owner == g_tool_window_owners.end() ? nullptr : owner->second)) {
      hooks.push_back(it->first);
      if (owner != g_tool_window_owners.end()) g_tool_window_owners.erase(owner);
      // Erasing invalidates the current iterator, so the loop goes on from the one that erase
      // returns.
      it = g_tool_window_hooks.erase(it);
    } else {
      ++it;
    }
  }
  return hooks;
}

std::wstring ClassNameOf(HWND hwnd) {
  wchar_t name[kClassNameLength + 1] = {};
  const int length = GetClassNameW(hwnd, name, kClassNameLength + 1);
  // A failed call gives an empty name, which matches neither of the classes compared in CBTProc.
  return length > 0 ? std::wstring(name, static_cast<size_t>(length)) : std::wstring();
}

// The order matters: the old procedure is saved and stored as a property before the new one goes
// in. The first message to the new procedure may arrive at once, and without the property
// CallChromium would send it to DefWindowProcW.
void Subclass(HWND hwnd, const wchar_t* property, WNDPROC procedure, WNDPROC* saved) {
  *saved = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  SetPropW(hwnd, property, reinterpret_cast<HANDLE>(*saved));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

// Puts Chromium's procedure back when |procedure| is still the window's; a window that is gone has nothing
// to put back, and its procedure is forgotten too.
void Unsubclass(const char* site, HWND hwnd, const wchar_t* property, WNDPROC procedure, WNDPROC* saved) {
  // The saved pointer is cleared on this path too, because the hook methods take a non-null one to
  // mean that the subclass is still in place.
  if (!IsWindow(hwnd)) {
    TRACE_FLOW(site, "window already gone", static_cast<const void*>(hwnd));
    *saved = nullptr;
    return;
  }
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) != procedure) {
    // Someone subclassed after us: our procedure stays in the chain and goes on calling Chromium's.
    TRACE_ERROR(site, "subclassed again since", static_cast<const void*>(hwnd));
    // Leaves the property and the saved pointer as they are, since CallChromium still needs the
    // property while this procedure is in the chain.
    return;
  }
  // The procedure goes back before the property is removed, so a message in between still finds
  // its way to Chromium.
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(*saved));
  RemovePropW(hwnd, property);
  *saved = nullptr;
}

// Hands the message to the procedure that the subclass of |property| stands in front of.
LRESULT CallChromium(const wchar_t* property, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto chromium = reinterpret_cast<WNDPROC>(GetPropW(hwnd, property));
  const LRESULT result =
      chromium ? CallWindowProcW(chromium, hwnd, message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
  // WM_NCDESTROY is the last message a window gets. The property is removed after the call,
  // because the lookup above still needed it for this very message.
  if (message == WM_NCDESTROY) RemovePropW(hwnd, property);
  return result;
}

// The signed x and y of a mouse message's position (GET_X_LPARAM and GET_Y_LPARAM; <windowsx.h> clashes
// with CEF's DOM names).
int PositionX(LPARAM lparam) {
  // The cast to short keeps the sign: a low word of 0xFFF6 is 65526 unsigned but -10 as a
  // position, which occurs when the mouse is captured and moves left of the window.
  return static_cast<short>(LOWORD(lparam));
}

int PositionY(LPARAM lparam) {
  return static_cast<short>(HIWORD(lparam));
}

bool OnCurrentThread(HWND hwnd) {
  // SetFocus works on windows of the calling thread's queue, so the focus code asks this first. A
  // handle that is no longer a window gives thread 0 and therefore false.
  return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
}

bool IsBrowserSrvWindow(HWND hwnd) {
  char name[kClassNameLength + 1] = {};
  return GetClassNameA(hwnd, name, kClassNameLength + 1) > 0 && std::strcmp(name, kRenderWidgetClassA) == 0;
}

BOOL CALLBACK EnumBrowserSrvWindowProc(HWND hwnd, LPARAM lparam) {
  // EnumChildWindows visits every descendant, children of children included.
  if (!IsBrowserSrvWindow(hwnd)) return TRUE;
  *reinterpret_cast<HWND*>(lparam) = hwnd;
  // Ends the enumeration at the first match. When nothing matches, the caller's handle keeps the
  // null it started with.
  return FALSE;
}

}  // namespace

// --- The CBT hook --------------------------------------------------------------------------------------

void CBrowserCtrl::InstallCBTHook() {
  // The hook covers the calling thread alone, so this must run on the thread that creates
  // Chromium's windows. With two controls the count goes to 2 while one hook exists; the first
  // release leaves 1 and the hook in place, the second leaves 0 and removes it.
  ++g_cbt_hook_users;
  if (!g_cbt_hook.load()) {
    HHOOK hook = SetWindowsHookExW(WH_CBT, &CBrowserCtrl::CBTProc, nullptr, GetCurrentThreadId());
    if (!hook) {
      TRACE_ERROR("CBrowserCtrl::InstallCBTHook", GetLastError(), "SetWindowsHookExW");
      // Takes back the use counted above, so that a failed attempt does not keep a later hook
      // alive.
      --g_cbt_hook_users;
      return;
    }
    g_cbt_hook = hook;
  }
  // Lets UninstallCBTHook give back one use and no more, so a second uninstall changes nothing.
  // Install once per control: the counter rises with every call, the flag does not.
  cbt_hook_taken_ = true;
  TRACE_FLOW("CBrowserCtrl::InstallCBTHook", g_cbt_hook_users.load());
}

void CBrowserCtrl::UninstallCBTHook() {
  if (!cbt_hook_taken_) {
    TRACE_FLOW("CBrowserCtrl::UninstallCBTHook", "not taken");
    return;
  }
  cbt_hook_taken_ = false;
  ReleaseCBTHookUse(browser_window_);
}

// Works on the window handle and the shared state alone and touches no member of the control.
void CBrowserCtrl::ReleaseCBTHookUse(HWND browser_window) {
  Guarded("CBrowserCtrl::UninstallCBTHook", [browser_window] {
    if (g_cbt_hook_users.load() < 1) {
      TRACE_ERROR("CBrowserCtrl::UninstallCBTHook", "use counter below 1", g_cbt_hook_users.load());
      return;
    }
    const int32_t users = --g_cbt_hook_users;
    // A null window must not reach the predicate, where it would equal the null owner of a watch
    // without an owner entry.
    if (browser_window) {
      UnhookWinEvents(ForgetToolWindows([browser_window](HWND, HWND owner) { return owner == browser_window; }));
    }
    HHOOK hook = g_cbt_hook.load();
    // The last user also ends the watches that are left. The handles are copied and both maps
    // emptied under the lock, and the unhooking follows after it.
    if (hook && users == 0) {
      UnhookWindowsHookEx(hook);
      g_cbt_hook = nullptr;
      std::vector<HWINEVENTHOOK> hooks;
      {
        ExclusiveLock exclusive(&g_tool_window_lock);
        for (const auto& [event_hook, tool_window] : g_tool_window_hooks) hooks.push_back(event_hook);
        g_tool_window_hooks.clear();
        g_tool_window_owners.clear();
      }
      UnhookWinEvents(hooks);
    }
    TRACE_FLOW("CBrowserCtrl::UninstallCBTHook", users);
  });
}

LRESULT CALLBACK CBrowserCtrl::CBTProc(int code, WPARAM wparam, LPARAM lparam) {
  Guarded("CBrowserCtrl::CBTProc", [&] {
    const HWND hwnd = reinterpret_cast<HWND>(wparam);
    if (code == HCBT_DESTROYWND) {
      // A destroyed window may never have been shown. Its watch goes now, before Windows can give
      // the same handle value to another window.
      UnhookWinEvents(ForgetToolWindows([hwnd](HWND tool_window, HWND) { return tool_window == hwnd; }));
      return;
    }
    if (code != HCBT_CREATEWND) return;
    // The parent is read from the creation parameters, because this notification comes before the
    // window has received its first messages.
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lparam);
    const HWND parent = create && create->lpcs ? create->lpcs->hwndParent : nullptr;
    const std::wstring class_name = ClassNameOf(hwnd);
    if (class_name == kRenderWidgetClass && parent && IsWindow(parent)) {
      // Keeps the page above the host's window.
      SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    }
    // The class name alone is not enough, as Chromium gives it to ordinary top-level windows too;
    // the tool window style tells the drop-downs and similar popups apart.
    if (class_name != kToolWindowClass || !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) return;
    const HWND owner = IsWindow(hwnd) ? parent : nullptr;
    if (!owner) return;
    // The owner must be a registered main browser window, since the message posted on showing is
    // answered by that window's replaced procedure. Outside seamless mode no watch is set.
    CBrowserCtrl* control = g_widget_win_controls.Find(owner);
    if (!control || !control->seamless_ || !IsWindow(owner)) {
      TRACE_FLOW("CBrowserCtrl::CBTProc", "tool window not watched", static_cast<const void*>(owner));
      return;
    }
    ExclusiveLock exclusive(&g_tool_window_lock);
    // The hook reports every window shown on this thread and not just the new one, so the handler
    // compares handles. Being out of context, it is called from the thread's message loop and not
    // from within the showing itself.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr,
                                         &CBrowserCtrl::ToolWindowShowWinEventProc, GetCurrentProcessId(),
                                         GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
    if (!hook) {
      TRACE_ERROR("CBrowserCtrl::CBTProc", GetLastError(), "SetWinEventHook");
      return;
    }
    g_tool_window_hooks[hook] = hwnd;
    g_tool_window_owners[hwnd] = owner;
    TRACE_FLOW("CBrowserCtrl::CBTProc", "tool window watched", static_cast<const void*>(hwnd));
  });
  // Reached on every path, exceptions included, and returns the next hook's answer, so this hook
  // never blocks a window operation itself.
  return CallNextHookEx(g_cbt_hook.load(), code, wparam, lparam);
}

void CALLBACK CBrowserCtrl::ToolWindowShowWinEventProc(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG id_object,
                                                      LONG id_child, DWORD, DWORD) {
  Guarded("CBrowserCtrl::ToolWindowShowWinEventProc", [&] {
    // Lets through the window as a whole; the same event is also raised for parts of a window,
    // such as its scroll bars or child elements.
    if (event != EVENT_OBJECT_SHOW || id_object != OBJID_WINDOW || id_child != CHILDID_SELF) {
      TRACE_FLOW("CBrowserCtrl::ToolWindowShowWinEventProc", "ignored", event, id_object, id_child);
      return;
    }
    HWND owner = nullptr;
    {
      ExclusiveLock exclusive(&g_tool_window_lock);
      auto it = g_tool_window_hooks.find(hook);
      // With tool windows A and B watched, showing B calls this once for each hook. The hook of A
      // finds A in the map, which is not B, and keeps waiting; the hook of B matches and goes on.
      if (it == g_tool_window_hooks.end() || it->second != hwnd) {
        TRACE_FLOW("CBrowserCtrl::ToolWindowShowWinEventProc", "not a watched tool window",
                   static_cast<const void*>(hwnd));
        return;
      }
      auto owner_entry = g_tool_window_owners.find(hwnd);
      if (owner_entry != g_tool_window_owners.end()) {
        owner = owner_entry->second;
        g_tool_window_owners.erase(owner_entry);
      } else {
        TRACE_FLOW("CBrowserCtrl::ToolWindowShowWinEventProc", "no owner");
      }
      g_tool_window_hooks.erase(it);
    }
    // Each watch fires once.
    UnhookWinEvents({hook});
    // Posted, so that the activation and focus changes run later from the owner's own message
    // handling and not inside this callback.
    if (owner && IsWindow(owner) && !PostMessageW(owner, WM_TOOL_WINDOW_SHOWN, 0, 0)) {
      TRACE_ERROR("CBrowserCtrl::ToolWindowShowWinEventProc", GetLastError(), "PostMessageW");
    }
  });
}

// --- The main browser's window -------------------------------------------------------------------------

void CBrowserCtrl::HookWidgetWinWndProc() {
  TRACE_FLOW("CBrowserCtrl::HookWidgetWinWndProc", static_cast<const void*>(browser_window_));
  if (!browser_window_) {
    TRACE_ERROR("CBrowserCtrl::HookWidgetWinWndProc", "no browser window");
    return;
  }
  // Subclassing twice would save our own procedure as Chromium's, and CallChromium would then call
  // itself without end.
  if (browser_window_proc_) return;
  ExclusiveLock exclusive(&g_widget_win_controls.lock);
  // Registered before the procedure is swapped, so the first message that reaches WidgetWinWndProc
  // already belongs to a control.
  g_widget_win_controls.controls[browser_window_] = this;
  Subclass(browser_window_, kWidgetWinProcProperty, &CBrowserCtrl::WidgetWinWndProc, &browser_window_proc_);
}

void CBrowserCtrl::UnhookWidgetWinWndProc() {
  if (!browser_window_proc_) return;
  if (!browser_window_) {
    TRACE_ERROR("CBrowserCtrl::UnhookWidgetWinWndProc", "no browser window");
    return;
  }
  // The procedure goes back first and the map entry second. Where another subclass keeps ours in
  // the chain, the missing entry turns WidgetWinWndProc into a plain pass-on.
  Unsubclass("CBrowserCtrl::UnhookWidgetWinWndProc", browser_window_, kWidgetWinProcProperty,
             &CBrowserCtrl::WidgetWinWndProc, &browser_window_proc_);
  ExclusiveLock exclusive(&g_widget_win_controls.lock);
  g_widget_win_controls.controls.erase(browser_window_);
}

LRESULT CALLBACK CBrowserCtrl::WidgetWinWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // True means that the message ends here with result 0 and Chromium does not see it. An exception
  // counts as not consumed, so Chromium still gets the message.
  const bool consumed = Guarded("CBrowserCtrl::WidgetWinWndProc", false, [&] {
    CBrowserCtrl* control = g_widget_win_controls.Find(hwnd);
    return control && control->HandleWidgetWinMessage(hwnd, message, wparam, lparam);
  });
  if (consumed) return 0;
  return CallChromium(kWidgetWinProcProperty, hwnd, message, wparam, lparam);
}

bool CBrowserCtrl::HandleWidgetWinMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Windows gives the same number for the same text in every process of the session, which lets
  // another program send this message. After a failure the number is still 0 and the next message
  // tries again.
  if (g_parent_destroying_message == 0) g_parent_destroying_message = RegisterWindowMessageW(kParentDestroyingMessage);
  if (message == WM_RESTORE_FOCUS) {
    const HWND target = reinterpret_cast<HWND>(wparam);
    if (!IsWindow(target) || !OnCurrentThread(target)) {
      TRACE_FLOW("CBrowserCtrl::WidgetWinWndProc", "focus target gone or of another thread",
                 static_cast<const void*>(target));
      return true;
    }
    SetFocus(target);
    TRACE_FLOW("CBrowserCtrl::WidgetWinWndProc", "focus restored", GetFocus() == target);
    return false;
  }
  if (g_parent_destroying_message != 0 && message == g_parent_destroying_message) {
    OnParentDestroying(lparam);
    return true;
  }
  if (message == WM_TOOL_WINDOW_SHOWN) {
    OnToolWindowShown(hwnd);
    return true;
  }
  // WM_CHILDACTIVATE is turned into the activation values above for the host, and Chromium does
  // not see it, whether or not the pipe took the message.
  if (!seamless_ && message == WM_CHILDACTIVATE) {
    if (pipe_client_ && !pipe_client_->SendMessage_Type10C2H(browser_id_.load(), kActivateMessage, kActivateWParam, 0)) {
      TRACE_ERROR("CBrowserCtrl::WidgetWinWndProc", "activation not queued");
    }
    return true;
  }
  // Withholding WM_DESTROY does not save the window, which Windows destroys all the same; it keeps
  // the message from Chromium's procedure, while WM_NCDESTROY still gets there.
  if (seamless_ && message == WM_DESTROY && IsMonitorLayoutChanged()) {
    TRACE_FLOW("CBrowserCtrl::WidgetWinWndProc", "WM_DESTROY withheld after a monitor layout change");
    return true;
  }
  return false;
}

void CBrowserCtrl::OnParentDestroying(LPARAM lparam) {
  if (pipe_disconnecting_) {
    TRACE_FLOW("CBrowserCtrl::OnParentDestroying", "pipe disconnecting", static_cast<int64_t>(lparam));
    return;
  }
  if (!host_window_ || !IsWindow(host_window_)) {
    TRACE_FLOW("CBrowserCtrl::OnParentDestroying", "no host window", static_cast<int64_t>(lparam));
    return;
  }
  const HWND old_parent = GetParent(host_window_);
  if (!old_parent) {
    TRACE_FLOW("CBrowserCtrl::OnParentDestroying", "host window has no parent", static_cast<int64_t>(lparam));
    return;
  }
  // Windows destroys child windows along with their parent, so the host window is taken out before
  // that happens. It is hidden first, or it would show for a moment as a free top-level window.
  ShowWindow(host_window_, SW_HIDE);
  SetParent(host_window_, nullptr);
  detached_ = true;
  TRACE_FLOW("CBrowserCtrl::OnParentDestroying", "detached", static_cast<const void*>(old_parent),
             static_cast<int64_t>(lparam), browser_id_.load(), visible_);
}

void CBrowserCtrl::OnToolWindowShown(HWND hwnd) {
  if (!seamless_) {
    TRACE_FLOW("CBrowserCtrl::OnToolWindowShown", "not seamless");
    return;
  }
  HWND root = GetAncestor(hwnd, GA_ROOT);
  if (!root || !IsWindow(root)) root = hwnd;
  // Read before the calls below, since activating the root window moves the focus away from where
  // the user had it.
  const HWND focus = GetFocus();
  if (IsIconic(root)) ShowWindow(root, SW_RESTORE);
  const BOOL to_top = BringWindowToTop(root);
  const BOOL foreground = SetForegroundWindow(root);
  const HWND previous_active = SetActiveWindow(root);
  const HWND previous_focus = SetFocus(root);
  // When nothing on this thread had the focus at the start, the window that SetFocus has just
  // displaced is taken instead.
  const HWND target = focus ? focus : previous_focus;
  if (target && target != root && IsWindow(target)) {
    if (!OnCurrentThread(target)) {
      TRACE_FLOW("CBrowserCtrl::OnToolWindowShown", "focus of another thread", static_cast<const void*>(target));
    } else if (!PostMessageW(hwnd, WM_RESTORE_FOCUS, reinterpret_cast<WPARAM>(target), 0)) {
      TRACE_ERROR("CBrowserCtrl::OnToolWindowShown", GetLastError(), "PostMessageW");
    }
  }
  TRACE_FLOW("CBrowserCtrl::OnToolWindowShown", static_cast<const void*>(root), to_top != FALSE, foreground != FALSE,
             static_cast<const void*>(previous_active), static_cast<const void*>(target));
}

// --- The render widget ---------------------------------------------------------------------------------

void CBrowserCtrl::HookWndProc() {
  HWND found = nullptr;
  if (browser_window_) {
    // Chromium may use the browser window itself as the render widget. EnumChildWindows would not
    // report that case, because it visits descendants and leaves out the window it is given.
    if (IsBrowserSrvWindow(browser_window_)) {
      found = browser_window_;
    } else {
      EnumChildWindows(browser_window_, &EnumBrowserSrvWindowProc, reinterpret_cast<LPARAM>(&found));
    }
  }
  TRACE_FLOW("CBrowserCtrl::HookWndProc", static_cast<const void*>(browser_window_), static_cast<const void*>(found));
  // When the widget changes from A to B, A is released and B is subclassed below. The argument is
  // false because the browser lives on: an empty map between the two steps must not end the
  // message loop.
  if (found != render_widget_window_) {
    UnhookWndProc(false);
    render_widget_window_ = found;
  }
  // The widget is the same as before and already subclassed, which is the usual outcome when a
  // load starts without a new widget.
  if (render_widget_proc_) return;
  if (!render_widget_window_) {
    TRACE_ERROR("CBrowserCtrl::HookWndProc", "no render widget");
    return;
  }
  ExclusiveLock exclusive(&g_render_widget_controls.lock);
  g_render_widget_controls.controls[render_widget_window_] = this;
  Subclass(render_widget_window_, kRenderWidgetProcProperty, &CBrowserCtrl::RenderWidgetWndProc,
           &render_widget_proc_);
}

void CBrowserCtrl::UnhookWndProc(bool end_loop_when_last) {
  TRACE_FLOW("CBrowserCtrl::UnhookWndProc", static_cast<const void*>(render_widget_window_), end_loop_when_last);
  if (!render_widget_window_) {
    TRACE_ERROR("CBrowserCtrl::UnhookWndProc", "no render widget");
    return;
  }
  // The window may be known without being subclassed; the map entry is erased in either case.
  if (render_widget_proc_) {
    Unsubclass("CBrowserCtrl::UnhookWndProc", render_widget_window_, kRenderWidgetProcProperty,
               &CBrowserCtrl::RenderWidgetWndProc, &render_widget_proc_);
  }
  bool last = false;
  {
    ExclusiveLock exclusive(&g_render_widget_controls.lock);
    g_render_widget_controls.controls.erase(render_widget_window_);
    // Read under the same lock as the erase, so the answer belongs to this removal. The decision
    // on the message loop is taken after the lock is released.
    last = g_render_widget_controls.controls.empty();
  }
  // The closing instance still counts until its last browser has closed: any other instance, with a page or
  // without, keeps the loop running.
  if (last && end_loop_when_last && ProcessInstances::Live() <= 1) {
    TRACE_FLOW("CBrowserCtrl::UnhookWndProc", "last render widget: the message loop ends");
    CefQuitMessageLoop();
  }
}

LRESULT CALLBACK CBrowserCtrl::RenderWidgetWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Guarded("CBrowserCtrl::RenderWidgetWndProc", [&] {
    // Only mouse moves are copied. Every message, these included, still goes to Chromium at the
    // end.
    if (message != WM_MOUSEMOVE) return;
    CBrowserCtrl* control = g_render_widget_controls.Find(hwnd);
    if (!control || control->seamless_ || !control->host_parent_) return;
    POINT position{PositionX(lparam), PositionY(lparam)};
    // Changes the point from the widget's client area to that of the host's parent: with the
    // widget 100 right of and 50 below that origin, a move at (10, 20) is reported as (110, 70).
    MapWindowPoints(hwnd, control->host_parent_, &position, 1);
    // Posted, so the page does not wait for the receiver. wparam passes unchanged, as it holds the
    // state of the buttons and modifier keys.
    PostMessageW(control->host_parent_, WM_MOUSEMOVE, wparam, MAKELPARAM(position.x, position.y));
  });
  return CallChromium(kRenderWidgetProcProperty, hwnd, message, wparam, lparam);
}

// --- Popups ----------------------------------------------------------------------------------------------

void CBrowserCtrl::BrowserSetParent(CefRefPtr<CefBrowser> browser, HWND* previous_parent) {
  *previous_parent = nullptr;
  const HWND window = browser ? browser->GetHost()->GetWindowHandle() : nullptr;
  TRACE_FLOW("CBrowserCtrl::BrowserSetParent", static_cast<const void*>(window), static_cast<const void*>(host_parent_));
  // A window that already sits in the host window is left alone, and the caller gets null as its
  // previous parent.
  if (!window || GetParent(window) == host_window_) return;
  // A window must be a child by style before it gets a parent, so WS_POPUP is exchanged for
  // WS_CHILD ahead of SetParent. Without a parent the reverse step follows after the call.
  if (host_parent_) {
    SetWindowLongPtrW(window, GWL_STYLE,
                      (GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD);
  }
  // SetParent returns null on failure but also when there was no parent before. With the last
  // error cleared first, a value other than 0 afterwards means failure.
  SetLastError(0);
  *previous_parent = SetParent(window, host_parent_);
  if (!*previous_parent && GetLastError() != 0) {
    TRACE_ERROR("CBrowserCtrl::BrowserSetParent", GetLastError(), "SetParent");
  }
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX);
  // Windows does not adjust the style when a window moves to the desktop, so the child bit is
  // taken off here.
  if (!host_parent_) style &= ~static_cast<LONG_PTR>(WS_CHILD);
  SetWindowLongPtrW(window, GWL_STYLE, style);
  RECT client{};
  GetClientRect(window, &client);
  // SWP_FRAMECHANGED makes the changed style take effect on the frame. The old client size becomes
  // the full window size, so an 800 by 600 client area gives an 800 by 600 window at (50, 50),
  // measured from the parent's client area or, without a parent, from the screen.
  if (!SetWindowPos(window, nullptr, 50, 50, client.right - client.left, client.bottom - client.top,
                    SWP_FRAMECHANGED)) {
    TRACE_ERROR("CBrowserCtrl::BrowserSetParent", GetLastError(), "SetWindowPos");
  }
}
