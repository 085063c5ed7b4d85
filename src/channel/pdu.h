// The binary protocol on the host pipe: every PDU is one pipe message, a 6-byte header and a payload.
// All integers are little-endian and unaligned, without padding; offsets below are payload offsets.
// Bytes are built and read explicitly, never through packed structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class PduType : uint16_t {
  // Host to client.
  BrowserCreate = 2,
  BrowserDestroy = 3,
  BrowserSetURL = 4,
  BrowserNavigateAck = 5,
  BrowserDirectionalNav = 6,
  BrowserSetParent = 7,
  BrowserSetRect = 8,
  BrowserSetVisible = 9,
  BrowserSetClip = 10,
  BrowserSetProxy = 11,
  AuthorizationHeader = 12,
  BrowserJSONMessage = 14,
  // Client to host (there is no 0x8003).
  BrowserStatusErrorC2H = 0x8001,
  CreateBrowserResponseC2H = 0x8002,
  BrowserStatusSetURLResponseC2H = 0x8004,
  BrowserNavigateC2H = 0x8005,
  BrowserTitleC2H = 0x8006,
  BrowserNewWindowC2H = 0x8007,
  AuthenticateHeaderValuesC2H = 0x8008,
  BrowserJSONMessageC2H = 0x8009,
  Type10C2H = 0x800A,
  // Both directions: payload byte 0 is an ExtendedPduType.
  None = 0xFFFF,
};

enum class ExtendedPduType : uint8_t {
  BrowserSeamless = 1,
  BrowserPanning = 2,
  BrowserScaling = 3,
  BrowserWndViewOffset = 4,
  BrowserWndViewSize = 5,
  BrowserWndMainViewSize = 6,
  BrowserMonitorLayout = 7,
  BrowserServerDelegatedNegotiateKerberos = 8,
  CefNetError = 9,                 // client to host only
  BrowserClientSettingsJSON = 10,  // both directions
};

namespace pdu {

constexpr size_t kHeaderSize = 6;
// The header's u16 length field bounds every payload.
constexpr size_t kMaxPayloadSize = 0xFFFF;
// A counted text: u16 byte count, then the UTF-8 bytes without NUL.
constexpr size_t kCountSize = 2;
constexpr size_t kMaxCountedTextSize = kMaxPayloadSize - kCountSize;
constexpr size_t kClipRectSize = 16;  // four i32

// Extended PDUs: u8 sub-type, three reserved bytes (sent as zero), then the data.
constexpr size_t kExtendedPrefixSize = 4;
constexpr size_t kFlagOffset = 1;
constexpr size_t kFlagMinPayload = 2;
constexpr size_t kPairFirstOffset = 4;
constexpr size_t kPairSecondOffset = 8;
constexpr size_t kPairMinPayload = 12;
constexpr size_t kMonitorLayoutOffset = 4;
constexpr size_t kMonitorLayoutMinPayload = 672;
constexpr size_t kNetErrorCodeOffset = 4;
constexpr size_t kNetErrorTextOffset = 8;
constexpr size_t kNetErrorPayloadSize = 520;
constexpr size_t kNetErrorMaxText = kNetErrorPayloadSize - kNetErrorTextOffset - 1;  // 511 and a NUL
constexpr size_t kSettingsLengthOffset = 4;
constexpr size_t kSettingsTextOffset = 8;
constexpr size_t kSettingsMinPayload = 12;

// The JSON message to the host: u32 byte count, then the text.
constexpr size_t kJsonCountSize = 4;
// Largest text sent in one JSON PDU at all, and largest sent whole by the chunking sender (with the count
// and the header it makes the largest PDU, 65535 bytes).
constexpr size_t kMaxJsonMessageSize = 65529;
constexpr size_t kMaxWholeJsonSize = kMaxPayloadSize - kJsonCountSize - kHeaderSize;

constexpr size_t kStatusErrorPayloadSize = 5;
constexpr size_t kCreateBrowserResponsePayloadSize = 4;
constexpr size_t kSetUrlResponsePayloadSize = 6;
constexpr size_t kType10PayloadSize = 20;

struct PduHeader {
  uint16_t browser_id = 0;
  uint16_t type = 0;
  uint16_t payload_length = 0;  // the reader does not use it: the payload is the rest of the message
};

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadU64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}
inline int16_t LoadI16(const uint8_t* p) { return static_cast<int16_t>(LoadU16(p)); }
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

// Needs kHeaderSize bytes.
PduHeader ReadHeader(const uint8_t* message);

// The host-to-client size rules of the reader (types 2 to 11, 14 and the extended type), in 64-bit
// arithmetic on the payload's full length. Type 12 is checked by MsgAuthorizationHeaderValue::Unmarshall;
// other types have no rule (true).
bool H2CPayloadSizeOk(uint16_t type, const uint8_t* payload, size_t payload_size);
bool ExtendedPayloadSizeOk(const uint8_t* payload, size_t payload_size);

// Appends little-endian fields to a PDU under construction.
class PduBuilder {
 public:
  // Writes the header; payload_size must be at most kMaxPayloadSize.
  PduBuilder(uint16_t browser_id, PduType type, size_t payload_size);

  PduBuilder& U8(uint8_t v);
  PduBuilder& U16(uint16_t v);
  PduBuilder& U32(uint32_t v);
  PduBuilder& U64(uint64_t v);
  PduBuilder& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  PduBuilder& Bytes(const void* data, size_t size);
  PduBuilder& Zeros(size_t count);
  // A u16 count and the bytes; size must be at most kMaxCountedTextSize.
  PduBuilder& CountedText(std::string_view text);

  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Builders of the client-to-host PDUs. Those with a bool result refuse (false, out left empty) what does
// not fit the u16 length and count fields.
std::vector<uint8_t> BuildStatusError(uint16_t browser_id, uint8_t flag, uint32_t code);
std::vector<uint8_t> BuildCreateBrowserResponse(uint16_t browser_id, int32_t status);
std::vector<uint8_t> BuildSetUrlResponse(uint16_t browser_id, uint8_t success, uint8_t flag, uint32_t code);
bool BuildCountedTextPdu(uint16_t browser_id, PduType type, std::string_view text, std::vector<uint8_t>* out);
bool BuildJsonMessage(uint16_t browser_id, std::string_view json, std::vector<uint8_t>* out);
std::vector<uint8_t> BuildType10(uint16_t browser_id, uint32_t message, uint64_t wparam, uint64_t lparam);
// The text is cut to kNetErrorMaxText bytes at a UTF-8 character boundary.
std::vector<uint8_t> BuildNetError(uint16_t browser_id, int32_t error, std::string_view text);
bool BuildClientSettings(uint16_t browser_id, std::string_view json, std::vector<uint8_t>* out);

// The length of the longest prefix of text of at most max_bytes that does not split a UTF-8 sequence.
size_t Utf8PrefixLength(std::string_view text, size_t max_bytes);

}  // namespace pdu

// The host's answer to an authentication request (payload of AuthorizationHeader):
// u64 HTTP connection id, u16 n, n bytes error message, u16 m, m bytes authorization value. Bytes after
// the value are ignored.
struct MsgAuthorizationHeaderValue {
  uint64_t http_connection_id = 0;
  std::string error_message;
  std::string authorization_value;

  // Throws std::runtime_error naming the field that does not fit.
  static std::shared_ptr<MsgAuthorizationHeaderValue> Unmarshall(const uint8_t* payload, size_t length);
};

// The client's authentication request: u64 HTTP connection id, counted host, u16 number of values, each a
// counted value.
struct MsgAuthenticateHeaderValuesC2H {
  MsgAuthenticateHeaderValuesC2H(uint64_t id, const std::string& host, const std::vector<std::string>& values);

  // Replaces out with the whole PDU. False, and out emptied, when a count or the payload would not fit its
  // u16 field (a cut count followed by the whole text would let the text be read as further fields).
  bool Marshall(uint16_t browser_id, std::vector<uint8_t>& out) const;
  // Whether Marshall can carry the request in one PDU.
  bool Fits() const;

  uint64_t http_connection_id;
  std::string host;
  std::vector<std::string> values;
};
