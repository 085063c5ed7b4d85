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

using AuthorizationAnswer = std::shared_ptr<MsgAuthorizationHeaderValue>;
using AuthorizationPromise = std::promise<AuthorizationAnswer>;

// Process-wide; an entry exists only while a hand-off for that CEF request identifier waits.
extern std::mutex PendingAuthorizationRequestsMutex;
extern std::unordered_map<uint64_t, AuthorizationPromise> PendingAuthorizationRequests;

// Registers a waiting request and gives the future of its answer (an entry of the same id is replaced).
std::future<AuthorizationAnswer> AddPendingAuthorizationRequest(uint64_t request_id);
// Erases the entry if present.
void RemovePendingAuthorizationRequest(uint64_t request_id);
// Fulfils and erases the entry of the answer's id; false when no request waits for it.
bool DeliverAuthorizationAnswer(const AuthorizationAnswer& answer);
