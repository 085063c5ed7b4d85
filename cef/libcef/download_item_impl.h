// The state of one download, changed on the UI thread only.
#ifndef CEF_LIBCEF_DOWNLOAD_ITEM_IMPL_H_
#define CEF_LIBCEF_DOWNLOAD_ITEM_IMPL_H_

#include <string>

#include "include/cef_download_item.h"

namespace cef_standin {

// The code that runs the download writes through the setters, and the application reads through
// the CefDownloadItem methods. The setters take any value in any order, and no lock protects the
// fields.
class CefDownloadItemImpl : public CefDownloadItem {
 public:
  enum class State { kInProgress, kComplete, kCanceled };

  CefDownloadItemImpl(uint32_t id, const std::string& url,
                      const std::string& suggested_name,
                      const std::string& mime_type, int64_t total_bytes);

  void set_full_path(const std::string& path) { full_path_ = path; }
  // Use this for every change of state, since it also sets the end time for a final one.
  void set_state(State state);
  void set_received_bytes(int64_t bytes) { received_bytes_ = bytes; }
  State state() const { return state_; }
  // Kept apart from the state: a paused download still reports IsInProgress.
  void set_paused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }

  // CefDownloadItem methods:
  bool IsValid() override { return true; }
  bool IsInProgress() override { return state_ == State::kInProgress; }
  bool IsComplete() override { return state_ == State::kComplete; }
  bool IsCanceled() override { return state_ == State::kCanceled; }
  bool IsInterrupted() override { return false; }
  // A canceled download gives a reason here although IsInterrupted stays false, so callers have to
  // test IsCanceled for it.
  cef_download_interrupt_reason_t GetInterruptReason() override {
    return state_ == State::kCanceled ? CEF_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED
                                      : CEF_DOWNLOAD_INTERRUPT_REASON_NONE;
  }
  int64_t GetCurrentSpeed() override { return 0; }
  int GetPercentComplete() override;
  int64_t GetTotalBytes() override { return total_bytes_; }
  int64_t GetReceivedBytes() override { return received_bytes_; }
  CefBaseTime GetStartTime() override { return start_time_; }
  CefBaseTime GetEndTime() override { return end_time_; }
  CefString GetFullPath() override { return full_path_; }
  uint32_t GetId() override { return id_; }
  CefString GetURL() override { return url_; }
  // A single URL is kept, so this equals GetURL.
  CefString GetOriginalUrl() override { return url_; }
  CefString GetSuggestedFileName() override { return suggested_name_; }
  CefString GetContentDisposition() override { return CefString(); }
  CefString GetMimeType() override { return mime_type_; }

 private:
  const uint32_t id_;
  const std::string url_;
  const std::string suggested_name_;
  const std::string mime_type_;
  // Zero or less means that the size is unknown; GetPercentComplete then returns -1 until the
  // state is kComplete.
  const int64_t total_bytes_;
  int64_t received_bytes_ = 0;
  std::string full_path_;
  State state_ = State::kInProgress;
  bool paused_ = false;
  CefBaseTime start_time_;
  // Not set by the constructor; it gets its value with the first final state.
  CefBaseTime end_time_;

  IMPLEMENT_REFCOUNTING(CefDownloadItemImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_DOWNLOAD_ITEM_IMPL_H_
