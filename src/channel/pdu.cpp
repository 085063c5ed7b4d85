#include "channel/pdu.h"

#include <cstring>
#include <stdexcept>

namespace pdu {

PduHeader ReadHeader(const uint8_t* message) {
  PduHeader header;
  header.browser_id = LoadU16(message);
  header.type = LoadU16(message + 2);
  header.payload_length = LoadU16(message + 4);
  return header;
}

namespace {

// A counted text that fills the payload exactly.
bool CountedTextFills(const uint8_t* payload, size_t payload_size) {
  // The size test has to come first because the count itself takes two bytes. A 7-byte payload
  // passes only with a count of 5, and an empty text is just the two count bytes.
  return payload_size >= kCountSize && LoadU16(payload) == payload_size - kCountSize;
}

}  // namespace

bool H2CPayloadSizeOk(uint16_t type, const uint8_t* payload, size_t payload_size) {
  switch (static_cast<PduType>(type)) {
    case PduType::BrowserSetURL:
    case PduType::BrowserSetProxy:
    case PduType::BrowserJSONMessage:
      return CountedTextFills(payload, payload_size);
    case PduType::BrowserNavigateAck:
    case PduType::BrowserSetVisible:
      return payload_size == 1;
    case PduType::BrowserDirectionalNav:
      return payload_size == 2;
    case PduType::BrowserSetParent:
      return payload_size == 4;
    case PduType::BrowserSetRect:
      return payload_size == 16;
    case PduType::BrowserSetClip:
      // The count must match exactly: two rectangles need 2 + 2 * 16 = 34 bytes, and a count of 0
      // needs a payload of exactly 2.
      return payload_size >= kCountSize &&
             payload_size - kCountSize == kClipRectSize * static_cast<size_t>(LoadU16(payload));
    case PduType::None:
      return ExtendedPayloadSizeOk(payload, payload_size);
    // Create (2) and destroy (3) land here as well, so they pass with a payload of any size.
    default:
      return true;
  }
}

bool ExtendedPayloadSizeOk(const uint8_t* payload, size_t payload_size) {
  // Byte 0 selects the rule below, so an empty payload must be turned away before it is read.
  if (payload_size == 0) return false;
  switch (static_cast<ExtendedPduType>(payload[0])) {
    case ExtendedPduType::BrowserSeamless:
    case ExtendedPduType::BrowserPanning:
    case ExtendedPduType::BrowserScaling:
    case ExtendedPduType::BrowserServerDelegatedNegotiateKerberos:
      // A minimum, here and in the next two groups: extra trailing bytes are accepted, unlike with
      // the exact sizes of the plain types.
      return payload_size >= kFlagMinPayload;
    case ExtendedPduType::BrowserWndViewOffset:
    case ExtendedPduType::BrowserWndViewSize:
    case ExtendedPduType::BrowserWndMainViewSize:
      return payload_size >= kPairMinPayload;
    case ExtendedPduType::BrowserMonitorLayout:
      return payload_size >= kMonitorLayoutMinPayload;
    case ExtendedPduType::BrowserClientSettingsJSON:
      // The minimum keeps the 4-byte length load in range. The sum is 64-bit so that a length near
      // the u32 limit cannot wrap round to a small size. A 20-byte text needs a payload of 28, and
      // the minimum of 12 rules out texts under 4 bytes.
      return payload_size >= kSettingsMinPayload &&
             payload_size == static_cast<uint64_t>(LoadU32(payload + kSettingsLengthOffset)) + kSettingsTextOffset;
    default:  // 0, the client-to-host network error, and every value above 10
      return false;
  }
}

PduBuilder::PduBuilder(uint16_t browser_id, PduType type, size_t payload_size) {
  // Room for the whole PDU at once, so appending does not reallocate as long as the fields keep to
  // payload_size.
  bytes_.reserve(kHeaderSize + payload_size);
  U16(browser_id);
  U16(static_cast<uint16_t>(type));
  U16(static_cast<uint16_t>(payload_size));
}

PduBuilder& PduBuilder::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

PduBuilder& PduBuilder::U16(uint16_t v) {
  // Low byte first: 0x8004 goes out as 04 80.
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}

PduBuilder& PduBuilder::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

PduBuilder& PduBuilder::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

PduBuilder& PduBuilder::Bytes(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
  return *this;
}

PduBuilder& PduBuilder::Zeros(size_t count) {
  bytes_.insert(bytes_.end(), count, 0);
  return *this;
}

PduBuilder& PduBuilder::CountedText(std::string_view text) {
  // The count is in bytes, not characters, and the cast keeps only its low 16 bits, which is why
  // callers bound the text first.
  U16(static_cast<uint16_t>(text.size()));
  return Bytes(text.data(), text.size());
}

std::vector<uint8_t> BuildStatusError(uint16_t browser_id, uint8_t flag, uint32_t code) {
  return PduBuilder(browser_id, PduType::BrowserStatusErrorC2H, kStatusErrorPayloadSize).U8(flag).U32(code).Take();
}

std::vector<uint8_t> BuildCreateBrowserResponse(uint16_t browser_id, int32_t status) {
  return PduBuilder(browser_id, PduType::CreateBrowserResponseC2H, kCreateBrowserResponsePayloadSize)
      .I32(status)
      .Take();
}

std::vector<uint8_t> BuildSetUrlResponse(uint16_t browser_id, uint8_t success, uint8_t flag, uint32_t code) {
  return PduBuilder(browser_id, PduType::BrowserStatusSetURLResponseC2H, kSetUrlResponsePayloadSize)
      .U8(success)
      .U8(flag)
      .U32(code)
      .Take();
}

bool BuildCountedTextPdu(uint16_t browser_id, PduType type, std::string_view text, std::vector<uint8_t>* out) {
  out->clear();
  // The limit is 65533 bytes: with the 2-byte count that gives 65535, the most the header's length
  // can state.
  if (text.size() > kMaxCountedTextSize) return false;
  *out = PduBuilder(browser_id, type, kCountSize + text.size()).CountedText(text).Take();
  return true;
}

bool BuildJsonMessage(uint16_t browser_id, std::string_view json, std::vector<uint8_t>* out) {
  out->clear();
  // At the limit of 65529 bytes the 4-byte count brings the payload to 65533, which still fits the
  // header's length.
  if (json.size() > kMaxJsonMessageSize) return false;
  *out = PduBuilder(browser_id, PduType::BrowserJSONMessageC2H, kJsonCountSize + json.size())
             .U32(static_cast<uint32_t>(json.size()))
             .Bytes(json.data(), json.size())
             .Take();
  return true;
}

std::vector<uint8_t> BuildType10(uint16_t browser_id, uint32_t message, uint64_t wparam, uint64_t lparam) {
  return PduBuilder(browser_id, PduType::Type10C2H, kType10PayloadSize).U32(message).U64(wparam).U64(lparam).Take();
}

std::vector<uint8_t> BuildNetError(uint16_t browser_id, int32_t error, std::string_view text) {
  // Without a NUL, find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  text = text.substr(0, Utf8PrefixLength(text, kNetErrorMaxText));
  // The payload is always 520 bytes: sub-type at 0, three zeros, error at 4, text at 8, zeros to
  // the end. A 5-byte text is followed by 507 zeros. Since the text was cut to 511 bytes, at least
  // one zero remains to terminate it, and the fill count cannot go below 1.
  return PduBuilder(browser_id, PduType::None, kNetErrorPayloadSize)
      .U8(static_cast<uint8_t>(ExtendedPduType::CefNetError))
      .Zeros(kNetErrorCodeOffset - 1)
      .I32(error)
      .Bytes(text.data(), text.size())
      .Zeros(kNetErrorPayloadSize - kNetErrorTextOffset - text.size())
      .Take();
}

bool BuildClientSettings(uint16_t browser_id, std::string_view json, std::vector<uint8_t>* out) {
  out->clear();
  // The largest text is 65535 - 8 = 65527 bytes.
  if (json.size() > kMaxPayloadSize - kSettingsTextOffset) return false;
  *out = PduBuilder(browser_id, PduType::None, kSettingsTextOffset + json.size())
             .U8(static_cast<uint8_t>(ExtendedPduType::BrowserClientSettingsJSON))
             .Zeros(kSettingsLengthOffset - 1)
             .U32(static_cast<uint32_t>(json.size()))
             .Bytes(json.data(), json.size())
             .Take();
  return true;
}

size_t Utf8PrefixLength(std::string_view text, size_t max_bytes) {
  // Besides being the quick case, this guarantees that text[max_bytes] exists for the loop below.
  if (text.size() <= max_bytes) return text.size();
  // For the bytes 61 C3 A9 and a limit of 2, text[2] is a continuation byte, so the length drops
  // to 1, where C3 starts a character. Text made only of continuation bytes gives 0.
  size_t length = max_bytes;
  // Back off over continuation bytes (10xxxxxx) so that the byte after the cut starts a character.
  while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

}  // namespace pdu

namespace {

[[noreturn]] void ThrowLengthError(size_t remaining, const char* what) {
  // The message opens a parenthesis before the number, so each caller's text begins by closing it.
  throw std::runtime_error(std::string("MsgAuthorizationHeaderValue::Unmarshall") + "(): Incorrect message length (" +
                           std::to_string(remaining) + what);
}

}  // namespace

std::shared_ptr<MsgAuthorizationHeaderValue> MsgAuthorizationHeaderValue::Unmarshall(const uint8_t* payload,
                                                                                     size_t length) {
  // The cursor p and remaining move together, and every load or copy is preceded by a check
  // against remaining. The shortest payload accepted is 12 bytes: the id and two zero counts.
  size_t remaining = length;
  const uint8_t* p = payload;
  auto message = std::make_shared<MsgAuthorizationHeaderValue>();

  if (remaining < 8) ThrowLengthError(remaining, ") to extract HTTP connection ID");
  message->http_connection_id = pdu::LoadU64(p);
  p += 8;
  remaining -= 8;

  if (remaining < 2) ThrowLengthError(remaining, ") to extract error message length");
  const size_t error_length = pdu::LoadU16(p);
  p += 2;
  remaining -= 2;
  // The count comes from the message, so it is held against what is left before copying: a count
  // of 50 with 10 bytes remaining throws.
  if (remaining < error_length) ThrowLengthError(remaining, ") to extract error message");
  message->error_message.assign(reinterpret_cast<const char*>(p), error_length);
  p += error_length;
  remaining -= error_length;

  if (remaining < 2) ThrowLengthError(remaining, ") to extract auth value length");
  const size_t value_length = pdu::LoadU16(p);
  p += 2;
  remaining -= 2;
  if (remaining < value_length) ThrowLengthError(remaining, ") to extract auth value");
  message->authorization_value.assign(reinterpret_cast<const char*>(p), value_length);
  return message;
}

MsgAuthenticateHeaderValuesC2H::MsgAuthenticateHeaderValuesC2H(uint64_t id, const std::string& host,
                                                               const std::vector<std::string>& values)
    : http_connection_id(id), host(host), values(values) {}

namespace {

size_t AuthenticateHeaderValuesPayloadSize(const std::string& host, const std::vector<std::string>& values) {
  size_t body = 8 + pdu::kCountSize + host.size() + 2;
  for (const std::string& value : values) body += pdu::kCountSize + value.size();
  return body;
}

}  // namespace

bool MsgAuthenticateHeaderValuesC2H::Fits() const {
  // Every count fits its u16 when the whole body fits the header's u16 length.
  return AuthenticateHeaderValuesPayloadSize(host, values) <= pdu::kMaxPayloadSize;
}

bool MsgAuthenticateHeaderValuesC2H::Marshall(uint16_t browser_id, std::vector<uint8_t>& out) const {
  out.clear();
  if (!Fits()) return false;
  const size_t body = AuthenticateHeaderValuesPayloadSize(host, values);
  pdu::PduBuilder builder(browser_id, PduType::AuthenticateHeaderValuesC2H, body);
  builder.U64(http_connection_id).CountedText(host).U16(static_cast<uint16_t>(values.size()));
  for (const std::string& value : values) builder.CountedText(value);
  out = builder.Take();
  return true;
}
