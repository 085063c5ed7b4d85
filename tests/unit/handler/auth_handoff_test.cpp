// The 401 hand-off to the host: which 401 responses are handed off, what the host is asked, and what its
// answer (a value, an error, a late one or none) does to the request.
#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/nuv_browser_cef_handler.h"
#include "cef_test_env.h"
#include "channel/pending_authorization_requests.h"
#include "fake_delegate.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

namespace {

using handler_test::FakeDelegate;

// Only compared, never used: the pipe that the questions go out on.
const auto* const kPipe = reinterpret_cast<const BrowserPipeClient*>(uintptr_t{0x20});

// The host as the delegate reaches it: records each question and answers it after a delay, or not at all.
class HostDelegate : public FakeDelegate {
 public:
  // The case tables fill this in field order (send, delay_ms, error, value), so reordering fields
  // changes their meaning. A bare {false} keeps the other defaults and stands for a host that
  // stays silent.
  struct Answer {
    bool send = true;
    int delay_ms = 0;
    std::string error;
    std::string value;
  };
  Answer answer;
  bool question_sent = true;
  std::vector<std::vector<std::string>> questions;  // host, then the values
  std::vector<std::thread> answering;
  // Raised on the answering threads and read on the test's thread, hence atomic.
  std::atomic<int> late_answers_taken{0};

  // The question is recorded before question_sent is looked at, so one that could not go out still
  // shows up in questions. Host and values share one flat list, which lets a test compare the
  // whole question at once.
  bool AuthorizationHeaders(uint64_t request_id, const std::string& host,
                            const std::vector<std::string>& values) override {
    std::vector<std::string> question{host};
    question.insert(question.end(), values.begin(), values.end());
    questions.push_back(question);
    if (!question_sent) return false;
    // The pipe has to be noted before the thread starts: with a delay of 0 the answer may be
    // delivered at once, and it is delivered under this same pipe.
    SetPendingAuthorizationRequestPipe(request_id, kPipe);
    if (answer.send) {
      // The thread works on its own copy of answer, so a test may set the next one meanwhile. It
      // also uses this, so Join has to run before the delegate goes.
      answering.emplace_back([this, request_id, a = answer] {
        Sleep(a.delay_ms);
        auto message = std::make_shared<MsgAuthorizationHeaderValue>();
        message->http_connection_id = request_id;
        message->error_message = a.error;
        message->authorization_value = a.value;
        // Delivery is tried whatever the delay, but counted only if it was accepted after more
        // than 500 ms. An accepted answer with a delay of 600 counts, one with 0 does not.
        if (DeliverAuthorizationAnswer(message, kPipe) && a.delay_ms > 500) ++late_answers_taken;
      });
    }
    return true;
  }
  // Destroying a std::thread that is still joinable ends the process, so the threads are joined
  // before the list is cleared. With an empty list this does nothing, so TearDown can call it
  // again.
  void Join() {
    for (std::thread& t : answering) t.join();
    answering.clear();
  }
};

class AuthHandoffTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(handler_test::StartCef()); }
  static void TearDownTestSuite() { CefShutdown(); }

  void SetUp() override {
    delegate_ = new HostDelegate;
    handler_ = new NuvBrowserCefHandler(delegate_.get(), L"");
    handler_->SetServerDelegatedNegotiateKerberos(true);
  }
  // Joining comes first, so that no answering thread is still delivering when the pending requests
  // are checked. A test that leaves an entry behind fails here.
  void TearDown() override {
    delegate_->Join();
    std::lock_guard<std::mutex> lock(PendingAuthorizationRequestsMutex);
    EXPECT_TRUE(PendingAuthorizationRequests.empty());
  }

  static CefRefPtr<CefRequest> Request(const std::string& url) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    return request;
  }
  static CefRefPtr<CefResponse> Unauthorized(const std::vector<std::pair<std::string, std::string>>& headers) {
    CefRefPtr<CefResponse> response = CefResponse::Create();
    response->SetStatus(401);
    CefResponse::HeaderMap map;
    for (const auto& [name, value] : headers) map.emplace(name, value);
    response->SetHeaderMap(map);
    return response;
  }

  scoped_refptr<HostDelegate> delegate_;
  CefRefPtr<NuvBrowserCefHandler> handler_;
};

// The two names differ in case, so both are found only if case is ignored, and Content-Type has to
// be left out of the question. Upper case sorts first, which puts Negotiate before Basic.
const std::vector<std::pair<std::string, std::string>> kTwoChallenges = {
    {"WWW-Authenticate", "Negotiate"}, {"Content-Type", "text/html"}, {"www-AUTHENTICATE", "Basic realm=\"r\""}};

TEST_F(AuthHandoffTest, TheHostsAnswerDecidesTheRetry) {
  struct Case {
    const char* name;
    HostDelegate::Answer answer;
    bool question_sent;
    bool retried;
  };
  // An empty value without an error still counts as an answer and is retried with an empty header,
  // whereas an error wins over a value that comes with it.
  const Case cases[] = {
      {"value", {true, 0, "", "Negotiate abc"}, true, true},
      {"empty value", {true, 0, "", ""}, true, true},
      {"error and value", {true, 0, "no ticket", "Negotiate abc"}, true, false},
      {"late answer", {true, 600, "", "Negotiate abc"}, true, false},
      {"no answer", {false}, true, false},
      {"question not sent", {false}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->answer = c.answer;
    delegate_->question_sent = c.question_sent;
    delegate_->questions.clear();
    CefRefPtr<CefRequest> request = Request("http://intranet.example:8080/a?b");
    // A header set beforehand shows both outcomes: a retry replaces it with the host's value, and
    // a refusal leaves it as it was.
    request->SetHeaderByName("Authorization", "earlier", true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(handler_->authentication_401_response_handler(request, Unauthorized(kTwoChallenges)), c.retried);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Both values, in the header map's order, in one question about the URL's host.
    EXPECT_EQ(delegate_->questions,
              (std::vector<std::vector<std::string>>{{"intranet.example", "Negotiate", "Basic realm=\"r\""}}));
    EXPECT_EQ(request->GetHeaderByName("Authorization").ToString(), c.retried ? c.answer.value : "earlier");
    // These are the cases where the handler has to wait in vain: "late answer" and "no answer".
    // "question not sent" is left out, since there is no answer to wait for.
    if (c.question_sent && (!c.answer.send || c.answer.delay_ms > 500)) {
      EXPECT_GE(waited, std::chrono::milliseconds(450));
      EXPECT_LT(waited, std::chrono::milliseconds(2000));
    }
    // In the 600 ms case the answering thread may still be asleep when the handler has given up.
    // Without the join the counter would be read before the late delivery was tried.
    delegate_->Join();
    EXPECT_EQ(delegate_->late_answers_taken, 0);
    // The request's end (these all have CEF's identifier 0, as no load gave them one).
    handler_->OnResourceLoadComplete(nullptr, nullptr, request, nullptr, UR_SUCCESS, 0);
  }
}

// Each case differs from a request that is handed off in one point: the switch, the header name or
// the address. The questions are not cleared between cases, so one wrongly asked question also
// fails the cases after it.
TEST_F(AuthHandoffTest, ResponsesThatAreNotHandedOff) {
  struct Case {
    const char* name;
    bool kerberos;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const Case cases[] = {
      {"switch off", false, "http://a/", kTwoChallenges},
      {"no www-authenticate", true, "http://a/", {{"Proxy-Authenticate", "Negotiate"}}},
      {"address that does not parse", true, "not an address", kTwoChallenges},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler_->SetServerDelegatedNegotiateKerberos(c.kerberos);
    CefRefPtr<CefRequest> request = Request(c.url);
    EXPECT_FALSE(handler_->authentication_401_response_handler(request, Unauthorized(c.headers)));
    EXPECT_TRUE(delegate_->questions.empty());
    EXPECT_TRUE(request->GetHeaderByName("Authorization").empty());
  }
}

std::vector<std::pair<std::string, std::string>> HeadersOf(CefRefPtr<CefRequest> request) {
  CefRequest::HeaderMap map;
  request->GetHeaderMap(map);
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [name, value] : map) headers.emplace_back(name.ToString(), value.ToString());
  return headers;
}

TEST_F(AuthHandoffTest, ARefusedHostValueGoesAndTheRequestHasOneRoundWithTheHost) {
  struct Case {
    const char* name;
    // What the request carries when the server answers the host's value with a 401.
    std::vector<std::pair<std::string, std::string>> carried;
    bool kerberos;
    bool restarted_without_it;
  };
  const Case cases[] = {
      {"the host's value", {{"Authorization", "Negotiate abc"}, {"Cookie", "c=1"}}, true, true},
      {"the host's value, the switch off since", {{"Authorization", "Negotiate abc"}, {"Cookie", "c=1"}}, false, true},
      {"the value under another letter case", {{"AUTHORIZATION", "Negotiate abc"}, {"Cookie", "c=1"}}, true, true},
      {"no Authorization any more", {{"Cookie", "c=1"}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->answer = {true, 0, "", "Negotiate abc"};
    delegate_->questions.clear();
    handler_->SetServerDelegatedNegotiateKerberos(true);
    CefRefPtr<CefRequest> request = Request("http://a/");
    request->SetHeaderByName("Cookie", "c=1", true);
    EXPECT_TRUE(handler_->authentication_401_response_handler(request, Unauthorized(kTwoChallenges)));
    EXPECT_EQ(request->GetHeaderByName("Authorization").ToString(), "Negotiate abc");
    CefRequest::HeaderMap carried;
    for (const auto& [name, value] : c.carried) carried.emplace(name, value);
    request->SetHeaderMap(carried);
    handler_->SetServerDelegatedNegotiateKerberos(c.kerberos);
    // Refused: the request goes once more without it and with its other headers, so that the sign-in that
    // CEF asks for next is what reaches the server.
    EXPECT_EQ(handler_->authentication_401_response_handler(request, Unauthorized(kTwoChallenges)),
              c.restarted_without_it);
    EXPECT_EQ(HeadersOf(request), (std::vector<std::pair<std::string, std::string>>{{"Cookie", "c=1"}}));
    // Every later 401 (the sign-in's) proceeds unchanged, and the host is never asked again.
    EXPECT_FALSE(handler_->authentication_401_response_handler(request, Unauthorized(kTwoChallenges)));
    EXPECT_FALSE(handler_->authentication_401_response_handler(request, Unauthorized(kTwoChallenges)));
    EXPECT_EQ(delegate_->questions.size(), 1u);
    delegate_->Join();
    handler_->OnResourceLoadComplete(nullptr, nullptr, request, nullptr, UR_SUCCESS, 0);
  }
}

TEST_F(AuthHandoffTest, AnEndedRequestsIdentifierIsAskedAboutAgain) {
  delegate_->answer = {true, 0, "", "Negotiate abc"};
  CefRefPtr<CefRequest> request = Request("http://a/");
  EXPECT_TRUE(handler_->authentication_401_response_handler(request, Unauthorized(kTwoChallenges)));
  EXPECT_EQ(delegate_->questions.size(), 1u);
  // Once the request has ended, the identifier may be asked about again: whether it completed, or CEF
  // aborted it (a newer navigation, a stop, the browser's close end it with UR_FAILED).
  size_t questions = 1;
  for (const cef_urlrequest_status_t end : {UR_SUCCESS, UR_FAILED}) {
    SCOPED_TRACE(end);
    handler_->OnResourceLoadComplete(nullptr, nullptr, request, nullptr, end, 0);
    EXPECT_TRUE(handler_->authentication_401_response_handler(Request("http://a/"), Unauthorized(kTwoChallenges)));
    EXPECT_EQ(delegate_->questions.size(), ++questions);
  }
  handler_->OnResourceLoadComplete(nullptr, nullptr, request, nullptr, UR_FAILED, 0);
}

}  // namespace
