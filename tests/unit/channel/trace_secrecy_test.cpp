// With every trace site of the channel on, no proxy string, authorization value or URL reaches a trace
// in the clear (URLs and refused JSON only through redaction).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/browser_pipe_client.h"
#include "channel/browser_window_messages.h"
#include "channel/pending_authorization_requests.h"
#include "channel_test_util.h"
#include "trace_capture.h"

namespace {

Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Counted(const std::string& s) {
  return Concat({Le16(static_cast<uint16_t>(s.size())), Bytes(s.begin(), s.end())});
}
Bytes Pdu(uint16_t type, const Bytes& payload) {
  return Concat({{1, 0}, Le16(type), Le16(static_cast<uint16_t>(payload.size())), payload});
}

TEST(ChannelTraceTest, SecretsNeverReachATrace) {
  TraceCapture trace;
  {
    TestPipeServer server("secrets");
    MessageWindow window;
    std::shared_ptr<BrowserPipeClient> client = BrowserPipeClient::Create(nullptr, server.name());
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.Accept());
    client->SetWindow(window.hwnd());
    std::future<AuthorizationAnswer> waiting = AddPendingAuthorizationRequest(42);
    SetPendingAuthorizationRequestPipe(42, client.get());

    const Bytes auth = Concat({{42, 0, 0, 0, 0, 0, 0, 0}, Counted(""), Counted("Negotiate SECRETTOKEN")});
    for (const Bytes& pdu : {Pdu(11, Counted("http://user:SECRETPASS@proxy:8080")), Pdu(12, auth),
                             Pdu(4, Counted("http://SECRETURL/"))}) {
      ASSERT_TRUE(server.WriteMessage(pdu));
    }
    std::shared_ptr<PipeClient> connection = client->GetPipeClient();
    std::vector<PostedMessage> posted;
    ASSERT_TRUE(Pump(*connection, [&] {
      for (const PostedMessage& m : TakePostedMessages(window.hwnd())) posted.push_back(m);
      return posted.size() == 2 && waiting.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    for (const PostedMessage& m : posted) TakeBrowserRecord<BrowserWStringRecord>(m.window, m.message, m.lparam);
    client->SendMessage_BrowserNavigateC2H(1, "http://SECRETURL/next");
    client->SendMessage_BrowserJSONMessageC2H(1, "{\"SECRETJSON\":1}" + std::string(65530, ' '));
    EXPECT_EQ(waiting.get()->authorization_value, "Negotiate SECRETTOKEN");
  }

  // The URLs were traced, redacted.
  size_t redacted = 0;
  for (const std::string& arg : trace.args()) redacted += arg.find("********************") != std::string::npos;
  EXPECT_GE(redacted, 2u);
  for (const char* secret : {"SECRETPASS", "SECRETTOKEN", "SECRETURL", "SECRETJSON"}) {
    EXPECT_FALSE(trace.Mentions(secret)) << secret;
  }
}

}  // namespace
