/*
 * Tracks heap records that are on their way to a window, in one process-wide table keyed by record
 * address and guarded by a mutex, so that each registration ends in a withdrawal or in one
 * matching claim.
 */
#include "channel/browser_window_messages.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Destination {
  UINT message;
  HWND window;
};

struct PostedRecords {
  std::mutex lock;
  std::unordered_map<const void*, Destination> records;
};

PostedRecords& Posted() {
  // Built on first use, and the language makes that initialisation thread-safe.
  static PostedRecords posted;
  return posted;
}

}  // namespace

void RegisterPostedBrowserRecord(const void* record, UINT message, HWND window) {
  PostedRecords& posted = Posted();
  std::lock_guard<std::mutex> guard(posted.lock);
  posted.records[record] = Destination{message, window};
}

void WithdrawPostedBrowserRecord(const void* record) {
  PostedRecords& posted = Posted();
  std::lock_guard<std::mutex> guard(posted.lock);
  posted.records.erase(record);
}

bool ClaimPostedBrowserRecord(const void* record, UINT message, HWND window) {
  if (!record) return false;
  PostedRecords& posted = Posted();
  std::lock_guard<std::mutex> guard(posted.lock);
  auto found = posted.records.find(record);
  // A record that came with another message, or to another window, stays with the post that carries it.
  if (found == posted.records.end() || found->second.message != message || found->second.window != window) {
    return false;
  }
  // Lookup and erase share one lock, so a second claim of the same record finds nothing.
  posted.records.erase(found);
  return true;
}
