#include "browser/browser_ctrl.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "channel/browser_pipe_client.h"
#include "channel/pdu.h"
#include "foundation/guarded.h"
#include "foundation/lockdown_policy.h"
#include "foundation/process_exit.h"
#include "foundation/redact.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"
#include "include/base/cef_bind.h"
#include "include/cef_values.h"
#include "include/wrapper/cef_closure_task.h"

NUV_TRACE_FILE("browser_ctrl.cpp")

namespace {

constexpr DWORD kBrowserWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
constexpr uint32_t kStatusErrorCode = 0xFFFFFFFF;
// Answers a set-URL that a newer one replaced before any navigation.
constexpr uint32_t kSupersededSetURLCode = 0xFFFFFFFE;
// Set-URLs whose requests have not come yet that are remembered; a burst of more forgets the oldest.
constexpr size_t kMaxHostAddresses = 32;
constexpr char kPageBridgeScriptFile[] = "\\VDIWebview.js";

// Removes one trailing "/".
std::wstring WithoutTrailingSlash(const std::wstring& url) {
  if (!url.empty() && url.back() == L'/') return url.substr(0, url.size() - 1);
  return url;
}

}  // namespace

bool CefWrapper::CurrentlyOn(CefThreadId thread_id) {
  return CefCurrentlyOn(thread_id);
}

bool CefWrapper::PostTask(CefThreadId thread_id, const base::RepeatingClosure& closure) {
  return CefPostTask(thread_id, closure);
}

bool CefWrapper::PostTask(CefThreadId thread_id, base::OnceClosure closure) {
  return CefPostTask(thread_id, std::move(closure));
}

// Construct on the UI thread: Windows ties the CBT hook to the thread that installs it, and the
// destructor posts its release to that thread.
CBrowserCtrl::CBrowserCtrl(HWND host_window, std::shared_ptr<BrowserPipeClient> pipe_client,
                           NuvBrowserCefHandler::Delegate* next_delegate, std::wstring cache_path)
    : host_window_(host_window),
      pipe_client_(std::move(pipe_client)),
      next_delegate_(next_delegate),
      cache_path_(std::move(cache_path)),
      cef_wrapper_(std::make_unique<CefWrapper>()) {
  TRACE_FLOW("CBrowserCtrl::CBrowserCtrl", static_cast<const void*>(host_window_), cache_path_);
  InstallCBTHook();
  TRACE_FLOW("CBrowserCtrl::CBrowserCtrl", "exit", cbt_hook_taken_);
}

CBrowserCtrl::~CBrowserCtrl() {
  TRACE_FLOW("CBrowserCtrl::~CBrowserCtrl", static_cast<const void*>(this));
  // The hooks belong to the UI thread (Windows refuses to remove them from another): usually the use was
  // given back there when the last browser closed; a control whose browser never closed gives it back in
  // a task there.
  if (cbt_hook_taken_) {
    cbt_hook_taken_ = false;
    // The task is a static function that gets only the window handle, because this object no
    // longer exists when it runs.
    if (!CefPostTask(TID_UI, base::BindOnce(&CBrowserCtrl::ReleaseCBTHookUse, browser_window_))) {
      TRACE_ERROR("CBrowserCtrl::~CBrowserCtrl", "CBT hook use not given back: no UI thread");
    }
  }
  // A delayed cancel that fires later finds nothing of this control.
  pending_certificates_->ReleaseAll();
  // Stopped when the main browser closed; this only catches a control whose browser never did.
  Guarded("CBrowserCtrl::~CBrowserCtrl", [&] { screenshot_sync_.StopSync(); });
  pipe_client_.reset();
  // A plain pointer, so clearing it frees nothing; the references dropped around it are those to
  // the pipe client, the browser, the next delegate and the request context.
  handler_ = nullptr;
  main_browser_ = nullptr;
  next_delegate_ = nullptr;
  request_context_ = nullptr;
}

// Stores the pointer without taking a reference. The handler's lifetime is settled later, either
// by CEF after CreateBrowser or by ReleaseUnusedHandler.
void CBrowserCtrl::SetHandler(NuvBrowserCefHandler* handler) {
  handler_ = handler;
}

bool CBrowserCtrl::ReleaseUnusedHandler() {
  // Once CEF has been given the handler, its references decide when the handler dies, so this
  // method must leave it alone.
  if (!handler_ || handler_given_to_cef_) return false;
  TRACE_FLOW("CBrowserCtrl::ReleaseUnusedHandler", static_cast<const void*>(handler_));
  // Nothing counted the handler yet: this reference is its first and last.
  CefRefPtr<NuvBrowserCefHandler> last(handler_);
  // The object is still held by |last| here and is freed when |last| leaves scope. That may also
  // drop the handler's hold on this control, so no member may be touched after this point.
  handler_ = nullptr;
  return true;
}

bool CBrowserCtrl::Initialize() {
  TRACE_FLOW("CBrowserCtrl::Initialize", static_cast<const void*>(handler_));
  return true;
}

void CBrowserCtrl::TakeBrowserIdFromPipeName() {
  // Zero means that no id is known yet. An id already set by OnBrowserCreate or OnSetBrowserId
  // wins over the one in the pipe name.
  if (browser_id_.load() != 0 || !pipe_client_) return;
  try {
    browser_id_ = GetBrowserIDFromPipeName(pipe_client_->GetPipeName());
    TRACE_FLOW("CBrowserCtrl::CreateBrowser", "browser id from pipe name", browser_id_.load());
  } catch (const std::exception& e) {
    // A start with another first argument has no browser id in its pipe name; the host's own commands
    // may still give one.
    TRACE_ERROR("CBrowserCtrl::CreateBrowser", "no browser id in pipe name", e.what());
  }
}

// Runs in a fixed order: window placement, browser id, settings, request context, data for the
// renderer, then the request itself. A true result does not mean that a browser exists yet;
// main_browser_ stays null until BrowserCreated runs.
bool CBrowserCtrl::CreateBrowser(const std::wstring& url) {
  TRACE_FLOW("CBrowserCtrl::CreateBrowser", RedactForLogW(url));
  RECT client{};
  GetClientRect(host_window_, &client);

  CefWindowInfo window_info;
  window_info.SetAsChild(host_window_,
                         CefRect(client.left, client.top, client.right - client.left, client.bottom - client.top));
  // SetAsChild fills in a style of its own, so this assignment has to come after it.
  window_info.style = kBrowserWindowStyle;
  window_info.ex_style = 0;

  if (!handler_) {
    TRACE_KMO_FAILURE("CBrowserCtrl::CreateBrowser", "no handler");
    return false;
  }

  // Done before the request, because BrowserCreated puts this id into its answer to the host.
  TakeBrowserIdFromPipeName();

  LockdownPolicy* policy = LockdownPolicy::GetInstance();
  CefBrowserSettings browser_settings;
  if (policy->ShouldDisableJavascript()) browser_settings.javascript = STATE_DISABLED;

  CefRequestContextSettings context_settings;
  CefString(&context_settings.cache_path) = cache_path_;
  if (!cache_path_.empty()) {
    // Session cookies can only outlive the process when there is a cache directory to store them
    // in; without a path CEF keeps the context's data in memory.
    context_settings.persist_session_cookies = 1;
    TRACE_KMO_EVENT("CBrowserCtrl::CreateBrowser", "request context with cache path", cache_path_);
  } else {
    TRACE_KMO_EVENT("CBrowserCtrl::CreateBrowser", "request context without cache path");
  }
  // Set before the first call that passes the handler to CEF. It stays set even if the browser is
  // refused below, since CEF may have taken and released references by then.
  handler_given_to_cef_ = true;
  request_context_ = CefRequestContext::CreateContext(context_settings, handler_);
  set_system_proxy_setting(request_context_);

  // CEF hands this dictionary to the render process when the browser is created there, which is
  // how the script text and the policy values reach page-side code.
  CefRefPtr<CefDictionaryValue> extra_info = CefDictionaryValue::Create();
  const std::string script = ReadFileIntoString(GetExecutableDirectory() + kPageBridgeScriptFile);
  extra_info->SetString("VDIWebview", script);
  extra_info->SetBool("ServerClipboardEnabled", policy->IsServerClipboardEnabled());
  CefRefPtr<CefListValue> popup_acl = CefListValue::Create();
  const std::vector<std::wstring> acl = policy->GetLocalPopupAcl();
  for (size_t i = 0; i < acl.size(); ++i) popup_acl->SetString(i, acl[i]);
  extra_info->SetList("LocalPopupAcl", popup_acl);
  // Popups get a copy of their own, because the original is passed to CEF below. The false
  // argument keeps empty children, so an empty popup list still arrives as a list instead of a
  // missing key.
  handler_->SetPopupExtraInfo(extra_info->Copy(false));

  if (!CefBrowserHost::CreateBrowser(window_info, handler_, url, browser_settings, extra_info, request_context_)) {
    TRACE_KMO_FAILURE("CBrowserCtrl::CreateBrowser", "CEF refused the browser");
    return false;
  }
  TRACE_FLOW("CBrowserCtrl::CreateBrowser", "exit", browser_id_.load());
  return true;
}

void CBrowserCtrl::OnCefBrowserCreated(CefRefPtr<CefBrowser> browser) {
  if (!CefCurrentlyOn(TID_UI)) {
    // The bound reference keeps the control alive until the task has run on the UI thread.
    CefPostTask(TID_UI, base::BindOnce(&CBrowserCtrl::OnCefBrowserCreated, scoped_refptr<CBrowserCtrl>(this),
                                       browser));
    return;
  }
  if (!browser) return;
  // An exception must not unwind into CEF, which called this method, so it ends here as a trace.
  try {
    BrowserCreated(browser);
  } catch (const std::exception& e) {
    TRACE_ERROR("CBrowserCtrl::OnCefBrowserCreated", e.what());
  }
}

// The first browser reported while there is no main browser takes that role; each later one is
// moved into the host's parent window. Only the browser that becomes main triggers the
// create-browser response.
void CBrowserCtrl::BrowserCreated(CefRefPtr<CefBrowser> browser) {
  TRACE_FLOW("CBrowserCtrl::OnCefBrowserCreated", browser_id_.load(), browser->GetIdentifier());
  // A repeated report of the main browser skips the registration but is still passed on to the
  // next delegate.
  const bool same_as_main = main_browser_ && main_browser_->IsSame(browser);
  bool became_main = false;
  if (!same_as_main) {
    HWND previous_parent = nullptr;
    if (main_browser_) {
      BrowserSetParent(browser, &previous_parent);
    } else {
      main_browser_ = browser;
      state_ = 1;
      browser_window_ = browser->GetHost()->GetWindowHandle();
      became_main = true;
      HookWidgetWinWndProc();
      // Its answer is not needed: a manager that did not start sends nothing.
      screenshot_sync_.StartSync(browser->GetHost(), browser->GetIdentifier(), pipe_client_);
    }
    // A browser that is already listed is updated, not added again. RemoveBrowser erases a single
    // entry, so a duplicate would keep the list from ever becoming empty.
    if (BrowserEntry* entry = FindBrowser(browser)) {
      entry->previous_parent = previous_parent;
    } else {
      open_browsers_.push_back(BrowserEntry{browser, previous_parent, true});
    }
  }
  if (next_delegate_) next_delegate_->OnCefBrowserCreated(browser);
  if (became_main && pipe_client_) {
    TRACE_FLOW("CBrowserCtrl::OnCefBrowserCreated", "create-browser response", browser_id_.load());
    pipe_client_->SendMessage_CreateBrowserResponseC2H(browser_id_.load(), 0);
  }
}

void CBrowserCtrl::OnCefBrowserClosing(CefRefPtr<CefBrowser> browser) {
  TRACE_FLOW("CBrowserCtrl::OnCefBrowserClosing", browser ? browser->GetIdentifier() : 0);
}

void CBrowserCtrl::OnCefBrowserClosed(CefRefPtr<CefBrowser> browser) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefPostTask(TID_UI, base::BindOnce(&CBrowserCtrl::OnCefBrowserClosed, scoped_refptr<CBrowserCtrl>(this),
                                       browser));
    return;
  }
  if (!browser) return;
  try {
    BrowserClosed(browser);
  } catch (const std::exception& e) {
    TRACE_ERROR("CBrowserCtrl::OnCefBrowserClosed", e.what());
  }
}

// Closing a main browser with two popups brings three calls. The status message goes out once, for
// the main browser, while the next delegate hears only of the close that empties the list,
// whichever browser that is.
void CBrowserCtrl::BrowserClosed(CefRefPtr<CefBrowser> browser) {
  TRACE_FLOW("CBrowserCtrl::OnCefBrowserClosed", browser_id_.load(), browser->GetIdentifier());
  const bool is_popup = browser->IsPopup();
  if (!is_popup) {
    UnhookWndProc(true);
    UnhookWidgetWinWndProc();
    screenshot_sync_.StopSync();
  }
  RemoveBrowser(browser);
  if (open_browsers_.empty()) {
    main_browser_ = nullptr;
    request_context_ = nullptr;
    state_ = 0;
    // The hook is a UI-thread resource; the destructor runs on CEF's IO thread.
    UninstallCBTHook();
    // Moved to a local so that the member is already empty if the call leads back here, while the
    // local keeps the window's object alive until the call returns.
    scoped_refptr<NuvBrowserCefHandler::Delegate> next = std::move(next_delegate_);
    if (next) next->OnCefBrowserClosed(browser);
  }
  if (!is_popup && pipe_client_) {
    if (!pipe_client_->SendMessage_BrowserStatusErrorC2H(0, 0, kStatusErrorCode)) HandlePipeMsgError();
  }
  TRACE_FLOW("CBrowserCtrl::OnCefBrowserClosed", "exit", open_browsers_.size());
}

// Compares with IsSame, since CEF may present one browser through different wrapper objects. The
// returned pointer stays valid while the entry is listed, because std::list does not move its
// elements; RemoveBrowser ends its validity.
CBrowserCtrl::BrowserEntry* CBrowserCtrl::FindBrowser(CefRefPtr<CefBrowser> browser) {
  if (!browser) return nullptr;
  for (BrowserEntry& entry : open_browsers_) {
    if (entry.browser && entry.browser->IsSame(browser)) return &entry;
  }
  return nullptr;
}

void CBrowserCtrl::RemoveBrowser(CefRefPtr<CefBrowser> browser) {
  if (!browser) return;
  for (auto it = open_browsers_.begin(); it != open_browsers_.end(); ++it) {
    if (it->browser && it->browser->IsSame(browser)) {
      it->browser = nullptr;
      open_browsers_.erase(it);
      // The iterator is invalid after the erase, so the loop must not go on.
      return;
    }
  }
}

// The argument only has to be a listed browser; the close then goes to every browser in the list.
// An unknown or null browser closes nothing.
void CBrowserCtrl::CloseBrowser(CefRefPtr<CefBrowser> browser) {
  if (!FindBrowser(browser)) return;
  // A copy: a close may be reported while this loop runs and change the list.
  std::vector<CefRefPtr<CefBrowser>> browsers;
  for (const BrowserEntry& entry : open_browsers_) browsers.push_back(entry.browser);
  for (const CefRefPtr<CefBrowser>& listed : browsers) {
    TRACE_FLOW("CBrowserCtrl::CloseBrowser", listed->GetIdentifier());
    // True forces the close, so a page's beforeunload handler cannot hold it up. Entries leave the
    // list later, in BrowserClosed.
    listed->GetHost()->CloseBrowser(true);
  }
}

void CBrowserCtrl::CloseDevToolsWindows() {
  for (const BrowserEntry& entry : open_browsers_) {
    CefRefPtr<CefBrowserHost> host = entry.browser ? entry.browser->GetHost() : nullptr;
    if (host && host->HasDevTools()) {
      TRACE_FLOW("CBrowserCtrl::CloseDevToolsWindows", entry.browser->GetIdentifier());
      host->CloseDevTools();
    }
  }
}

bool CBrowserCtrl::DestroyBrowser() {
  TRACE_FLOW("CBrowserCtrl::DestroyBrowser", state_);
  CancelSignInDialogs();
  SetLastError(0);
  if (!SetParent(host_window_, nullptr) && GetLastError() != 0) {
    TRACE_ERROR("CBrowserCtrl::DestroyBrowser", GetLastError(), "SetParent");
  }
  bool closing = false;
  if (state_ == 1 && main_browser_) {
    CloseBrowser(main_browser_);
    closing = true;
  }
  TRACE_FLOW("CBrowserCtrl::DestroyBrowser", "exit", closing);
  return closing;
}

void CBrowserCtrl::HandlePipeMsgError() {
  TRACE_ERROR("CBrowserCtrl::HandlePipeMsgError", "a report to the host could not be queued");
  EndProcessWithCode(1);
}

bool CBrowserCtrl::NewBrowserWindow(uint16_t browser_id, const std::wstring& url) {
  TRACE_FLOW("CBrowserCtrl::NewBrowserWindow", browser_id, RedactForLogW(url));
  if (url.empty() || url == L"about:blank") return true;
  // The limit counts UTF-8 bytes, so it is checked after the conversion: "é" is one wide character
  // but two bytes.
  const std::string url_utf8 = WStringToUtf8(url);
  if (url_utf8.size() > pdu::kMaxCountedTextSize) {
    // A page can make an address longer than one PDU holds; that is no pipe failure and must not end the
    // process. The navigation is still cancelled.
    TRACE_ERROR("CBrowserCtrl::NewBrowserWindow", "URL too long for the host", static_cast<uint64_t>(url_utf8.size()));
    return true;
  }
  if (pipe_client_ && !pipe_client_->SendMessage_BrowserNewWindowC2H(browser_id, url_utf8.c_str())) {
    TRACE_ERROR("CBrowserCtrl::NewBrowserWindow", "new-window request not queued");
    HandlePipeMsgError();
  }
  return true;
}

bool CBrowserCtrl::IsSameURL(const std::wstring& a, const std::wstring& b) {
  if (a.empty() || b.empty()) return false;
  return WithoutTrailingSlash(a) == WithoutTrailingSlash(b);
}

void CBrowserCtrl::ResizeBrowser() {
  RECT client{};
  GetClientRect(host_window_, &client);
  // Null until BrowserCreated has run; a resize before that has nothing to fit.
  if (!browser_window_) return;
  SetWindowPos(browser_window_, nullptr, client.left, client.top, client.right - client.left,
               client.bottom - client.top, SWP_NOZORDER);
}

std::wstring CBrowserCtrl::GetCurrentURL() {
  // The copy is made under the lock, so a set-URL command on another thread cannot change the
  // string while it is read.
  std::lock_guard<std::mutex> lock(navigation_lock_);
  return current_url_;
}

bool CBrowserCtrl::IsSetURLOutstanding() {
  std::lock_guard<std::mutex> lock(navigation_lock_);
  return set_url_outstanding_;
}

void CBrowserCtrl::SetMonitorLayoutChanged(bool changed) {
  // The flag lives with the next delegate. After the last browser has closed there is none: a
  // change is then dropped, and the query below answers false.
  if (next_delegate_) next_delegate_->SetMonitorLayoutChanged(changed);
}

bool CBrowserCtrl::IsMonitorLayoutChanged() {
  return next_delegate_ ? next_delegate_->IsMonitorLayoutChanged() : false;
}

CefThreadId CBrowserCtrl::GetDeleteThreadId() const {
  return TID_IO;
}

// Host commands.

void CBrowserCtrl::OnBrowserCreate(uint16_t browser_id) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserCreate", browser_id);
  browser_id_ = browser_id;
}

void CBrowserCtrl::OnSetBrowserId(uint16_t browser_id) {
  TRACE_FLOW("CBrowserCtrl::OnSetBrowserId", browser_id);
  browser_id_ = browser_id;
}

void CBrowserCtrl::OnBrowserDestroy(uint16_t browser_id) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserDestroy", browser_id);
}

void CBrowserCtrl::OnBrowserDirectionalNav(uint16_t browser_id, int16_t direction) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserDirectionalNav", browser_id, direction);
  // Minus one goes back and one goes forward; other values are rejected before the browser is
  // touched.
  if (direction != -1 && direction != 1) {
    TRACE_ERROR("CBrowserCtrl::OnBrowserDirectionalNav", "unknown direction", direction);
    return;
  }
  if (!main_browser_) return;
  if (direction == -1) {
    main_browser_->GoBack();
  } else {
    main_browser_->GoForward();
  }
}

void CBrowserCtrl::OnBrowserPipeConnect() {
  TRACE_FLOW("CBrowserCtrl::OnBrowserPipeConnect");
  // The browser starts without an address; the page to show comes later through OnBrowserSetURL.
  // If CEF refuses the request, the process ends just as it does for a lost pipe.
  if (!CreateBrowser(std::wstring())) HandlePipeMsgError();
}

void CBrowserCtrl::OnBrowserPipeDisconnect() {
  TRACE_FLOW("CBrowserCtrl::OnBrowserPipeDisconnect", state_);
  // Set before the close begins, so that code running during the close already sees it.
  pipe_disconnecting_ = true;
  DestroyBrowser();
}

void CBrowserCtrl::OnBrowserPipeError() {
  TRACE_FLOW("CBrowserCtrl::OnBrowserPipeError");
  HandlePipeMsgError();
}

void CBrowserCtrl::OnBrowserServerDelegatedNegotiateKerberos(uint16_t browser_id, bool enabled) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserServerDelegatedNegotiateKerberos", browser_id, enabled);
  if (handler_) handler_->SetServerDelegatedNegotiateKerberos(enabled);
}

void CBrowserCtrl::OnBrowserSetURL(uint16_t browser_id, const std::wstring& url) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetURL", browser_id, RedactForLogW(url));
  if (url.empty()) return;
  // Kept as CEF will report the navigation's request and the committed frame.
  const std::wstring address = NavigationAddress(url);
  bool superseded = false;
  {
    std::lock_guard<std::mutex> lock(navigation_lock_);
    superseded = set_url_outstanding_;
    set_url_outstanding_ = true;
    current_url_ = address;
    ++set_url_count_;
    // Addresses whose navigations never reach the network (never-valid ones, say) would stay for good.
    if (host_addresses_.size() == kMaxHostAddresses) host_addresses_.pop_front();
    host_addresses_.push_back(address);
  }
  if (superseded && pipe_client_ &&
      !pipe_client_->SendMessage_BrowserStatusSetURLResponseC2H(browser_id, 1, 0, kSupersededSetURLCode)) {
    TRACE_ERROR("CBrowserCtrl::OnBrowserSetURL", "set-URL response not queued");
    HandlePipeMsgError();
    return;
  }
  if (!main_browser_) {
    TRACE_KMO_FAILURE("CBrowserCtrl::OnBrowserSetURL", "no main browser");
    TRACE_ERROR("CBrowserCtrl::OnBrowserSetURL", "no main browser", browser_id);
    return;
  }
  try {
    if (CefRefPtr<CefFrame> frame = main_browser_->GetMainFrame()) frame->LoadURL(url);
    // A hidden overlay must not keep the keyboard; without a parent there is nobody to give it to.
    if (!visible_ && host_parent_) SetFocus(host_parent_);
  } catch (...) {
    TRACE_ERROR("CBrowserCtrl::OnBrowserSetURL", "load failed", RedactForLogW(url));
  }
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetURL", "exit");
}
