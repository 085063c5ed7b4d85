/*
 * Carries a client handler's reply back to the engine by posting a stored callback to a fixed
 * thread, so the reply may come from any thread and never runs the callback inside the handler's
 * own call. The one-shot classes share a pattern: an atomic answered_ flag is exchanged to true,
 * and whoever saw false owns answer_ and may move it out. Continue, Cancel, the destructor and,
 * where present, Claim all compete for that flag. The download item callback is the exception: it
 * has no flag and can post repeatedly.
 */
#include "libcef/callbacks_impl.h"

#include "include/wrapper/cef_closure_task.h"
#include "libcef/record.h"

namespace cef_standin {

// --- CefCallbackImpl ----------------------------------------------------------

CefCallbackImpl::CefCallbackImpl(const char* purpose, CefThreadId thread,
                                 base::OnceCallback<void(bool)> answer,
                                 bool when_released)
    : purpose_(purpose),
      thread_(thread),
      answer_(std::move(answer)),
      when_released_(when_released) {}

// Runs when the last reference goes, on whichever thread that happens, hence the post instead of a
// direct call. After Claim or an earlier answer the flag is already set and nothing is posted. The
// task owns the moved callback and a copy of the flag value, so it does not need this object any
// more.
CefCallbackImpl::~CefCallbackImpl() {
  if (!answered_.exchange(true) && !answer_.is_null())
    CefPostTask(thread_, base::BindOnce(std::move(answer_), when_released_));
}

void CefCallbackImpl::Answer(bool proceed) {
  // The exchange tests and sets in one step. If two threads call Continue and Cancel together, one
  // gets false and goes on, the other gets true and returns; a separate load and store could let
  // both move answer_.
  if (answered_.exchange(true))
    return;
  RecordCall(proceed ? "CefCallback::Continue" : "CefCallback::Cancel",
             {{"for", purpose_}});
  CefPostTask(thread_, base::BindOnce(std::move(answer_), proceed));
}

// --- CefAuthCallbackImpl ------------------------------------------------------

CefAuthCallbackImpl::CefAuthCallbackImpl(Answer answer)
    : answer_(std::move(answer)) {}

// Released unanswered, this gives the same reply as Cancel, proceed false with empty credentials,
// but records no call.
CefAuthCallbackImpl::~CefAuthCallbackImpl() {
  if (!answered_.exchange(true))
    CefPostTask(TID_IO, base::BindOnce(std::move(answer_), false, CefString(),
                                       CefString()));
}

void CefAuthCallbackImpl::Continue(const CefString& username,
                                   const CefString& password) {
  // Only the user name goes into the record; the password is passed on to the answer but not
  // written down.
  RecordCall("CefAuthCallback::Continue", {{"username", username.ToString()}});
  Reply(true, username, password);
}

void CefAuthCallbackImpl::Cancel() {
  RecordCall("CefAuthCallback::Cancel");
  Reply(false, CefString(), CefString());
}

// Username and password are bound by value, so the posted task keeps its own copies after the
// handler's strings are gone.
void CefAuthCallbackImpl::Reply(bool proceed, const CefString& username,
                                const CefString& password) {
  if (answered_.exchange(true))
    return;
  CefPostTask(TID_IO,
              base::BindOnce(std::move(answer_), proceed, username, password));
}

// --- CefMediaAccessCallbackImpl -----------------------------------------------

CefMediaAccessCallbackImpl::CefMediaAccessCallbackImpl(
    uint32_t requested, base::OnceCallback<void(uint32_t)> answer)
    : requested_(requested), answer_(std::move(answer)) {}

// Zero grants no permission, so dropping the callback denies the request.
CefMediaAccessCallbackImpl::~CefMediaAccessCallbackImpl() {
  if (!answered_.exchange(true))
    CefPostTask(TID_UI, base::BindOnce(std::move(answer_), 0u));
}

// The mask drops bits that were not asked for: with 0b0011 requested and 0b0110 allowed, the
// answer is 0b0010. If nothing overlaps the answer is 0, the same value Cancel sends, and only the
// recorded call name tells them apart.
void CefMediaAccessCallbackImpl::Continue(uint32_t allowed_permissions) {
  // Only requested permissions can be granted.
  Reply("CefMediaAccessCallback::Continue", allowed_permissions & requested_);
}

void CefMediaAccessCallbackImpl::Cancel() {
  Reply("CefMediaAccessCallback::Cancel", 0);
}

// The flag is checked before recording, so an ignored second call leaves no record. The recorded
// value is the one after masking.
void CefMediaAccessCallbackImpl::Reply(const char* call, uint32_t allowed) {
  if (answered_.exchange(true))
    return;
  RecordCall(call, {{"allowed_permissions", allowed}});
  CefPostTask(TID_UI, base::BindOnce(std::move(answer_), allowed));
}

// --- CefFileDialogCallbackImpl ------------------------------------------------

CefFileDialogCallbackImpl::CefFileDialogCallbackImpl(
    base::OnceCallback<void(bool, std::vector<CefString>)> answer)
    : answer_(std::move(answer)) {}

CefFileDialogCallbackImpl::~CefFileDialogCallbackImpl() {
  if (!answered_.exchange(true))
    CefPostTask(TID_UI, base::BindOnce(std::move(answer_), false,
                                       std::vector<CefString>()));
}

// An empty list still counts as accepted here; cancelling is told by the flag, not by the lack of
// paths.
void CefFileDialogCallbackImpl::Continue(
    const std::vector<CefString>& file_paths) {
  Reply(true, file_paths);
}

void CefFileDialogCallbackImpl::Cancel() {
  Reply(false, {});
}

// Shared end of Continue and Cancel. The paths are converted to a JSON array for the record, while
// the answer gets its own copy of the original CefString list. A cancelled dialog is recorded with
// an empty object.
void CefFileDialogCallbackImpl::Reply(bool accepted,
                                      const std::vector<CefString>& file_paths) {
  if (answered_.exchange(true))
    return;
  nlohmann::json paths = nlohmann::json::array();
  for (const auto& path : file_paths)
    paths.push_back(path.ToString());
  RecordCall(accepted ? "CefFileDialogCallback::Continue"
                      : "CefFileDialogCallback::Cancel",
             accepted ? nlohmann::json{{"file_paths", paths}}
                      : nlohmann::json::object());
  CefPostTask(TID_UI, base::BindOnce(std::move(answer_), accepted, file_paths));
}

// --- Downloads ----------------------------------------------------------------

CefBeforeDownloadCallbackImpl::CefBeforeDownloadCallbackImpl(
    base::OnceCallback<void(CefString, bool)> answer)
    : answer_(std::move(answer)) {}

// The only way this class answers. It has no destructor of its own, so releasing it without
// Continue posts nothing and the stored callback is simply destroyed.
void CefBeforeDownloadCallbackImpl::Continue(const CefString& download_path,
                                             bool show_dialog) {
  if (answered_.exchange(true))
    return;
  RecordCall("CefBeforeDownloadCallback::Continue",
             {{"download_path", download_path.ToString()},
              {"show_dialog", show_dialog}});
  CefPostTask(TID_UI, base::BindOnce(std::move(answer_), download_path,
                                     show_dialog));
}

CefDownloadItemCallbackImpl::CefDownloadItemCallbackImpl(
    base::RepeatingCallback<void(Action)> action)
    : action_(std::move(action)) {}

void CefDownloadItemCallbackImpl::Cancel() {
  Post("CefDownloadItemCallback::Cancel", Action::kCancel);
}
void CefDownloadItemCallbackImpl::Pause() {
  Post("CefDownloadItemCallback::Pause", Action::kPause);
}
void CefDownloadItemCallbackImpl::Resume() {
  Post("CefDownloadItemCallback::Resume", Action::kResume);
}
// Binds a copy of the repeating callback, which leaves action_ usable for the next call. Pause,
// Resume and then Cancel on one object therefore post three tasks, each with its own action.
void CefDownloadItemCallbackImpl::Post(const char* call, Action action) {
  RecordCall(call);
  CefPostTask(TID_UI, base::BindOnce(action_, action));
}

// --- CefRunContextMenuCallbackImpl --------------------------------------------

CefRunContextMenuCallbackImpl::CefRunContextMenuCallbackImpl(
    base::OnceCallback<void(int, cef_event_flags_t)> answer)
    : answer_(std::move(answer)) {}

// A menu callback dropped without an answer reports -1, just as Cancel does, so the waiting side
// still hears that no command was chosen.
CefRunContextMenuCallbackImpl::~CefRunContextMenuCallbackImpl() {
  if (!answered_.exchange(true))
    CefPostTask(TID_UI,
                base::BindOnce(std::move(answer_), -1, EVENTFLAG_NONE));
}

void CefRunContextMenuCallbackImpl::Continue(int command_id,
                                             cef_event_flags_t event_flags) {
  Reply(command_id, event_flags);
}

void CefRunContextMenuCallbackImpl::Cancel() {
  Reply(-1, EVENTFLAG_NONE);
}

// A command id of -1 passed to Continue cannot be told from a cancel by the receiver if its event
// flags are also EVENTFLAG_NONE.
void CefRunContextMenuCallbackImpl::Reply(int command_id,
                                          cef_event_flags_t event_flags) {
  if (answered_.exchange(true))
    return;
  CefPostTask(TID_UI,
              base::BindOnce(std::move(answer_), command_id, event_flags));
}

}  // namespace cef_standin
