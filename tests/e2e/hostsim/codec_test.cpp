// The host simulator's own PDU codec, scenario reader and chunk joining, against exact bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/chunks.h"
#include "hostsim/pdu.h"
#include "hostsim/scenario.h"

namespace hostsim {
namespace {

// Checks the simulator's protocol tools against literal bytes and text, so that an error shared by
// encoder and decoder cannot hide. Builders are compared with hex dumps, and decoded messages with
// the line FormatPdu prints, including the problem noted after "!!". Chunk tests feed decoded JSON
// messages to a ChunkAssembler, and scenario tests parse script text into steps and match PDUs
// against conditions. Hex turns the spaced dumps into bytes; on bad hex it fails the test and goes
// on with an empty message.
Bytes Hex(const std::string& hex) {
  auto bytes = FromHex(hex);
  EXPECT_TRUE(bytes.has_value()) << hex;
  return bytes.value_or(Bytes{});
}

struct BuildCase {
  const char* what;
  Bytes built;
  const char* hex;
};

TEST(HostToClientBuilders, WriteEveryPduByteForByte) {
  // Each dump reads as id, type and payload length, two little-endian bytes apiece, then the
  // payload. For seturl "ab" the length is 4: a two-byte text count of 2 plus two characters. A
  // clip of one rectangle has length 0x12 = 18, a two-byte count plus four 4-byte coordinates.
  // Type FFFF messages carry a sub-type in their first payload byte.
  const BuildCase cases[] = {
      {"create", h2c::BrowserCreate(7), "0700 0200 0000"},
      {"destroy", h2c::BrowserDestroy(7), "0700 0300 0000"},
      {"seturl", h2c::BrowserSetURL(7, "ab"), "0700 0400 0400 0200 6162"},
      {"seturl empty", h2c::BrowserSetURL(7, ""), "0700 0400 0200 0000"},
      {"navigate-ack", h2c::BrowserNavigateAck(7, 1), "0700 0500 0100 01"},
      {"nav back", h2c::BrowserDirectionalNav(7, -1), "0700 0600 0200 FFFF"},
      {"parent", h2c::BrowserSetParent(7, 0x12345678), "0700 0700 0400 78563412"},
      {"rect", h2c::BrowserSetRect(7, {1, -2, 3, 4}), "0700 0800 1000 01000000 FEFFFFFF 03000000 04000000"},
      {"visible", h2c::BrowserSetVisible(7, 0), "0700 0900 0100 00"},
      {"clip", h2c::BrowserSetClip(7, {{1, 2, 3, 4}}), "0700 0A00 1200 0100 01000000 02000000 03000000 04000000"},
      {"clip none", h2c::BrowserSetClip(7, {}), "0700 0A00 0200 0000"},
      {"proxy", h2c::BrowserSetProxy(7, "p"), "0700 0B00 0300 0100 70"},
      {"authorization", h2c::AuthorizationHeader(7, 0x1122334455667788, "e", "vv"),
       "0700 0C00 0F00 8877665544332211 0100 65 0200 7676"},
      {"json", h2c::BrowserJSONMessage(7, "{}"), "0700 0E00 0400 0200 7B7D"},
      {"seamless", h2c::BrowserSeamless(7, 1), "0700 FFFF 0200 0101"},
      {"panning", h2c::BrowserPanning(7, 0), "0700 FFFF 0200 0200"},
      {"scaling", h2c::BrowserScaling(7, 2), "0700 FFFF 0200 0302"},
      {"kerberos", h2c::BrowserServerDelegatedNegotiateKerberos(7, 1), "0700 FFFF 0200 0801"},
      {"view-offset", h2c::BrowserWndViewOffset(7, 5, -6), "0700 FFFF 0C00 04000000 05000000 FAFFFFFF"},
      {"view-size", h2c::BrowserWndViewSize(7, 800, 600), "0700 FFFF 0C00 05000000 20030000 58020000"},
      {"main-view-size", h2c::BrowserWndMainViewSize(7, 1, 2), "0700 FFFF 0C00 06000000 01000000 02000000"},
      {"settings", h2c::BrowserClientSettingsJSON(7, "{}"), "0700 FFFF 0A00 0A000000 02000000 7B7D"},
      {"raw", h2c::Raw(0x0102, 13, {0xAA}), "0201 0D00 0100 AA"},
  };
  // Passing the expected dump through Hex and back drops its spacing, and a mismatch is printed as
  // readable hex rather than raw bytes.
  for (const BuildCase& c : cases) EXPECT_EQ(ToHex(c.built), ToHex(Hex(c.hex))) << c.what;
}

TEST(HostToClientBuilders, MonitorLayoutPutsEachFieldAtItsOffset) {
  Monitor m{-1920, 0, 10, 20, 1920, 1080, 150};
  const Bytes layout = BuildMonitorLayout(0xAABBCCDD, 1, {Monitor{}, m});
  ASSERT_EQ(layout.size(), kMonitorLayoutSize);
  EXPECT_EQ(ToHex(Bytes(layout.begin(), layout.begin() + 12)), "02000000DDCCBBAA01000000");
  // Monitor records start at byte 20 and are 72 bytes apart, so the second begins at 92. Giving
  // that one the distinctive values, and the first one defaults, exposes a wrong record size.
  const size_t second = 20 + 72;
  // -1920 is 0xFFFFF880, hence 80F8FFFF in little-endian order, followed by the zero.
  EXPECT_EQ(ToHex(Bytes(layout.begin() + second, layout.begin() + second + 8)), "80F8FFFF00000000");
  EXPECT_EQ(ToHex(Bytes(layout.begin() + second + 16, layout.begin() + second + 32)),
            "0A00000014000000800700003804" "0000");
  // The scale is a two-byte field at offset 66 of a record; 150 is 0x96.
  EXPECT_EQ(ToHex(Bytes(layout.begin() + second + 66, layout.begin() + second + 68)), "9600");
  EXPECT_EQ(layout[20 + 66], 100);  // the default scale of the first monitor

  const Bytes pdu = h2c::BrowserMonitorLayout(1, layout);
  // The length bytes A002 mean 0x02A0 = 672: four bytes for sub-type 7 and its padding, plus the
  // 668-byte layout. The layout has its full size although just two monitors are given.
  EXPECT_EQ(ToHex(Bytes(pdu.begin(), pdu.begin() + 10)), "0100FFFFA00207000000");
  EXPECT_EQ(FormatPdu(Decode(Direction::kHostToClient, pdu)), "-> monitor-layout id=1 monitors=2 word=0xAABBCCDD dpi=1");
}

struct DecodeCase {
  const char* hex;
  const char* line;  // FormatPdu of the decoded message
};

TEST(ClientToHostDecoder, NamesEveryPduAndItsFields) {
  // Expected lines pin the number formats as well: a create status is signed (-1), while a
  // response code is unsigned, with 200 in decimal and 0xFFFFFFFE in hex. In the broken messages,
  // whatever could still be read is kept, such as url="ab" under a count of 3, and several
  // problems are joined with a semicolon.
  const DecodeCase cases[] = {
      {"0100 0180 0500 00 FFFFFFFF", "<- status-error id=1 flag=0 code=0xFFFFFFFF"},
      {"0100 0280 0400 00000000", "<- create-response id=1 status=0"},
      {"0100 0280 0400 FFFFFFFF", "<- create-response id=1 status=-1"},
      {"0100 0480 0600 01 01 C8000000", "<- seturl-response id=1 success=1 flag=1 code=200"},
      {"0100 0480 0600 01 00 FEFFFFFF", "<- seturl-response id=1 success=1 flag=0 code=0xFFFFFFFE"},
      {"0100 0580 0400 0200 6162", "<- navigate id=1 url=\"ab\""},
      {"0100 0680 0200 0000", "<- title id=1 title=\"\""},
      {"0100 0780 0300 0100 78", "<- new-window id=1 url=\"x\""},
      {"0100 0880 1400 0500000000000000 0100 68 0200 0100 61 0200 6263",
       "<- authenticate id=1 connection=5 host=\"h\" count=2 value[0]=\"a\" value[1]=\"bc\""},
      {"0100 0980 0600 02000000 7B7D", "<- json id=1 json=\"{}\""},
      {"0100 0A80 1400 06000000 0100000000000000 0000000000000000",
       "<- window-message id=1 message=6 wparam=1 lparam=0"},
      {"0100 FFFF 2200 0A000000 1A000000 7B2264656C657465436C69656E744361636865223A747275657D",
       "<- settings id=1 json=\"{\\\"deleteClientCache\\\":true}\""},
      // Rules broken by a client:
      {"0100 0180 0600 00 FFFFFFFF", "<- status-error id=1 flag=0 code=0xFFFFFFFF  !! header gives payload length 6, message carries 5"},
      {"0100 0180 0400 00 FFFFFF", "<- status-error id=1  !! payload of 4 bytes, expected 5"},
      {"0100 0580 0400 0300 6162", "<- navigate id=1 url=\"ab\"  !! text count 3, but 2 bytes follow it"},
      {"0100 0980 0600 03000000 7B7D", "<- json id=1 json=\"{}\"  !! count 3, but 2 bytes follow it"},
      {"0100 FFFF 0400 0A010000", "<- settings id=1  !! reserved byte 1 is 1, not 0; payload of 4 bytes, expected at least 8"},
      {"0100 0380 0000", "<- type-0x8003 id=1 payload=\"\"  !! unknown client-to-host type"},
      {"010203", "<- short-message bytes=\"010203\"  !! message of 3 bytes is shorter than the 6-byte header"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(FormatPdu(Decode(Direction::kClientToHost, Hex(c.hex))), c.line) << c.hex;
}

TEST(ClientToHostDecoder, NetErrorTakesTheTextUpToItsNul) {
  // The length 0802 is 0x0208 = 520: four bytes of sub-type, four of error code and 512 of text.
  // 97FFFFFF is -105 as a signed number.
  Bytes message = Hex("0200 FFFF 0802 09000000 97FFFFFF");
  const std::string text = "ERR_NAME_NOT_RESOLVED";
  message.insert(message.end(), text.begin(), text.end());
  // Zero-fills the text field to its full width, which supplies both the NUL and the zero tail the
  // decoder expects.
  message.resize(kHeaderSize + kNetErrorPayloadSize, 0);
  Pdu pdu = Decode(Direction::kClientToHost, message);
  EXPECT_EQ(pdu.name, "net-error");
  EXPECT_EQ(pdu.browser_id, 2);
  EXPECT_EQ(pdu.Number("error"), -105);
  EXPECT_EQ(pdu.Text("text"), text);
  EXPECT_EQ(pdu.problem, "");

  // The text starts 8 bytes into the payload, so this lands three bytes past the position of the
  // NUL.
  message[kHeaderSize + 8 + text.size() + 3] = 'x';  // garbage after the NUL
  EXPECT_EQ(Decode(Direction::kClientToHost, message).problem, "bytes after the text's NUL are not zero");
  message.resize(message.size() - 1);
  // Searches for a part of the message because the header still announces 520 bytes and the
  // garbage byte is still there, so other problems may be reported alongside.
  EXPECT_NE(Decode(Direction::kClientToHost, message).problem.find("expected 520"), std::string::npos);
}

// The host's reading of its own PDUs follows the client's size rules, so a malformed PDU that a test
// sends on purpose is marked as such in the printout.
TEST(HostToClientDecoder, MarksPdusThatBreakTheClientsSizeRules) {
  struct Case {
    const char* hex;
    bool breaks;
  };
  // The sizes named in the row comments include the 6-byte header: a rect of 21 bytes has a
  // 15-byte payload where 16 are needed. The bad clip announces two rectangles, which need 2 + 32
  // = 34 bytes, but carries 33.
  const Case cases[] = {
      {"0100 0500 0100 01", false},          {"0100 0500 0200 0101", true},  // navigate-ack of 8 bytes
      {"0100 0800 0F00 000000000000000000000000000000", true},           // rect of 21 bytes
      {"0100 0800 1100 0000000000000000000000000000000000", true},       // rect of 23 bytes
      {"0100 0400 0200 0000", false},        {"0100 0400 0100 00", true},    // seturl payload 1
      {"0100 0A00 0200 0000", false},                                        // clip of none
      {"0100 0A00 2100 0200 00000000000000000000000000000000000000000000000000000000000000", true},
      {"0100 FFFF 0100 09", true},           {"0100 FFFF 0100 00", true},    // sub-types 9 and 0
      {"0100 0D00 0000", true},                                              // type 13
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!Decode(Direction::kHostToClient, Hex(c.hex)).problem.empty(), c.breaks) << c.hex;
  }
  // The sub-type takes four payload bytes, hence the subtraction. A payload of 671 is one byte
  // short of 672 and is refused, whereas 700 is accepted: the size is a minimum, not an exact
  // value.
  Bytes layout(671 - 4, 0);  // payload 671
  EXPECT_FALSE(Decode(Direction::kHostToClient, h2c::BrowserMonitorLayout(1, layout)).problem.empty());
  layout.resize(700 - 4);
  EXPECT_TRUE(Decode(Direction::kHostToClient, h2c::BrowserMonitorLayout(1, layout)).problem.empty());
}

// A client's JSON PDU (the header layout is the same both ways).
Bytes JsonPdu(uint16_t id, const std::string& text) {
  // The text count takes four little-endian bytes here, unlike the two-byte counts of URL and
  // title messages; 30 characters give 1E 00 00 00.
  Bytes payload;
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(text.size() >> (8 * i)));
  payload.insert(payload.end(), text.begin(), text.end());
  return h2c::Raw(id, 0x8009, payload);
}

// Wraps one piece of base64 text in the chunk envelope. The piece is inserted without JSON
// escaping, so it must not contain quotes or backslashes. The index i counts from 0, so the last
// piece of three has i = 2.
std::string Chunk(int id, int i, int count, const std::string& piece) {
  return R"({"bytes":")" + piece + R"(","id":)" + std::to_string(id) + R"(,"index":{"count":)" +
         std::to_string(count) + R"(,"i":)" + std::to_string(i) + R"(},"source":"client","type":"_OrvDM"})";
}

TEST(Chunks, ReassembleOutOfOrderIntoTheDecodedText) {
  // base64 of {"cmd":"setClientScreenshot"} in pieces of 12, 12 and 16 characters.
  const std::string base64 = "eyJjbWQiOiJzZXRDbGllbnRTY3JlZW5zaG90In0=";
  const std::vector<std::string> pieces = {base64.substr(0, 12), base64.substr(12, 12), base64.substr(24)};
  ChunkAssembler assembler;
  // The last piece arrives first, then 0, then 1, so the assembler must place pieces by index and
  // finish on the count, not on seeing the highest index.
  Pdu last = Decode(Direction::kClientToHost, JsonPdu(5, Chunk(3, 2, 3, pieces[2])));
  EXPECT_EQ(FormatPdu(last), "<- json-chunk id=5 json=" + FormatValue(last.fields[0]) + " chunk-id=3 i=2 count=3");
  EXPECT_FALSE(assembler.Add(last));
  EXPECT_FALSE(assembler.Add(Decode(Direction::kClientToHost, JsonPdu(5, Chunk(3, 0, 3, pieces[0])))));
  // Two pieces are held but they belong to one message, so Pending counts unfinished messages
  // rather than pieces.
  EXPECT_EQ(assembler.Pending(), 1u);
  std::optional<Pdu> whole = assembler.Add(Decode(Direction::kClientToHost, JsonPdu(5, Chunk(3, 1, 3, pieces[1]))));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->name, "json");
  EXPECT_EQ(whole->chunks, 3u);
  // The result holds the decoded text and can be queried like an ordinary JSON PDU; completing it
  // also clears the pending entry.
  EXPECT_EQ(whole->json, R"({"cmd":"setClientScreenshot"})");
  EXPECT_EQ(whole->Lookup("cmd"), "setClientScreenshot");
  EXPECT_EQ(whole->problem, "");
  EXPECT_EQ(assembler.Pending(), 0u);
}

TEST(Chunks, ReportPiecesThatDoNotJoin) {
  ChunkAssembler assembler;
  EXPECT_FALSE(assembler.Add(Decode(Direction::kClientToHost, JsonPdu(1, Chunk(0, 0, 2, "YW")))));
  // The same index of the same chunk id again: Add returns a PDU carrying the problem instead of
  // waiting on for index 1.
  auto repeated = assembler.Add(Decode(Direction::kClientToHost, JsonPdu(1, Chunk(0, 0, 2, "Jj"))));
  ASSERT_TRUE(repeated);
  EXPECT_NE(repeated->problem.find("came twice"), std::string::npos);

  // A fresh id with a count of 1 completes at once, so decoding is attempted straight away; a
  // single character cannot be a base64 group of four.
  auto bad = assembler.Add(Decode(Direction::kClientToHost, JsonPdu(1, Chunk(1, 0, 1, "Y"))));
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->problem.find("not base64"), std::string::npos);
}

TEST(Base64, DecodesWithPaddingAndRefusesBrokenText) {
  EXPECT_EQ(DecodeBase64("YWJj"), "abc");
  EXPECT_EQ(DecodeBase64("YWI="), "ab");
  EXPECT_EQ(DecodeBase64("YQ=="), "a");
  // Empty input is a valid result holding an empty string, distinct from the missing value
  // returned below for a wrong length, padding in the middle and a character outside the alphabet.
  EXPECT_EQ(DecodeBase64(""), "");
  EXPECT_FALSE(DecodeBase64("YWJ"));
  EXPECT_FALSE(DecodeBase64("Y=Jj"));
  EXPECT_FALSE(DecodeBase64("YW!j"));
}

// Supplies the one variable the scripts may use, so ${HTTP} is replaced and another name such as
// ${NOPE} is an error.
ScenarioSettings Settings() {
  ScenarioSettings s;
  s.variables = {{"HTTP", "http://127.0.0.1:8080"}};
  return s;
}

TEST(Scenario, LinesBecomeTheirPdusAndChecks) {
  const Scenario scenario = ParseScenario(
      "# comment\n"
      "\n"
      "seturl ${HTTP}/a b\n"
      "id 9\n"
      "create\n"
      "nav back\n"
      "clip 0 0 10 10 -5 5 6 6\n"
      "raw 5 01 01\n"
      "bytes 010203\n"
      "authorization 0x10 \"\" \"Basic a b\"\n"
      "monitor-layout dpi=1 monitor=0,0,0,0,800,600,125\n"
      "timeout 250\n"
      "expect seturl-response success=1 code=0xFFFFFFFE title~=\"My page\"\n"
      "expect-not status-error\n"
      "serve /a 404 text/plain no such page\n"
      "header X-Test: 1\n"
      "exit 0xC0000005 timeout=9000\n",
      Settings());
  ASSERT_EQ(scenario.errors, std::vector<std::string>{});
  // Just twelve lines become steps. Comments and blanks are skipped, id and timeout change
  // settings for the lines after them, and header adds to the serve step before it.
  ASSERT_EQ(scenario.steps.size(), 12u);
  auto sent = [&](size_t i) { return ToHex(std::get<step::Send>(scenario.steps[i].action).message); };
  // Sent under id 1, the default until "id 9" takes effect. The URL keeps its space, as the
  // argument runs to the end of the line.
  EXPECT_EQ(sent(0), ToHex(h2c::BrowserSetURL(1, "http://127.0.0.1:8080/a b")));
  EXPECT_EQ(scenario.steps[0].line, 3);
  EXPECT_EQ(sent(1), "090002000000");
  EXPECT_EQ(sent(2), "09000600" "0200" "FFFF");
  EXPECT_EQ(sent(3), ToHex(h2c::BrowserSetClip(9, {{0, 0, 10, 10}, {-5, 5, 6, 6}})));
  // raw adds a header with the current id and a computed length, while bytes, checked next, sends
  // its bytes exactly as given, even when shorter than a header.
  EXPECT_EQ(sent(4), "0900050002000101");
  EXPECT_EQ(sent(5), "010203");
  EXPECT_EQ(sent(6), ToHex(h2c::AuthorizationHeader(9, 16, "", "Basic a b")));
  EXPECT_EQ(sent(7), ToHex(h2c::BrowserMonitorLayout(9, BuildMonitorLayout(0, 1, {{0, 0, 0, 0, 800, 600, 125}}))));

  const auto& expect = std::get<step::Expect>(scenario.steps[8].action);
  EXPECT_EQ(expect.name, "seturl-response");
  EXPECT_EQ(expect.timeout_ms, 250u);
  EXPECT_FALSE(expect.negate);
  ASSERT_EQ(expect.matchers.size(), 3u);
  EXPECT_EQ(expect.matchers[2].key, "title");
  // The ~= operator asks for a part of the value; a plain = leaves contains false.
  EXPECT_TRUE(expect.matchers[2].contains);
  EXPECT_EQ(expect.matchers[2].value, "My page");
  const auto& refute = std::get<step::Expect>(scenario.steps[9].action);
  EXPECT_TRUE(refute.negate);
  // "timeout 250" applies to expect but not to expect-not, which keeps its own 1000 ms: a
  // refutation has to sit out its whole wait to succeed.
  EXPECT_EQ(refute.timeout_ms, 1000u);

  const auto& serve = std::get<step::Serve>(scenario.steps[10].action);
  EXPECT_EQ(serve.path, "/a");
  EXPECT_EQ(serve.response.status, 404);
  EXPECT_EQ(serve.response.body, "no such page");
  // The script's header line is the second entry, after the one the serve line itself brings.
  ASSERT_EQ(serve.response.headers.size(), 2u);
  EXPECT_EQ(serve.response.headers[1].first, "X-Test");
  EXPECT_EQ(serve.response.headers[1].second, "1");

  const auto& exit = std::get<step::Exit>(scenario.steps[11].action);
  EXPECT_EQ(exit.code, 0xC0000005u);
  EXPECT_EQ(exit.timeout_ms, 9000u);
}

TEST(Scenario, ReportsEveryBadLineWithItsNumber) {
  const Scenario scenario = ParseScenario(
      "frobnicate\n"
      "rect 1 2 3\n"
      "visible 256\n"
      "seturl ${NOPE}\n"
      "authorization 1 \"a b\n"
      "header X: 1\n"
      "expect\n"
      "raw 5 0G\n"
      "create now\n",
      Settings());
  // A bad line yields an error and no step, and parsing carries on, so one run reports the faults
  // of the whole script in line order.
  EXPECT_TRUE(scenario.steps.empty());
  const std::vector<std::string> expected = {
      "line 1: unknown command \"frobnicate\"",
      "line 2: rect takes left top right bottom",
      "line 3: visible takes one byte value",
      "line 4: unknown variable ${NOPE}",
      "line 5: unclosed quote",
      "line 6: header without a serve line before it",
      "line 7: expect takes a PDU name",
      "line 8: bad hex bytes",
      "line 9: create takes no arguments",
  };
  EXPECT_EQ(scenario.errors, expected);
}

TEST(Scenario, MatchersCompareNumbersByValueAndReachIntoJson) {
  const Pdu response = Decode(Direction::kClientToHost, Hex("0100 0480 0600 01 00 FEFFFFFF"));
  // The bytes FEFFFFFF are held as unsigned 4294967294, so the hex and decimal spellings both
  // match but "-2" does not. The id from the header can be matched like a field, and an unknown
  // key is simply no match.
  EXPECT_TRUE(Matches(response, {{"code", false, "0xFFFFFFFE"}, {"success", false, "1"}}));
  EXPECT_TRUE(Matches(response, {{"code", false, "4294967294"}, {"id", false, "1"}}));
  EXPECT_FALSE(Matches(response, {{"code", false, "-2"}}));
  EXPECT_FALSE(Matches(response, {{"nosuchfield", false, "1"}}));

  const Pdu json = Decode(Direction::kClientToHost,
                          JsonPdu(1, R"({"cmd":"processUserInputEvent","eventType":"setZoom","zoomLevel":2,"a":[{"b":true}]})"));
  EXPECT_TRUE(Matches(json, {{"cmd", false, "processUserInputEvent"}, {"zoomLevel", false, "2"}}));
  // Dots walk into nested JSON, with a number as the array index: a.0.b is the member b of the
  // first element. A boolean compares as the text "true", and an index past the end fails to
  // match.
  EXPECT_TRUE(Matches(json, {{"a.0.b", false, "true"}, {"eventType", true, "Zoom"}}));
  EXPECT_FALSE(Matches(json, {{"a.1.b", false, "true"}}));
}

}  // namespace
}  // namespace hostsim
