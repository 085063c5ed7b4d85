// The browser control's host JSON commands: the routing table in its order, the server cookie's fields, and
// the certificate questions with the host's verdicts, the policy switch and the delayed cancel; with fake
// browsers and a pipe client that decodes what it is given with the host simulator's codec.
#include <windows.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser/browser_ctrl.h"
#include "foundation/lockdown_policy.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "include/cef_ssl_info.h"
#include "include/cef_values.h"
#include "trace_capture.h"
#include "../handler/cef_test_env.h"
#include "../handler/fake_delegate.h"
#include "../notifications/fake_cef.h"
#include "../notifications/recording_pipe_client.h"

namespace {

using handler_test::FakeDelegate;
using handler_test::PumpFor;
using handler_test::PumpUntil;
using notifications_test::FakeBrowser;
using notifications_test::FakeFrame;
using notifications_test::RecordingPipeClient;
using json = nlohmann::json;

// The tests expect this id in the browser_id of the PDUs that the control sends.
constexpr uint16_t kBrowserId = 7;
constexpr char kSecureUrl[] = "https://127.0.0.1:8443/page.html";

// CEF can be initialized only once in a process, so starting and stopping it belongs to the whole
// run and not to a fixture. ASSERT_TRUE makes a failed start a fatal failure of the environment.
class CefEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(handler_test::StartCef()); }
  void TearDown() override { CefShutdown(); }
};
// The initializer runs before main, so the environment is registered before the tests start.
// googletest takes ownership of the object, so nothing here may delete it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CefEnvironment);

// A main frame that keeps the process messages it is asked to send.
class MessageFrame : public FakeFrame {
 public:
  MessageFrame() : FakeFrame(true, L"http://127.0.0.1/page.html") {}
  // Copies out the target, the name and the string at argument 0, so the checks don't depend on
  // the message object staying alive.
  void SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) override {
    sent.push_back({target, message->GetName().ToString(), message->GetArgumentList()->GetString(0).ToString()});
  }
  struct Sent {
    CefProcessId target;
    std::string name;
    std::string argument;
  };
  std::vector<Sent> sent;
};

class MessageBrowser : public FakeBrowser {
 public:
  MessageBrowser() : FakeBrowser(1, false, nullptr), frame_(new MessageFrame) {}
  // Replaces the base class's main frame with the recording one, so whatever the control sends to
  // the page ends up in frame()->sent.
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }
  CefRefPtr<MessageFrame> frame() const { return frame_; }

 private:
  CefRefPtr<MessageFrame> frame_;
};

// Records its answers; counts the living callbacks, so that a test sees one released.
class FakeCallback : public CefCallback {
 public:
  FakeCallback() { ++living; }
  ~FakeCallback() override { --living; }
  void Continue() override { answers.push_back("continue"); }
  void Cancel() override { answers.push_back("cancel"); }
  std::vector<std::string> answers;
  // Shared by all instances, so tests compare it with a count taken at their start and not with
  // zero. It is atomic because the last reference to a callback can be dropped on another thread.
  static std::atomic<int> living;
  IMPLEMENT_REFCOUNTING(FakeCallback);
};
std::atomic<int> FakeCallback::living{0};

// Only the DER encoding matters here; the other getters return null, zero or default values. An
// empty string makes GetDEREncoded return null, which is how a test gets a certificate that has no
// encoding.
class FakeCertificate : public CefX509Certificate {
 public:
  explicit FakeCertificate(std::string der) : der_(std::move(der)) {}
  CefRefPtr<CefX509CertPrincipal> GetSubject() override { return nullptr; }
  CefRefPtr<CefX509CertPrincipal> GetIssuer() override { return nullptr; }
  CefRefPtr<CefBinaryValue> GetSerialNumber() override { return nullptr; }
  CefBaseTime GetValidStart() override { return CefBaseTime(); }
  CefBaseTime GetValidExpiry() override { return CefBaseTime(); }
  CefRefPtr<CefBinaryValue> GetDEREncoded() override {
    return der_.empty() ? nullptr : CefBinaryValue::Create(der_.data(), der_.size());
  }
  CefRefPtr<CefBinaryValue> GetPEMEncoded() override { return nullptr; }
  size_t GetIssuerChainSize() override { return 0; }
  void GetDEREncodedIssuerChain(IssuerChainBinaryList&) override {}
  void GetPEMEncodedIssuerChain(IssuerChainBinaryList&) override {}

 private:
  const std::string der_;
  IMPLEMENT_REFCOUNTING(FakeCertificate);
};

// The certificate may be null. That is a different case from a certificate with an empty encoding:
// the control still asks the host about the first and refuses the second.
class FakeSSLInfo : public CefSSLInfo {
 public:
  explicit FakeSSLInfo(CefRefPtr<CefX509Certificate> certificate) : certificate_(certificate) {}
  cef_cert_status_t GetCertStatus() override { return CERT_STATUS_AUTHORITY_INVALID; }
  CefRefPtr<CefX509Certificate> GetX509Certificate() override { return certificate_; }

 private:
  CefRefPtr<CefX509Certificate> certificate_;
  IMPLEMENT_REFCOUNTING(FakeSSLInfo);
};

CefRefPtr<CefSSLInfo> SslInfoWith(const std::string& der) { return new FakeSSLInfo(new FakeCertificate(der)); }

// Returns null when the text does not parse or its top level is not an object, so an array such as
// [1] also gives null.
CefRefPtr<CefDictionaryValue> Dictionary(const std::string& text) {
  CefRefPtr<CefValue> value = CefParseJSON(text, JSON_PARSER_RFC);
  return value && value->GetType() == VTYPE_DICTIONARY ? value->GetDictionary() : nullptr;
}

// Builds a settings text with two one-element arrays: one platform entry, holding one config
// setting. The extra braces matter, because nlohmann::json turns a list of pairs into an object
// and only one more level makes it an array. The setting goes to an instance that outlives the
// fixture, so tests that set 1 set 0 again themselves.
void SetPolicyOverride(const std::string& name, int value) {
  LockdownPolicy::GetInstance()->SetJsonSettings(
      json{{"platform_configurations",
            {{{"platform", "WindowsCef"}, {"config_settings", {{{"config_name", name}, {"config_value", value}}}}}}}}
          .dump());
}

class JsonCommandsTest : public ::testing::Test {
 protected:
  // The control gets its id here but is not yet told of the browser; that takes Created(). The
  // certificate tests work without it, because Ask hands browser_ over directly.
  void SetUp() override {
    pipe_ = std::make_shared<RecordingPipeClient>();
    window_ = new FakeDelegate;
    control_ = new CBrowserCtrl(nullptr, pipe_, window_.get(), std::wstring());
    control_->OnBrowserCreate(kBrowserId);
    browser_ = new MessageBrowser;
  }

  // The control is released while the pipe and the window are still held by the fixture. Pumping
  // for 20 ms then gives tasks posted by the release a chance to run before the next test.
  void TearDown() override {
    control_ = nullptr;
    PumpFor(20);
  }

  // Clearing the pipe drops whatever the creation sent, so later counts start from nothing.
  void Created() {
    control_->OnCefBrowserCreated(browser_.get());
    pipe_->Clear();
  }
  // dump() writes compact text with the keys in sorted order. A test can therefore call dump() on
  // the same object again and expect exactly the text the control was given.
  void Command(const json& command) { control_->OnBrowserJSONMessage(kBrowserId, command.dump()); }
  // The certificate questions sent to the host so far, parsed.
  std::vector<json> Questions() const {
    // json::parse throws on malformed text, so a question that is not valid JSON fails the test
    // that reads it.
    std::vector<json> questions;
    for (const hostsim::Pdu& pdu : pipe_->SentNamed("json")) questions.push_back(json::parse(pdu.Text("json")));
    return questions;
  }
  // True means that CEF waits for the callback, false that it refuses the request at once. The
  // default argument is evaluated at each call, so each question gets a certificate of its own.
  bool Ask(const std::string& url, CefRefPtr<FakeCallback> callback, CefRefPtr<CefSSLInfo> ssl = SslInfoWith("DER")) {
    return control_->OnCertificateError(browser_.get(), ERR_CERT_AUTHORITY_INVALID, url, ssl, callback.get());
  }
  // A null |result| leaves the member out of the command altogether, which is how the "missing"
  // case is made.
  void Verdict(const std::string& url, const json& result) {
    json command = {{"source", "server"}, {"cmd", "certValidationResponse"}, {"url", url}};
    if (!result.is_null()) command["result"] = result;
    Command(command);
  }

  std::shared_ptr<RecordingPipeClient> pipe_;
  scoped_refptr<FakeDelegate> window_;
  scoped_refptr<CBrowserCtrl> control_;
  CefRefPtr<MessageBrowser> browser_;
};

// --- Routing ---

TEST_F(JsonCommandsTest, CommandsAreRoutedBySourceThenCommandInTheirOrder) {
  Created();
  // The source is looked at before the command: the first row names setZoomLevel, but its source
  // is "page", so it is relayed and does not zoom. Rows without a source are still judged by their
  // cmd, as the last zoom rows and the array-valued kmoConfig show.
  struct Case {
    const char* what;
    json command;
    size_t page_messages;  // relayed to the renderer
    size_t zooms;          // SetZoomLevel calls
    size_t settings;       // kmoConfig's delete-client-cache preference reached the host
  } cases[] = {
      {"a page message, whatever its cmd", {{"source", "page"}, {"cmd", "setZoomLevel"}, {"zoomLevel", "2"}}, 1, 0, 0},
      {"a page message without cmd", {{"source", "page"}, {"x", 1}}, 1, 0, 0},
      {"zoom", {{"source", "server"}, {"cmd", "setZoomLevel"}, {"zoomLevel", "1.44"}}, 0, 1, 0},
      {"serverCookies with kmoConfig is kmoConfig",
       {{"source", "serverCookies"}, {"cmd", "kmoConfig"}, {"kmoConfig", {{"preferences", {{"deleteClientCache", true}}}}}},
       0, 0, 1},
      {"kmoConfig that is no object", {{"cmd", "kmoConfig"}, {"kmoConfig", json::array({1})}}, 0, 0, 0},
      {"source compared exactly", {{"source", "Page"}, {"cmd", "other"}}, 0, 0, 0},
      {"cmd compared exactly", {{"cmd", "SetZoomLevel"}, {"zoomLevel", "2"}}, 0, 0, 0},
      {"zoom that is no number", {{"cmd", "setZoomLevel"}, {"zoomLevel", "big"}}, 0, 0, 0},
      {"zoom of zero", {{"cmd", "setZoomLevel"}, {"zoomLevel", "0"}}, 0, 0, 0},
      {"zoom below zero", {{"cmd", "setZoomLevel"}, {"zoomLevel", "-1"}}, 0, 0, 0},
      {"zoom as a JSON number", {{"cmd", "setZoomLevel"}, {"zoomLevel", 2}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    browser_->frame()->sent.clear();
    // No row leads to a level of -100, so any other value afterwards shows that a zoom took place.
    // The fake keeps its level between rows, which is why it is set again each time.
    browser_->host()->SetZoom(-100);
    pipe_->Clear();
    Command(c.command);
    // Fatal on purpose: the checks below index sent[0], which must exist.
    ASSERT_EQ(browser_->frame()->sent.size(), c.page_messages);
    if (c.page_messages) {
      EXPECT_EQ(browser_->frame()->sent[0].target, PID_RENDERER);
      EXPECT_EQ(browser_->frame()->sent[0].name, "H2CJsonMessage");
      EXPECT_EQ(browser_->frame()->sent[0].argument, c.command.dump()) << "the text as received";
    }
    // The level tells whether a zoom happened, not how often, so the column is compared as a yes
    // or no.
    EXPECT_EQ(browser_->host()->GetZoomLevel() != -100, c.zooms == 1);
    EXPECT_EQ(pipe_->SentNamed("settings").size(), c.settings);
  }
  // Text that is no JSON object is dropped.
  for (const char* text : {"", "not json", "[1]", "{\"cmd\":\"setZoomLevel\",\"zoomLevel\":\"2\",}"}) {
    // The last text is a valid zoom command but for its trailing comma. A lenient parser would
    // accept it, and factor 2 would move the level to about 3.8.
    control_->OnBrowserJSONMessage(kBrowserId, text);
  }
  // Still the -100 from the last row of the loop, which itself must not zoom because its factor is
  // a number and not a string.
  EXPECT_EQ(browser_->host()->GetZoomLevel(), -100);
}

TEST_F(JsonCommandsTest, ZoomFactorIsTheLevelsPowerOfOnePointTwo) {
  Created();
  // The level is ln(factor) / ln(1.2). 1.44 is 1.2 squared and gives 2; 1 gives 0; 0.8333 is just
  // under 1/1.2 and gives about -1.0002, which the tolerance of 0.001 accepts.
  struct Case {
    const char* factor;
    double level;
  } cases[] = {{"1.44", 2.0}, {"1", 0.0}, {"0.8333", -1.0}, {"1.2", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    Command({{"cmd", "setZoomLevel"}, {"zoomLevel", c.factor}});
    EXPECT_NEAR(browser_->host()->GetZoomLevel(), c.level, 1e-3);
  }
}

TEST_F(JsonCommandsTest, CommandsForTheBrowserWaitForItsCreation) {
  // Before the main browser exists: no page message, no zoom, and nothing thrown.
  Command({{"source", "page"}, {"cmd", "x"}});
  // This factor would give level 2 once the browser is known, so the level of 0 checked below
  // shows that the command was dropped.
  Command({{"cmd", "setZoomLevel"}, {"zoomLevel", "1.44"}});
  // Server cookies without a request context set nothing.
  Command({{"source", "serverCookies"}, {"cmd", "setCookies"}, {"url", "http://a.test/"},
           {"cookies", {{{"name", "n"}, {"value", "v"}}}}});
  EXPECT_TRUE(browser_->frame()->sent.empty());
  EXPECT_EQ(browser_->host()->GetZoomLevel(), 0);
  // There is no cookie manager either, so the cookie command above had nowhere to store its
  // cookie.
  EXPECT_FALSE(control_->GetCookieManager());
}

// --- Server cookies ---

TEST_F(JsonCommandsTest, ServerCookieFieldsAreReadInAnyLetterCase) {
  // The two raw strings are joined into one JSON object. Its keys and the SameSite value mix upper
  // and lower case, and "other" must be passed over without disturbing the rest.
  const CefCookie cookie = CBrowserCtrl::ReadServerCookie(Dictionary(
      R"({"Name":"n","VALUE":"v","Domain":".a.test","PATH":"/p","Secure":true,"HttpOnly":true,"SameSite":"LAX",)"
      R"("other":"ignored"})"));
  // CefString built on the address of a field refers to that field without copying it, so the
  // cookie has to stay alive while it is read.
  EXPECT_EQ(CefString(&cookie.name).ToString(), "n");
  EXPECT_EQ(CefString(&cookie.value).ToString(), "v");
  EXPECT_EQ(CefString(&cookie.domain).ToString(), ".a.test");
  EXPECT_EQ(CefString(&cookie.path).ToString(), "/p");
  EXPECT_EQ(cookie.secure, 1);
  EXPECT_EQ(cookie.httponly, 1);
  EXPECT_EQ(cookie.same_site, CEF_COOKIE_SAME_SITE_LAX_MODE);
  // No expirationDate was given, so the cookie must not claim an expiry. Likewise the priority and
  // the creation time below are what the reader leaves when the command says nothing of them.
  EXPECT_EQ(cookie.has_expires, 0) << "a session cookie";
  EXPECT_EQ(cookie.priority, CEF_COOKIE_PRIORITY_MEDIUM);
  EXPECT_EQ(cookie.creation.val, 0);

  // "none" is not a synonym for "no_restriction": it ends up as unspecified, like a cookie that
  // states nothing. The key is all lower case here, where the object above wrote "SameSite".
  struct SameSite {
    const char* text;
    cef_cookie_same_site_t value;
  } same_sites[] = {{"unspecified", CEF_COOKIE_SAME_SITE_UNSPECIFIED},
                    {"No_Restriction", CEF_COOKIE_SAME_SITE_NO_RESTRICTION},
                    {"lax", CEF_COOKIE_SAME_SITE_LAX_MODE},
                    {"STRICT", CEF_COOKIE_SAME_SITE_STRICT_MODE},
                    {"none", CEF_COOKIE_SAME_SITE_UNSPECIFIED}};
  for (const SameSite& s : same_sites) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(CBrowserCtrl::ReadServerCookie(Dictionary(json{{"samesite", s.text}}.dump())).same_site, s.value);
  }
}

TEST_F(JsonCommandsTest, ExpiryIsReadAsWholeSecondsOrFractions) {
  // 2030-01-01T00:00:00Z in microseconds since 1601 (CEF's base time).
  constexpr int64_t k2030 = (1893456000LL + 11644473600LL) * 1000000LL;
  // The sum is 13537929600 seconds, so k2030 is 13537929600000000 microseconds. The first number
  // is parsed as an integer and the second as a double, so both JSON number types go through the
  // reader; the half second has to survive as 500000 microseconds.
  struct Case {
    const char* text;
    int64_t expires;
  } cases[] = {{R"({"expirationDate":1893456000})", k2030}, {R"({"ExpirationDate":1893456000.5})", k2030 + 500000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CefCookie cookie = CBrowserCtrl::ReadServerCookie(Dictionary(c.text));
    EXPECT_EQ(cookie.has_expires, 1);
    EXPECT_EQ(cookie.expires.val, c.expires);
  }
}

// --- Certificates ---

TEST_F(JsonCommandsTest, CertificateQuestionCarriesTheAddressAndTheDerInBase64) {
  CefRefPtr<FakeCallback> callback = new FakeCallback;
  // In Base64 the bytes 30 82 01 become "MIIB", and the single byte ff becomes "/w" with two
  // padding signs. The expected text therefore also fixes the standard alphabet, with its slash,
  // and the padding.
  EXPECT_TRUE(Ask(kSecureUrl, callback, SslInfoWith(std::string("\x30\x82\x01\xff", 4))));
  const std::vector<hostsim::Pdu> sent = pipe_->SentNamed("json");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].browser_id, kBrowserId);
  // Compared character by character, so the spaces and the order of the members count here; the
  // later checks parse the question instead.
  EXPECT_EQ(sent[0].Text("json"), std::string(R"({ "source":"client", "cmd":"resolveClientCertValidation", "url":")") +
                                      kSecureUrl + R"(", "dercert":"MIIB/w=="})");
  // A quotation mark or backslash in the address cannot break the text or add members.
  const std::string odd = R"(https://a.test/"x\",)";
  EXPECT_TRUE(Ask(odd, new FakeCallback));
  const json question = Questions().back();
  EXPECT_EQ(question["url"], odd);
  // The four are source, cmd, url and dercert. An address that escaped from its string would
  // either add members or make the parse fail.
  EXPECT_EQ(question.size(), 4u);
  // Without a certificate the question is still asked, with "dercert" empty.
  EXPECT_TRUE(Ask("https://b.test/", new FakeCallback, new FakeSSLInfo(nullptr)));
  EXPECT_EQ(Questions().back()["dercert"], "");
  // Asking alone answers nothing; the callback waits for a verdict or for the cancel timer.
  EXPECT_TRUE(callback->answers.empty());
}

TEST_F(JsonCommandsTest, VerdictContinuesOnlyForTheExactWordTrue) {
  // Only the JSON string "true" continues. The boolean true is refused because of its type, and a
  // null here makes Verdict leave the result out; both cancel the request at once and do not leave
  // it waiting.
  struct Case {
    const char* what;
    json result;
    const char* answer;
  } cases[] = {{"true", "true", "continue"},
               {"in capitals", "TRUE", "cancel"},
               {"a JSON boolean", true, "cancel"},
               {"missing", nullptr, "cancel"},
               {"false", "false", "cancel"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CefRefPtr<FakeCallback> callback = new FakeCallback;
    // Each row asks about the same address again, which works because the verdict of the row
    // before has removed its entry.
    ASSERT_TRUE(Ask(kSecureUrl, callback));
    Verdict(kSecureUrl, c.result);
    EXPECT_EQ(callback->answers, std::vector<std::string>{c.answer});
    // Answered once: a second verdict finds nothing.
    Verdict(kSecureUrl, "true");
    EXPECT_EQ(callback->answers.size(), 1u);
  }
  // A verdict without url or for an address never asked changes nothing.
  CefRefPtr<FakeCallback> waiting = new FakeCallback;
  ASSERT_TRUE(Ask(kSecureUrl, waiting));
  Verdict("", "true");
  Verdict("https://other.test/", "true");
  EXPECT_TRUE(waiting->answers.empty());
}

TEST_F(JsonCommandsTest, NewerQuestionForTheSameAddressReplacesTheOlder) {
  // Counting from a baseline keeps callbacks left over from earlier tests out of the comparison.
  const int before = FakeCallback::living;
  CefRefPtr<FakeCallback> first = new FakeCallback, second = new FakeCallback;
  ASSERT_TRUE(Ask(kSecureUrl, first));
  ASSERT_TRUE(Ask(kSecureUrl, second));
  // Until the test lets go of its own reference, the count could not show whether the control
  // still holds one. Afterwards only |second| may be left; a control that kept both would give
  // before + 2.
  first = nullptr;
  EXPECT_EQ(FakeCallback::living, before + 1) << "the older callback is released, not run";
  Verdict(kSecureUrl, "true");
  EXPECT_EQ(second->answers, std::vector<std::string>{"continue"});
}

TEST_F(JsonCommandsTest, RefusedQuestionsKeepNoCallback) {
  // An empty DER encoding, or no SSL information: CEF refuses at once and drops the callback, so a later
  // verdict must not run it.
  CefRefPtr<FakeCallback> empty_der = new FakeCallback, no_info = new FakeCallback;
  // SslInfoWith("") has a certificate whose encoding is null, so there is nothing to show the
  // host. No certificate at all is another matter: that question is asked.
  EXPECT_FALSE(Ask(kSecureUrl, empty_der, SslInfoWith("")));
  // A second address, so that each refused question would have an entry of its own if one were
  // kept, and each verdict below would find it.
  EXPECT_FALSE(Ask("https://b.test/", no_info, nullptr));
  EXPECT_TRUE(pipe_->SentNamed("json").empty());
  Verdict(kSecureUrl, "true");
  Verdict("https://b.test/", "true");
  // Besides a verdict, the bulk cancel is the other way to reach a stored callback, so it is tried
  // too.
  control_->CancelPendingCertificateCallbacks();
  EXPECT_TRUE(empty_der->answers.empty());
  EXPECT_TRUE(no_info->answers.empty());

  // The policy switch: nothing is asked, the request is refused.
  SetPolicyOverride("DisableServerCertValidation", 1);
  CefRefPtr<FakeCallback> disabled = new FakeCallback;
  EXPECT_FALSE(Ask(kSecureUrl, disabled));
  SetPolicyOverride("DisableServerCertValidation", 0);
  EXPECT_TRUE(pipe_->SentNamed("json").empty());
  // The switch is off again by now, so the policy cannot be what holds this verdict back; it finds
  // nothing because no callback was stored.
  Verdict(kSecureUrl, "true");
  EXPECT_TRUE(disabled->answers.empty());
}

TEST_F(JsonCommandsTest, UnansweredQuestionsAreCancelledThreeSecondsAfterTheFirst) {
  CefRefPtr<FakeCallback> first = new FakeCallback, second = new FakeCallback;
  // Taken before the question, so the measured time includes the whole delay of the first timer.
  const ULONGLONG asked = GetTickCount64();
  ASSERT_TRUE(Ask(kSecureUrl, first));
  // Puts the questions a second apart: the first timer is due at about 3000 ms and the second at
  // about 4000 ms. The second question uses another address, since the same one would replace the
  // first.
  PumpFor(1000);
  ASSERT_TRUE(Ask("https://b.test/", second));
  // The first timer cancels every question then open, the later one included.
  ASSERT_TRUE(PumpUntil([&] { return !first->answers.empty() && !second->answers.empty(); }, 10000));
  // The 100 ms of slack allows for the coarse steps of GetTickCount64. There is no tight upper
  // bound, because a busy machine may deliver the timer late.
  EXPECT_GE(GetTickCount64() - asked, 2900u);
  EXPECT_EQ(first->answers, std::vector<std::string>{"cancel"});
  EXPECT_EQ(second->answers, std::vector<std::string>{"cancel"});
  // The second timer finds nothing left.
  PumpFor(2500);
  // By now the second timer's time has passed as well, and a callback cancelled again would hold
  // two answers.
  EXPECT_EQ(second->answers.size(), 1u);
}

TEST_F(JsonCommandsTest, ControlMayGoBeforeItsCancelTimer) {
  const int before = FakeCallback::living;
  CefRefPtr<FakeCallback> callback = new FakeCallback;
  ASSERT_TRUE(Ask(kSecureUrl, callback));
  callback = nullptr;
  // The last reference of the control goes on CEF's IO thread; its pending callbacks go with it at once
  // (well before the 3 s timer), unrun.
  control_ = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return FakeCallback::living == before; }, 1500));
  // The timer fires on a table that is empty by now.
  PumpFor(3500);
  SUCCEED();
}

// --- Traces ---

TEST_F(JsonCommandsTest, CookieValuesAndUnreadableCommandsNeverReachATrace) {
  Created();
  // Even with the debug log on, which shows redacted texts whole.
  SetPolicyOverride("EnableDebugLogKMO", 1);
  {
    TraceCapture capture;
    Command({{"source", "serverCookies"}, {"cmd", "setCookies"}, {"url", "http://a.test/"},
             {"cookies", {{{"name", "sid"}, {"value", "SECRETVALUE"}}}}});
    // The closing brace of the object is missing, so the text cannot be parsed. A trace about the
    // failure must not quote the text, because it may hold a cookie value.
    control_->OnBrowserJSONMessage(kBrowserId, R"({"source":"serverCookies","cookies":[{"value":"SECRETBROKEN"}])");
    // Without this check the test would also pass if nothing had been captured at all.
    EXPECT_FALSE(capture.args().empty());
    for (const char* secret : {"SECRETVALUE", "SECRETBROKEN"}) EXPECT_FALSE(capture.Mentions(secret)) << secret;
  }
  SetPolicyOverride("EnableDebugLogKMO", 0);
  // Without it, addresses are redacted too.
  TraceCapture capture;
  ASSERT_TRUE(Ask("https://SECRETURL.test/", new FakeCallback));
  Verdict("https://SECRETURL.test/", "true");
  // Covers both directions: the question sent for this address and the verdict that came back with
  // it.
  EXPECT_FALSE(capture.Mentions("SECRETURL"));
}

}  // namespace
