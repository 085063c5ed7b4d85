// The 401 hand-offs that wait for the host's authorization value: the CEF thread that asks the host
// registers its request here and waits on the future; the I/O thread delivers the host's answer.
//
// Lock order: the I/O thread takes the table's mutex while it holds its pipe connection's lock, so no
// thread may write to a pipe while it holds the mutex (register, release, then send).
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "channel/pdu.h"

class BrowserPipeClient;

using AuthorizationAnswer = std::shared_ptr<MsgAuthorizationHeaderValue>;
using AuthorizationPromise = std::promise<AuthorizationAnswer>;

// One waiting request.
struct PendingAuthorizationRequest {
  AuthorizationPromise promise;
  // The pipe its question went out on; only an answer read from that pipe is taken. Null until then.
  const BrowserPipeClient* pipe = nullptr;
};

// Process-wide; an entry exists only while a hand-off for that CEF request identifier waits.
extern std::mutex PendingAuthorizationRequestsMutex;
extern std::unordered_map<uint64_t, PendingAuthorizationRequest> PendingAuthorizationRequests;

// Registers a waiting request and gives the future of its answer (an entry of the same id is replaced).
std::future<AuthorizationAnswer> AddPendingAuthorizationRequest(uint64_t request_id);
// Notes that the question of |request_id| goes out on |pipe|; nothing when no such request waits.
void SetPendingAuthorizationRequestPipe(uint64_t request_id, const BrowserPipeClient* pipe);
// Erases the entry if present.
void RemovePendingAuthorizationRequest(uint64_t request_id);
// Fulfils and erases the entry of the answer's id when its question went out on |pipe|; false when no
// request waits for it there (an answer read from another instance's pipe leaves the request waiting).
bool DeliverAuthorizationAnswer(const AuthorizationAnswer& answer, const BrowserPipeClient* pipe);
