/*
 * Sends JSON text to the host through a pipe client, whole when it fits one PDU and otherwise as
 * base64 pieces, each wrapped in a small JSON record. The chunked path encodes the text, works out
 * how much base64 fits beside the record's fixed part, then sends the pieces in index order and
 * stops at the first failure. The measured overhead and the id counter are shared by the whole
 * process and are atomic, so several threads may send at once.
 */
#include "channel/browser_json_message.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <atomic>
#include <exception>

#include "channel/browser_pipe_client.h"
#include "channel/pdu.h"
#include "foundation/json_value.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("browser_json_message.cpp")

namespace nuv_browser_cef_tools {

namespace {

// Measured once per process: the chunk JSON around an empty piece with the widest numbers. Every thread
// measures the same value, so no lock is needed.
std::atomic<size_t> g_chunk_overhead{0};
std::atomic<uint32_t> g_next_message_id{0};

// BuildChunkJson casts its numbers to int32_t, so the widest non-negative one is 2147483647 with
// ten digits; 0xFFFFFFFF would be written as -1 and make the measured overhead too small.
constexpr uint32_t kWidestNumber = 0x7FFFFFFF;

}  // namespace

bool BrowserJsonMessage::SendMessageC2H(std::shared_ptr<BrowserPipeClient> client, uint32_t browser_id,
                                        const std::string& json) {
  if (!client || json.empty()) {
    TRACE_ERROR("BrowserJsonMessage::SendMessageC2H", "no client or empty text", client != nullptr);
    return false;
  }
  const bool sent = json.size() > pdu::kMaxWholeJsonSize
                        ? SendChunkedMessageC2H(client, browser_id, json, pdu::kMaxWholeJsonSize)
                        : client->SendMessage_BrowserJSONMessageC2H(static_cast<uint16_t>(browser_id), json);
  if (!sent) TRACE_ERROR("BrowserJsonMessage::SendMessageC2H", "not sent", static_cast<uint64_t>(json.size()));
  return sent;
}

bool BrowserJsonMessage::SendChunkedMessageC2H(std::shared_ptr<BrowserPipeClient> client, uint32_t browser_id,
                                               const std::string& payload, size_t max_chunk) {
  try {
    if (!client || payload.empty()) {
      TRACE_ERROR("BrowserJsonMessage::SendChunkedMessageC2H", "no client or empty payload", client != nullptr);
      return false;
    }
    const std::string base64 = EncodeBase64(payload);
    if (base64.empty()) {
      TRACE_ERROR("BrowserJsonMessage::SendChunkedMessageC2H", "base64 failed", static_cast<uint64_t>(payload.size()));
      return false;
    }
    if (g_chunk_overhead.load() == 0) {
      g_chunk_overhead = BuildChunkJson({kWidestNumber, kWidestNumber, kWidestNumber, std::string()}).size();
    }
    const size_t overhead = g_chunk_overhead.load();
    // Fixed text and base64 share one PDU, so a piece gets what the overhead leaves, capped by
    // max_chunk. An overhead at or above the limit gives 0 instead of wrapping round in the
    // unsigned subtraction.
    const size_t chunk_size =
        std::min(overhead < pdu::kMaxWholeJsonSize ? pdu::kMaxWholeJsonSize - overhead : 0, max_chunk);
    if (chunk_size == 0) {
      TRACE_ERROR("BrowserJsonMessage::SendChunkedMessageC2H", "no room for a piece", static_cast<uint64_t>(max_chunk));
      return false;
    }
    // Rounds up to count a short last piece: 130004 characters at 65000 a piece make 3 chunks, the
    // last of 4 characters.
    const size_t count = (base64.size() + chunk_size - 1) / chunk_size;
    // Taken once, before the loop, so that all chunks of this message carry the same id while
    // messages sent by other threads get different ones.
    const uint32_t id = g_next_message_id.fetch_add(1);
    TRACE_FLOW("BrowserJsonMessage::SendChunkedMessageC2H", id, static_cast<uint64_t>(count));

    for (size_t index = 0; index < count; ++index) {
      const std::string text = BuildChunkJson({id, static_cast<uint32_t>(index), static_cast<uint32_t>(count),
                                               base64.substr(index * chunk_size, chunk_size)});
      if (text.size() > pdu::kMaxWholeJsonSize) {
        TRACE_ERROR("BrowserJsonMessage::SendChunkedMessageC2H", "chunk too long",
                    static_cast<uint64_t>(text.size()), static_cast<uint64_t>(pdu::kMaxWholeJsonSize));
        return false;
      }
      if (!client->SendMessage_BrowserJSONMessageC2H(static_cast<uint16_t>(browser_id), text)) {
        TRACE_ERROR("BrowserJsonMessage::SendChunkedMessageC2H", "chunk not sent", static_cast<uint64_t>(index),
                    static_cast<uint64_t>(count));
        // Chunks already handed to the client are not recalled, so false can mean that a part of
        // the message went out.
        return false;
      }
    }
    return true;
  } catch (const std::exception& e) {
    TRACE_ERROR("BrowserJsonMessage::SendChunkedMessageC2H", e.what());
  } catch (...) {
    TRACE_ERROR("BrowserJsonMessage::SendChunkedMessageC2H", "unknown exception");
  }
  return false;
}

std::string BrowserJsonMessage::EncodeBase64(const std::string& data) {
  // The size is passed on as a 32-bit DWORD; a longer text would be cut by the cast below.
  if (data.empty() || data.size() > 0xFFFFFFFFull) return std::string();
  const BYTE* bytes = reinterpret_cast<const BYTE*>(data.data());
  const DWORD size = static_cast<DWORD>(data.size());
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  // With no buffer the call only reports the room needed, including the NUL; the second call sets
  // length to the characters written, without it.
  if (!CryptBinaryToStringA(bytes, size, kFlags, nullptr, &length)) {
    TRACE_ERROR("BrowserJsonMessage::EncodeBase64", GetLastError());
    return std::string();
  }
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(bytes, size, kFlags, text.data(), &length)) {
    TRACE_ERROR("BrowserJsonMessage::EncodeBase64", GetLastError());
    return std::string();
  }
  text.resize(length);  // the characters written, without the NUL
  return text;
}

std::string BrowserJsonMessage::BuildChunkJson(const JsonChunk& chunk) {
  JsonValue index(ObjectVal);
  index["i"] = JsonValue(static_cast<int32_t>(chunk.index));
  index["count"] = JsonValue(static_cast<int32_t>(chunk.count));
  JsonValue record(ObjectVal);
  record["source"] = JsonValue("client");
  record["type"] = JsonValue("_OrvDM");
  record["id"] = JsonValue(static_cast<int32_t>(chunk.id));
  record["index"] = index;
  record["bytes"] = JsonValue(chunk.bytes);
  return record.ObjectToString();
}

}  // namespace nuv_browser_cef_tools
