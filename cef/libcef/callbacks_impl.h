// The callbacks CEF hands to client handlers. Each answers once (later calls
// are ignored), may be answered on any thread, and records its answer. A
// callback released without an answer counts as cancelled, as in CEF, except
// where CEF's own callback says otherwise (CefCallbackImpl).
#ifndef CEF_LIBCEF_CALLBACKS_IMPL_H_
#define CEF_LIBCEF_CALLBACKS_IMPL_H_

#include <atomic>
#include <string>
#include <vector>

#include "include/base/cef_callback.h"
#include "include/cef_auth_callback.h"
#include "include/cef_callback.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_dialog_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_permission_handler.h"
#include "include/cef_task.h"

namespace cef_standin {

// Runs |answer| on |thread| with true (Continue) or false (Cancel). Released
// unanswered it runs with |when_released|: CEF's OnBeforeResourceLoad callback
// then continues the request (resource_request_handler_wrapper.cc), its
// certificate-error callback refuses (certificate_query.cc).
class CefCallbackImpl : public CefCallback {
 public:
  CefCallbackImpl(const char* purpose, CefThreadId thread,
                  base::OnceCallback<void(bool)> answer, bool when_released);
  ~CefCallbackImpl() override;

  // Takes the answer away from the handler (the engine answers itself, as
  // for RV_CONTINUE and RV_CANCEL); false if the handler answered already.
  bool Claim() { return !answered_.exchange(true); }

  void Continue() override { Answer(true); }
  void Cancel() override { Answer(false); }

 private:
  void Answer(bool proceed);

  const std::string purpose_;
  const CefThreadId thread_;
  base::OnceCallback<void(bool)> answer_;
  const bool when_released_;
  std::atomic_bool answered_{false};

  IMPLEMENT_REFCOUNTING(CefCallbackImpl);
};

// Runs |answer| on the IO thread with the credentials, or with nothing on
// Cancel.
class CefAuthCallbackImpl : public CefAuthCallback {
 public:
  using Answer = base::OnceCallback<void(bool proceed, CefString username,
                                         CefString password)>;
  explicit CefAuthCallbackImpl(Answer answer);
  ~CefAuthCallbackImpl() override;

  // As CefCallbackImpl::Claim.
  bool Claim() { return !answered_.exchange(true); }

  void Continue(const CefString& username, const CefString& password) override;
  void Cancel() override;

 private:
  void Reply(bool proceed, const CefString& username,
             const CefString& password);

  Answer answer_;
  std::atomic_bool answered_{false};

  IMPLEMENT_REFCOUNTING(CefAuthCallbackImpl);
};

class CefMediaAccessCallbackImpl : public CefMediaAccessCallback {
 public:
  // |answer| runs on the UI thread with the allowed permissions (0 when
  // cancelled).
  CefMediaAccessCallbackImpl(uint32_t requested,
                             base::OnceCallback<void(uint32_t)> answer);
  ~CefMediaAccessCallbackImpl() override;

  void Continue(uint32_t allowed_permissions) override;
  void Cancel() override;

 private:
  void Reply(const char* call, uint32_t allowed);

  const uint32_t requested_;
  base::OnceCallback<void(uint32_t)> answer_;
  std::atomic_bool answered_{false};

  IMPLEMENT_REFCOUNTING(CefMediaAccessCallbackImpl);
};

class CefFileDialogCallbackImpl : public CefFileDialogCallback {
 public:
  // |answer| runs on the UI thread: selected paths, or cancelled.
  explicit CefFileDialogCallbackImpl(
      base::OnceCallback<void(bool, std::vector<CefString>)> answer);
  ~CefFileDialogCallbackImpl() override;

  void Continue(const std::vector<CefString>& file_paths) override;
  void Cancel() override;

 private:
  void Reply(bool accepted, const std::vector<CefString>& file_paths);

  base::OnceCallback<void(bool, std::vector<CefString>)> answer_;
  std::atomic_bool answered_{false};

  IMPLEMENT_REFCOUNTING(CefFileDialogCallbackImpl);
};

class CefBeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  // |answer| runs on the UI thread with the path and dialog flag.
  explicit CefBeforeDownloadCallbackImpl(
      base::OnceCallback<void(CefString, bool)> answer);

  void Continue(const CefString& download_path, bool show_dialog) override;

 private:
  base::OnceCallback<void(CefString, bool)> answer_;
  std::atomic_bool answered_{false};

  IMPLEMENT_REFCOUNTING(CefBeforeDownloadCallbackImpl);
};

// Forwards Cancel, Pause and Resume to the UI thread.
class CefDownloadItemCallbackImpl : public CefDownloadItemCallback {
 public:
  enum class Action { kCancel, kPause, kResume };
  explicit CefDownloadItemCallbackImpl(
      base::RepeatingCallback<void(Action)> action);

  void Cancel() override;
  void Pause() override;
  void Resume() override;

 private:
  void Post(const char* call, Action action);

  base::RepeatingCallback<void(Action)> action_;

  IMPLEMENT_REFCOUNTING(CefDownloadItemCallbackImpl);
};

class CefRunContextMenuCallbackImpl : public CefRunContextMenuCallback {
 public:
  // |answer| runs on the UI thread with the command id, or -1 on Cancel.
  explicit CefRunContextMenuCallbackImpl(
      base::OnceCallback<void(int, cef_event_flags_t)> answer);
  ~CefRunContextMenuCallbackImpl() override;

  // As CefCallbackImpl::Claim.
  bool Claim() { return !answered_.exchange(true); }

  void Continue(int command_id, cef_event_flags_t event_flags) override;
  void Cancel() override;

 private:
  void Reply(int command_id, cef_event_flags_t event_flags);

  base::OnceCallback<void(int, cef_event_flags_t)> answer_;
  std::atomic_bool answered_{false};

  IMPLEMENT_REFCOUNTING(CefRunContextMenuCallbackImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_CALLBACKS_IMPL_H_
