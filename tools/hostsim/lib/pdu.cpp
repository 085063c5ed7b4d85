/*
 * Builds the host's messages, decodes messages of both directions into a Pdu and renders them as
 * text. A message is a 6-byte header of three little-endian u16 values (browser id, type, payload
 * length) followed by the payload. The h2c builders lay out a payload and end in Raw, which puts
 * the header before it. Decode reads the header, lets PduName choose the name and hands the
 * payload to the decoder for its direction. Rule breaks don't stop the caller: they collect in
 * Pdu::problem beside the fields that could be read. Nothing here keeps state between calls.
 */
#include "hostsim/pdu.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

namespace hostsim {
namespace {

// The Put helpers append the lowest byte first, whatever the byte order of the machine: 0x1234
// becomes 34 12.
void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBytes(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
// The count is 16 bits wide, so it agrees with the bytes after it only for texts of up to 65535
// bytes. An empty text still writes its two count bytes.
void PutCounted(Bytes& out, std::string_view text) {
  PutU16(out, static_cast<uint16_t>(text.size()));
  PutBytes(out, text);
}
// Overwrites bytes that are already there and checks no bounds, so the caller must have sized the
// buffer to reach offset + 4. BuildMonitorLayout does this by allocating the whole layout first.
void SetU32At(Bytes& out, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
void SetU16At(Bytes& out, size_t offset, uint16_t v) {
  out[offset] = static_cast<uint8_t>(v);
  out[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// Bounds-checked little-endian reads over a payload.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Can't wrap below zero, because Read, Text and Skip keep pos_ at or below size_.
  size_t remaining() const { return size_ - pos_; }
  size_t pos() const { return pos_; }
  bool U8(uint8_t& v) { return Read(&v, 1); }
  bool U16(uint16_t& v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = 0;
    // Starts from the last byte so that the first ends up lowest: 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
    return true;
  }
  bool U64(uint64_t& v) {
    uint8_t b[8];
    if (!Read(b, 8)) return false;
    v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return true;
  }
  bool Text(size_t n, std::string& v) {
    if (remaining() < n) return false;
    v.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }
  // Unlike the reads, this stops at the end instead of failing; a read after an overlong skip then
  // finds nothing left and returns false.
  void Skip(size_t n) { pos_ = std::min(size_, pos_ + n); }

 private:
  bool Read(uint8_t* out, size_t n) {
    if (remaining() < n) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Fills both number members, so a reader of either one gets the same 64 bits; kind decides how
// they are shown.
void AddUnsigned(Pdu& pdu, const char* name, uint64_t v) {
  Field f;
  f.name = name;
  f.kind = Field::Kind::kUnsigned;
  f.unsigned_value = v;
  f.signed_value = static_cast<int64_t>(v);
  pdu.fields.push_back(std::move(f));
}
// The sign is extended to 64 bits before this call, so -1 is stored as all ones in unsigned_value.
void AddSigned(Pdu& pdu, const char* name, int64_t v) {
  Field f;
  f.name = name;
  f.kind = Field::Kind::kSigned;
  f.signed_value = v;
  f.unsigned_value = static_cast<uint64_t>(v);
  pdu.fields.push_back(std::move(f));
}
void AddText(Pdu& pdu, std::string name, std::string v) {
  Field f;
  f.name = std::move(name);
  f.kind = Field::Kind::kText;
  f.text = std::move(v);
  pdu.fields.push_back(std::move(f));
}
// Appends instead of replacing, so one PDU can report several breaks, parted by "; ". An empty
// problem means that no rule was broken.
void AddProblem(Pdu& pdu, const std::string& problem) {
  if (!pdu.problem.empty()) pdu.problem += "; ";
  pdu.problem += problem;
}

std::string Num(size_t v) { return std::to_string(v); }

// Checks a size rule and reports a break in the words of the rule.
bool ExpectPayload(Pdu& pdu, size_t payload, size_t expected) {
  if (payload == expected) return true;
  AddProblem(pdu, "payload of " + Num(payload) + " bytes, expected " + Num(expected));
  return false;
}
bool ExpectMinPayload(Pdu& pdu, size_t payload, size_t minimum) {
  if (payload >= minimum) return true;
  AddProblem(pdu, "payload of " + Num(payload) + " bytes, expected at least " + Num(minimum));
  return false;
}

// A u16 count and exactly that many bytes as the rest of the payload.
void DecodeCountedText(Pdu& pdu, Reader& r, const char* name) {
  // Taken before the count is read, so it still includes the count's own two bytes; hence the
  // payload - 2 below.
  const size_t payload = r.remaining();
  uint16_t count = 0;
  if (!r.U16(count)) {
    AddProblem(pdu, "payload of " + Num(payload) + " bytes has no text count");
    return;
  }
  std::string text;
  // Takes the smaller of the promised and the present bytes, so a wrong count still yields a text
  // to look at. For 05 00 61 62 63 the count is 5 but n is 3: the field is "abc" and the problem
  // says that 3 bytes follow.
  const size_t n = std::min<size_t>(count, r.remaining());
  r.Text(n, text);
  AddText(pdu, name, std::move(text));
  if (count != payload - 2) {
    AddProblem(pdu, "text count " + Num(count) + ", but " + Num(payload - 2) + " bytes follow it");
  }
}

// Keeps the text twice: in pdu.json, which Lookup and ClassifyChunk parse, and as the field
// "json", which FormatPdu prints. The text isn't checked to be valid JSON here.
void DecodeJsonText(Pdu& pdu, std::string text) {
  pdu.json = text;
  AddText(pdu, "json", std::move(text));
}

// Bytes 1 to 3 after the sub-type must be zero; only the first that isn't gets reported. This runs
// for the client's messages alone, since the host's flag messages carry their flag in byte 1.
void CheckReserved(Pdu& pdu, const Bytes& payload) {
  for (size_t i = 1; i < 4 && i < payload.size(); ++i) {
    if (payload[i] != 0) {
      AddProblem(pdu, "reserved byte " + Num(i) + " is " + Num(payload[i]) + ", not 0");
      return;
    }
  }
}

// "_OrvDM" chunks of a long client message get their own name and the chunk fields.
void ClassifyChunk(Pdu& pdu) {
  if (!pdu.json) return;
  // With exceptions switched off, text that isn't JSON gives a discarded value, which isn't an
  // object. Such a message keeps the name "json" and gets no problem from here.
  nlohmann::json j = nlohmann::json::parse(*pdu.json, nullptr, false);
  if (!j.is_object() || !j.contains("type") || j["type"] != "_OrvDM") return;
  // Renamed before the members are checked, so a chunk with bad members is still a "json-chunk"
  // and isn't mistaken for a whole message.
  pdu.name = "json-chunk";
  const auto& id = j.value("id", nlohmann::json());
  const auto& index = j.value("index", nlohmann::json());
  // The order matters: index must be known to be an object before value() is called on it, because
  // nlohmann's value() throws on other types.
  if (!id.is_number_integer() || !index.is_object() || !index.value("i", nlohmann::json()).is_number_integer() ||
      !index.value("count", nlohmann::json()).is_number_integer() || !j.value("bytes", nlohmann::json()).is_string()) {
    AddProblem(pdu, "chunk without integer id, index.i, index.count or string bytes");
    return;
  }
  AddUnsigned(pdu, "chunk-id", id.get<uint64_t>());
  AddUnsigned(pdu, "i", index["i"].get<uint64_t>());
  AddUnsigned(pdu, "count", index["count"].get<uint64_t>());
  if (j.value("source", "") != "client") AddProblem(pdu, "chunk source is not \"client\"");
}

// Each known type returns from inside the switch, so the lines after it are reached only by types
// without a case; those keep their payload as hex.
void DecodeClientToHost(Pdu& pdu, const Bytes& payload) {
  Reader r(payload.data(), payload.size());
  const size_t n = payload.size();
  switch (static_cast<C2HType>(pdu.type)) {
    case C2HType::kBrowserStatusError: {
      uint8_t flag = 0;
      uint32_t code = 0;
      if (ExpectPayload(pdu, n, 5) && r.U8(flag) && r.U32(code)) {
        AddUnsigned(pdu, "flag", flag);
        AddUnsigned(pdu, "code", code);
      }
      return;
    }
    case C2HType::kCreateBrowserResponse: {
      uint32_t status = 0;
      // The u32 is reinterpreted as signed, so FF FF FF FF shows as status -1.
      if (ExpectPayload(pdu, n, 4) && r.U32(status)) AddSigned(pdu, "status", static_cast<int32_t>(status));
      return;
    }
    case C2HType::kBrowserStatusSetURLResponse: {
      uint8_t success = 0, flag = 0;
      uint32_t code = 0;
      if (ExpectPayload(pdu, n, 6) && r.U8(success) && r.U8(flag) && r.U32(code)) {
        AddUnsigned(pdu, "success", success);
        AddUnsigned(pdu, "flag", flag);
        AddUnsigned(pdu, "code", code);
      }
      return;
    }
    case C2HType::kBrowserNavigate:
    case C2HType::kBrowserNewWindow:
      DecodeCountedText(pdu, r, "url");
      return;
    case C2HType::kBrowserTitle:
      DecodeCountedText(pdu, r, "title");
      return;
    case C2HType::kAuthenticateHeaderValues: {
      uint64_t id = 0;
      uint16_t host_size = 0, count = 0;
      std::string host;
      // The reads run in wire order and stop at the first that doesn't fit. No field is added
      // until all four succeed, so a payload cut here yields a problem alone.
      if (!r.U64(id) || !r.U16(host_size) || !r.Text(host_size, host) || !r.U16(count)) {
        AddProblem(pdu, "payload of " + Num(n) + " bytes ends inside the id, host or value count");
        return;
      }
      AddUnsigned(pdu, "connection", id);
      AddText(pdu, "host", host);
      AddUnsigned(pdu, "count", count);
      // A count larger than the payload can hold ends at the first value that doesn't fit. The
      // values before it stay as fields, so the output shows how far the message was readable.
      for (uint16_t i = 0; i < count; ++i) {
        uint16_t size = 0;
        std::string value;
        if (!r.U16(size) || !r.Text(size, value)) {
          AddProblem(pdu, "payload ends inside value " + Num(i));
          return;
        }
        AddText(pdu, "value[" + Num(i) + "]", std::move(value));
      }
      if (r.remaining() != 0) AddProblem(pdu, Num(r.remaining()) + " bytes after the last value");
      return;
    }
    case C2HType::kBrowserJSONMessage: {
      uint32_t count = 0;
      // The client's JSON count has 32 bits, whereas the host's JSON message goes through
      // DecodeCountedText with a 16-bit count. The two layouts can't share a decoder.
      if (!r.U32(count)) {
        AddProblem(pdu, "payload of " + Num(n) + " bytes has no u32 count");
        return;
      }
      std::string text;
      r.Text(std::min<size_t>(count, r.remaining()), text);
      if (count != n - 4) AddProblem(pdu, "count " + Num(count) + ", but " + Num(n - 4) + " bytes follow it");
      DecodeJsonText(pdu, std::move(text));
      // Must follow DecodeJsonText, which sets the pdu.json that this reads.
      ClassifyChunk(pdu);
      return;
    }
    case C2HType::kType10: {
      uint32_t message = 0;
      uint64_t wparam = 0, lparam = 0;
      if (ExpectPayload(pdu, n, 20) && r.U32(message) && r.U64(wparam) && r.U64(lparam)) {
        AddUnsigned(pdu, "message", message);
        AddUnsigned(pdu, "wparam", wparam);
        AddUnsigned(pdu, "lparam", lparam);
      }
      return;
    }
    case C2HType::kExtended: {
      // The sub-type is the payload's first byte, so an empty payload has none to choose a layout
      // by.
      if (!ExpectMinPayload(pdu, n, 1)) return;
      CheckReserved(pdu, payload);
      if (pdu.sub_type == static_cast<uint8_t>(ExtendedType::kCefNetError)) {
        // The exact size is required first because the text below is read straight from the
        // payload, past Reader's bounds checks.
        if (!ExpectPayload(pdu, n, kNetErrorPayloadSize)) return;
        r.Skip(4);
        uint32_t error = 0;
        r.U32(error);
        const char* text = reinterpret_cast<const char*>(payload.data() + 8);
        // The text sits in a fixed-size area after 4 bytes of sub-type and reserved bytes and 4 of
        // error code. A length equal to the whole area means that no NUL was found; otherwise
        // everything from the NUL to the end must be zero.
        const size_t length = strnlen(text, kNetErrorTextSize);
        AddSigned(pdu, "error", static_cast<int32_t>(error));
        AddText(pdu, "text", std::string(text, length));
        if (length == kNetErrorTextSize) {
          AddProblem(pdu, "text is not NUL-terminated");
        } else if (std::any_of(payload.begin() + 8 + length, payload.end(), [](uint8_t b) { return b != 0; })) {
          AddProblem(pdu, "bytes after the text's NUL are not zero");
        }
        return;
      }
      if (pdu.sub_type == static_cast<uint8_t>(ExtendedType::kBrowserClientSettingsJSON)) {
        if (!ExpectMinPayload(pdu, n, 8)) return;
        r.Skip(4);
        uint32_t length = 0;
        r.U32(length);
        std::string text;
        r.Text(std::min<size_t>(length, r.remaining()), text);
        // The 8 bytes are the sub-type with its reserved bytes and the length itself.
        // ExpectMinPayload has ruled out n below 8, so the subtraction can't wrap.
        if (length != n - 8) AddProblem(pdu, "length " + Num(length) + ", but " + Num(n - 8) + " bytes follow it");
        DecodeJsonText(pdu, std::move(text));
        return;
      }
      AddProblem(pdu, "extended sub-type " + Num(pdu.sub_type) + " is not one the client sends");
      return;
    }
  }
  AddText(pdu, "payload", ToHex(payload));
  AddProblem(pdu, "unknown client-to-host type");
}

// Host-to-client size rules are those the client's reader applies.
void DecodeHostToClient(Pdu& pdu, const Bytes& payload) {
  Reader r(payload.data(), payload.size());
  const size_t n = payload.size();
  switch (static_cast<H2CType>(pdu.type)) {
    case H2CType::kBrowserCreate:
    case H2CType::kBrowserDestroy:
      return;
    case H2CType::kBrowserSetURL:
      DecodeCountedText(pdu, r, "url");
      return;
    case H2CType::kBrowserSetProxy:
      DecodeCountedText(pdu, r, "proxy");
      return;
    case H2CType::kBrowserJSONMessage:
      DecodeCountedText(pdu, r, "json");
      // DecodeCountedText adds no field when the count itself is missing, and back() on an empty
      // vector would be undefined.
      if (!pdu.fields.empty()) pdu.json = pdu.fields.back().text;
      return;
    case H2CType::kBrowserNavigateAck:
    case H2CType::kBrowserSetVisible: {
      uint8_t flag = 0;
      if (ExpectPayload(pdu, n, 1) && r.U8(flag)) {
        // Both types carry a single byte and differ only in the field's name: type 5 gives
        // "allow", the other "visible".
        AddUnsigned(pdu, pdu.type == 5 ? "allow" : "visible", flag);
      }
      return;
    }
    case H2CType::kBrowserDirectionalNav: {
      uint16_t direction = 0;
      if (ExpectPayload(pdu, n, 2) && r.U16(direction)) AddSigned(pdu, "direction", static_cast<int16_t>(direction));
      return;
    }
    case H2CType::kBrowserSetParent: {
      uint32_t parent = 0;
      if (ExpectPayload(pdu, n, 4) && r.U32(parent)) AddUnsigned(pdu, "parent", parent);
      return;
    }
    case H2CType::kBrowserSetRect: {
      uint32_t v[4] = {};
      if (ExpectPayload(pdu, n, 16) && r.U32(v[0]) && r.U32(v[1]) && r.U32(v[2]) && r.U32(v[3])) {
        AddSigned(pdu, "left", static_cast<int32_t>(v[0]));
        AddSigned(pdu, "top", static_cast<int32_t>(v[1]));
        AddSigned(pdu, "right", static_cast<int32_t>(v[2]));
        AddSigned(pdu, "bottom", static_cast<int32_t>(v[3]));
      }
      return;
    }
    case H2CType::kBrowserSetClip: {
      uint16_t count = 0;
      if (!ExpectMinPayload(pdu, n, 2) || !r.U16(count)) return;
      AddUnsigned(pdu, "count", count);
      // Each rectangle is four 32-bit values, so count 2 needs 32 bytes after the count. Count 0
      // with nothing after it is valid and adds no rectangles.
      if (n - 2 != 16u * count) {
        AddProblem(pdu, Num(n - 2) + " bytes of rectangles for count " + Num(count));
        return;
      }
      for (uint16_t i = 0; i < count; ++i) {
        uint32_t v[4] = {};
        // The results can be ignored because the size check above has shown that all the
        // rectangles are present.
        r.U32(v[0]), r.U32(v[1]), r.U32(v[2]), r.U32(v[3]);
        AddText(pdu, "rect[" + Num(i) + "]",
                std::to_string(static_cast<int32_t>(v[0])) + "," + std::to_string(static_cast<int32_t>(v[1])) + "," +
                    std::to_string(static_cast<int32_t>(v[2])) + "," + std::to_string(static_cast<int32_t>(v[3])));
      }
      return;
    }
    case H2CType::kAuthorizationHeader: {
      uint64_t id = 0;
      uint16_t error_size = 0, value_size = 0;
      std::string error, value;
      if (!r.U64(id)) {
        AddProblem(pdu, "no connection id in " + Num(n) + " bytes");
        return;
      }
      // Each part becomes a field as soon as it is read, so a message cut later still shows its
      // connection id and perhaps its error text. Bytes left over after the value raise no
      // problem, unlike in the client's authenticate message.
      AddUnsigned(pdu, "connection", id);
      if (!r.U16(error_size) || !r.Text(error_size, error)) {
        AddProblem(pdu, "payload ends inside the error message");
        return;
      }
      AddText(pdu, "error", error);
      if (!r.U16(value_size) || !r.Text(value_size, value)) {
        AddProblem(pdu, "payload ends inside the authorization value");
        return;
      }
      AddText(pdu, "value", value);
      return;
    }
    case H2CType::kExtended: {
      if (!ExpectMinPayload(pdu, n, 1)) return;
      const auto sub = static_cast<ExtendedType>(pdu.sub_type);
      switch (sub) {
        case ExtendedType::kBrowserSeamless:
        case ExtendedType::kBrowserPanning:
        case ExtendedType::kBrowserScaling:
        case ExtendedType::kBrowserServerDelegatedNegotiateKerberos:
          // Reads byte 1 directly, where ExtendedFlag puts it; the other sub-types have their data
          // from byte 4 on.
          if (ExpectMinPayload(pdu, n, 2)) AddUnsigned(pdu, "flag", payload[1]);
          return;
        case ExtendedType::kBrowserWndViewOffset:
        case ExtendedType::kBrowserWndViewSize:
        case ExtendedType::kBrowserWndMainViewSize: {
          if (!ExpectMinPayload(pdu, n, 12)) return;
          uint32_t a = 0, b = 0;
          // Skips the sub-type and its three reserved bytes; ExtendedPair writes the two values
          // right after them, which makes the 12 bytes asked for above.
          r.Skip(4), r.U32(a), r.U32(b);
          const bool offset = sub == ExtendedType::kBrowserWndViewOffset;
          AddSigned(pdu, offset ? "x" : "width", static_cast<int32_t>(a));
          AddSigned(pdu, offset ? "y" : "height", static_cast<int32_t>(b));
          return;
        }
        case ExtendedType::kBrowserMonitorLayout: {
          if (!ExpectMinPayload(pdu, n, 4 + kMonitorLayoutSize)) return;
          uint32_t count = 0, word = 0, dpi = 0;
          // These are the first three words that BuildMonitorLayout writes, at offsets 0, 4 and 8
          // of the layout. The entries of the single monitors aren't turned into fields.
          r.Skip(4), r.U32(count), r.U32(word), r.U32(dpi);
          AddUnsigned(pdu, "monitors", count);
          AddUnsigned(pdu, "word", word);
          AddUnsigned(pdu, "dpi", dpi);
          return;
        }
        case ExtendedType::kBrowserClientSettingsJSON: {
          // The text starts at byte 8, yet 12 bytes are required, so JSON of fewer than four bytes
          // counts as too short: "{}" makes a payload of 10 bytes and gets a problem and no "json"
          // field.
          if (!ExpectMinPayload(pdu, n, 12)) return;
          uint32_t length = 0;
          std::string text;
          r.Skip(4), r.U32(length);
          r.Text(std::min<size_t>(length, r.remaining()), text);
          if (length != n - 8) AddProblem(pdu, "length " + Num(length) + ", but " + Num(n - 8) + " bytes follow it");
          DecodeJsonText(pdu, std::move(text));
          return;
        }
        // The net error is a message of the client, so from the host it ends in the same problem
        // as an unlisted sub-type.
        case ExtendedType::kCefNetError:
          break;
      }
      AddProblem(pdu, "extended sub-type " + Num(pdu.sub_type) + " is not one the host sends");
      return;
    }
  }
  AddText(pdu, "payload", ToHex(payload));
  AddProblem(pdu, "unknown host-to-client type (the client ignores it)");
}

// Keeps a printed PDU on one line of plain ASCII: quotes and backslashes are escaped, and each
// byte outside 0x20 to 0x7E becomes \xNN, so a line feed shows as \x0A and a UTF-8 letter as
// several escapes. max_text counts bytes of the input, not of the longer output. A cut text is
// followed by its full size.
std::string QuoteText(const std::string& text, size_t max_text) {
  std::string out = "\"";
  const size_t shown = std::min(text.size(), max_text);
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  out += '"';
  if (shown < text.size()) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace

// Returns a block of fixed size whatever the number of monitors. Monitors beyond
// kMonitorEntryCount are dropped, and the count written is the one after that cut, so it agrees
// with the entries that follow.
Bytes BuildMonitorLayout(uint32_t layout_word, uint32_t dpi_scaling_enabled, const std::vector<Monitor>& monitors) {
  Bytes out(kMonitorLayoutSize, 0);
  const size_t count = std::min(monitors.size(), kMonitorEntryCount);
  SetU32At(out, 0, static_cast<uint32_t>(count));
  SetU32At(out, 4, layout_word);
  SetU32At(out, 8, dpi_scaling_enabled);
  for (size_t i = 0; i < count; ++i) {
    // The entries start at byte 20, after the three words above and 8 bytes left zero. Within an
    // entry, bytes 8 to 15 and 32 to 65 also keep the zeros from the allocation.
    const size_t base = 20 + i * kMonitorEntrySize;
    const Monitor& m = monitors[i];
    SetU32At(out, base + 0, static_cast<uint32_t>(m.target_left));
    SetU32At(out, base + 4, static_cast<uint32_t>(m.target_top));
    SetU32At(out, base + 16, static_cast<uint32_t>(m.source_left));
    SetU32At(out, base + 20, static_cast<uint32_t>(m.source_top));
    SetU32At(out, base + 24, static_cast<uint32_t>(m.source_width));
    SetU32At(out, base + 28, static_cast<uint32_t>(m.source_height));
    SetU16At(out, base + 66, m.scale_percent);
  }
  return out;
}

namespace h2c {

// Takes the type as a plain number and doesn't check the payload against it, so types without a
// builder can be sent too. Raw(1, 2, {0xAA}) gives 01 00 02 00 01 00 AA. The length field has 16
// bits and matches the payload only up to 65535 bytes.
Bytes Raw(uint16_t browser_id, uint16_t type, const Bytes& payload) {
  Bytes out;
  out.reserve(kHeaderSize + payload.size());
  PutU16(out, browser_id);
  PutU16(out, type);
  PutU16(out, static_cast<uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

namespace {
Bytes Typed(uint16_t browser_id, H2CType type, const Bytes& payload) {
  return Raw(browser_id, static_cast<uint16_t>(type), payload);
}
// Such a message carries two lengths: for "ab" the payload is 02 00 61 62, and the header that Raw
// adds gives 4.
Bytes Counted(uint16_t browser_id, H2CType type, std::string_view text) {
  Bytes payload;
  PutCounted(payload, text);
  return Typed(browser_id, type, payload);
}
Bytes Byte(uint16_t browser_id, H2CType type, uint8_t v) { return Typed(browser_id, type, Bytes{v}); }
// Builds its two bytes itself instead of calling Extended, which would put a zero where the flag
// goes and the data only from byte 4 on.
Bytes ExtendedFlag(uint16_t browser_id, ExtendedType sub, uint8_t flag) {
  // The flag is byte 1, inside the reserved bytes.
  Bytes payload{static_cast<uint8_t>(sub), flag};
  return Typed(browser_id, H2CType::kExtended, payload);
}
Bytes ExtendedPair(uint16_t browser_id, ExtendedType sub, int32_t a, int32_t b) {
  Bytes data;
  PutU32(data, static_cast<uint32_t>(a));
  PutU32(data, static_cast<uint32_t>(b));
  return Extended(browser_id, sub, data);
}
}  // namespace

Bytes BrowserCreate(uint16_t browser_id) { return Typed(browser_id, H2CType::kBrowserCreate, {}); }
Bytes BrowserDestroy(uint16_t browser_id) { return Typed(browser_id, H2CType::kBrowserDestroy, {}); }
Bytes BrowserSetURL(uint16_t browser_id, std::string_view url) {
  return Counted(browser_id, H2CType::kBrowserSetURL, url);
}
Bytes BrowserNavigateAck(uint16_t browser_id, uint8_t allow) {
  return Byte(browser_id, H2CType::kBrowserNavigateAck, allow);
}
// The cast keeps the bits, so -1 travels as FF FF and DecodeHostToClient turns it back into -1.
Bytes BrowserDirectionalNav(uint16_t browser_id, int16_t direction) {
  Bytes payload;
  PutU16(payload, static_cast<uint16_t>(direction));
  return Typed(browser_id, H2CType::kBrowserDirectionalNav, payload);
}
Bytes BrowserSetParent(uint16_t browser_id, uint32_t parent) {
  Bytes payload;
  PutU32(payload, parent);
  return Typed(browser_id, H2CType::kBrowserSetParent, payload);
}
Bytes BrowserSetRect(uint16_t browser_id, const Rect& rect) {
  Bytes payload;
  PutU32(payload, static_cast<uint32_t>(rect.left));
  PutU32(payload, static_cast<uint32_t>(rect.top));
  PutU32(payload, static_cast<uint32_t>(rect.right));
  PutU32(payload, static_cast<uint32_t>(rect.bottom));
  return Typed(browser_id, H2CType::kBrowserSetRect, payload);
}
Bytes BrowserSetVisible(uint16_t browser_id, uint8_t visible) {
  return Byte(browser_id, H2CType::kBrowserSetVisible, visible);
}
// An empty list is a message of its own, with count 0 and no rectangles. The count has 16 bits, so
// it holds for up to 65535 rectangles.
Bytes BrowserSetClip(uint16_t browser_id, const std::vector<Rect>& rects) {
  Bytes payload;
  PutU16(payload, static_cast<uint16_t>(rects.size()));
  for (const Rect& r : rects) {
    PutU32(payload, static_cast<uint32_t>(r.left));
    PutU32(payload, static_cast<uint32_t>(r.top));
    PutU32(payload, static_cast<uint32_t>(r.right));
    PutU32(payload, static_cast<uint32_t>(r.bottom));
  }
  return Typed(browser_id, H2CType::kBrowserSetClip, payload);
}
Bytes BrowserSetProxy(uint16_t browser_id, std::string_view proxy) {
  return Counted(browser_id, H2CType::kBrowserSetProxy, proxy);
}
// Both texts are written with a count even when empty, because a reader finds the second only by
// passing over the first.
Bytes AuthorizationHeader(uint16_t browser_id, uint64_t connection_id, std::string_view error_message,
                          std::string_view auth_value) {
  Bytes payload;
  PutU64(payload, connection_id);
  PutCounted(payload, error_message);
  PutCounted(payload, auth_value);
  return Typed(browser_id, H2CType::kAuthorizationHeader, payload);
}
Bytes BrowserJSONMessage(uint16_t browser_id, std::string_view json) {
  return Counted(browser_id, H2CType::kBrowserJSONMessage, json);
}
// The three zeros are the reserved bytes, which place the data at payload byte 4; the Skip(4)
// calls in the decoders rely on this.
Bytes Extended(uint16_t browser_id, ExtendedType sub_type, const Bytes& data) {
  Bytes payload{static_cast<uint8_t>(sub_type), 0, 0, 0};
  payload.insert(payload.end(), data.begin(), data.end());
  return Typed(browser_id, H2CType::kExtended, payload);
}
Bytes BrowserSeamless(uint16_t browser_id, uint8_t flag) {
  return ExtendedFlag(browser_id, ExtendedType::kBrowserSeamless, flag);
}
Bytes BrowserPanning(uint16_t browser_id, uint8_t flag) {
  return ExtendedFlag(browser_id, ExtendedType::kBrowserPanning, flag);
}
Bytes BrowserScaling(uint16_t browser_id, uint8_t flag) {
  return ExtendedFlag(browser_id, ExtendedType::kBrowserScaling, flag);
}
Bytes BrowserServerDelegatedNegotiateKerberos(uint16_t browser_id, uint8_t flag) {
  return ExtendedFlag(browser_id, ExtendedType::kBrowserServerDelegatedNegotiateKerberos, flag);
}
Bytes BrowserWndViewOffset(uint16_t browser_id, int32_t x, int32_t y) {
  return ExtendedPair(browser_id, ExtendedType::kBrowserWndViewOffset, x, y);
}
Bytes BrowserWndViewSize(uint16_t browser_id, int32_t width, int32_t height) {
  return ExtendedPair(browser_id, ExtendedType::kBrowserWndViewSize, width, height);
}
Bytes BrowserWndMainViewSize(uint16_t browser_id, int32_t width, int32_t height) {
  return ExtendedPair(browser_id, ExtendedType::kBrowserWndMainViewSize, width, height);
}
Bytes BrowserMonitorLayout(uint16_t browser_id, const Bytes& layout) {
  return Extended(browser_id, ExtendedType::kBrowserMonitorLayout, layout);
}
// The length is a u32 in front of the text, so the text begins at payload byte 8 once Extended has
// added its four bytes.
Bytes BrowserClientSettingsJSON(uint16_t browser_id, std::string_view json) {
  Bytes data;
  PutU32(data, static_cast<uint32_t>(json.size()));
  PutBytes(data, json);
  return Extended(browser_id, ExtendedType::kBrowserClientSettingsJSON, data);
}

}  // namespace h2c

// Returns the first field of that name. The pointer goes into the fields vector and is valid only
// until fields are added or the Pdu goes away.
const Field* Pdu::Find(std::string_view field) const {
  for (const Field& f : fields) {
    if (f.name == field) return &f;
  }
  return nullptr;
}

// A missing field and a text field both give 0, so a caller who must tell them from a real 0 needs
// Find.
int64_t Pdu::Number(std::string_view field) const {
  const Field* f = Find(field);
  if (!f || f->kind == Field::Kind::kText) return 0;
  return f->kind == Field::Kind::kSigned ? f->signed_value : static_cast<int64_t>(f->unsigned_value);
}

std::string Pdu::Text(std::string_view field) const {
  const Field* f = Find(field);
  if (!f) return "";
  // Numbers come out as in the log, so an unsigned value above 0x7FFFFFFF is in hex here, while
  // Lookup gives it in decimal.
  return f->kind == Field::Kind::kText ? f->text : FormatValue(*f);
}

// Resolves a key in three stages: "id" is the browser id, then come the decoded fields, then a
// dotted path through the JSON text. An earlier stage hides a later one, so a top-level "id" in
// the JSON can't be reached. With {"a":{"b":[10,20]}}, "a.b.1" steps through a and b to the
// element at index 1 and returns "20".
std::optional<std::string> Pdu::Lookup(std::string_view key) const {
  if (key == "id") return std::to_string(browser_id);
  if (const Field* f = Find(key)) {
    if (f->kind == Field::Kind::kText) return f->text;
    if (f->kind == Field::Kind::kSigned) return std::to_string(f->signed_value);
    return std::to_string(f->unsigned_value);
  }
  if (!json) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(*json, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  const nlohmann::json* at = &j;
  size_t start = 0;
  // The <= lets an empty last part through, so "a." looks for an empty key under a instead of
  // ending at a.
  while (start <= key.size()) {
    const size_t dot = key.find('.', start);
    const std::string part(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (at->is_object()) {
      auto it = at->find(part);
      if (it == at->end()) return std::nullopt;
      at = &*it;
    } else if (at->is_array()) {
      size_t index = 0;
      auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), index);
      // The whole part must be a number within the array: "1x" stops before the end and "-1"
      // doesn't parse as unsigned, so both give no value.
      if (ec != std::errc() || p != part.data() + part.size() || index >= at->size()) return std::nullopt;
      at = &(*at)[index];
    } else {
      return std::nullopt;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Strings come back without quotes, so they compare directly with plain text; other values come
  // as JSON text, such as true, null or {"x":1}.
  return at->is_string() ? at->get<std::string>() : at->dump();
}

std::string PduName(Direction direction, uint16_t type, uint8_t sub_type) {
  // Extended messages are named by sub-type before the direction is looked at, so "settings" is
  // the same name both ways.
  if (type == 0xFFFF) {
    switch (static_cast<ExtendedType>(sub_type)) {
      case ExtendedType::kBrowserSeamless: return "seamless";
      case ExtendedType::kBrowserPanning: return "panning";
      case ExtendedType::kBrowserScaling: return "scaling";
      case ExtendedType::kBrowserWndViewOffset: return "view-offset";
      case ExtendedType::kBrowserWndViewSize: return "view-size";
      case ExtendedType::kBrowserWndMainViewSize: return "main-view-size";
      case ExtendedType::kBrowserMonitorLayout: return "monitor-layout";
      case ExtendedType::kBrowserServerDelegatedNegotiateKerberos: return "kerberos";
      case ExtendedType::kCefNetError: return "net-error";
      case ExtendedType::kBrowserClientSettingsJSON: return "settings";
    }
    return "extended-" + std::to_string(sub_type);
  }
  if (direction == Direction::kHostToClient) {
    switch (static_cast<H2CType>(type)) {
      case H2CType::kBrowserCreate: return "create";
      case H2CType::kBrowserDestroy: return "destroy";
      case H2CType::kBrowserSetURL: return "seturl";
      case H2CType::kBrowserNavigateAck: return "navigate-ack";
      case H2CType::kBrowserDirectionalNav: return "nav";
      case H2CType::kBrowserSetParent: return "parent";
      case H2CType::kBrowserSetRect: return "rect";
      case H2CType::kBrowserSetVisible: return "visible";
      case H2CType::kBrowserSetClip: return "clip";
      case H2CType::kBrowserSetProxy: return "proxy";
      case H2CType::kAuthorizationHeader: return "authorization";
      case H2CType::kBrowserJSONMessage: return "json";
      case H2CType::kExtended: break;
    }
  } else {
    switch (static_cast<C2HType>(type)) {
      case C2HType::kBrowserStatusError: return "status-error";
      case C2HType::kCreateBrowserResponse: return "create-response";
      case C2HType::kBrowserStatusSetURLResponse: return "seturl-response";
      case C2HType::kBrowserNavigate: return "navigate";
      case C2HType::kBrowserTitle: return "title";
      case C2HType::kBrowserNewWindow: return "new-window";
      case C2HType::kAuthenticateHeaderValues: return "authenticate";
      case C2HType::kBrowserJSONMessage: return "json";
      case C2HType::kType10: return "window-message";
      case C2HType::kExtended: break;
    }
  }
  // Types without a name of their own end here, with the number in hex: 0x0020 gives
  // "type-0x0020".
  char buf[16];
  std::snprintf(buf, sizeof buf, "type-0x%04X", type);
  return buf;
}

Pdu Decode(Direction direction, const Bytes& message) {
  Pdu pdu;
  pdu.direction = direction;
  pdu.bytes = message;
  if (message.size() < kHeaderSize) {
    pdu.name = "short-message";
    // Without a whole header there is no id or type to read, so the raw bytes become the only
    // field.
    AddText(pdu, "bytes", ToHex(message));
    AddProblem(pdu, "message of " + Num(message.size()) + " bytes is shorter than the 6-byte header");
    return pdu;
  }
  pdu.browser_id = static_cast<uint16_t>(message[0] | (message[1] << 8));
  pdu.type = static_cast<uint16_t>(message[2] | (message[3] << 8));
  pdu.length_field = static_cast<uint16_t>(message[4] | (message[5] << 8));
  // The payload is whatever really follows the header, not what the length field claims. A wrong
  // length is reported below, and decoding goes on with the bytes that arrived.
  const Bytes payload(message.begin() + kHeaderSize, message.end());
  if (pdu.type == 0xFFFF && !payload.empty()) pdu.sub_type = payload[0];
  pdu.name = PduName(direction, pdu.type, pdu.sub_type);
  if (pdu.length_field != payload.size()) {
    AddProblem(pdu, "header gives payload length " + Num(pdu.length_field) + ", message carries " +
                        Num(payload.size()));
  }
  if (direction == Direction::kClientToHost) {
    DecodeClientToHost(pdu, payload);
  } else {
    DecodeHostToClient(pdu, payload);
  }
  return pdu;
}

std::string FormatValue(const Field& field, size_t max_text) {
  switch (field.kind) {
    case Field::Kind::kText:
      return QuoteText(field.text, max_text);
    case Field::Kind::kSigned:
      return std::to_string(field.signed_value);
    case Field::Kind::kUnsigned:
      break;
  }
  // Values with bit 31 or a higher bit set are printed in hex, smaller ones in decimal: 2147483647
  // stays as it is, 4294967294 becomes 0xFFFFFFFE.
  if (field.unsigned_value <= 0x7FFFFFFF) return std::to_string(field.unsigned_value);
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(field.unsigned_value));
  return buf;
}

// Gives one line for each PDU, with "->" from host to client and "<-" the other way.
// BrowserSetVisible(1, 1), once decoded, prints as "-> visible id=1 visible=1".
std::string FormatPdu(const Pdu& pdu) {
  std::string line = pdu.direction == Direction::kHostToClient ? "-> " : "<- ";
  line += pdu.name;
  // A message too short for a header has no id to show. A PDU with a chunk count shows its id
  // whatever the size of its bytes.
  if (pdu.bytes.size() >= kHeaderSize || pdu.chunks > 0) line += " id=" + std::to_string(pdu.browser_id);
  if (pdu.chunks > 0) line += " chunks=" + std::to_string(pdu.chunks);
  for (const Field& f : pdu.fields) line += " " + f.name + "=" + FormatValue(f);
  if (!pdu.problem.empty()) line += "  !! " + pdu.problem;
  return line;
}

std::string ToHex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<Bytes> FromHex(std::string_view hex) {
  Bytes out;
  // Holds the first digit of a pair until the second comes; -1 means that none is waiting. Blanks
  // are skipped even inside a pair, so "1 2" is the byte 0x12.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\t') continue;
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // An odd number of digits is an error. Empty or blank input isn't: it gives an empty Bytes, not
  // none.
  if (high >= 0) return std::nullopt;
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Requires whole groups of four with their padding. Line breaks and blanks aren't skipped, so
  // text containing them is refused. An empty text decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only in the last two places of the last group, and once it has begun
      // nothing but "=" may follow: "QQ=A" and "Q===" both give none.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = value(c)) < 0) {
        return std::nullopt;
      }
    }
    // Four 6-bit values make 24 bits, and each "=" drops one of the three bytes. "QQ==" has the
    // values 16, 16, 0, 0, so n is 0x410000 and with two pads only 0x41, "A", is written.
    const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace hostsim
