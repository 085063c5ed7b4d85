// Hostile sizes through the whole road, with the real NuvBrowserCef.exe under Wine, the host simulator and
// pages served on 127.0.0.1: the process keeps running and the host gets what the protocol allows (texts
// cut to their field, messages that cannot fit refused), and a host message that breaks its size rule ends
// the process through the read-error road rather than a crash.
#include <winsock2.h>
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/screenshot.h"
#include "hostsim/session.h"

namespace {

constexpr DWORD kAnswerMs = 20000;
constexpr DWORD kQuietMs = 1500;
// The largest text one u16-counted field carries: the payload's 65535 bytes less the count.
constexpr size_t kMaxCountedText = 65533;

class HostileSizesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(http_.ok());
    ASSERT_TRUE(session_.ok());
    ASSERT_TRUE(session_.StartClient(hostsim::ClientOptions()));
    ASSERT_TRUE(session_.Create(kAnswerMs));
  }

  uint16_t id() const { return session_.browser_id(); }

  std::optional<hostsim::Pdu> SetURL(const std::string& url) {
    if (!session_.Send(hostsim::h2c::BrowserSetURL(id(), url))) return std::nullopt;
    return session_.WaitFor("seturl-response", kAnswerMs);
  }

  // The instance still works: a page set now loads and its title reaches the host.
  void ExpectStillAnswering() {
    http_.Serve("/alive", hostsim::TitledPage("Alive"));
    std::optional<hostsim::Pdu> answer = SetURL(http_.Url("/alive"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Number("code"), 200);
    EXPECT_TRUE(session_.WaitFor("title", kAnswerMs, [](const hostsim::Pdu& p) { return p.Text("title") == "Alive"; }));
    EXPECT_TRUE(session_.process().Running());
    EXPECT_TRUE(session_.Malformed().empty());
  }

  hostsim::HttpServer http_;
  hostsim::Session session_;
};

TEST_F(HostileSizesE2E, TheLongestSetUrlLoadsAndALongerMessageEndsTheProcessAsAReadError) {
  const std::string path = "/long?";
  const std::string url = http_.Url(path);
  const std::string longest = url + std::string(kMaxCountedText - url.size(), 'a');
  std::optional<hostsim::Pdu> answer = SetURL(longest);
  ASSERT_TRUE(answer);
  // Answered from the navigation's before-browse: CEF was given the whole address.
  EXPECT_EQ(answer->Number("success"), 1);
  EXPECT_EQ(answer->Number("code"), 200);

  // 2 MB of URL cannot be counted in the u16 field: the message breaks its size rule, which the client
  // reads as a fault of the pipe and ends with exit code 1.
  const std::string huge = url + std::string(2 * 1024 * 1024, 'b');
  hostsim::Bytes message = hostsim::h2c::BrowserSetURL(id(), huge.substr(0, kMaxCountedText));
  message.insert(message.end(), huge.begin() + kMaxCountedText, huge.end());
  ASSERT_TRUE(session_.Send(message));
  std::optional<uint32_t> code = session_.WaitForExit(kAnswerMs);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1u);
}

TEST_F(HostileSizesE2E, AMegabyteTitleReachesTheHostCutAtACharacterBoundary) {
  // Two-byte characters: the cut must not split one.
  std::string title;
  for (int i = 0; i < 512 * 1024; ++i) title += "\xC3\xA9";
  http_.Serve("/title", hostsim::TitledPage(title));
  ASSERT_TRUE(SetURL(http_.Url("/title")));
  std::optional<hostsim::Pdu> sent = session_.WaitFor("title", kAnswerMs);
  ASSERT_TRUE(sent);
  const std::string got = sent->Text("title");
  EXPECT_EQ(got.size(), kMaxCountedText - 1);
  EXPECT_EQ(got, title.substr(0, got.size()));
  ExpectStillAnswering();
}

TEST_F(HostileSizesE2E, HugeResponseHeadersAndAThousandCookiesAreRefusedAsOneReportOnly) {
  hostsim::HttpResponse response{200, "", {}, "<title>Cookies</title>"};
  response.headers.push_back({"X-Filler", std::string(64 * 1024, 'x')});
  for (int i = 0; i < 1000; ++i) {
    response.headers.push_back({"Set-Cookie", "cookie" + std::to_string(i) + "=" + std::string(60, 'v') + "; Path=/"});
  }
  http_.Serve("/cookies", response);
  std::optional<hostsim::Pdu> answer = SetURL(http_.Url("/cookies"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Number("code"), 200);
  // The report would not fit one JSON PDU: it is refused, not cut into something that is no JSON.
  EXPECT_FALSE(session_.WaitFor("json", kQuietMs, hostsim::NotScreenshot));

  // A response with one cookie is still reported.
  http_.Serve("/one", hostsim::HttpResponse{200, "", {{"Set-Cookie", "one=1"}}, "<title>One</title>"});
  ASSERT_TRUE(SetURL(http_.Url("/one")));
  std::optional<hostsim::Pdu> report = session_.WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
  ASSERT_TRUE(report);
  EXPECT_NE(report->Text("json").find("one=1"), std::string::npos);
  ExpectStillAnswering();
}

TEST_F(HostileSizesE2E, AHostJsonCommandOfSixtyFiveThousandBytesIsTaken) {
  // An allow list long enough to fill the PDU, with the one pattern that matters at its end.
  std::string patterns;
  while (patterns.size() < 64000) patterns += "\"http://filler.invalid/" + std::string(40, 'f') + "/*\",";
  patterns += "\"" + http_.Url("/allowed/*") + "\"";
  const std::string command = R"({"source":"server","cmd":"kmoConfig","kmoConfig":{"allowlist":[)" + patterns + "]}}";
  ASSERT_GE(command.size(), 64000u);
  ASSERT_LE(command.size(), kMaxCountedText);
  ASSERT_TRUE(session_.Send(hostsim::h2c::BrowserJSONMessage(id(), command)));

  http_.Serve("/start", hostsim::HttpResponse{302, "", {{"Location", "/allowed/page"}}, ""});
  http_.Serve("/allowed/page", hostsim::TitledPage("Allowed"));
  ASSERT_TRUE(SetURL(http_.Url("/start")));
  EXPECT_TRUE(http_.WaitForRequest("/allowed/page", kAnswerMs));
  EXPECT_FALSE(session_.WaitFor("navigate", 200));
  ExpectStillAnswering();
}

}  // namespace
