// One host pipe message: the header, the size rule of its type, and every field that the pipe client
// reads once the rule has passed (an out-of-bounds read means a rule lets too short a payload through).
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "channel/pdu.h"

namespace {

// Volatile, so the compiler must perform each read that feeds it; otherwise the loads would be
// dropped as unused and an out-of-bounds one would go unnoticed.
volatile uint64_t sink;

void Touch(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) sink = sink + p[i];
}

// The size rule runs first, and even the type byte payload[0] is read only once it has passed, so
// the rule has to refuse an empty payload.
void ReadExtended(const uint8_t* payload, size_t size) {
  if (!pdu::ExtendedPayloadSizeOk(payload, size)) return;
  switch (static_cast<ExtendedPduType>(payload[0])) {
    case ExtendedPduType::BrowserSeamless:
    case ExtendedPduType::BrowserPanning:
    case ExtendedPduType::BrowserScaling:
    case ExtendedPduType::BrowserServerDelegatedNegotiateKerberos:
      Touch(payload + pdu::kFlagOffset, 1);
      break;
    case ExtendedPduType::BrowserWndViewOffset:
    case ExtendedPduType::BrowserWndViewSize:
    case ExtendedPduType::BrowserWndMainViewSize:
      sink = sink + static_cast<uint32_t>(pdu::LoadI32(payload + pdu::kPairFirstOffset)) +
             static_cast<uint32_t>(pdu::LoadI32(payload + pdu::kPairSecondOffset));
      break;
    case ExtendedPduType::BrowserMonitorLayout:
      // Covers only the part every layout must have, from its offset to the minimum payload size;
      // what follows in a longer payload is not read.
      Touch(payload + pdu::kMonitorLayoutOffset, pdu::kMonitorLayoutMinPayload - pdu::kMonitorLayoutOffset);
      break;
    case ExtendedPduType::BrowserClientSettingsJSON:
      // The text runs to the end of the payload. The subtraction relies on the rule having refused
      // sizes below the offset, since size_t would wrap to a huge count.
      Touch(payload + pdu::kSettingsTextOffset, size - pdu::kSettingsTextOffset);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < pdu::kHeaderSize) return 0;
  const pdu::PduHeader header = pdu::ReadHeader(data);
  const uint8_t* payload = data + pdu::kHeaderSize;
  const size_t payload_size = size - pdu::kHeaderSize;

  // Handled ahead of the common size rule because Unmarshall checks the payload itself and reports
  // a bad one as std::runtime_error. An exception of another type escapes and ends the run.
  if (header.type == static_cast<uint16_t>(PduType::AuthorizationHeader)) {
    try {
      auto message = MsgAuthorizationHeaderValue::Unmarshall(payload, payload_size);
      sink = sink + message->http_connection_id + message->error_message.size() +
             message->authorization_value.size();
    } catch (const std::runtime_error&) {
    }
    return 0;
  }
  if (!pdu::H2CPayloadSizeOk(header.type, payload, payload_size)) return 0;
  switch (static_cast<PduType>(header.type)) {
    case PduType::BrowserSetURL:
    case PduType::BrowserSetProxy:
    case PduType::BrowserJSONMessage:
      // A 16-bit count leads and that many bytes follow it: a count of 5 reads the 5 bytes after
      // the count field.
      Touch(payload + pdu::kCountSize, pdu::LoadU16(payload));
      break;
    case PduType::BrowserNavigateAck:
    case PduType::BrowserSetVisible:
      Touch(payload, 1);
      break;
    case PduType::BrowserDirectionalNav:
      sink = sink + static_cast<uint16_t>(pdu::LoadI16(payload));
      break;
    case PduType::BrowserSetParent:
      sink = sink + pdu::LoadU32(payload);
      break;
    case PduType::BrowserSetRect:
      Touch(payload, 16);
      break;
    case PduType::BrowserSetClip:
      // Here the count is of rectangles, so the bytes read are the count times the size of one.
      Touch(payload + pdu::kCountSize, pdu::kClipRectSize * pdu::LoadU16(payload));
      break;
    case PduType::None:
      ReadExtended(payload, payload_size);
      break;
    default:
      break;
  }
  return 0;
}
