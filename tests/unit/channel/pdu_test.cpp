// The host PDU protocol's bytes and size rules.
#include <gtest/gtest.h>

#include <stdexcept>

#include "channel/pdu.h"
#include "channel_test_util.h"

namespace {

// Checks the PDU functions in memory, without a pipe. The first tests read a header and build
// client PDUs, comparing them with literal bytes and trying each size limit from both sides. The
// middle part feeds tables of payloads to H2CPayloadSizeOk, which decides by type, and for type
// 0xFFFF also by sub-type, whether a host payload has an acceptable size. The last part covers the
// two authorization messages: one is parsed and must name the field that is cut short, the other
// is written and must refuse what its 16-bit counts can't express.
Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(PduHeaderTest, ReadsLittleEndianFields) {
  // The header announces 0xEEFF payload bytes although none follow. ReadHeader gets just a
  // pointer, so it can't check the length against the buffer; that is left to its caller.
  const Bytes message = {0x34, 0x12, 0x04, 0x00, 0xFF, 0xEE};
  const pdu::PduHeader header = pdu::ReadHeader(message.data());
  EXPECT_EQ(header.browser_id, 0x1234);
  EXPECT_EQ(header.type, 4);
  EXPECT_EQ(header.payload_length, 0xEEFF);
}

TEST(PduBuildTest, FixedSizeClientPdusHaveExactBytes) {
  struct Case {
    const char* name;
    Bytes built;
    Bytes expected;
  };
  // The PDUs are built while the table is initialised, and the loop only compares them. Negative
  // codes appear in two's complement: -1 is FF FF FF FF.
  const Case cases[] = {
      {"status error", pdu::BuildStatusError(0x0102, 0, 0xFFFFFFFF),
       {0x02, 0x01, 0x01, 0x80, 5, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"create response ok", pdu::BuildCreateBrowserResponse(7, 0), {7, 0, 0x02, 0x80, 4, 0, 0, 0, 0, 0}},
      {"create response failed", pdu::BuildCreateBrowserResponse(7, -1),
       {7, 0, 0x02, 0x80, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"set-URL response begun", pdu::BuildSetUrlResponse(3, 1, 1, 200), {3, 0, 0x04, 0x80, 6, 0, 1, 1, 200, 0, 0, 0}},
      {"set-URL response replaced", pdu::BuildSetUrlResponse(3, 1, 0, 0xFFFFFFFE),
       {3, 0, 0x04, 0x80, 6, 0, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"type 10", pdu::BuildType10(9, 6, 1, 0),
       {9, 0, 0x0A, 0x80, 20, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

TEST(PduBuildTest, CountedTextsFitOrAreRefused) {
  Bytes out;
  ASSERT_TRUE(pdu::BuildCountedTextPdu(5, PduType::BrowserTitleC2H, "abc", &out));
  EXPECT_EQ(out, (Bytes{5, 0, 0x06, 0x80, 5, 0, 3, 0, 'a', 'b', 'c'}));
  // An empty text is valid and still carries its count, so the payload is 2 bytes long.
  ASSERT_TRUE(pdu::BuildCountedTextPdu(5, PduType::BrowserNavigateC2H, "", &out));
  EXPECT_EQ(out, (Bytes{5, 0, 0x05, 0x80, 2, 0, 0, 0}));

  const std::string largest(pdu::kMaxCountedTextSize, 'u');
  ASSERT_TRUE(pdu::BuildCountedTextPdu(1, PduType::BrowserNewWindowC2H, largest, &out));
  ASSERT_EQ(out.size(), 6u + 65535u);
  // The payload length is the 2-byte count plus 65533 bytes of text, exactly 0xFFFF; one more byte
  // would wrap it to 0.
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), Concat({Le16(0xFFFF), Le16(65533)}));
  EXPECT_FALSE(pdu::BuildCountedTextPdu(1, PduType::BrowserNewWindowC2H, largest + "u", &out));
  // On refusal the output is emptied, so the PDU left from the previous call can't be sent by
  // mistake.
  EXPECT_TRUE(out.empty());
}

TEST(PduBuildTest, JsonMessageCarriesA32BitCountUpTo65529Bytes) {
  Bytes out;
  ASSERT_TRUE(pdu::BuildJsonMessage(2, "{}", &out));
  EXPECT_EQ(out, (Bytes{2, 0, 0x09, 0x80, 6, 0, 2, 0, 0, 0, '{', '}'}));
  ASSERT_TRUE(pdu::BuildJsonMessage(2, std::string(65529, 'j'), &out));
  EXPECT_EQ(out.size(), 6u + 65533u);
  // The length is 4 + 65529 = 65533. The next size up is refused although 65534 would still fit
  // the 16-bit field.
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 10), Concat({Le16(65533), Le32(65529)}));
  EXPECT_FALSE(pdu::BuildJsonMessage(2, std::string(65530, 'j'), &out));
}

TEST(PduBuildTest, NetErrorIsA520ByteBlockWithTheTextCutAtACharacterBoundary) {
  Bytes out = pdu::BuildNetError(4, -105, "ERR");
  ASSERT_EQ(out.size(), 6u + 520u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 17),
            (Bytes{4, 0, 0xFF, 0xFF, 0x08, 0x02, 9, 0, 0, 0, 0x97, 0xFF, 0xFF, 0xFF, 'E', 'R', 'R'}));
  // The bytes used so far are 4 + 4 + 3 = 11 of the 520, and the rest of the block must be zero.
  EXPECT_EQ(Bytes(out.begin() + 17, out.end()), Bytes(520 - 11, 0));

  // 255 two-byte characters and one more: the cut keeps 510 bytes rather than split the 256th.
  std::string long_text;
  // 256 characters of 2 bytes make 512, one more than the 511 that fit before the terminating NUL.
  for (int i = 0; i < 256; ++i) long_text += "\xC3\xA9";
  out = pdu::BuildNetError(4, -2, long_text);
  ASSERT_EQ(out.size(), 526u);
  const std::string field(out.begin() + 14, out.end());
  EXPECT_EQ(field.substr(0, 510), long_text.substr(0, 510));
  // Two zero bytes follow: the one the split character would have used, and the terminator.
  EXPECT_EQ(field.substr(510), std::string(2, '\0'));

  // The text ends at its first NUL.
  out = pdu::BuildNetError(4, -2, std::string("ab\0cd", 5));
  EXPECT_EQ(Bytes(out.begin() + 14, out.begin() + 18), (Bytes{'a', 'b', 0, 0}));
}

TEST(PduBuildTest, ClientSettingsCarryTheLengthAtOffset4) {
  Bytes out;
  // The payload is 4 bytes holding 10, the 32-bit text length at payload offset 4, then the 26
  // characters: 4 + 4 + 26 = 34.
  ASSERT_TRUE(pdu::BuildClientSettings(1, "{\"deleteClientCache\":true}", &out));
  EXPECT_EQ(out, Concat({{1, 0, 0xFF, 0xFF, 34, 0, 10, 0, 0, 0}, Le32(26), Text("{\"deleteClientCache\":true}")}));
}

TEST(PduUtf8Test, PrefixNeverSplitsACharacter) {
  struct Case {
    std::string text;
    size_t max;
    size_t expected;
  };
  // The result is the largest length not above max that ends between characters. For "a" plus a
  // two-byte character and max 2, the cut would fall inside the character, so 1 remains. If even
  // the first character doesn't fit, the result is 0.
  const Case cases[] = {
      {"abc", 5, 3},
      {"abc", 2, 2},
      {"a\xC3\xA9", 2, 1},             // two-byte character
      {"a\xE2\x82\xAC", 3, 1},         // three-byte character
      {"a\xE2\x82\xAC", 4, 4},
      {"\xF0\x9F\x98\x80z", 3, 0},     // four-byte character
      {"\xF0\x9F\x98\x80z", 4, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(pdu::Utf8PrefixLength(c.text, c.max), c.expected) << c.text;
}

// The reader's size rules, by type and payload.
struct SizeCase {
  const char* name;
  // The type is a plain number rather than a PduType, so the tables can also hold types the
  // protocol doesn't name.
  uint16_t type;
  Bytes payload;
  bool ok;
};

// The count and the rectangle bytes are set separately so that they can disagree. A matching
// payload has 16 bytes for each rectangle, for example 2 and 32.
Bytes ClipPayload(uint16_t count, size_t rect_bytes) { return Concat({Le16(count), Bytes(rect_bytes, 0)}); }
Bytes Extended(uint8_t sub, size_t size) {
  Bytes p(size, 0);
  // Without this check, size 0 would write past the end of an empty vector.
  if (size) p[0] = sub;
  return p;
}
// The declared length is independent of the real text length, which lets the cases lie in either
// direction.
Bytes Settings(uint32_t declared, size_t text) {
  return Concat({{10, 0, 0, 0}, Le32(declared), Bytes(text, 'x')});
}

TEST(PduSizeRuleTest, HostPdus) {
  // Names that give a size in bytes for navigate ack and set rect count the 6-byte header too:
  // "set rect 22 bytes" has a payload of 16. Counted payloads must match their count exactly, so
  // both a larger and a smaller count fail. Type 13 passes with an arbitrary payload.
  const SizeCase cases[] = {
      {"create needs nothing", 2, {}, true},
      {"destroy ignores a payload", 3, {1, 2, 3}, true},
      {"set URL empty", 4, {0, 0}, true},
      {"set URL one byte", 4, {0}, false},
      {"set URL count matches", 4, {3, 0, 'a', 'b', 'c'}, true},
      {"set URL count too large", 4, {4, 0, 'a', 'b', 'c'}, false},
      {"set URL count too small", 4, {2, 0, 'a', 'b', 'c'}, false},
      {"navigate ack 7 bytes", 5, {1}, true},
      {"navigate ack 8 bytes", 5, {1, 0}, false},
      {"navigate ack 6 bytes", 5, {}, false},
      {"directional nav", 6, {0xFF, 0xFF}, true},
      {"directional nav short", 6, {1}, false},
      {"set parent", 7, {1, 2, 3, 4}, true},
      {"set parent long", 7, {1, 2, 3, 4, 5}, false},
      {"set rect 22 bytes", 8, Bytes(16, 0), true},
      {"set rect 21 bytes", 8, Bytes(15, 0), false},
      {"set rect 23 bytes", 8, Bytes(17, 0), false},
      {"set visible", 9, {0}, true},
      {"set visible long", 9, {0, 0}, false},
      {"clip count 0", 10, ClipPayload(0, 0), true},
      {"clip count 2", 10, ClipPayload(2, 32), true},
      {"clip count 2 payload 33", 10, ClipPayload(2, 31), false},
      {"clip one byte", 10, {0}, false},
      // 4096 rectangles would be 0 bytes in 16-bit arithmetic.
      {"clip count 4096 without rectangles", 10, ClipPayload(4096, 0), false},
      {"proxy", 11, {1, 0, 'p'}, true},
      {"proxy short", 11, {1}, false},
      {"json message", 14, {2, 0, '{', '}'}, true},
      {"json message count one less", 14, {1, 0, '{', '}'}, false},
      {"unknown type 13", 13, {1, 2, 3}, true},
  };
  for (const SizeCase& c : cases) {
    // An empty vector may return a null data(), so the size has to be judged before a byte is
    // read.
    EXPECT_EQ(pdu::H2CPayloadSizeOk(c.type, c.payload.data(), c.payload.size()), c.ok) << c.name;
  }
}

TEST(PduSizeRuleTest, ExtendedHostPdus) {
  // Apart from the settings, the sizes here are minimums: a layout of 700 bytes passes where 671
  // fails. Sub-types 0, 9 and 11 are refused, unlike the unknown type 13 in the table above.
  // Settings must have exactly L + 8 bytes, and L = 0 fails even though the 8 bytes are there.
  const SizeCase cases[] = {
      {"empty", 0xFFFF, {}, false},
      {"sub-type 0", 0xFFFF, Extended(0, 12), false},
      {"seamless", 0xFFFF, Extended(1, 2), true},
      {"seamless short", 0xFFFF, Extended(1, 1), false},
      {"panning longer", 0xFFFF, Extended(2, 40), true},
      {"scaling", 0xFFFF, Extended(3, 2), true},
      {"view offset", 0xFFFF, Extended(4, 12), true},
      {"view offset short", 0xFFFF, Extended(4, 11), false},
      {"view size", 0xFFFF, Extended(5, 12), true},
      {"main view size", 0xFFFF, Extended(6, 13), true},
      {"monitor layout 672", 0xFFFF, Extended(7, 672), true},
      {"monitor layout 671", 0xFFFF, Extended(7, 671), false},
      {"monitor layout 700", 0xFFFF, Extended(7, 700), true},
      {"kerberos", 0xFFFF, Extended(8, 2), true},
      {"net error is client to host only", 0xFFFF, Extended(9, 520), false},
      {"sub-type 11", 0xFFFF, Extended(11, 12), false},
      {"settings L + 8", 0xFFFF, Settings(4, 4), true},
      {"settings empty text", 0xFFFF, Settings(0, 0), false},
      {"settings L too small", 0xFFFF, Settings(3, 4), false},
      {"settings L too large", 0xFFFF, Settings(5, 4), false},
      // L + 8 wraps to 4 in 32 bits.
      {"settings L near 2^32", 0xFFFF, Settings(0xFFFFFFFC, 4), false},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(pdu::H2CPayloadSizeOk(c.type, c.payload.data(), c.payload.size()), c.ok) << c.name;
  }
}

// MsgAuthorizationHeaderValue

std::string UnmarshallError(const Bytes& payload) {
  // Returns the exception's text, or an empty string if nothing was thrown. No expected message is
  // empty, so a payload that is wrongly accepted fails the comparison.
  try {
    MsgAuthorizationHeaderValue::Unmarshall(payload.data(), payload.size());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(MsgAuthorizationHeaderValueTest, ReadsTheFieldsAndIgnoresTrailingBytes) {
  // The layout is an 8-byte id with its low byte first, then two texts, each behind a 16-bit
  // count. The final 0xAA belongs to no field and must not cause an error.
  const Bytes payload = Concat({{8, 7, 6, 5, 4, 3, 2, 1}, Le16(2), Text("no"), Le16(5), Text("Token"), {0xAA}});
  auto message = MsgAuthorizationHeaderValue::Unmarshall(payload.data(), payload.size());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->http_connection_id, 0x0102030405060708ull);
  EXPECT_EQ(message->error_message, "no");
  EXPECT_EQ(message->authorization_value, "Token");
}

TEST(MsgAuthorizationHeaderValueTest, NamesTheFieldThatDoesNotFit) {
  const std::string prefix = "MsgAuthorizationHeaderValue::Unmarshall(): Incorrect message length (";
  struct Case {
    Bytes payload;
    std::string message;
  };
  // The number in the message is what is left at the failing field, not the payload's size: 9
  // bytes minus the 8-byte id leaves 1, too few for a 2-byte count. In the last case 8 + 2 + 2
  // bytes are consumed and 3 remain where 4 were announced.
  const Case cases[] = {
      {Bytes(7, 0), prefix + "7) to extract HTTP connection ID"},
      {Bytes(9, 0), prefix + "1) to extract error message length"},
      {Concat({Bytes(8, 0), Le16(3), Text("ab")}), prefix + "2) to extract error message"},
      {Concat({Bytes(8, 0), Le16(3), Text("abc")}), prefix + "0) to extract auth value length"},
      {Concat({Bytes(8, 0), Le16(0), Le16(4), Text("abc")}), prefix + "3) to extract auth value"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnmarshallError(c.payload), c.message);
}

TEST(MsgAuthenticateHeaderValuesC2HTest, MarshallsTheWholePdu) {
  MsgAuthenticateHeaderValuesC2H message(0x1122334455667788ull, "ex.com", {"Negotiate", "NTLM abc"});
  // Starts with a stray byte to show that Marshall replaces the buffer's content instead of
  // appending to it.
  Bytes out = {0xEE};
  ASSERT_TRUE(message.Marshall(0x0203, out));
  // The body is 8 + 2 + 6 + 2 + 2 + 9 + 2 + 8 = 39 bytes. The count after the host text is the
  // number of values, and each value then has its own length.
  const Bytes body = Concat({{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}, Le16(6), Text("ex.com"), Le16(2),
                             Le16(9), Text("Negotiate"), Le16(8), Text("NTLM abc")});
  EXPECT_EQ(out, Concat({{0x03, 0x02, 0x08, 0x80}, Le16(static_cast<uint16_t>(body.size())), body}));

  // With no host text and no values the id and the two zero counts remain: 8 + 2 + 2 = 12.
  MsgAuthenticateHeaderValuesC2H none(1, "", {});
  ASSERT_TRUE(none.Marshall(1, out));
  EXPECT_EQ(out, (Bytes{1, 0, 0x08, 0x80, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(MsgAuthenticateHeaderValuesC2HTest, RefusesWhatItsCountsCannotCarry) {
  // A value of 65536 bytes would have the count 0 and its bytes read as further fields.
  const std::string huge(65536, 'a');
  // The buffer is not empty at first, so the check below proves that a refusal clears it.
  Bytes out = {1};
  EXPECT_FALSE(MsgAuthenticateHeaderValuesC2H(1, "h", {huge}).Marshall(1, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(MsgAuthenticateHeaderValuesC2H(1, huge, {}).Marshall(1, out));
  // Each fits, together they do not.
  EXPECT_FALSE(MsgAuthenticateHeaderValuesC2H(1, "h", {std::string(40000, 'a'), std::string(40000, 'b')})
                   .Marshall(1, out));
  // The largest body: 8 + 2 + 0 + 2 + 2 + 65521 = 65535.
  EXPECT_TRUE(MsgAuthenticateHeaderValuesC2H(1, "", {std::string(65521, 'c')}).Marshall(1, out));
  EXPECT_EQ(out.size(), 6u + 65535u);
  // One byte more makes the body 65536, which the 16-bit payload length would store as 0.
  EXPECT_FALSE(MsgAuthenticateHeaderValuesC2H(1, "", {std::string(65522, 'c')}).Marshall(1, out));
}

}  // namespace
