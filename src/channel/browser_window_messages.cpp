#include "channel/browser_window_messages.h"

#include <mutex>
#include <unordered_set>

namespace {

struct PostedRecords {
  std::mutex lock;
  std::unordered_set<const void*> records;
};

PostedRecords& Posted() {
  static PostedRecords posted;
  return posted;
}

}  // namespace

void RegisterPostedBrowserRecord(const void* record) {
  PostedRecords& posted = Posted();
  std::lock_guard<std::mutex> guard(posted.lock);
  posted.records.insert(record);
}

void WithdrawPostedBrowserRecord(const void* record) {
  PostedRecords& posted = Posted();
  std::lock_guard<std::mutex> guard(posted.lock);
  posted.records.erase(record);
}

bool ClaimPostedBrowserRecord(const void* record) {
  if (!record) return false;
  PostedRecords& posted = Posted();
  std::lock_guard<std::mutex> guard(posted.lock);
  return posted.records.erase(record) == 1;
}
