/*
 * Holds the data of one download: the constructor takes the fixed part and the start time, and
 * set_state stamps the end time once the download leaves kInProgress.
 */
#include "libcef/download_item_impl.h"

namespace cef_standin {

CefDownloadItemImpl::CefDownloadItemImpl(uint32_t id, const std::string& url,
                                         const std::string& suggested_name,
                                         const std::string& mime_type,
                                         int64_t total_bytes)
    : id_(id),
      url_(url),
      suggested_name_(suggested_name),
      mime_type_(mime_type),
      total_bytes_(total_bytes),
      start_time_(CefBaseTime::Now()) {}

void CefDownloadItemImpl::set_state(State state) {
  state_ = state;
  if (state != State::kInProgress)
    end_time_ = CefBaseTime::Now();
}

int CefDownloadItemImpl::GetPercentComplete() {
  if (state_ == State::kComplete)
    return 100;
  // An unknown size gives -1, which also keeps a zero out of the division. With 50 of 200 bytes
  // the result is 25.
  if (total_bytes_ <= 0)
    return -1;
  return static_cast<int>(received_bytes_ * 100 / total_bytes_);
}

}  // namespace cef_standin
