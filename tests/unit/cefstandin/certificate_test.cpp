// The stand-in's certificate errors as CEF raises them, against an HTTPS server on 127.0.0.1 with a
// certificate nobody trusts (tests/support/with_https_server.sh gives NUV_HTTPS_BASE and NUV_HTTPS_CERT_DER):
// a main-frame request asks OnCertificateError with the server's DER bytes, Continue loads and false fails
// with the error; a sub-resource fails at once without asking; a Continue is remembered for the host until
// the request context's ClearCertificateExceptions.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_parser.h"
#include "include/cef_request_context.h"
#include "include/test/cef_standin_test.h"
#include "include/wrapper/cef_closure_task.h"
#include "standin_test_util.h"

namespace {

using standin_test::PumpUntil;

// An unset variable comes back as an empty string, because building a std::string from a null
// pointer is undefined. SetUp relies on that to detect a run without the server.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// One object is the client and all three of its handlers, so loads, errors and certificate
// questions land in a single list in the order they arrive. The tests read these fields straight
// from PumpUntil's predicates.
class CertificateClient : public CefClient, public CefLifeSpanHandler, public CefLoadHandler, public CefRequestHandler {
 public:
  bool answer = true;  // OnCertificateError's answer
  std::vector<std::string> events;
  std::string der_base64;
  // Kept only while answer is true. The request stays undecided until a test calls Continue, and a
  // test that waits for a second question must null this first, or the old callback satisfies the
  // wait at once.
  CefRefPtr<CefCallback> callback;
  std::vector<CefRefPtr<CefBrowser>> browsers;

  // CefClient methods:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // CefLifeSpanHandler methods:
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  // Drops all references, not just the closing browser's, which fits tests that create one browser
  // each. TearDown waits for the list to become empty.
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browsers.clear(); }

  // CefLoadHandler methods:
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
    events.push_back("OnLoadEnd:" + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode code, const CefString&,
                   const CefString&) override {
    events.push_back("OnLoadError:" + std::to_string(code));
  }

  // CefRequestHandler methods:
  bool OnCertificateError(CefRefPtr<CefBrowser>, cef_errorcode_t error, const CefString&,
                          CefRefPtr<CefSSLInfo> ssl_info, CefRefPtr<CefCallback> cb) override {
    events.push_back("OnCertificateError:" + std::to_string(error));
    // Each step passes a null on, so an error without SSL info or certificate leaves der_base64
    // unchanged and the comparison with the server's certificate fails instead of crashing.
    CefRefPtr<CefX509Certificate> certificate = ssl_info ? ssl_info->GetX509Certificate() : nullptr;
    CefRefPtr<CefBinaryValue> der = certificate ? certificate->GetDEREncoded() : nullptr;
    if (der) {
      // The buffer gets its full size before GetData fills it from offset 0. Base64 turns the
      // bytes into text that can be compared with an environment variable.
      std::string bytes(der->GetSize(), '\0');
      der->GetData(bytes.data(), bytes.size(), 0);
      der_base64 = CefBase64Encode(bytes.data(), bytes.size()).ToString();
    }
    // Returning true promises a later decision through the callback. After false the request is
    // already refused, so nothing is kept.
    if (answer) callback = cb;
    return answer;
  }

  // Compares whole entries, number included: "OnLoadEnd:404" does not satisfy a search for
  // "OnLoadEnd:200".
  bool Has(const std::string& event) const {
    for (const std::string& e : events) {
      if (e == event) return true;
    }
    return false;
  }

  IMPLEMENT_REFCOUNTING(CertificateClient);
};

class CertificateTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, but GoogleTest still runs TearDown, which
  // therefore checks the client and the window before using them.
  void SetUp() override {
    base_ = Env("NUV_HTTPS_BASE");
    ASSERT_FALSE(base_.empty()) << "run through tests/support/with_https_server.sh";
    CefSettings settings;
    ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, nullptr, nullptr));
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(host_);
    client_ = new CertificateClient();
  }

  void TearDown() override {
    if (client_) {
      // Lets go of a question nobody answered, such as the one the last test ends with, before the
      // browser closes.
      client_->callback = nullptr;
      for (const CefRefPtr<CefBrowser>& browser : client_->browsers) browser->GetHost()->CloseBrowser(true);
      // Closing completes through OnBeforeClose while messages are pumped, so the host window and
      // CEF must outlast this wait.
      PumpUntil([&] { return client_->browsers.empty(); }, 3000);
    }
    if (IsWindow(host_)) DestroyWindow(host_);
    CefShutdown();
  }

  // Creation is asynchronous: the browser is known only once OnAfterCreated has run. If none
  // appears the result is null, which callers assert on; a fatal assertion cannot stand here
  // because the function returns a value.
  CefRefPtr<CefBrowser> CreateBrowser(const std::string& url) {
    CefWindowInfo info;
    info.SetAsChild(host_, CefRect(0, 0, 300, 200));
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client_, url, CefBrowserSettings(), nullptr, nullptr));
    PumpUntil([&] { return !client_->browsers.empty(); });
    return client_->browsers.empty() ? nullptr : client_->browsers.front();
  }

  std::string base_;
  HWND host_ = nullptr;
  CefRefPtr<CertificateClient> client_;
};

TEST_F(CertificateTest, MainFrameAsksWithTheServersCertificateAndContinueLoads) {
  ASSERT_TRUE(CreateBrowser(base_ + "/secure.html"));
  ASSERT_TRUE(PumpUntil([&] { return client_->callback != nullptr; }, 15000));
  EXPECT_TRUE(client_->Has("OnCertificateError:-202")) << "ERR_CERT_AUTHORITY_INVALID";
  // Compares the complete encoding, so a certificate that is merely similar would not pass.
  EXPECT_EQ(client_->der_base64, Env("NUV_HTTPS_CERT_DER"));
  client_->callback->Continue();
  EXPECT_TRUE(PumpUntil([&] { return client_->Has("OnLoadEnd:200"); }, 15000));
}

TEST_F(CertificateTest, FalseRefusesTheRequestWithTheCertificatesError) {
  client_->answer = false;
  ASSERT_TRUE(CreateBrowser(base_ + "/secure.html"));
  EXPECT_TRUE(PumpUntil([&] { return client_->Has("OnLoadError:-202"); }, 15000));
  EXPECT_TRUE(client_->Has("OnCertificateError:-202"));
  // Checked after the error has arrived, when the refused request has already ended.
  EXPECT_FALSE(client_->Has("OnLoadEnd:200"));
}

// What a sub-resource of |browser| at |url| ends with.
cef_standin_test::ResourceResult LoadSubResource(CefRefPtr<CefBrowser> browser, const std::string& url) {
  // The callback fills these locals through pointers, the result first and the flag second, so a
  // set flag means the result is complete.
  bool done = false;
  cef_standin_test::ResourceResult result;
  cef_standin_test::LoadResource(browser, url, RT_XHR, "GET",
                                 base::BindOnce(
                                     [](bool* d, cef_standin_test::ResourceResult* r,
                                        const cef_standin_test::ResourceResult& got) {
                                       *r = got;
                                       *d = true;
                                     },
                                     &done, &result));
  EXPECT_TRUE(PumpUntil([&] { return done; }, 15000));
  return result;
}

TEST_F(CertificateTest, SubResourceFailsWithoutAsking) {
  // A blank page makes no HTTPS request, so no exception for the host exists and no main-frame
  // question can be mistaken for the sub-resource's.
  CefRefPtr<CefBrowser> browser = CreateBrowser("about:blank");
  ASSERT_TRUE(browser);
  EXPECT_EQ(LoadSubResource(browser, base_ + "/secure.html").error, ERR_CERT_AUTHORITY_INVALID);
  EXPECT_FALSE(client_->Has("OnCertificateError:-202"));
}

TEST_F(CertificateTest, AContinueIsRememberedForTheHostUntilTheExceptionsAreCleared) {
  // Counts rather than Has, since this test must tell a second question or load from the first.
  auto questions = [&] { return std::count(client_->events.begin(), client_->events.end(), "OnCertificateError:-202"); };
  auto loads = [&] { return std::count(client_->events.begin(), client_->events.end(), "OnLoadEnd:200"); };
  // A refusal is not remembered: the next navigation asks again.
  client_->answer = false;
  // The URLs of this test differ only in their query, so an exception tied to one exact URL would
  // not let the later ones through.
  CefRefPtr<CefBrowser> browser = CreateBrowser(base_ + "/secure.html?refused");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("OnLoadError:-202"); }, 15000));
  client_->answer = true;
  browser->GetMainFrame()->LoadURL(base_ + "/secure.html?first");
  ASSERT_TRUE(PumpUntil([&] { return client_->callback != nullptr; }, 15000));
  // One question from the refused navigation and one from this, still pending, navigation.
  EXPECT_EQ(questions(), 2);
  client_->callback->Continue();
  // Without this reset the wait after the exceptions are cleared would end immediately on the used
  // callback.
  client_->callback = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return loads() == 1; }, 15000));

  // Allowed for the host: another page and a sub-resource load without a question.
  browser->GetMainFrame()->LoadURL(base_ + "/secure.html?again");
  ASSERT_TRUE(PumpUntil([&] { return loads() == 2; }, 15000));
  const cef_standin_test::ResourceResult sub = LoadSubResource(browser, base_ + "/secure.html?sub");
  EXPECT_EQ(sub.error, ERR_NONE);
  EXPECT_EQ(sub.status, 200);
  // Still 2: neither the second page nor the sub-resource raised a question.
  EXPECT_EQ(questions(), 2);

  // Cleared: asked again.
  CefRefPtr<CefRequestContext> context = browser->GetHost()->GetRequestContext();
  ASSERT_TRUE(context);
  context->ClearCertificateExceptions(nullptr);
  browser->GetMainFrame()->LoadURL(base_ + "/secure.html?cleared");
  ASSERT_TRUE(PumpUntil([&] { return client_->callback != nullptr; }, 15000));
  EXPECT_EQ(questions(), 3);
  // The third question is still unanswered, so no exception exists again and the sub-resource
  // fails as it would on a fresh context.
  EXPECT_EQ(LoadSubResource(browser, base_ + "/secure.html?sub2").error, ERR_CERT_AUTHORITY_INVALID);
}

}  // namespace
