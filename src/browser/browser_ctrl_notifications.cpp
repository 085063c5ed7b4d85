// The browser control's answers to CEF's notifications: loads, titles, fullscreen, navigations, popups,
// renderer messages with the zoom report, downloads, file dialogs and media requests.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "browser/browser_ctrl.h"
#include "channel/browser_pipe_client.h"
#include "foundation/lockdown_policy.h"
#include "foundation/redact.h"
#include "foundation/text_util.h"
#include "foundation/guarded.h"
#include "foundation/trace.h"
#include "include/base/cef_bind.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

// Turns CEF's callbacks into messages to the host over pipe_client_, calls to next_delegate_, or a
// return value that tells CEF to go on or stop. While set_url_outstanding_ is raised, the host is
// owed an answer to its set-URL; OnCefBeforeBrowse, or OnCefLoadError for a main-frame failure,
// clears the flag under navigation_lock_ and then sends that answer. Popup requests reach
// OnBeforePopup from CEF or from a renderer message and meet the same rules there. The load
// callbacks post themselves to the UI thread before they act. Where Guarded takes a value as its
// second argument, that value is the answer after an exception.
NUV_TRACE_FILE("browser_ctrl_notifications.cpp")

namespace {

constexpr uint32_t kSetURLSuccessCode = 200;
constexpr uint32_t kSetURLFailureCode = 0xFFFFFFFF;
// Has the same value as the set-URL failure code but travels in SendMessage_BrowserStatusErrorC2H,
// a different message, so the two constants stay separate.
constexpr uint32_t kStatusErrorCode = 0xFFFFFFFF;

// Load errors that say nothing about the host's URL: a cancelled navigation and a scheme CEF cannot load.
constexpr int kErrAborted = -3;
constexpr int kErrUnknownUrlScheme = -302;

// Renderer-to-browser process messages.
constexpr char kPopupOpenRequestMessage[] = "PopupOpenRequest";
// The arrival of this message is the whole signal: its arguments are not read, and the level is
// asked of the browser once the delay is over.
constexpr char kZoomWheelMessage[] = "C2HZoomWheel";

// The page's zoom settles before it is read back.
constexpr int64_t kZoomReportDelayMs = 150;
// One zoom level multiplies the page's scale by this base: level 0 gives 1, level 1 gives 1.2,
// level 2 gives 1.44 and level -1 about 0.8333.
constexpr double kZoomFactorBase = 1.2;
constexpr char kZoomReportHead[] =
    "{ \"source\":\"client\", \"cmd\":\"processUserInputEvent\", \"eventType\":\"setZoom\", \"zoomLevel\":\"";
// Closes the quote opened at the end of kZoomReportHead, so zoomLevel travels as a JSON string and
// not as a number.
constexpr char kZoomReportTail[] = "\"}";

// Serves as a mask over the requested bits; a permission that is not listed here is dropped from
// the grant.
constexpr uint32_t kGrantedMediaPermissions =
    CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE | CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE;

// Only web addresses go to the host: a renderer message can come from any frame's script.
bool IsWebUrl(const std::wstring& url) {
  const std::string lower = AsciiLower(WStringToUtf8(url));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// A missing frame gives an empty URL, so the trace calls need no null check of their own.
std::wstring FrameUrl(const CefRefPtr<CefFrame>& frame) {
  return frame ? frame->GetURL().ToWString() : std::wstring();
}

std::wstring MainFrameUrl(const CefRefPtr<CefBrowser>& browser) {
  return browser ? FrameUrl(browser->GetMainFrame()) : std::wstring();
}

// The zoom report's text; the host reads the factor as printed here.
std::string BuildZoomReportJson(double zoom_level) {
  // The buffer is ample for usual levels, and snprintf would cut a longer number instead of
  // writing past the end. Four decimals are kept: level 1 prints "1.2000" and level -1 prints
  // "0.8333".
  char factor[64];
  std::snprintf(factor, sizeof(factor), "%.4f", std::pow(kZoomFactorBase, zoom_level));
  return std::string(kZoomReportHead) + factor + kZoomReportTail;
}

}  // namespace

// Popups.

bool CBrowserCtrl::OnBeforePopup(const CefString& target_url, const CefString&, cef_window_open_disposition_t,
                                 const CefPopupFeatures&) {
  // A decision that threw refuses the popup: nobody allowed it.
  return Guarded("CBrowserCtrl::OnBeforePopup", true, [&] {
    // For CEF, true cancels the popup and false lets it open. The checks run in order: the local
    // popup list first, then about:blank, then the hand-over to the host, so a listed URL is never
    // sent to the host.
    const std::wstring url = target_url.ToWString();
    TRACE_FLOW("CBrowserCtrl::OnBeforePopup", RedactForLogW(url));
    if (LockdownPolicy::GetInstance()->IsUrlInLocalPopupAcl(url)) {
      TRACE_FLOW("CBrowserCtrl::OnBeforePopup", "local popup");
      return false;
    }
    const std::string url_utf8 = WStringToUtf8(url);
    // Compared without regard to case and as a whole, so "About:Blank" is suppressed while
    // "about:blank#x" goes on to the host.
    if (AsciiLower(url_utf8) == "about:blank") {
      TRACE_FLOW("CBrowserCtrl::OnBeforePopup", "about:blank suppressed");
      return true;
    }
    if (pipe_client_ && !pipe_client_->SendMessage_BrowserNewWindowC2H(browser_id_.load(), url_utf8.c_str())) {
      // The page still gets its window, inside the overlay.
      TRACE_ERROR("CBrowserCtrl::OnBeforePopup", "new-window request not queued");
      return false;
    }
    TRACE_FLOW("CBrowserCtrl::OnBeforePopup", "handed to the host", browser_id_.load());
    return true;
  });
}

bool CBrowserCtrl::OnPopupBeforeFirstNavigation(CefRefPtr<CefBrowser>, const std::wstring& url) {
  // The fallback is false here and true in OnBeforePopup: after an exception the popup, which
  // already exists at this point, is treated like one on the local list and stays.
  return Guarded("CBrowserCtrl::OnPopupBeforeFirstNavigation", false, [&] {
    TRACE_FLOW("CBrowserCtrl::OnPopupBeforeFirstNavigation", RedactForLogW(url));
    if (LockdownPolicy::GetInstance()->IsUrlInLocalPopupAcl(url)) {
      TRACE_FLOW("CBrowserCtrl::OnPopupBeforeFirstNavigation", "local popup stays");
      return false;
    }
    // The answer is NewBrowserWindow's own, so the caller learns from it how the request to the
    // host went.
    return NewBrowserWindow(browser_id_.load(), url);
  });
}

// Display notifications.

void CBrowserCtrl::OnCefSetAddress(const CefString& url) {
  // The plain forwards trace before and after the delegate's call; an entry without its "exit" in
  // the trace points at the delegate. Without a delegate the notification ends here.
  TRACE_FLOW("CBrowserCtrl::OnCefSetAddress");
  if (next_delegate_) next_delegate_->OnCefSetAddress(url);
  TRACE_FLOW("CBrowserCtrl::OnCefSetAddress", "exit");
}

void CBrowserCtrl::OnCefSetTitle(const std::string& title_utf8) {
  Guarded("CBrowserCtrl::OnCefSetTitle", [&] {
    // The last title starts empty, so an empty first title is no change.
    if (title_utf8 != last_title_) {
      // Remembered before the send, so a title counts as handled whether or not the pipe accepted
      // it. A failed send goes to HandlePipeMsgError and is not repeated for the same title.
      last_title_ = title_utf8;
      TRACE_FLOW("CBrowserCtrl::OnCefSetTitle", RedactForLog(title_utf8));
      if (pipe_client_ && !pipe_client_->SendMessage_BrowserTitleC2H(browser_id_.load(), title_utf8.c_str())) {
        TRACE_ERROR("CBrowserCtrl::OnCefSetTitle", "title not queued");
        HandlePipeMsgError();
      }
    }
    if (next_delegate_) next_delegate_->OnCefSetTitle(title_utf8);
    TRACE_FLOW("CBrowserCtrl::OnCefSetTitle", "exit");
  });
}

void CBrowserCtrl::OnCefSetFavicon(CefRefPtr<CefImage> image) {
  TRACE_FLOW("CBrowserCtrl::OnCefSetFavicon");
  if (next_delegate_) next_delegate_->OnCefSetFavicon(image);
  TRACE_FLOW("CBrowserCtrl::OnCefSetFavicon", "exit");
}

void CBrowserCtrl::OnCefSetFullscreen(bool fullscreen) {
  Guarded("CBrowserCtrl::OnCefSetFullscreen", [&] {
    TRACE_FLOW("CBrowserCtrl::OnCefSetFullscreen", fullscreen);
    // The delegate goes first, so that ResizeBrowser works on whatever window state the delegate
    // leaves behind.
    if (next_delegate_) next_delegate_->OnCefSetFullscreen(fullscreen);
    // Entered or left, the browser keeps filling the host window.
    ResizeBrowser();
  });
}

void CBrowserCtrl::OnCefAutoResize(const CefSize& new_size) {
  TRACE_FLOW("CBrowserCtrl::OnCefAutoResize", new_size.width, new_size.height);
  if (next_delegate_) next_delegate_->OnCefAutoResize(new_size);
  TRACE_FLOW("CBrowserCtrl::OnCefAutoResize", "exit");
}

void CBrowserCtrl::OnCefSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) {
  TRACE_FLOW("CBrowserCtrl::OnCefSetLoadingState", is_loading, can_go_back, can_go_forward);
  if (next_delegate_) next_delegate_->OnCefSetLoadingState(is_loading, can_go_back, can_go_forward);
  TRACE_FLOW("CBrowserCtrl::OnCefSetLoadingState", "exit");
}

void CBrowserCtrl::OnCefSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) {
  TRACE_FLOW("CBrowserCtrl::OnCefSetDraggableRegions", static_cast<uint64_t>(regions.size()));
  if (next_delegate_) next_delegate_->OnCefSetDraggableRegions(regions);
  TRACE_FLOW("CBrowserCtrl::OnCefSetDraggableRegions", "exit");
}

void CBrowserCtrl::OnCefTakeFocus(bool next) {
  TRACE_FLOW("CBrowserCtrl::OnCefTakeFocus", next);
  if (next_delegate_) next_delegate_->OnCefTakeFocus(next);
  TRACE_FLOW("CBrowserCtrl::OnCefTakeFocus", "exit");
}

// Renderer messages.

bool CBrowserCtrl::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                            CefRefPtr<CefProcessMessage> message) {
  Guarded("CBrowserCtrl::OnProcessMessageReceived", [&] {
    // Returns from the lambda alone; the method still reports the message as handled.
    if (!message) return;
    const std::string name = message->GetName().ToString();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    TRACE_FLOW("CBrowserCtrl::OnProcessMessageReceived", name);

    if (name == kPopupOpenRequestMessage) {
      // A message without an argument list yields an empty URL, which IsWebUrl then refuses.
      const std::wstring url = args ? args->GetString(0).ToWString() : std::wstring();
      const std::string source = args ? args->GetString(1).ToString() : std::string();
      TRACE_FLOW("CBrowserCtrl::OnProcessMessageReceived", RedactForLogW(url), PopupSourceForLog(source));
      if (!IsWebUrl(url)) {
        TRACE_ERROR("CBrowserCtrl::OnProcessMessageReceived", "popup request for a non-web URL dropped",
                    RedactForLogW(url));
        return;
      }
      CefPopupFeatures features;
      // Takes the same decision as a popup announced by CEF, so the local list and the hand-over
      // to the host apply here too. The URL has passed IsWebUrl by now, so about:blank cannot
      // arrive on this path.
      const bool suppressed = OnBeforePopup(url, CefString(), CEF_WOD_NEW_POPUP, features);
      TRACE_FLOW("CBrowserCtrl::OnProcessMessageReceived", "popup request", suppressed);
      return;
    }

    if (name == kZoomWheelMessage) {
      // The bound reference keeps the control alive until the task has run. Each wheel message
      // posts a task of its own: two messages 50 ms apart give two reports 50 ms apart, each with
      // the level found at its own time.
      const bool posted = CefPostDelayedTask(
          TID_UI, base::BindOnce(&CBrowserCtrl::SendZoomLevel, scoped_refptr<CBrowserCtrl>(this)),
          kZoomReportDelayMs);
      TRACE_FLOW("CBrowserCtrl::OnProcessMessageReceived", "zoom report posted", posted);
      return;
    }

    // A page message for the host, passed on unread.
    if (pipe_client_) {
      const std::string json = args ? args->GetString(0).ToString() : std::string();
      if (!pipe_client_->SendMessage_BrowserJSONMessageC2H(browser_id_.load(), json)) {
        TRACE_ERROR("CBrowserCtrl::OnProcessMessageReceived", "JSON message not sent to the host",
                    static_cast<uint64_t>(json.size()));
      }
    }
  });
  // Reported as handled for every message, including a dropped popup request and one whose
  // handling threw.
  return true;
}

void CBrowserCtrl::SendZoomLevel(scoped_refptr<CBrowserCtrl> control) {
  Guarded("CBrowserCtrl::SendZoomLevel", [&] {
    // Checked again because the browser or the pipe may have gone during the delay; the reference
    // held by the task keeps the control, not these two.
    if (!control || !control->main_browser_ || !control->pipe_client_) {
      TRACE_FLOW("CBrowserCtrl::SendZoomLevel", "no browser or pipe");
      return;
    }
    CefRefPtr<CefBrowserHost> host = control->main_browser_->GetHost();
    if (!host) return;
    // CEF allows this read on its UI thread, which is why the task is posted to TID_UI.
    const double level = host->GetZoomLevel();
    TRACE_FLOW("CBrowserCtrl::SendZoomLevel", level, std::pow(kZoomFactorBase, level));
    control->pipe_client_->SendMessage_BrowserJSONMessageC2H(control->browser_id_.load(),
                                                             BuildZoomReportJson(level));
  });
}

// Loads.

void CBrowserCtrl::OnCefLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  cef_transition_type_t transition_type) {
  Guarded("CBrowserCtrl::OnCefLoadStart", [&] {
    // On another thread the call is posted again with the same arguments and this one ends; the
    // second run finds itself on TID_UI and does the work. The bound references keep the control,
    // browser and frame alive until then.
    if (!cef_wrapper_->CurrentlyOn(TID_UI)) {
      cef_wrapper_->PostTask(TID_UI, base::BindOnce(&CBrowserCtrl::OnCefLoadStart, scoped_refptr<CBrowserCtrl>(this),
                                                    browser, frame, transition_type));
      return;
    }
    TRACE_FLOW("CBrowserCtrl::OnCefLoadStart", static_cast<int>(transition_type));
    // Chromium may have replaced the render widget since the last load.
    HookWndProc();
    TRACE_FLOW("CBrowserCtrl::OnCefLoadStart", RedactForLogW(FrameUrl(frame)), frame && frame->IsMain(),
               IsSetURLOutstanding(), RedactForLogW(MainFrameUrl(browser)));
  });
}

void CBrowserCtrl::OnCefLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int http_status_code) {
  Guarded("CBrowserCtrl::OnCefLoadEnd", [&] {
    if (!cef_wrapper_->CurrentlyOn(TID_UI)) {
      cef_wrapper_->PostTask(TID_UI, base::BindOnce(&CBrowserCtrl::OnCefLoadEnd, scoped_refptr<CBrowserCtrl>(this),
                                                    browser, frame, http_status_code));
      return;
    }
    // The end of a load is only traced; the set-URL has its answer from OnCefBeforeBrowse or
    // OnCefLoadError, and the status code is not sent to the host.
    TRACE_FLOW("CBrowserCtrl::OnCefLoadEnd", RedactForLogW(FrameUrl(frame)), http_status_code,
               IsSetURLOutstanding());
  });
}

void CBrowserCtrl::OnCefLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  cef_errorcode_t error_code, const CefString& error_text,
                                  const CefString& failed_url) {
  Guarded("CBrowserCtrl::OnCefLoadError", [&] {
    TRACE_FLOW("CBrowserCtrl::OnCefLoadError", static_cast<int>(error_code));
    if (!cef_wrapper_->CurrentlyOn(TID_UI)) {
      // Both strings are bound as copies, since the task runs after this call has returned and the
      // caller's strings may be gone by then.
      cef_wrapper_->PostTask(TID_UI, base::BindOnce(&CBrowserCtrl::OnCefLoadError, scoped_refptr<CBrowserCtrl>(this),
                                                    browser, frame, error_code, CefString(error_text),
                                                    CefString(failed_url)));
      return;
    }
    const int code = static_cast<int>(error_code);
    // Leaves before the flag is looked at, so a cancelled navigation does not use up the host's
    // pending set-URL.
    if (code == kErrAborted || code == kErrUnknownUrlScheme) return;

    const std::wstring url = failed_url.ToWString();
    // Only the host's own navigation can fail the host's set-URL: not a popup, not a sub-frame.
    const bool main_frame_of_main_browser =
        main_browser_ && browser && main_browser_->IsSame(browser) && frame && frame->IsMain();
    bool outstanding = false;
    bool current = false;
    bool answer_set_url = false;
    {
      // The flag is read and cleared under one lock, so this method and OnCefBeforeBrowse cannot
      // both answer the same set-URL. The pipe sends wait until the lock is released.
      std::lock_guard<std::mutex> lock(navigation_lock_);
      outstanding = set_url_outstanding_;
      current = IsSameURL(url, current_url_);
      if (current && outstanding && main_frame_of_main_browser) {
        set_url_outstanding_ = false;
        answer_set_url = true;
      }
    }
    TRACE_FLOW("CBrowserCtrl::OnCefLoadError", code, error_text.ToString(), RedactForLogW(url), outstanding,
               main_frame_of_main_browser);
    // An error for a URL other than the current one, such as an image or a sub-frame page of
    // another address, is traced and not reported.
    if (!current) return;

    if (answer_set_url) {
      // The failure response ends the run with its code once it is written out; an open DevTools window
      // would keep the message loop, and so the process, running past that end.
      CloseDevToolsWindows();
      if (pipe_client_) {
        pipe_client_->SendMessage_BrowserStatusSetURLResponseC2H(browser_id_.load(), 0, 0, kSetURLFailureCode);
      }
    } else if (pipe_client_) {
      // Taken when the current URL fails but no answer is due from here. For example,
      // OnCefBeforeBrowse has already answered with success and cleared the flag, and the server
      // then cannot be reached: the host hears of it through the net error and the status error.
      pipe_client_->SendMessage_CefNetError(browser_id_.load(), code, error_text.ToString());
      if (!pipe_client_->SendMessage_BrowserStatusErrorC2H(browser_id_.load(), 0, kStatusErrorCode)) {
        TRACE_ERROR("CBrowserCtrl::OnCefLoadError", "status error not queued");
        HandlePipeMsgError();
      }
    }
    TRACE_FLOW("CBrowserCtrl::OnCefLoadError", "exit", answer_set_url);
  });
}

// Navigations.

bool CBrowserCtrl::OnCefBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, bool is_redirect) {
  Guarded("CBrowserCtrl::OnCefBeforeBrowse", [&] {
    TRACE_FLOW("CBrowserCtrl::OnCefBeforeBrowse", is_redirect);
    // For the main frame the URL comes from the request, because the frame itself still holds the
    // old address before the navigation. For a sub-frame the page's own address is taken. The URL
    // serves the traces alone.
    const std::wstring url = frame && frame->IsMain() ? (request ? request->GetURL().ToWString() : std::wstring())
                                                      : MainFrameUrl(browser);
    bool answer_set_url = false;
    {
      // Taking and clearing the flag in one step gives one answer for each set-URL: with the flag
      // raised, a first navigation gets true and sends, and the redirect after it gets false and
      // stays silent.
      std::lock_guard<std::mutex> lock(navigation_lock_);
      answer_set_url = set_url_outstanding_;
      set_url_outstanding_ = false;
    }
    TRACE_FLOW("CBrowserCtrl::OnCefBeforeBrowse", RedactForLogW(url), answer_set_url);
    // The first navigation of any frame after a set-URL answers it, wherever it goes.
    if (answer_set_url) {
      TRACE_FLOW("CBrowserCtrl::OnCefBeforeBrowse", "set-URL answered", RedactForLogW(url));
      if (pipe_client_ &&
          !pipe_client_->SendMessage_BrowserStatusSetURLResponseC2H(browser_id_.load(), 1, 1, kSetURLSuccessCode)) {
        TRACE_ERROR("CBrowserCtrl::OnCefBeforeBrowse", "set-URL response not queued");
        HandlePipeMsgError();
      }
    }
    TRACE_FLOW("CBrowserCtrl::OnCefBeforeBrowse", "exit");
  });
  // Never cancels the navigation, even when the work above threw or the pipe failed.
  return false;
}

bool CBrowserCtrl::OnCefOpenURLFromTab(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                                       cef_window_open_disposition_t target_disposition, bool) {
  // True stops CEF from opening the URL in the current browser, so after an exception the page
  // stays where it is.
  return Guarded("CBrowserCtrl::OnCefOpenURLFromTab", true, [&] {
    const std::wstring url = target_url.ToWString();
    TRACE_FLOW("CBrowserCtrl::OnCefOpenURLFromTab", RedactForLogW(url), static_cast<int>(target_disposition));
    return NewBrowserWindow(browser_id_.load(), url);
  });
}

// Permissions, downloads and file dialogs.

bool CBrowserCtrl::OnRequestMediaAccessPermission(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                                  uint32_t requested_permissions,
                                                  CefRefPtr<CefMediaAccessCallback> callback) {
  return Guarded("CBrowserCtrl::OnRequestMediaAccessPermission", false, [&] {
    TRACE_FLOW("CBrowserCtrl::OnRequestMediaAccessPermission", requested_permissions);
    // Keeps just the microphone and camera bits. A request for both passes whole; one for the
    // screen alone gives 0 and is left to CEF.
    const uint32_t granted = requested_permissions & kGrantedMediaPermissions;
    // Anything but the microphone and the camera is CEF's to decide.
    if (granted == 0 || !callback) return false;
    // Answers the request at once without asking the user. The true returned below tells CEF that
    // the callback has been taken over, so the two belong together.
    callback->Continue(granted);
    TRACE_FLOW("CBrowserCtrl::OnRequestMediaAccessPermission", "granted", granted);
    return true;
  });
}

bool CBrowserCtrl::OnCefBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                       const CefString& suggested_name,
                                       CefRefPtr<CefBeforeDownloadCallback> callback) {
  TRACE_FLOW("CBrowserCtrl::OnCefBeforeDownload");
  // The delegate's answer goes back unchanged and the callback is its to use; without a delegate
  // the download is reported as not handled.
  return next_delegate_ ? next_delegate_->OnCefBeforeDownload(browser, download_item, suggested_name, callback)
                        : false;
}

void CBrowserCtrl::OnCefDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                        CefRefPtr<CefDownloadItemCallback> callback) {
  TRACE_FLOW("CBrowserCtrl::OnCefDownloadUpdated");
  if (next_delegate_) next_delegate_->OnCefDownloadUpdated(browser, download_item, callback);
}

bool CBrowserCtrl::CefCanDownload(CefRefPtr<CefBrowser> browser, const CefString& url,
                                  const CefString& request_method) {
  TRACE_FLOW("CBrowserCtrl::CefCanDownload", RedactForLogW(url.ToWString()));
  // False refuses the download, so a control without a delegate downloads nothing.
  return next_delegate_ ? next_delegate_->CefCanDownload(browser, url, request_method) : false;
}

bool CBrowserCtrl::OnCefFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode, const CefString& title,
                                   const CefString& default_file_path, const std::vector<CefString>& accept_filters,
                                   const std::vector<CefString>& accept_extensions,
                                   const std::vector<CefString>& accept_descriptions,
                                   CefRefPtr<CefFileDialogCallback> callback) {
  TRACE_FLOW("CBrowserCtrl::OnCefFileDialog", static_cast<int>(mode));
  // False leaves the dialog to CEF, which then shows its default one; that is also the result
  // without a delegate.
  return next_delegate_ ? next_delegate_->OnCefFileDialog(browser, mode, title, default_file_path, accept_filters,
                                                          accept_extensions, accept_descriptions, callback)
                        : false;
}
