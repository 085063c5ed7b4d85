// JSON messages to the host: whole in one PDU, or, when too long for one, base64-encoded in numbered
// chunks of type "_OrvDM" that the host joins by id in index order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class BrowserPipeClient;

// One chunk of a chunked message.
struct JsonChunk {
  uint32_t id = 0;     // the chunked message's id
  uint32_t index = 0;  // 0-based
  uint32_t count = 0;  // number of chunks
  std::string bytes;   // this chunk's piece of the base64 text
};

namespace nuv_browser_cef_tools {

class BrowserJsonMessage {
 public:
  // Whole when at most 65525 bytes, else chunked. The browser id is sent as its low 16 bits.
  static bool SendMessageC2H(std::shared_ptr<BrowserPipeClient> client, uint32_t browser_id,
                             const std::string& json);
  // The payload's base64 text in chunks whose JSON is at most max_chunk characters of base64 and never
  // more than 65525 bytes in all.
  static bool SendChunkedMessageC2H(std::shared_ptr<BrowserPipeClient> client, uint32_t browser_id,
                                    const std::string& payload, size_t max_chunk);
  // Standard base64 with padding and no line breaks; empty for no data or on failure.
  static std::string EncodeBase64(const std::string& data);
  // {"bytes":...,"id":...,"index":{"count":...,"i":...},"source":"client","type":"_OrvDM"}
  static std::string BuildChunkJson(const JsonChunk& chunk);
};

}  // namespace nuv_browser_cef_tools
