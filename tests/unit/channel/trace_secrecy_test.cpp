// With every trace site of the channel on, no proxy string, authorization value or URL reaches a trace
// in the clear (URLs and refused JSON only through redaction).
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "channel/browser_pipe_client.h"
#include "channel/browser_window_messages.h"
#include "channel/pending_authorization_requests.h"
#include "channel_test_util.h"
#include "foundation/trace.h"

namespace {

std::vector<std::string> g_args;

ULONG __cdecl FakeTraceMessage(TRACEHANDLE, ULONG, LPCGUID, USHORT number, ...) {
  va_list args;
  va_start(args, number);
  while (const char* ptr = va_arg(args, const char*)) {
    const size_t len = va_arg(args, size_t);
    g_args.emplace_back(ptr, len);
  }
  va_end(args);
  return 0;
}

WMIDPREQUEST g_callback = nullptr;
PVOID g_context = nullptr;
ULONG WINAPI FakeRegister(WMIDPREQUEST callback, PVOID context, LPCGUID, ULONG, PTRACE_GUID_REGISTRATION, LPCWSTR,
                          LPCWSTR, PTRACEHANDLE handle) {
  g_callback = callback;
  g_context = context;
  *handle = 1;
  return 0;
}
ULONG WINAPI FakeUnregister(TRACEHANDLE) { return 0; }
TRACEHANDLE WINAPI FakeLoggerHandle(PVOID buffer) { return reinterpret_cast<TRACEHANDLE>(buffer); }
UCHAR WINAPI FakeLevel(TRACEHANDLE) { return 5; }
ULONG WINAPI FakeFlags(TRACEHANDLE) { return 0xFF; }

bool Mentions(const std::string& arg, const std::string& secret) {
  if (arg.find(secret) != std::string::npos) return true;
  std::string wide;
  for (char c : secret) wide += std::string{c, '\0'};
  return arg.find(wide) != std::string::npos;
}

Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Counted(const std::string& s) {
  return Concat({Le16(static_cast<uint16_t>(s.size())), Bytes(s.begin(), s.end())});
}
Bytes Pdu(uint16_t type, const Bytes& payload) {
  return Concat({{1, 0}, Le16(type), Le16(static_cast<uint16_t>(payload.size())), payload});
}

TEST(ChannelTraceTest, SecretsNeverReachATrace) {
  GetTraceApi() = {&FakeRegister, &FakeUnregister, &FakeTraceMessage, &FakeLoggerHandle, &FakeLevel, &FakeFlags};
  TraceRegister();
  ULONG size = 0;
  ASSERT_EQ(0u, g_callback(WMI_ENABLE_EVENTS, g_context, &size, reinterpret_cast<PVOID>(0x77)));

  {
    TestPipeServer server("secrets");
    MessageWindow window;
    std::shared_ptr<BrowserPipeClient> client = BrowserPipeClient::Create(nullptr, server.name());
    ASSERT_TRUE(client);
    ASSERT_TRUE(server.Accept());
    client->SetWindow(window.hwnd());
    std::future<AuthorizationAnswer> waiting = AddPendingAuthorizationRequest(42);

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

  TraceUnregister();
  GetTraceApi() = DefaultTraceApi();
  // The URLs were traced, redacted.
  size_t redacted = 0;
  for (const std::string& arg : g_args) redacted += arg.find("********************") != std::string::npos;
  EXPECT_GE(redacted, 2u);
  for (const std::string& arg : g_args) {
    for (const char* secret : {"SECRETPASS", "SECRETTOKEN", "SECRETURL", "SECRETJSON"}) {
      EXPECT_FALSE(Mentions(arg, secret)) << secret;
    }
  }
}

}  // namespace
