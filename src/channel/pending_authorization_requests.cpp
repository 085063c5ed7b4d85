/*
 * Passes an answer from the thread that reads it to the thread that waits for it, through a
 * mutex-guarded table of promises keyed by request id. A request must be added first and given its
 * pipe before an answer can arrive, because delivery refuses an entry whose pipe is still null or
 * differs. A successful delivery takes the entry out and fulfils its future.
 */
#include "channel/pending_authorization_requests.h"

#include "foundation/trace.h"

NUV_TRACE_FILE("pending_authorization_requests.cpp")

std::mutex PendingAuthorizationRequestsMutex;
std::unordered_map<uint64_t, PendingAuthorizationRequest> PendingAuthorizationRequests;

std::future<AuthorizationAnswer> AddPendingAuthorizationRequest(uint64_t request_id) {
  PendingAuthorizationRequest request;
  std::future<AuthorizationAnswer> future = request.promise.get_future();
  std::lock_guard<std::mutex> lock(PendingAuthorizationRequestsMutex);
  // Replacing an unanswered entry destroys its promise, so a future still held for it fails with
  // broken_promise.
  PendingAuthorizationRequests[request_id] = std::move(request);
  TRACE_FLOW("AddPendingAuthorizationRequest", request_id);
  return future;
}

void SetPendingAuthorizationRequestPipe(uint64_t request_id, const BrowserPipeClient* pipe) {
  std::lock_guard<std::mutex> lock(PendingAuthorizationRequestsMutex);
  auto entry = PendingAuthorizationRequests.find(request_id);
  // An entry that is already gone is not created again here.
  if (entry != PendingAuthorizationRequests.end()) entry->second.pipe = pipe;
}

void RemovePendingAuthorizationRequest(uint64_t request_id) {
  std::lock_guard<std::mutex> lock(PendingAuthorizationRequestsMutex);
  // Dropping an unanswered promise also ends its future with broken_promise.
  PendingAuthorizationRequests.erase(request_id);
}

bool DeliverAuthorizationAnswer(const AuthorizationAnswer& answer, const BrowserPipeClient* pipe) {
  std::lock_guard<std::mutex> lock(PendingAuthorizationRequestsMutex);
  auto entry = PendingAuthorizationRequests.find(answer->http_connection_id);
  if (entry == PendingAuthorizationRequests.end()) {
    TRACE_ERROR("DeliverAuthorizationAnswer", "no request waits", answer->http_connection_id);
    return false;
  }
  if (!pipe || entry->second.pipe != pipe) {
    TRACE_ERROR("DeliverAuthorizationAnswer", "the request was not asked on this pipe", answer->http_connection_id);
    return false;
  }
  // Erased even when set_value throws (a promise already satisfied), so the id cannot be answered twice.
  AuthorizationPromise promise = std::move(entry->second.promise);
  PendingAuthorizationRequests.erase(entry);
  promise.set_value(answer);
  return true;
}
