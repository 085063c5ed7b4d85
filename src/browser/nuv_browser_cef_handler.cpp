/*
 * Receives CEF's callbacks for a main browser and its popups, settles part of them here and puts
 * the rest to the delegate. Questions go to it on the calling thread, because CEF wants the answer
 * as the return value; created, closed, load, title and fullscreen notices go through Notify
 * methods that move to the UI thread first. The callbacks share some UI-thread state:
 * OnAfterCreated records the main window that DoClose spares, OnBeforeBrowse records the popups it
 * let through until OnBeforeClose forgets them, and the key handler and OnFullscreenModeChange
 * share the fullscreen flag. Resource callbacks arrive on CEF's IO thread and must keep off that
 * state.
 */
#include "browser/nuv_browser_cef_handler.h"

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "browser/nuv_browser_cef_handler_delegate.h"
#include "foundation/redact.h"
#include "foundation/guarded.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"
#include "include/cef_response.h"
#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

NUV_TRACE_FILE("nuv_browser_cef_handler.cpp")

namespace {

constexpr char kExitFullscreenScript[] = "document.webkitExitFullscreen();";
constexpr char kEnterFullscreenScript[] = "document.documentElement.requestFullscreen();";

constexpr int kHttpUnauthorized = 401;
// Lower case on purpose: OnResourceResponse lowers the received name before comparing, so a
// capital letter here would make the comparison fail for every header.
constexpr char kSetCookieHeader[] = "set-cookie";
// Ends inside the opened quote of the url value, and kCookieReportMiddle begins with the closing
// one. BuildCookieReport therefore has to insert the URL without quotes of its own.
constexpr char kCookieReportHead[] = "{ \"source\":\"clientCookies\", \"cmd\":\"setCookies\", \"url\":\"";
constexpr char kCookieReportMiddle[] = "\", \"cookies\":";
constexpr char kCookieReportTail[] = "}";

// A null browser counts as "not a popup", so callers that branch on false treat it like the main
// browser. A true answer also proves that the pointer is set, which DoClose, OnBeforeClose and
// OnBeforeBrowse rely on when they dereference it.
bool IsPopup(const CefRefPtr<CefBrowser>& browser) {
  return browser && browser->IsPopup();
}

// Dispositions that open a new tab, popup or window: those go to the delegate.
bool OpensNewTabOrWindow(cef_window_open_disposition_t disposition) {
  // Everything else, such as a navigation in the current tab, falls to the default, and
  // OnOpenURLFromTab then leaves it to CEF.
  switch (disposition) {
    case CEF_WOD_NEW_FOREGROUND_TAB:
    case CEF_WOD_NEW_BACKGROUND_TAB:
    case CEF_WOD_NEW_POPUP:
    case CEF_WOD_NEW_WINDOW:
      return true;
    default:
      return false;
  }
}

// Skipped when the browser has no focused frame.
void RunInFocusedFrame(const CefRefPtr<CefBrowser>& browser, const char* script) {
  // A null browser ends in the same skip as a missing frame. The focused frame may be a subframe,
  // in which case "document" in the script is that subframe's document and not the page's.
  CefRefPtr<CefFrame> frame = browser ? browser->GetFocusedFrame() : nullptr;
  if (!frame) {
    TRACE_FLOW("NuvBrowserCefHandler::RunInFocusedFrame", "no focused frame", script);
    return;
  }
  // Only hands the script to the renderer; it has not run when this returns, and no result comes
  // back. The URL and the line number 0 merely name the script's origin in error messages.
  frame->ExecuteJavaScript(script, frame->GetURL(), 0);
}

}  // namespace

NuvBrowserCefHandler::NuvBrowserCefHandler(Delegate* delegate, const std::wstring& cache_path)
    : delegate_(delegate), cache_path_(cache_path) {
  TRACE_FLOW("NuvBrowserCefHandler::NuvBrowserCefHandler", static_cast<const void*>(delegate));
}

NuvBrowserCefHandler::~NuvBrowserCefHandler() {
  TRACE_FLOW("NuvBrowserCefHandler::~NuvBrowserCefHandler");
  // Releases the delegate while the other members still exist. Left to the implicit destruction it
  // would go last, since it is the first member declared and members are destroyed in reverse
  // order.
  delegate_ = nullptr;
}

void NuvBrowserCefHandler::SetServerDelegatedNegotiateKerberos(bool enabled) {
  TRACE_FLOW("NuvBrowserCefHandler::SetServerDelegatedNegotiateKerberos", enabled);
  // No lock is involved: a 401 being handled on the IO thread at this moment sees either the old
  // or the new value.
  server_delegated_negotiate_kerberos_.store(enabled);
}

bool NuvBrowserCefHandler::IsServerDelegatedNegotiateKerberos() const {
  return server_delegated_negotiate_kerberos_.load();
}

// CefClient methods:

bool NuvBrowserCefHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                    CefProcessId source_process,
                                                    CefRefPtr<CefProcessMessage> message) {
  return Guarded("NuvBrowserCefHandler::OnProcessMessageReceived", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnProcessMessageReceived", source_process,
               message ? message->GetName().ToWString() : std::wstring());
    // False tells CEF that the message was not handled; that is also the answer without a delegate
    // or after an exception.
    return delegate_ && delegate_->OnProcessMessageReceived(browser, frame, source_process, message);
  });
}

// CefLifeSpanHandler methods:

bool NuvBrowserCefHandler::OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                         int popup_id, const CefString& target_url,
                                         const CefString& target_frame_name,
                                         CefLifeSpanHandler::WindowOpenDisposition target_disposition,
                                         bool user_gesture, const CefPopupFeatures& popup_features,
                                         CefWindowInfo& /*window_info*/, CefRefPtr<CefClient>& /*client*/,
                                         CefBrowserSettings& /*settings*/,
                                         CefRefPtr<CefDictionaryValue>& extra_info,
                                         bool* /*no_javascript_access*/) {
  // A decision that threw refuses the popup: nobody allowed it.
  return Guarded("NuvBrowserCefHandler::OnBeforePopup", true, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnBeforePopup", popup_id, RedactForLogW(target_url.ToWString()),
               target_disposition, user_gesture);
    // Window info, client and settings stay as CEF gave them: an allowed popup gets this client.
    if (!delegate_) return false;
    // True cancels the popup. Letting it pass is not the last word: OnBeforeBrowse asks the
    // delegate again at the popup's first main-frame navigation, when a browser exists for it.
    const bool cancel = delegate_->OnBeforePopup(target_url, target_frame_name, target_disposition, popup_features);
    TRACE_FLOW("NuvBrowserCefHandler::OnBeforePopup", "cancel", cancel);
    // Each allowed popup gets a dictionary of its own, so a change made to one does not reach the
    // stored original or another popup. The false argument keeps empty child dictionaries and
    // lists in the copy. With nothing stored, extra_info stays as CEF passed it.
    if (!cancel && popup_extra_info_) extra_info = popup_extra_info_->Copy(false);
    return cancel;
  });
}

void NuvBrowserCefHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  Guarded("NuvBrowserCefHandler::OnAfterCreated", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnAfterCreated", browser ? browser->GetIdentifier() : 0, IsPopup(browser));
    // Popups also arrive here, so both tests are needed: the first keeps a popup's window out of
    // main_window_, the second keeps the first main browser's window if another non-popup browser
    // is created later.
    if (browser && !browser->IsPopup() && !main_window_) {
      main_window_ = browser->GetHost()->GetWindowHandle();
      TRACE_FLOW("NuvBrowserCefHandler::OnAfterCreated", "main window", static_cast<const void*>(main_window_));
    }
    // Sent for popups as well as for the main browser, and after main_window_ is set, so a
    // delegate that acts on the notice at once finds the handler's state complete.
    NotifyBrowserCreated(browser);
  });
}

bool NuvBrowserCefHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  return Guarded("NuvBrowserCefHandler::DoClose", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::DoClose", browser ? browser->GetIdentifier() : 0, IsPopup(browser));
    // A null browser also leaves here, which is why the browser can be dereferenced below without
    // a further check.
    if (!IsPopup(browser)) {
      // No close notification to the top-level window that holds the main browser (the instance window or,
      // once hosted, the host's window); CEF closes the browser without it.
      return true;
    }
    // A popup's own window becomes top-level again, so that the close notification goes to it.
    HWND window = browser->GetHost()->GetWindowHandle();
    // The comparison guards the main window: detaching it from its parent would tear the main
    // browser out of the window that holds it.
    if (window && window != main_window_) {
      // A null answer is also the previous parent of a window that has none: only a set error is a failure.
      SetLastError(ERROR_SUCCESS);
      // SetParent does not clear the last error on success, hence the reset just before. Example:
      // a popup window without a parent gives null with the error still 0, which passes as
      // success; null with a nonzero error is traced, and the close goes on either way.
      if (!SetParent(window, nullptr) && GetLastError() != ERROR_SUCCESS) {
        TRACE_ERROR("NuvBrowserCefHandler::DoClose", GetLastError(), "SetParent");
      }
    }
    // False lets CEF send its close notification to the top-level window above the browser, which
    // after the SetParent call is the popup's own window.
    return false;
  });
}

void NuvBrowserCefHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  Guarded("NuvBrowserCefHandler::OnBeforeClose", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnBeforeClose", browser ? browser->GetIdentifier() : 0, IsPopup(browser));
    // Keeps the set limited to living popups. A popup refused in OnBeforeBrowse was never
    // inserted, and erasing an absent identifier does nothing.
    if (IsPopup(browser)) popup_browser_ids_.erase(browser->GetIdentifier());
    NotifyBrowserClosed(browser);
  });
}

// CefDisplayHandler methods:

void NuvBrowserCefHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  Guarded("NuvBrowserCefHandler::OnTitleChange", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnTitleChange", IsPopup(browser), RedactForLogW(title.ToWString()));
    // Popup titles are traced but not reported, so a popup cannot replace the title that the
    // delegate shows for the main browser.
    if (!IsPopup(browser)) NotifyTitleChange(title);
  });
}

void NuvBrowserCefHandler::OnFullscreenModeChange(CefRefPtr<CefBrowser> /*browser*/, bool fullscreen) {
  Guarded("NuvBrowserCefHandler::OnFullscreenModeChange", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnFullscreenModeChange", fullscreen);
    // The page's real state overrides what HandleFullscreenKey assumed when it sent its script. It
    // also covers changes the page makes itself, without a key, so that the next F11 or ESC starts
    // from the right state.
    fullscreen_ = fullscreen;
    NotifyFullscreenModeChange(fullscreen);
  });
}

// CefLoadHandler methods:

void NuvBrowserCefHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading, bool can_go_back,
                                                bool can_go_forward) {
  Guarded("NuvBrowserCefHandler::OnLoadingStateChange", [&] {
    // Only traced; the delegate learns about loading from the start, end and error callbacks
    // instead.
    TRACE_FLOW("NuvBrowserCefHandler::OnLoadingStateChange", browser ? browser->GetIdentifier() : 0, is_loading,
               can_go_back, can_go_forward);
  });
}

void NuvBrowserCefHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       TransitionType transition_type) {
  Guarded("NuvBrowserCefHandler::OnLoadStart", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnLoadStart", IsPopup(browser), transition_type);
    // CEF calls this for each frame, and subframes are not filtered out, so a delegate that wants
    // page loads only has to look at the frame. Starts in popups stop here.
    if (!IsPopup(browser)) NotifyLoadStart(browser, frame, transition_type);
  });
}

void NuvBrowserCefHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     int http_status_code) {
  Guarded("NuvBrowserCefHandler::OnLoadEnd", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnLoadEnd", IsPopup(browser), http_status_code);
    // Unlike load starts, the ends of loads in popups are reported too. The delegate can therefore
    // receive an end for which it saw no start.
    NotifyLoadEnd(browser, frame, http_status_code);
  });
}

void NuvBrowserCefHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       ErrorCode error_code, const CefString& error_text,
                                       const CefString& failed_url) {
  Guarded("NuvBrowserCefHandler::OnLoadError", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnLoadError", error_code, error_text.ToWString(),
               RedactForLogW(failed_url.ToWString()));
    // An aborted load (a navigation replaced or cancelled) is no error to report. No error page is shown.
    if (error_code == ERR_ABORTED) return;
    NotifyLoadError(browser, frame, error_code, error_text, failed_url);
  });
}

// CefRequestHandler methods:

bool NuvBrowserCefHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefRequest> request, bool user_gesture, bool is_redirect) {
  return Guarded("NuvBrowserCefHandler::OnBeforeBrowse", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnBeforeBrowse", IsPopup(browser), user_gesture, is_redirect);
    // True only for the main frame of a popup whose identifier is not yet recorded. Example: popup
    // 7 navigates for the first time, count(7) is 0 and the delegate is asked; once 7 is inserted,
    // its next navigation gives 1 and takes the ordinary path. Subframes of a popup take the
    // ordinary path from the start.
    const bool popup_first_navigation = IsPopup(browser) && frame && frame->IsMain() &&
                                        popup_browser_ids_.count(browser->GetIdentifier()) == 0;
    if (!popup_first_navigation) return NotifyBeforeBrowse(browser, frame, request, is_redirect);

    // A missing request gives an empty URL, and the delegate is still asked, so it must cope with
    // an empty string.
    const std::wstring url = request ? request->GetURL().ToWString() : std::wstring();
    if (delegate_ && delegate_->OnPopupBeforeFirstNavigation(browser, url)) {
      TRACE_FLOW("NuvBrowserCefHandler::OnBeforeBrowse", "popup refused", RedactForLogW(url));
      // The forced close skips the page's unload handlers, so the refused page cannot hold the
      // popup open with a prompt. CEF closes the browser through the usual DoClose and
      // OnBeforeClose callbacks.
      browser->GetHost()->CloseBrowser(true);
      // Cancels the navigation itself; the close request alone would not stop it from going ahead.
      // The identifier stays unrecorded, so a further main-frame navigation before the close
      // completes would be put to the delegate again.
      return true;
    }
    // Recorded only after acceptance; without this every later main-frame navigation of the popup
    // would count as its first. The accepted navigation goes ahead without passing through
    // NotifyBeforeBrowse.
    popup_browser_ids_.insert(browser->GetIdentifier());
    return false;
  });
}

bool NuvBrowserCefHandler::OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            const CefString& target_url,
                                            CefRequestHandler::WindowOpenDisposition target_disposition,
                                            bool user_gesture) {
  return Guarded("NuvBrowserCefHandler::OnOpenURLFromTab", false, [&] {
    // False below lets CEF carry on with the navigation in the source browser; the delegate sees
    // only requests for a new tab, popup or window, and its true answer stops CEF from navigating.
    if (!OpensNewTabOrWindow(target_disposition)) {
      TRACE_FLOW("NuvBrowserCefHandler::OnOpenURLFromTab", "ignored disposition", target_disposition,
                 RedactForLog(target_url.ToString()));
      return false;
    }
    TRACE_FLOW("NuvBrowserCefHandler::OnOpenURLFromTab", target_disposition, user_gesture);
    return delegate_ &&
           delegate_->OnCefOpenURLFromTab(browser, frame, target_url, target_disposition, user_gesture);
  });
}

bool NuvBrowserCefHandler::GetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                                              bool is_proxy, const CefString& host, int port,
                                              const CefString& realm, const CefString& scheme,
                                              CefRefPtr<CefAuthCallback> callback) {
  return Guarded("NuvBrowserCefHandler::GetAuthCredentials", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::GetAuthCredentials", is_proxy, host.ToWString(), port, scheme.ToWString());
    // CEF may call this off the UI thread, and the delegate runs on that same thread because the
    // answer cannot wait for a post. True means that the callback will be used to supply or refuse
    // the credentials, possibly later; false cancels the request, which is also the outcome
    // without a delegate or after an exception.
    return delegate_ && delegate_->OnCefGetAuthCredentials(browser, origin_url, is_proxy, host, port, realm,
                                                           scheme, callback);
  });
}

bool NuvBrowserCefHandler::OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error,
                                              const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                              CefRefPtr<CefCallback> callback) {
  return Guarded("NuvBrowserCefHandler::OnCertificateError", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnCertificateError", cert_error, RedactForLogW(request_url.ToWString()));
    // False makes CEF reject the request, so a missing delegate or an exception never lets a page
    // with a bad certificate through. With true the delegate takes over the callback, and the load
    // waits until it is used.
    return delegate_ && delegate_->OnCertificateError(browser, cert_error, request_url, ssl_info, callback);
  });
}

CefRefPtr<CefResourceRequestHandler> NuvBrowserCefHandler::GetResourceRequestHandler(
    CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool, bool, const CefString&, bool&) {
  // Returning this object is what makes CEF call OnBeforeResourceLoad and OnResourceResponse for
  // the request. The same override serves the request context, whose requests may belong to no
  // browser; hence the null checks on the browser in both of those methods.
  return this;
}

// CefContextMenuHandler methods:

void NuvBrowserCefHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                               CefRefPtr<CefContextMenuParams> params,
                                               CefRefPtr<CefMenuModel> model) {
  Guarded("NuvBrowserCefHandler::OnBeforeContextMenu", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnBeforeContextMenu");
    // The delegate edits the menu through the model before it is shown; what the user then picks
    // comes back as command_id in OnContextMenuCommand. Without a delegate CEF's own menu stays.
    if (delegate_) delegate_->OnCefBeforeContextMenu(browser, frame, params, model);
  });
}

bool NuvBrowserCefHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                CefRefPtr<CefContextMenuParams> params, int command_id,
                                                EventFlags event_flags) {
  return Guarded("NuvBrowserCefHandler::OnContextMenuCommand", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnContextMenuCommand", command_id, event_flags);
    // False leaves the command to CEF's default handling, which the built-in menu entries need in
    // order to work.
    return delegate_ && delegate_->OnCefContextMenuCommand(browser, frame, params, command_id, event_flags);
  });
}

// CefKeyboardHandler methods:

bool NuvBrowserCefHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                                         CefEventHandle os_event, bool* is_keyboard_shortcut) {
  return Guarded("NuvBrowserCefHandler::OnPreKeyEvent", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnPreKeyEvent", event.type, event.windows_key_code, event.modifiers);
    // Comes before the delegate, which therefore never sees an F11 or ESC press that switched the
    // fullscreen mode. Key events without an operating system message skip this step and go
    // straight to the delegate.
    if (os_event && HandleFullscreenKey(browser, event)) return true;
    return delegate_ && delegate_->OnCefPreKeyEvent(browser, event, os_event, is_keyboard_shortcut);
  });
}

bool NuvBrowserCefHandler::HandleFullscreenKey(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event) {
  // Only the raw key-down carries the virtual-key code; a WM_CHAR of 'z' (0x7A) would read as F11.
  if (event.type != KEYEVENT_RAWKEYDOWN) return false;
  const int key = event.windows_key_code;
  // ESC counts only while in fullscreen; otherwise it falls through to the final false and reaches
  // the delegate and the page as an ordinary key.
  if (fullscreen_ && (key == VK_ESCAPE || key == VK_F11)) {
    TRACE_FLOW("NuvBrowserCefHandler::HandleFullscreenKey", "leave fullscreen", key);
    RunInFocusedFrame(browser, kExitFullscreenScript);
    // Set at once because the script runs later in the renderer; a second key press before
    // OnFullscreenModeChange arrives is then judged by the new state.
    fullscreen_ = false;
    // The return also keeps the next test from seeing the flag just cleared: without it a single
    // F11 would leave fullscreen and enter it again.
    return true;
  }
  if (!fullscreen_ && key == VK_F11) {
    TRACE_FLOW("NuvBrowserCefHandler::HandleFullscreenKey", "enter fullscreen", key);
    RunInFocusedFrame(browser, kEnterFullscreenScript);
    fullscreen_ = true;
    return true;
  }
  return false;
}

// CefResourceRequestHandler methods:

CefResourceRequestHandler::ReturnValue NuvBrowserCefHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                                                  CefRefPtr<CefFrame> frame,
                                                                                  CefRefPtr<CefRequest> request,
                                                                                  CefRefPtr<CefCallback> callback) {
  return Guarded("NuvBrowserCefHandler::OnBeforeResourceLoad", RV_CONTINUE, [&] {
    // Requests that no browser started, and every request of a popup, are not filtered.
    if (!browser || browser->IsPopup()) return RV_CONTINUE;
    // Runs on CEF's IO thread, so the delegate is called there too and must not expect the UI
    // thread.
    return NotifyBeforeResourceLoad(browser, frame, request, callback);
  });
}

bool NuvBrowserCefHandler::OnResourceResponse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> /*frame*/,
                                              CefRefPtr<CefRequest> request, CefRefPtr<CefResponse> response) {
  return Guarded("NuvBrowserCefHandler::OnResourceResponse", false, [&] {
    if (!response) return false;
    const int status = response->GetStatus();
    // Answered before the headers are read, so the cookies of a 401 response are not reported.
    // True makes CEF restart the request with the headers now set on it; false lets the response
    // through.
    if (status == kHttpUnauthorized) return authentication_401_response_handler(request, response);
    CefResponse::HeaderMap headers;
    response->GetHeaderMap(headers);
    std::vector<std::string> cookies;
    // The header map is a multimap: a response with three Set-Cookie headers has three entries and
    // yields three cookies here. Header names are case-insensitive, so "Set-Cookie" and
    // "set-cookie" both have to match.
    for (const auto& [name, value] : headers) {
      if (AsciiLower(name.ToString()) == kSetCookieHeader) cookies.push_back(value.ToString());
    }
    if (cookies.empty()) return false;
    const std::string report = BuildCookieReport(request ? request->GetURL().ToString() : std::string(), cookies);
    if (!delegate_ || !browser) {
      TRACE_FLOW("NuvBrowserCefHandler::OnResourceResponse", "cookie report dropped: no browser or delegate",
                 static_cast<uint64_t>(cookies.size()));
      return false;
    }
    // Called directly on the IO thread, without the hop that the Notify methods make. A failure is
    // only traced: the report is not retried, and the page gets its response regardless.
    if (!delegate_->OnSetCookies(static_cast<uint16_t>(browser->GetIdentifier()), report)) {
      TRACE_ERROR("NuvBrowserCefHandler::OnResourceResponse", "cookie report not sent",
                  static_cast<uint64_t>(report.size()));
    }
    // False in any case: reporting cookies only observes the response and must not restart the
    // request.
    return false;
  });
}

std::string NuvBrowserCefHandler::BuildCookieReport(const std::string& url, const std::vector<std::string>& cookies) {
  // Text that is not UTF-8 is written with replacement characters: the writer would throw on it.
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  const std::string array = nlohmann::json(cookies).dump(-1, ' ', false, kReplace);
  // Dumped only for the escaping of quotes, backslashes and control characters. A dumped string
  // has at least its two quotes, so the size - 2 below cannot wrap around; an empty URL gives ""
  // and then nothing between the quotes.
  const std::string quoted_url = nlohmann::json(url).dump(-1, ' ', false, kReplace);
  return std::string(kCookieReportHead) + quoted_url.substr(1, quoted_url.size() - 2) + kCookieReportMiddle +
         nlohmann::json(array).dump(-1, ' ', false, kReplace) + kCookieReportTail;
}

// CefDownloadHandler methods:

bool NuvBrowserCefHandler::CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url,
                                       const CefString& request_method) {
  return Guarded("NuvBrowserCefHandler::CanDownload", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::CanDownload", RedactForLogW(url.ToWString()), request_method.ToWString());
    // False refuses the download, so nothing is downloaded without a delegate or when it throws.
    return delegate_ && delegate_->CefCanDownload(browser, url, request_method);
  });
}

bool NuvBrowserCefHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                            const CefString& suggested_name,
                                            CefRefPtr<CefBeforeDownloadCallback> callback) {
  return Guarded("NuvBrowserCefHandler::OnBeforeDownload", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnBeforeDownload", RedactForLogW(suggested_name.ToWString()));
    // True means that the delegate runs the callback, now or later, to choose the target path;
    // false leaves the download to CEF's default handling.
    return delegate_ && delegate_->OnCefBeforeDownload(browser, download_item, suggested_name, callback);
  });
}

void NuvBrowserCefHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                             CefRefPtr<CefDownloadItemCallback> callback) {
  Guarded("NuvBrowserCefHandler::OnDownloadUpdated", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnDownloadUpdated");
    // Called repeatedly while a download runs. The callback lets the delegate pause or cancel;
    // doing nothing lets the download continue.
    if (delegate_) delegate_->OnCefDownloadUpdated(browser, download_item, callback);
  });
}

// CefDialogHandler methods:

bool NuvBrowserCefHandler::OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                                        const CefString& default_file_path,
                                        const std::vector<CefString>& accept_filters,
                                        const std::vector<CefString>& accept_extensions,
                                        const std::vector<CefString>& accept_descriptions,
                                        CefRefPtr<CefFileDialogCallback> callback) {
  return Guarded("NuvBrowserCefHandler::OnFileDialog", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnFileDialog", mode);
    // True means that the delegate shows a dialog of its own and must complete the callback,
    // otherwise the page keeps waiting for its files. False brings up CEF's default dialog.
    return delegate_ && delegate_->OnCefFileDialog(browser, mode, title, default_file_path, accept_filters,
                                                   accept_extensions, accept_descriptions, callback);
  });
}

// CefPermissionHandler methods:

bool NuvBrowserCefHandler::OnRequestMediaAccessPermission(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                          const CefString& requesting_origin,
                                                          uint32_t requested_permissions,
                                                          CefRefPtr<CefMediaAccessCallback> callback) {
  return Guarded("NuvBrowserCefHandler::OnRequestMediaAccessPermission", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::OnRequestMediaAccessPermission", requested_permissions);
    // True obliges the delegate to answer through the callback; false, also the result without a
    // delegate, grants nothing here and leaves the request to CEF's default handling.
    return delegate_ && delegate_->OnRequestMediaAccessPermission(browser, frame, requesting_origin,
                                                                  requested_permissions, callback);
  });
}

// The Notify family.

bool NuvBrowserCefHandler::NotifyBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                              CefRefPtr<CefRequest> request, bool is_redirect) {
  return Guarded("NuvBrowserCefHandler::NotifyBeforeBrowse", false, [&] {
    TRACE_FLOW("NuvBrowserCefHandler::NotifyBeforeBrowse", is_redirect);
    // True cancels the navigation. The answer is needed before CEF goes on, so this cannot be
    // posted like the notices further down.
    return delegate_ && delegate_->OnCefBeforeBrowse(browser, frame, request, is_redirect);
  });
}

cef_return_value_t NuvBrowserCefHandler::NotifyBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                                  CefRefPtr<CefFrame> frame,
                                                                  CefRefPtr<CefRequest> request,
                                                                  CefRefPtr<CefCallback> callback) {
  return Guarded("NuvBrowserCefHandler::NotifyBeforeResourceLoad", RV_CONTINUE, [&] {
    // Without a delegate nothing is filtered and the request proceeds.
    if (!delegate_) return RV_CONTINUE;
    // The delegate may also answer RV_CONTINUE_ASYNC, which holds the request until it uses the
    // callback; the value is passed back to CEF unchanged.
    const cef_return_value_t result = delegate_->OnCefBeforeResourceLoad(browser, frame, request, callback);
    TRACE_FLOW("NuvBrowserCefHandler::NotifyBeforeResourceLoad", result);
    return result;
  });
}

// Each of the members below runs the delegate on the UI thread. Called elsewhere, it posts itself there with a
// reference to this handler (which so outlives the task), references to the CEF objects and copies of the
// strings; a failed post loses the notification.

void NuvBrowserCefHandler::NotifyBrowserCreated(CefRefPtr<CefBrowser> browser) {
  Guarded("NuvBrowserCefHandler::NotifyBrowserCreated", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::NotifyBrowserCreated", browser ? browser->GetIdentifier() : 0);
    // The posted task enters this same method from the top. On the UI thread the test then fails
    // and the delegate is called, so a notice is posted at most once.
    if (!CefCurrentlyOn(TID_UI)) {
      CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefHandler::NotifyBrowserCreated,
                                         CefRefPtr<NuvBrowserCefHandler>(this), browser));
      return;
    }
    if (delegate_) delegate_->OnCefBrowserCreated(browser);
    TRACE_FLOW("NuvBrowserCefHandler::NotifyBrowserCreated", "done");
  });
}

void NuvBrowserCefHandler::NotifyBrowserClosed(CefRefPtr<CefBrowser> browser) {
  Guarded("NuvBrowserCefHandler::NotifyBrowserClosed", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::NotifyBrowserClosed", browser ? browser->GetIdentifier() : 0);
    if (!CefCurrentlyOn(TID_UI)) {
      CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefHandler::NotifyBrowserClosed,
                                         CefRefPtr<NuvBrowserCefHandler>(this), browser));
      return;
    }
    // When CEF calls OnBeforeClose on the UI thread, this runs inside that callback, while the
    // browser object is still usable. The delegate should let go of its references to the browser
    // here.
    if (delegate_) delegate_->OnCefBrowserClosed(browser);
    TRACE_FLOW("NuvBrowserCefHandler::NotifyBrowserClosed", "done");
  });
}

void NuvBrowserCefHandler::NotifyLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           TransitionType transition_type) {
  Guarded("NuvBrowserCefHandler::NotifyLoadStart", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::NotifyLoadStart", transition_type);
    if (!CefCurrentlyOn(TID_UI)) {
      CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefHandler::NotifyLoadStart,
                                         CefRefPtr<NuvBrowserCefHandler>(this), browser, frame, transition_type));
      return;
    }
    if (delegate_) delegate_->OnCefLoadStart(browser, frame, transition_type);
    TRACE_FLOW("NuvBrowserCefHandler::NotifyLoadStart", "done");
  });
}

void NuvBrowserCefHandler::NotifyLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         int http_status_code) {
  Guarded("NuvBrowserCefHandler::NotifyLoadEnd", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::NotifyLoadEnd", http_status_code);
    if (!CefCurrentlyOn(TID_UI)) {
      CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefHandler::NotifyLoadEnd,
                                         CefRefPtr<NuvBrowserCefHandler>(this), browser, frame, http_status_code));
      return;
    }
    if (delegate_) delegate_->OnCefLoadEnd(browser, frame, http_status_code);
    TRACE_FLOW("NuvBrowserCefHandler::NotifyLoadEnd", "done");
  });
}

void NuvBrowserCefHandler::NotifyLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           ErrorCode error_code, const CefString& error_text,
                                           const CefString& failed_url) {
  Guarded("NuvBrowserCefHandler::NotifyLoadError", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::NotifyLoadError", error_code);
    if (!CefCurrentlyOn(TID_UI)) {
      // The two strings arrive as references that end with CEF's callback, so the task needs
      // copies; error_code is a plain value and the browser and frame are held by reference count.
      CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefHandler::NotifyLoadError,
                                         CefRefPtr<NuvBrowserCefHandler>(this), browser, frame, error_code,
                                         CefString(error_text), CefString(failed_url)));
      return;
    }
    if (delegate_) delegate_->OnCefLoadError(browser, frame, error_code, error_text, failed_url);
    TRACE_FLOW("NuvBrowserCefHandler::NotifyLoadError", "done");
  });
}

void NuvBrowserCefHandler::NotifyTitleChange(const CefString& title) {
  Guarded("NuvBrowserCefHandler::NotifyTitleChange", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::NotifyTitleChange");
    if (!CefCurrentlyOn(TID_UI)) {
      CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefHandler::NotifyTitleChange,
                                         CefRefPtr<NuvBrowserCefHandler>(this), CefString(title)));
      return;
    }
    // UTF-8 only now, at the call.
    if (delegate_) delegate_->OnCefSetTitle(title.ToString());
    TRACE_FLOW("NuvBrowserCefHandler::NotifyTitleChange", "done");
  });
}

void NuvBrowserCefHandler::NotifyFullscreenModeChange(bool fullscreen) {
  Guarded("NuvBrowserCefHandler::NotifyFullscreenModeChange", [&] {
    TRACE_FLOW("NuvBrowserCefHandler::NotifyFullscreenModeChange", fullscreen);
    if (!CefCurrentlyOn(TID_UI)) {
      CefPostTask(TID_UI, base::BindOnce(&NuvBrowserCefHandler::NotifyFullscreenModeChange,
                                         CefRefPtr<NuvBrowserCefHandler>(this), fullscreen));
      return;
    }
    // HandleFullscreenKey does not call this. After F11 the delegate hears of the new mode only
    // when the page has really changed and OnFullscreenModeChange comes in, so a request that the
    // page rejects leaves its window alone.
    if (delegate_) delegate_->OnCefSetFullscreen(fullscreen);
    TRACE_FLOW("NuvBrowserCefHandler::NotifyFullscreenModeChange", "done");
  });
}
