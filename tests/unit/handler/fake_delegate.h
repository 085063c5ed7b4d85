// A delegate that records every call it gets, with the CEF thread it came on, and answers what a test sets.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/nuv_browser_cef_handler_delegate.h"
#include "include/cef_task.h"

namespace handler_test {

// Tests store these values as int in atomics, where -1 stands for "not yet", so no enumerator may
// take that value.
enum class OnThread { UI, IO, Other };

// Other covers plain threads and also the time when CEF is not running, as neither check holds
// then. The shutdown test relies on this when it deletes delegates before the start and after the
// shutdown.
inline OnThread CurrentThread() {
  if (CefCurrentlyOn(TID_UI)) return OnThread::UI;
  if (CefCurrentlyOn(TID_IO)) return OnThread::IO;
  return OnThread::Other;
}

// A recorded call holds references to its browser and frame. They can therefore still be compared
// after the browser has closed, until Clear runs or the delegate dies.
struct Call {
  std::string name;
  OnThread thread;
  // The call's plain arguments as text, in order ("1", "text", ...).
  std::vector<std::string> args;
  CefRefPtr<CefBrowser> browser;
  CefRefPtr<CefFrame> frame;
};

// The overrides turn their arguments into text and pass them to Record, which notes the call and
// looks up the answer under the slot's name. Calls may come from several CEF threads while the
// test reads, so the record, the answers and the pending throw share one mutex. The class is
// reference counted and its destructor is protected, so it is held through scoped_refptr or
// released by hand.
class FakeDelegate : public NuvBrowserCefHandler::Delegate {
 public:
  // Answers of the slots that return something, by slot name; a missing entry answers false.
  void Answer(const std::string& slot, bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The answer stays until it is set again, as neither a call nor Clear removes it.
    answers_[slot] = value;
  }
  // This answer has more than two values, so it does not fit the bool table. Calling Answer for
  // OnCefBeforeResourceLoad has no effect on what that slot returns.
  void SetResourceLoadAnswer(cef_return_value_t value) { resource_load_answer_ = value; }
  // The next call of |slot| throws.
  void ThrowIn(const std::string& slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    // One slot is armed at a time, and a second ThrowIn before the throw replaces the first.
    throw_in_ = slot;
  }

  // Returns a copy taken under the lock, so the caller can walk through it while other threads go
  // on recording. Two calls in a row may therefore differ.
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Takes no lock of its own, because Calls does and the mutex is not recursive. The order of the
  // calls is kept.
  std::vector<Call> CallsOf(const std::string& name) const {
    std::vector<Call> found;
    for (const Call& c : Calls()) {
      if (c.name == name) found.push_back(c);
    }
    return found;
  }
  // Forgets the calls only. Answers, the resource load answer and a throw still waiting to happen
  // stay in force, so a test may arm them before or after clearing.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  // Waits (pumping nothing) until |name| has been called |count| times; false after the timeout.
  bool WaitFor(const std::string& name, size_t count, DWORD timeout_ms = 5000) const;

  // NuvBrowserCefHandler::Delegate methods:
  void OnCefBrowserCreated(CefRefPtr<CefBrowser> browser) override { Record("OnCefBrowserCreated", {}, browser); }
  void OnCefBrowserClosing(CefRefPtr<CefBrowser> browser) override { Record("OnCefBrowserClosing", {}, browser); }
  void OnCefBrowserClosed(CefRefPtr<CefBrowser> browser) override { Record("OnCefBrowserClosed", {}, browser); }
  bool OnBeforePopup(const CefString& target_url, const CefString& target_frame_name,
                     cef_window_open_disposition_t target_disposition, const CefPopupFeatures&) override {
    return Record("OnBeforePopup",
                  {target_url.ToString(), target_frame_name.ToString(), std::to_string(target_disposition)});
  }
  // The wide address goes through CefString to become UTF-8, so tests can compare it with ordinary
  // narrow strings.
  bool OnPopupBeforeFirstNavigation(CefRefPtr<CefBrowser> popup, const std::wstring& url) override {
    return Record("OnPopupBeforeFirstNavigation", {CefString(url).ToString()}, popup);
  }
  void OnCefSetAddress(const CefString& url) override { Record("OnCefSetAddress", {url.ToString()}); }
  void OnCefSetTitle(const std::string& title) override { Record("OnCefSetTitle", {title}); }
  // The image is not recorded, only the fact that the call came. The same goes for the sizes,
  // loading states, regions and focus direction in the slots below that pass an empty list.
  void OnCefSetFavicon(CefRefPtr<CefImage>) override { Record("OnCefSetFavicon", {}); }
  void OnCefSetFullscreen(bool fullscreen) override { Record("OnCefSetFullscreen", {Bool(fullscreen)}); }
  void OnCefAutoResize(const CefSize&) override { Record("OnCefAutoResize", {}); }
  void OnCefSetLoadingState(bool, bool, bool) override { Record("OnCefSetLoadingState", {}); }
  void OnCefSetDraggableRegions(const std::vector<CefDraggableRegion>&) override {
    Record("OnCefSetDraggableRegions", {});
  }
  void OnCefTakeFocus(bool) override { Record("OnCefTakeFocus", {}); }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    // A null message is recorded with an empty name, so that such a call is noted instead of
    // crashing the fake.
    return Record("OnProcessMessageReceived", {std::to_string(source), message ? message->GetName().ToString() : ""},
                  browser, frame);
  }
  void OnCefLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      cef_transition_type_t transition_type) override {
    Record("OnCefLoadStart", {std::to_string(transition_type)}, browser, frame);
  }
  void OnCefLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int http_status_code) override {
    Record("OnCefLoadEnd", {std::to_string(http_status_code)}, browser, frame);
  }
  void OnCefLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t error_code,
                      const CefString& error_text, const CefString& failed_url) override {
    Record("OnCefLoadError", {std::to_string(error_code), error_text.ToString(), failed_url.ToString()}, browser,
           frame);
  }
  bool OnCefBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                         bool is_redirect) override {
    return Record("OnCefBeforeBrowse", {request ? request->GetURL().ToString() : "", Bool(is_redirect)}, browser,
                  frame);
  }
  bool OnCefOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                           cef_window_open_disposition_t disposition, bool user_gesture) override {
    return Record("OnCefOpenURLFromTab", {target_url.ToString(), std::to_string(disposition), Bool(user_gesture)},
                  browser, frame);
  }
  cef_return_value_t OnCefBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefRequest> request, CefRefPtr<CefCallback>) override {
    // Record's answer is dropped on purpose, since the slot returns resource_load_answer_ instead.
    // The callback is not kept either, so nothing here resumes a load that was answered with
    // RV_CONTINUE_ASYNC.
    Record("OnCefBeforeResourceLoad", {request ? request->GetURL().ToString() : ""}, browser, frame);
    return resource_load_answer_;
  }
  bool OnSetCookies(uint16_t browser_id, const std::string& message) override {
    return Record("OnSetCookies", {std::to_string(browser_id), message});
  }
  bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t cert_error, const CefString& request_url,
                          CefRefPtr<CefSSLInfo>, CefRefPtr<CefCallback>) override {
    return Record("OnCertificateError", {std::to_string(cert_error), request_url.ToString()}, browser);
  }
  bool OnRequestMediaAccessPermission(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      const CefString& origin, uint32_t permissions,
                                      CefRefPtr<CefMediaAccessCallback>) override {
    return Record("OnRequestMediaAccessPermission", {origin.ToString(), std::to_string(permissions)}, browser,
                  frame);
  }
  bool OnCefGetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& origin_url, bool is_proxy,
                               const CefString& host, int port, const CefString& realm, const CefString& scheme,
                               CefRefPtr<CefAuthCallback>) override {
    return Record("OnCefGetAuthCredentials",
                  {origin_url.ToString(), Bool(is_proxy), host.ToString(), std::to_string(port), realm.ToString(),
                   scheme.ToString()},
                  browser);
  }
  bool AuthorizationHeaders(uint64_t request_id, const std::string& host,
                            const std::vector<std::string>&) override {
    // The header values are left out of the record. A test that needs them overrides this slot, as
    // the host delegate of the authorization tests does.
    return Record("AuthorizationHeaders", {std::to_string(request_id), host});
  }
  void OnCefBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefContextMenuParams>, CefRefPtr<CefMenuModel>) override {
    Record("OnCefBeforeContextMenu", {}, browser, frame);
  }
  bool OnCefContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               CefRefPtr<CefContextMenuParams>, int command_id,
                               cef_event_flags_t event_flags) override {
    return Record("OnCefContextMenuCommand", {std::to_string(command_id), std::to_string(event_flags)}, browser,
                  frame);
  }
  bool OnCefPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                        bool* is_keyboard_shortcut) override {
    // Pointers have no useful text, so the record only says whether each was given. "true" for the
    // last argument means the handler passed a place for the shortcut flag.
    return Record("OnCefPreKeyEvent",
                  {std::to_string(event.type), std::to_string(event.windows_key_code), Bool(os_event != nullptr),
                   Bool(is_keyboard_shortcut != nullptr)},
                  browser);
  }
  bool OnCefBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem>,
                           const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback>) override {
    return Record("OnCefBeforeDownload", {suggested_name.ToString()}, browser);
  }
  void OnCefDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem>,
                            CefRefPtr<CefDownloadItemCallback>) override {
    Record("OnCefDownloadUpdated", {}, browser);
  }
  bool CefCanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& method) override {
    return Record("CefCanDownload", {url.ToString(), method.ToString()}, browser);
  }
  void SetMonitorLayoutChanged(bool changed) override { Record("SetMonitorLayoutChanged", {Bool(changed)}); }
  bool IsMonitorLayoutChanged() override { return Record("IsMonitorLayoutChanged", {}); }
  bool OnCefFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode, const CefString& title,
                       const CefString& default_file_path, const std::vector<CefString>& accept_filters,
                       const std::vector<CefString>&, const std::vector<CefString>&,
                       CefRefPtr<CefFileDialogCallback>) override {
    // The accepted filters are recorded by number only: {".txt", ".log"} becomes "2".
    return Record("OnCefFileDialog",
                  {std::to_string(mode), title.ToString(), default_file_path.ToString(),
                   std::to_string(accept_filters.size())},
                  browser);
  }
  // This has to be settled before the last reference goes, and delete_thread_ is not guarded. Set
  // it before the delegate is shared with other threads, as Watched::Make does.
  CefThreadId GetDeleteThreadId() const override { return delete_thread_; }

  // Where the object is to be deleted, and a flag set by its destructor (with the thread it ran on).
  void SetDeleteThread(CefThreadId thread) { delete_thread_ = thread; }
  // The results go to atomics outside the object, because the delegate itself cannot be asked once
  // it is gone. They have to outlive it.
  void WatchDeletion(std::atomic<int>* deletions, std::atomic<int>* thread, std::atomic<int>* calls) {
    deletions_ = deletions;
    deleted_on_ = thread;
    calls_at_deletion_ = calls;
  }

 protected:
  // The order matters: deletions_ is raised last, because tests wait for it through
  // Watched::Deleted. Once they see it, the thread and the number of calls are already stored. No
  // lock is taken for calls_, as nobody holds a reference any more.
  ~FakeDelegate() override {
    if (deleted_on_) deleted_on_->store(static_cast<int>(CurrentThread()));
    if (calls_at_deletion_) calls_at_deletion_->store(static_cast<int>(calls_.size()));
    if (deletions_) deletions_->fetch_add(1);
  }

 private:
  static std::string Bool(bool b) { return b ? "true" : "false"; }

  // Notes the call first and then works out the result, so even a call that throws appears in the
  // record. A slot without an entry in answers_ yields false.
  bool Record(const std::string& name, std::vector<std::string> args, CefRefPtr<CefBrowser> browser = nullptr,
              CefRefPtr<CefFrame> frame = nullptr) {
    std::function<void()> thrower;
    bool answer = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(Call{name, CurrentThread(), std::move(args), browser, frame});
      auto it = answers_.find(name);
      answer = it != answers_.end() && it->second;
      if (throw_in_ == name) {
        // Disarmed before the throw, so that one ThrowIn makes one call fail and the next one is
        // answered normally.
        throw_in_.clear();
        // The exception is only prepared here and thrown further down, after the lock is released
        // and the waiters are woken. The name is copied into it.
        thrower = [name] { throw std::runtime_error("thrown by " + name); };
      }
    }
    // Waiters are woken after the lock is gone, so they do not wake up just to block on it.
    changed_.notify_all();
    if (thrower) thrower();
    return answer;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  std::map<std::string, bool> answers_;
  std::string throw_in_;
  // Read in the slot on CEF's IO thread and set by the test without the mutex, hence atomic.
  std::atomic<cef_return_value_t> resource_load_answer_{RV_CONTINUE};
  CefThreadId delete_thread_ = TID_UI;
  std::atomic<int>* deletions_ = nullptr;
  std::atomic<int>* deleted_on_ = nullptr;
  std::atomic<int>* calls_at_deletion_ = nullptr;
};

// Counts from the start of the record, so calls made before the wait are included and Clear starts
// the count again. The condition is checked under the lock on each wake-up, so a false wake-up
// does no harm. Do not wait on the UI thread for a call that needs a UI task, as nothing is pumped
// here.
inline bool FakeDelegate::WaitFor(const std::string& name, size_t count, DWORD timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    size_t n = 0;
    for (const Call& c : calls_) n += c.name == name;
    return n >= count;
  });
}

// A delegate whose deletion is counted, with the thread it happened on; it starts with one reference.
struct Watched {
  std::atomic<int> deletions{0};
  // -1 is none of the OnThread values (0, 1 and 2), so it shows that no deletion has been seen.
  std::atomic<int> thread{-1};
  std::atomic<int> calls_at_deletion{-1};

  // A new delegate has no references until AddRef, so the caller owns exactly one and gives it up
  // with Release. The thread and the watched counters are set before the pointer is handed out.
  // This struct has to outlive the delegate, whose destructor writes into it.
  FakeDelegate* Make(CefThreadId delete_thread) {
    auto* delegate = new FakeDelegate;
    delegate->SetDeleteThread(delete_thread);
    delegate->WatchDeletion(&deletions, &thread, &calls_at_deletion);
    delegate->AddRef();
    return delegate;
  }
  bool Deleted() const { return deletions.load() > 0; }
};

}  // namespace handler_test
