// Client-to-host PDUs as the host receives them over a real pipe, byte for byte.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "channel/browser_json_message.h"
#include "channel/browser_pipe_client.h"
#include "channel/pending_authorization_requests.h"
#include "channel/pdu.h"
#include "channel_test_util.h"
#include "foundation/process_exit.h"

namespace {

using nuv_browser_cef_tools::BrowserJsonMessage;

// Calls the client's senders and compares the bytes that come out at the host end of a pipe with
// expected bytes built by hand. The fixture connects a BrowserPipeClient to a test server; a
// sender puts its PDU in the connection's queue, and Sent() flushes that queue while a second
// thread reads as the host. Writing is left to whoever flushes or polls the connection, so the
// tests that watch behaviour during a send run their own I/O thread. The later tests cover long
// JSON texts, which go out as numbered base64 chunks and are joined again here to compare them
// with the source.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The bytes are taken by shifting, so expected values do not depend on the machine's byte order:
// Le16(0x0102) gives 02 01.
Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

class OutgoingTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests use client_ and
  // connection_ without checking them for null.
  void SetUp() override {
    client_ = BrowserPipeClient::Create(nullptr, server_.name());
    ASSERT_TRUE(client_);
    ASSERT_TRUE(server_.Accept());
    connection_ = client_->GetPipeClient();
  }
  // Everything queued, as the host reads it.
  std::vector<Bytes> Sent() {
    // The host reads while the queue is written: a message beyond the pipe's quota pends until then.
    std::vector<Bytes> all;
    // The thread fills the captured vector and stops at the first ReadMessage that returns
    // nothing. The vector may be touched here only after join().
    std::thread host([&] {
      while (std::optional<Bytes> m = server_.ReadMessage(100)) all.push_back(*m);
    });
    EXPECT_TRUE(Flush(*connection_));
    host.join();
    return all;
  }
  // The size check is not fatal, so an empty result must still be handled: returning empty Bytes
  // avoids indexing all[0] and lets the caller's comparison fail instead.
  Bytes SentOne() {
    std::vector<Bytes> all = Sent();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Bytes() : all[0];
  }

  // Members are destroyed in reverse order, so the fixture drops its references to the connection
  // and the client before the server goes away.
  TestPipeServer server_{"out"};
  std::shared_ptr<BrowserPipeClient> client_;
  std::shared_ptr<PipeClient> connection_;
};

TEST_F(OutgoingTest, FixedSizeSendersWriteTheirExactBytes) {
  struct Case {
    const char* name;
    std::function<bool()> send;
    Bytes expected;
  };
  // The senders are stored as lambdas and run in the loop, so the pipe is drained after each one
  // and a PDU can't be mistaken for its neighbour's. Expected bytes start with browser id, type
  // and payload length, 16 bits each, low byte first. For "authenticate" the length is 8
  // (connection id) + 2 + 1 ("h") + 2 (value count) + 2 + 1 ("N") + 2 + 2 ("Ab") = 20.
  const Case cases[] = {
      {"status error", [&] { return client_->SendMessage_BrowserStatusErrorC2H(0x0201, 0, 0xFFFFFFFF); },
       {0x01, 0x02, 0x01, 0x80, 5, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"create response", [&] { return client_->SendMessage_CreateBrowserResponseC2H(3, -1); },
       {3, 0, 0x02, 0x80, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"set-URL response", [&] { return client_->SendMessage_BrowserStatusSetURLResponseC2H(3, 1, 1, 200); },
       {3, 0, 0x04, 0x80, 6, 0, 1, 1, 0xC8, 0, 0, 0}},
      {"window activation", [&] { return client_->SendMessage_Type10C2H(3, 6, 1, 0); },
       {3, 0, 0x0A, 0x80, 20, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"navigate", [&] { return client_->SendMessage_BrowserNavigateC2H(3, "http://a/"); },
       Concat({{3, 0, 0x05, 0x80, 11, 0, 9, 0}, Text("http://a/")})},
      {"navigate without URL", [&] { return client_->SendMessage_BrowserNavigateC2H(3, nullptr); },
       {3, 0, 0x05, 0x80, 2, 0, 0, 0}},
      {"title", [&] { return client_->SendMessage_BrowserTitleC2H(3, "T\xC3\xA9"); },
       {3, 0, 0x06, 0x80, 5, 0, 3, 0, 'T', 0xC3, 0xA9}},
      {"title null", [&] { return client_->SendMessage_BrowserTitleC2H(3, nullptr); }, {3, 0, 0x06, 0x80, 2, 0, 0, 0}},
      {"new window", [&] { return client_->SendMessage_BrowserNewWindowC2H(3, "x"); },
       {3, 0, 0x07, 0x80, 3, 0, 1, 0, 'x'}},
      {"authenticate", [&] { return client_->SendMessage_AuthenticateHeaderValuesC2H(3, 0x0102, "h", {"N", "Ab"}); },
       Concat({{3, 0, 0x08, 0x80, 20, 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0}, Le16(1), Text("h"), Le16(2), Le16(1), Text("N"),
               Le16(2), Text("Ab")})},
      {"json", [&] { return client_->SendMessage_BrowserJSONMessageC2H(3, "{\"a\":1}"); },
       Concat({{3, 0, 0x09, 0x80, 11, 0}, Le32(7), Text("{\"a\":1}")})},
      {"delete cache true", [&] { return client_->SendMessageToQubBrowser(3, true); },
       Concat({{3, 0, 0xFF, 0xFF, 34, 0, 10, 0, 0, 0}, Le32(26), Text("{\"deleteClientCache\":true}")})},
      {"delete cache false", [&] { return client_->SendMessageToQubBrowser(3, false); },
       Concat({{3, 0, 0xFF, 0xFF, 35, 0, 10, 0, 0, 0}, Le32(27), Text("{\"deleteClientCache\":false}")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.send());
    EXPECT_EQ(SentOne(), c.expected);
  }
}

TEST_F(OutgoingTest, AnAuthenticationQuestionTakesItsAnswerOnlyFromItsOwnPipe) {
  // The request is registered before the question is sent. It is tied to a pipe only by the send
  // below, which is why the same answer is refused first and accepted later.
  std::future<AuthorizationAnswer> waiting = AddPendingAuthorizationRequest(0x0102);
  auto answer = std::make_shared<MsgAuthorizationHeaderValue>();
  answer->http_connection_id = 0x0102;
  EXPECT_FALSE(DeliverAuthorizationAnswer(answer, client_.get()));  // not asked yet
  ASSERT_TRUE(client_->SendMessage_AuthenticateHeaderValuesC2H(3, 0x0102, "h", {"Negotiate"}));
  // The PDU's bytes don't matter here; the call just drains the queue.
  SentOne();
  EXPECT_FALSE(DeliverAuthorizationAnswer(answer, nullptr));
  // The refused deliveries must leave the request pending, or this one would find nothing to
  // complete.
  EXPECT_TRUE(DeliverAuthorizationAnswer(answer, client_.get()));
  EXPECT_EQ(waiting.get(), answer);
}

TEST_F(OutgoingTest, NetErrorIsA520BytePayloadWithTheTextCutTo511Bytes) {
  // The payload is 4 bytes holding 9, the 4-byte error code and a 512-byte text field, so the text
  // starts at 6 + 4 + 4 = 14. The code -105 is 0xFFFFFF97, sent as 97 FF FF FF.
  ASSERT_TRUE(client_->SendMessage_CefNetError(2, -105, "ERR_NAME_NOT_RESOLVED"));
  Bytes pdu = SentOne();
  ASSERT_EQ(pdu.size(), 526u);
  EXPECT_EQ(Bytes(pdu.begin(), pdu.begin() + 14), (Bytes{2, 0, 0xFF, 0xFF, 0x08, 0x02, 9, 0, 0, 0, 0x97, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::string(pdu.begin() + 14, pdu.begin() + 35), "ERR_NAME_NOT_RESOLVED");
  // The 21 characters end at offset 35, and the remaining 526 - 35 = 491 bytes must be zero rather
  // than leftover memory.
  EXPECT_EQ(Bytes(pdu.begin() + 35, pdu.end()), Bytes(491, 0));

  // 510 ASCII bytes and a two-byte character: the character would end past byte 511 and is left out.
  ASSERT_TRUE(client_->SendMessage_CefNetError(2, -1, std::string(510, 'e') + "\xC3\xA9" + "tail"));
  pdu = SentOne();
  ASSERT_EQ(pdu.size(), 526u);
  EXPECT_EQ(std::string(pdu.begin() + 14, pdu.begin() + 524), std::string(510, 'e'));
  EXPECT_EQ(Bytes(pdu.begin() + 524, pdu.end()), Bytes(2, 0));
}

TEST_F(OutgoingTest, TextsThatDoNotFitAPduAreCutOrRefused) {
  // Counted texts: 65533 bytes fill a payload of 65535.
  const std::string largest(65533, 'u');
  EXPECT_TRUE(client_->SendMessage_BrowserNavigateC2H(1, largest.c_str()));
  EXPECT_EQ(SentOne().size(), 6u + 65535u);
  EXPECT_FALSE(client_->SendMessage_BrowserNavigateC2H(1, (largest + "u").c_str()));
  EXPECT_FALSE(client_->SendMessage_BrowserNewWindowC2H(1, (largest + "u").c_str()));
  // A refused text must leave nothing in the queue, not even a header.
  EXPECT_TRUE(Sent().empty());

  // A title is cut at a character boundary instead.
  const std::string title = std::string(65532, 't') + "\xC3\xA9";
  EXPECT_TRUE(client_->SendMessage_BrowserTitleC2H(1, title.c_str()));
  Bytes pdu = SentOne();
  // The text has 65534 bytes, one over the limit of 65533. Cutting there would split the two-byte
  // character, so the cut falls back to 65532 and the payload is 2 + 65532 = 65534.
  ASSERT_EQ(pdu.size(), 6u + 2u + 65532u);
  EXPECT_EQ(Bytes(pdu.begin() + 4, pdu.begin() + 8), Concat({Le16(65534), Le16(65532)}));

  // JSON: 65529 bytes are sent (payload 65533), 65530 are not.
  EXPECT_TRUE(client_->SendMessage_BrowserJSONMessageC2H(1, std::string(65529, 'j')));
  pdu = SentOne();
  ASSERT_EQ(pdu.size(), 6u + 65533u);
  EXPECT_EQ(Bytes(pdu.begin() + 4, pdu.begin() + 10), Concat({Le16(65533), Le32(65529)}));
  // With its 4-byte count this payload would be 65534 and still fit the 16-bit length, so the JSON
  // limit is a separate one and not the field's capacity.
  EXPECT_FALSE(client_->SendMessage_BrowserJSONMessageC2H(1, std::string(65530, 'j')));

  // An over-long challenge would otherwise have its count cut while its whole text follows.
  EXPECT_FALSE(client_->SendMessage_AuthenticateHeaderValuesC2H(1, 9, "h", {std::string(70000, 'w')}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(OutgoingTest, FailedSetUrlResponseIsWrittenBeforeTheRunEnds) {
  // The status code is kept outside the client and outlives a test, so it is cleared before the
  // first check and after each code that is raised.
  ClearRunStatusCode();
  EXPECT_TRUE(client_->SendMessage_BrowserStatusSetURLResponseC2H(4, 1, 0, 0xFFFFFFFE));
  // With 1 as the second argument the response is just queued; the calls below pass 0 there and
  // raise their last argument as the run's status code.
  EXPECT_FALSE(PendingRunStatusCode());
  EXPECT_EQ(SentOne(), (Bytes{4, 0, 0x04, 0x80, 6, 0, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF}));

  // An I/O thread writes the queue while the sender waits.
  std::atomic<bool> stop{false};
  std::thread io([&] {
    HANDLE events[] = {connection_->GetReadEvent(), connection_->GetWriteEvent()};
    while (!stop) {
      // The 20 ms timeout lets the loop see stop even when neither event is signalled.
      const DWORD wait = WaitForMultipleObjects(2, events, FALSE, 20);
      uint32_t status = 0;
      if (wait == WAIT_OBJECT_0) connection_->PollRead(&status);
      if (wait == WAIT_OBJECT_0 + 1) connection_->PollWrite(&status);
    }
  });
  EXPECT_TRUE(client_->SendMessage_BrowserStatusSetURLResponseC2H(4, 0, 0, 0xFFFFFFFF));
  // This has to be checked before the I/O thread is stopped: an empty queue at this point shows
  // that the sender itself waited for the write.
  EXPECT_EQ(connection_->GetQueuedMessageCount(), 0u);  // already written when the code was raised
  EXPECT_EQ(PendingRunStatusCode(), std::optional<uint32_t>(0xFFFFFFFF));
  stop = true;
  // The thread must be joined before it goes out of scope, since destroying a joinable std::thread
  // terminates the process.
  io.join();
  EXPECT_EQ(server_.ReadMessage(), (Bytes{4, 0, 0x04, 0x80, 6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  ClearRunStatusCode();

  // Nobody writes: the wait is bounded, and the code is raised all the same.
  const ULONGLONG start = GetTickCount64();
  client_->SendMessage_BrowserStatusSetURLResponseC2H(4, 0, 0, 77);
  const ULONGLONG waited = GetTickCount64() - start;
  // The accepted range is wide because GetTickCount64 advances in steps of several milliseconds
  // and a busy machine can delay the return.
  EXPECT_GE(waited, 900u);
  EXPECT_LT(waited, 3000u);
  EXPECT_EQ(PendingRunStatusCode(), std::optional<uint32_t>(77));
  ClearRunStatusCode();
}

TEST_F(OutgoingTest, SendersOnOtherThreadsLeaveThePendingReadAlone) {
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<int> reads{0};
  // The lambda captures nothing, so the counter reaches it through the context pointer. The
  // counter is atomic because the I/O thread increments it while this thread polls it.
  connection_->SetCallback(
      [](PipeEvent event, PipeConnection*, const uint8_t*, size_t, void* context) {
        if (event == PipeEvent::Data) ++*static_cast<std::atomic<int>*>(context);
      },
      &reads);
  std::thread io([&] {
    HANDLE events[] = {connection_->GetReadEvent(), connection_->GetWriteEvent()};
    while (!stop) {
      const DWORD wait = WaitForMultipleObjects(2, events, FALSE, 20);
      uint32_t status = 0;
      // A false return from either poll is recorded here and checked after the join, so a send
      // that disturbs the pending read shows up as a failure.
      if (wait == WAIT_OBJECT_0 && !connection_->PollRead(&status)) failed = true;
      if (wait == WAIT_OBJECT_0 + 1 && !connection_->PollWrite(&status)) failed = true;
    }
  });
  Sleep(50);  // a read now pends on the I/O thread
  EXPECT_TRUE(client_->SendMessage_CreateBrowserResponseC2H(1, 0));
  EXPECT_TRUE(client_->SendMessage_BrowserStatusErrorC2H(1, 0, 0xFFFFFFFF));
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildCreateBrowserResponse(1, 0));
  EXPECT_EQ(server_.ReadMessage(), pdu::BuildStatusError(1, 0, 0xFFFFFFFF));
  // A bare header: browser id 1, type 13, payload length 0. It should complete the read that was
  // pending during both sends.
  ASSERT_TRUE(server_.WriteMessage({1, 0, 13, 0, 0, 0}));
  // Waits up to 200 * 10 ms = 2 s for the callback and leaves as soon as it has run.
  for (int i = 0; i < 200 && reads == 0; ++i) Sleep(10);
  stop = true;
  io.join();
  EXPECT_FALSE(failed);
  // Exactly one: 0 would mean the read was lost, 2 that the message was reported twice.
  EXPECT_EQ(reads, 1);
}

TEST(OutgoingWithoutPipeTest, SendersWithoutAConnectionFail) {
  // A client whose connection could not be made.
  class Unconnected : public BrowserPipeClient {
   public:
    // The derived class builds a client directly, without Create(), so the senders meet a missing
    // connection and must return false.
    Unconnected() : BrowserPipeClient(nullptr) {}
  } client;
  EXPECT_FALSE(client.SendMessage_BrowserStatusErrorC2H(1, 0, 0xFFFFFFFF));
  EXPECT_FALSE(client.SendMessage_BrowserTitleC2H(1, "t"));
}

// JSON messages whole and in chunks

struct Chunk {
  int id, index, count;
  std::string bytes;
};

// The JSON text starts at offset 10, after the 6-byte header and the 4-byte count. The size check
// applies to the finished record, so the envelope around the base64 counts towards the 65525
// bytes.
Chunk ParseChunk(const Bytes& pdu) {
  EXPECT_EQ(Bytes(pdu.begin() + 2, pdu.begin() + 4), (Bytes{0x09, 0x80}));
  const std::string text(pdu.begin() + 10, pdu.end());
  EXPECT_LE(text.size(), 65525u);
  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j["source"], "client");
  EXPECT_EQ(j["type"], "_OrvDM");
  return {j["id"].get<int>(), j["index"]["i"].get<int>(), j["index"]["count"].get<int>(),
          j["bytes"].get<std::string>()};
}

std::string DecodeBase64(const std::string& text) {
  // The first call has no buffer and only asks for the size; the second decodes. The string is
  // then trimmed to the length the second call reports.
  DWORD size = 0;
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                       nullptr);
  std::string data(size, '\0');
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                       reinterpret_cast<BYTE*>(data.data()), &size, nullptr, nullptr);
  data.resize(size);
  return data;
}

// The first chunked message of the process gets id 0: no test before this one sends chunks.
TEST_F(OutgoingTest, TextsOver65525BytesGoInBase64ChunksWithConsecutiveIds) {
  std::string payload = "{\"cmd\":\"setClientScreenshot\",\"b64\":\"";
  // Pads the text to 65526 bytes, one more than may go whole; the 2 leaves room for the closing
  // quote and brace.
  payload += std::string(65526 - payload.size() - 2, 'x');
  payload += "\"}";
  ASSERT_EQ(payload.size(), 65526u);
  ASSERT_TRUE(BrowserJsonMessage::SendMessageC2H(client_, 0x10007, payload));
  std::vector<Bytes> pdus = Sent();
  ASSERT_EQ(pdus.size(), 2u);
  const Chunk first = ParseChunk(pdus[0]), second = ParseChunk(pdus[1]);
  EXPECT_EQ(Bytes(pdus[0].begin(), pdus[0].begin() + 2), (Bytes{7, 0}));  // low 16 bits of the id
  EXPECT_EQ(first.id, 0);
  EXPECT_EQ(second.id, 0);
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(second.index, 1);
  EXPECT_EQ(first.count, 2);
  EXPECT_EQ(second.count, 2);
  // A record's envelope takes up to 106 bytes, which leaves 65525 - 106 = 65419 for base64. The
  // payload encodes to 65526 / 3 * 4 = 87368 characters, so the second chunk holds 87368 - 65419 =
  // 21949.
  EXPECT_EQ(first.bytes.size(), 65419u);
  EXPECT_EQ(second.bytes.size(), 21949u);
  // The parts must be joined before decoding: 65419 is not a multiple of 4, so the split falls
  // inside a base64 group.
  EXPECT_EQ(DecodeBase64(first.bytes + second.bytes), payload);

  // The next one gets the next id; 65529 bytes still count as too long to go whole.
  ASSERT_TRUE(BrowserJsonMessage::SendMessageC2H(client_, 1, std::string(65529, 'y')));
  pdus = Sent();
  ASSERT_EQ(pdus.size(), 2u);
  EXPECT_EQ(ParseChunk(pdus[0]).id, 1);
}

TEST_F(OutgoingTest, TextsUpTo65525BytesGoWhole) {
  const std::string json(65525, 'w');
  ASSERT_TRUE(BrowserJsonMessage::SendMessageC2H(client_, 2, json));
  const Bytes pdu = SentOne();
  // 6 + 4 + 65525 = 65535: at this limit the whole message, header included, is 65535 bytes long.
  ASSERT_EQ(pdu.size(), 65535u);
  EXPECT_EQ(Bytes(pdu.begin(), pdu.begin() + 10), Concat({{2, 0, 0x09, 0x80}, Le16(65529), Le32(65525)}));
  EXPECT_EQ(std::string(pdu.begin() + 10, pdu.end()), json);
}

TEST_F(OutgoingTest, ASmallMaximumChunkMakesMoreChunks) {
  // The maximum counts base64 characters, not source bytes: 8 bytes encode to 12 characters, which
  // makes three chunks of 4.
  ASSERT_TRUE(BrowserJsonMessage::SendChunkedMessageC2H(client_, 3, "abcdefgh", 4));  // base64 YWJjZGVmZ2g=
  const std::vector<Bytes> pdus = Sent();
  ASSERT_EQ(pdus.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < pdus.size(); ++i) {
    const Chunk c = ParseChunk(pdus[i]);
    EXPECT_EQ(c.index, static_cast<int>(i));
    EXPECT_EQ(c.count, 3);
    joined += c.bytes;
  }
  EXPECT_EQ(joined, "YWJjZGVmZ2g=");
}

TEST(BrowserJsonMessageTest, RefusesNoClientAndEmptyTexts) {
  EXPECT_FALSE(BrowserJsonMessage::SendMessageC2H(nullptr, 1, "{}"));
  EXPECT_FALSE(BrowserJsonMessage::SendChunkedMessageC2H(nullptr, 1, "{}", 10));
  TestPipeServer server("json");
  std::shared_ptr<BrowserPipeClient> client = BrowserPipeClient::Create(nullptr, server.name());
  ASSERT_TRUE(client);
  EXPECT_FALSE(BrowserJsonMessage::SendMessageC2H(client, 1, ""));
  EXPECT_FALSE(BrowserJsonMessage::SendChunkedMessageC2H(client, 1, "", 10));
  // A maximum of 0 leaves no room for progress, so it is refused rather than split.
  EXPECT_FALSE(BrowserJsonMessage::SendChunkedMessageC2H(client, 1, "abc", 0));
  EXPECT_EQ(client->GetPipeClient()->GetQueuedMessageCount(), 0u);
}

TEST(BrowserJsonMessageTest, Base64AndChunkRecords) {
  EXPECT_EQ(BrowserJsonMessage::EncodeBase64("abc"), "YWJj");
  EXPECT_EQ(BrowserJsonMessage::EncodeBase64("ab"), "YWI=");
  // The length is passed explicitly because a plain literal would end at the first NUL; zero bytes
  // must be encoded like others.
  EXPECT_EQ(BrowserJsonMessage::EncodeBase64(std::string("\0\xFF", 2)), "AP8=");
  EXPECT_EQ(BrowserJsonMessage::EncodeBase64(""), "");
  const std::string long_text = BrowserJsonMessage::EncodeBase64(std::string(3000, 'z'));
  EXPECT_EQ(long_text.size(), 4000u);
  // The encoded text must be one unbroken line, so that chunk lengths count base64 characters
  // alone.
  EXPECT_EQ(long_text.find_first_of("\r\n"), std::string::npos);

  // The record is given as id, index, count, bytes, while the output has its keys in alphabetical
  // order and no spaces.
  EXPECT_EQ(BrowserJsonMessage::BuildChunkJson({3, 0, 2, "ab"}),
            "{\"bytes\":\"ab\",\"id\":3,\"index\":{\"count\":2,\"i\":0},\"source\":\"client\",\"type\":\"_OrvDM\"}");
  // With three ten-digit numbers and no bytes this is the widest envelope for non-negative ints.
  // The chunk size of 65419 above relies on these 106 bytes.
  EXPECT_EQ(BrowserJsonMessage::BuildChunkJson({0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, ""}).size(), 106u);
}

}  // namespace
