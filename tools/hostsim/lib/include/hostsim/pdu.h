// The host channel's PDUs as the host sees them: builders for what the host sends, a decoder for
// both directions. Written from the wire description alone, so that tests cross-check the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 6;
constexpr size_t kMonitorLayoutSize = 668;
constexpr size_t kMonitorEntrySize = 72;
constexpr size_t kMonitorEntryCount = 9;
constexpr size_t kNetErrorPayloadSize = 520;
constexpr size_t kNetErrorTextSize = 512;

// Host to client.
enum class H2CType : uint16_t {
  kBrowserCreate = 2,
  kBrowserDestroy = 3,
  kBrowserSetURL = 4,
  kBrowserNavigateAck = 5,
  kBrowserDirectionalNav = 6,
  kBrowserSetParent = 7,
  kBrowserSetRect = 8,
  kBrowserSetVisible = 9,
  kBrowserSetClip = 10,
  kBrowserSetProxy = 11,
  kAuthorizationHeader = 12,
  kBrowserJSONMessage = 14,
  kExtended = 0xFFFF,
};

// Client to host.
enum class C2HType : uint16_t {
  kBrowserStatusError = 0x8001,
  kCreateBrowserResponse = 0x8002,
  kBrowserStatusSetURLResponse = 0x8004,
  kBrowserNavigate = 0x8005,
  kBrowserTitle = 0x8006,
  kBrowserNewWindow = 0x8007,
  kAuthenticateHeaderValues = 0x8008,
  kBrowserJSONMessage = 0x8009,
  kType10 = 0x800A,
  kExtended = 0xFFFF,
};

// Payload byte 0 of type 0xFFFF; bytes 1..3 are reserved.
enum class ExtendedType : uint8_t {
  kBrowserSeamless = 1,
  kBrowserPanning = 2,
  kBrowserScaling = 3,
  kBrowserWndViewOffset = 4,
  kBrowserWndViewSize = 5,
  kBrowserWndMainViewSize = 6,
  kBrowserMonitorLayout = 7,
  kBrowserServerDelegatedNegotiateKerberos = 8,
  kCefNetError = 9,
  kBrowserClientSettingsJSON = 10,
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// One monitor of a monitor layout (the fields the client interprets; the rest is sent as zero).
struct Monitor {
  int32_t target_left = 0;
  int32_t target_top = 0;
  int32_t source_left = 0;
  int32_t source_top = 0;
  int32_t source_width = 0;
  int32_t source_height = 0;
  uint16_t scale_percent = 100;
};

// The 668-byte monitor layout record (at most 9 monitors; more are dropped).
Bytes BuildMonitorLayout(uint32_t layout_word, uint32_t dpi_scaling_enabled,
                         const std::vector<Monitor>& monitors);

// Builders of whole pipe messages (header + payload) that the host sends. Each writes exactly the
// layout of its PDU; `Raw` and the byte-level helpers make malformed ones.
namespace h2c {
Bytes Raw(uint16_t browser_id, uint16_t type, const Bytes& payload);
Bytes BrowserCreate(uint16_t browser_id);
Bytes BrowserDestroy(uint16_t browser_id);
Bytes BrowserSetURL(uint16_t browser_id, std::string_view url);
Bytes BrowserNavigateAck(uint16_t browser_id, uint8_t allow);
Bytes BrowserDirectionalNav(uint16_t browser_id, int16_t direction);
Bytes BrowserSetParent(uint16_t browser_id, uint32_t parent);
Bytes BrowserSetRect(uint16_t browser_id, const Rect& rect);
Bytes BrowserSetVisible(uint16_t browser_id, uint8_t visible);
Bytes BrowserSetClip(uint16_t browser_id, const std::vector<Rect>& rects);
Bytes BrowserSetProxy(uint16_t browser_id, std::string_view proxy);
Bytes AuthorizationHeader(uint16_t browser_id, uint64_t connection_id, std::string_view error_message,
                          std::string_view auth_value);
Bytes BrowserJSONMessage(uint16_t browser_id, std::string_view json);
// Extended: sub-type, three zero bytes, then data.
Bytes Extended(uint16_t browser_id, ExtendedType sub_type, const Bytes& data);
Bytes BrowserSeamless(uint16_t browser_id, uint8_t flag);
Bytes BrowserPanning(uint16_t browser_id, uint8_t flag);
Bytes BrowserScaling(uint16_t browser_id, uint8_t flag);
Bytes BrowserServerDelegatedNegotiateKerberos(uint16_t browser_id, uint8_t flag);
Bytes BrowserWndViewOffset(uint16_t browser_id, int32_t x, int32_t y);
Bytes BrowserWndViewSize(uint16_t browser_id, int32_t width, int32_t height);
Bytes BrowserWndMainViewSize(uint16_t browser_id, int32_t width, int32_t height);
// The layout goes in as given (668 bytes for a well-formed PDU).
Bytes BrowserMonitorLayout(uint16_t browser_id, const Bytes& layout);
Bytes BrowserClientSettingsJSON(uint16_t browser_id, std::string_view json);
}  // namespace h2c

enum class Direction { kHostToClient, kClientToHost };

// One decoded field. Numbers keep their wire signedness; texts are the bytes as they came.
struct Field {
  enum class Kind { kUnsigned, kSigned, kText };
  std::string name;
  Kind kind = Kind::kUnsigned;
  uint64_t unsigned_value = 0;
  int64_t signed_value = 0;
  std::string text;
};

// One pipe message, decoded. `name` is the PDU's short name (the scenario language uses the same
// names); `problem` is empty when the message keeps every rule of its PDU, else says what it breaks.
struct Pdu {
  Direction direction = Direction::kClientToHost;
  Bytes bytes;  // the whole message; empty for a message assembled from chunks
  uint16_t browser_id = 0;
  uint16_t type = 0;
  uint16_t length_field = 0;  // the header's payload length
  uint8_t sub_type = 0;       // extended PDUs only
  std::string name;
  std::vector<Field> fields;
  std::string problem;
  // JSON-bearing PDUs: the JSON text (for chunked messages, the reassembled text).
  std::optional<std::string> json;
  size_t chunks = 0;  // number of "_OrvDM" chunks a reassembled message was made of
  double seconds = 0;  // time since the session started, set by the session

  const Field* Find(std::string_view field) const;
  bool Has(std::string_view field) const { return Find(field) != nullptr; }
  // The field as a number (0 when absent or a text): unsigned fields widen, signed ones keep sign.
  int64_t Number(std::string_view field) const;
  // The field as text (empty when absent); numbers print as `FormatValue` does.
  std::string Text(std::string_view field) const;
  // A field, or else a member of the JSON text by dotted path ("index.i"); strings unquoted,
  // other JSON values in compact form.
  std::optional<std::string> Lookup(std::string_view key) const;
};

// Decodes one message read from the pipe (`direction` says who sent it).
Pdu Decode(Direction direction, const Bytes& message);

// Short name of a PDU type (and sub-type) in one direction, e.g. "seturl-response".
std::string PduName(Direction direction, uint16_t type, uint8_t sub_type);

// A field value as printed: numbers in decimal (unsigned ones above 0x7FFFFFFF in hex), texts quoted
// with C escapes and cut at `max_text` bytes.
std::string FormatValue(const Field& field, size_t max_text = 160);

// One readable line per PDU: "-> seturl id=1 url=\"http://...\"" (host to client) or
// "<- seturl-response id=1 success=1 flag=1 code=200"; a problem follows as "  !! ...".
std::string FormatPdu(const Pdu& pdu);

// Hex of bytes, two digits each, no separators (and the parser of such text; spaces are allowed).
std::string ToHex(const Bytes& bytes);
std::optional<Bytes> FromHex(std::string_view hex);

// Standard base64 with padding.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace hostsim
