// The real NuvBrowserCef.exe under Wine against the host simulator, with pages served on 127.0.0.1: what
// the host hears about loads, load errors and titles, and how a failed set-URL ends the process.
#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"

namespace {

constexpr DWORD kAnswerMs = 15000;
constexpr int64_t kFailureCode = 0xFFFFFFFF;

bool IsSetURLResponse(const hostsim::Pdu& pdu, int64_t success, int64_t flag, int64_t code) {
  return pdu.Number("success") == success && pdu.Number("flag") == flag && pdu.Number("code") == code;
}

// A port on 127.0.0.1 where nothing listens: bound once to learn a free one, then closed.
uint16_t RefusedPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int size = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(s);
  return ntohs(address.sin_port);
}

// One browser instance of the real executable, created and ready for set-URLs.
class NotificationsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(http_.ok());
    ASSERT_TRUE(session_.ok());
    hostsim::ClientOptions client;
    client.settings = Settings();
    client.env = Env();
    ASSERT_TRUE(session_.StartClient(client));
    ASSERT_TRUE(session_.Create(kAnswerMs));
  }

  void TearDown() override { EXPECT_TRUE(session_.Malformed().empty()); }

  virtual std::string Settings() const { return hostsim::kDefaultClientSettings; }
  virtual std::vector<std::pair<std::wstring, std::wstring>> Env() const { return {}; }

  uint16_t id() const { return session_.browser_id(); }

  // Where a received PDU stands among all that came (the first from |from| on with these bytes).
  size_t IndexOf(const hostsim::Bytes& bytes, size_t from = 0) const {
    const std::vector<hostsim::Pdu> received = session_.Received();
    for (size_t i = from; i < received.size(); ++i) {
      if (received[i].bytes == bytes) return i;
    }
    return received.size();
  }

  // Set-URL and its answer.
  std::optional<hostsim::Pdu> SetURL(const std::string& url) {
    if (!session_.Send(hostsim::h2c::BrowserSetURL(id(), url))) return std::nullopt;
    return session_.WaitFor("seturl-response", kAnswerMs);
  }

  hostsim::HttpServer http_;
  hostsim::Session session_;
};

TEST_F(NotificationsE2E, ServedPageAnswersTheSetURLAndEachTitleChangeIsSentOnce) {
  http_.Serve("/one.html", hostsim::TitledPage("Page One"));
  http_.Serve("/two.html", hostsim::TitledPage("Page Two"));
  http_.Serve("/two-again.html", hostsim::TitledPage("Page Two", "<p>same title</p>"));

  std::optional<hostsim::Pdu> answer = SetURL(http_.Url("/one.html"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->browser_id, id());
  EXPECT_TRUE(IsSetURLResponse(*answer, 1, 1, 200)) << hostsim::FormatPdu(*answer);
  std::optional<hostsim::Pdu> title = session_.WaitFor("title", kAnswerMs);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->browser_id, id());
  EXPECT_EQ(title->Text("title"), "Page One");

  answer = SetURL(http_.Url("/two.html"));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(IsSetURLResponse(*answer, 1, 1, 200));
  title = session_.WaitFor("title", kAnswerMs);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->Text("title"), "Page Two");

  // The same title once more is no change.
  answer = SetURL(http_.Url("/two-again.html"));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(http_.WaitForRequest("/two-again.html", kAnswerMs));
  EXPECT_FALSE(session_.WaitFor("title", 2000));
  EXPECT_TRUE(session_.process().Running());
}

TEST_F(NotificationsE2E, RefusedConnectionIsAnsweredThenReportedAndTheProcessGoesOn) {
  // An HTTP error without a body is a load error too: Chromium shows its own error page for it.
  http_.Serve("/empty-404.html", hostsim::HttpResponse{404, "", {}, ""});
  struct Case {
    const char* name;
    std::string url;
    int64_t error;
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/page.html", -102},
      {"404 without a body", http_.Url("/empty-404.html"), -379},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = session_.Received().size();
    // CEF asks before-browse before the request starts: the set-URL is answered with success first.
    std::optional<hostsim::Pdu> answer = SetURL(c.url);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(IsSetURLResponse(*answer, 1, 1, 200)) << hostsim::FormatPdu(*answer);

    std::optional<hostsim::Pdu> net_error = session_.WaitFor("net-error", kAnswerMs);
    ASSERT_TRUE(net_error);
    EXPECT_EQ(net_error->browser_id, id());
    EXPECT_EQ(net_error->Number("error"), c.error);
    std::optional<hostsim::Pdu> status = session_.WaitFor("status-error", kAnswerMs);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->browser_id, id());
    EXPECT_EQ(status->Number("flag"), 0);
    EXPECT_EQ(status->Number("code"), kFailureCode);
    EXPECT_LT(IndexOf(net_error->bytes, from), IndexOf(status->bytes, from)) << "the network error comes first";
  }

  // The instance keeps serving the host.
  http_.Serve("/after.html", hostsim::TitledPage("After"));
  std::optional<hostsim::Pdu> answer = SetURL(http_.Url("/after.html"));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(IsSetURLResponse(*answer, 1, 1, 200));
  EXPECT_TRUE(session_.WaitFor("title", kAnswerMs));
  EXPECT_TRUE(session_.process().Running());
}

// A navigation that fails before any before-browse (the CEF stand-in's test action, set through the
// client's environment because the test cannot call into that process), so the set-URL is still
// outstanding when its load error comes.
class FailureBeforeBrowseE2E : public NotificationsE2E {
 protected:
  std::string FailingUrl() const { return http_.Url("/fails.html"); }
  std::vector<std::pair<std::wstring, std::wstring>> Env() const override {
    const std::string value = "-2 " + FailingUrl();
    return {{L"CEF_STANDIN_FAIL_BEFORE_BROWSE", std::wstring(value.begin(), value.end())}};
  }
};

TEST_F(FailureBeforeBrowseE2E, LoadErrorWhileTheSetURLIsOutstandingAnswersFailureAndEndsTheProcess) {
  std::optional<hostsim::Pdu> answer = SetURL(FailingUrl());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->browser_id, id());
  EXPECT_TRUE(IsSetURLResponse(*answer, 0, 0, kFailureCode)) << hostsim::FormatPdu(*answer);
  EXPECT_EQ(session_.WaitForExit(kAnswerMs), std::optional<uint32_t>(0xFFFFFFFFu));
  EXPECT_FALSE(session_.Peek("net-error"));
}

}  // namespace
