// HTTP authentication end to end: a page behind Basic authentication opens the sign-in dialog in the browser
// process, owned by the host's window, which the test fills and presses like a user; with the host's Kerberos
// switch on, the host is asked first and its value makes the retried request carry it. CEF asks for the
// strongest scheme offered first (Negotiate before Basic) and remembers a Basic sign-in for its realm, so
// each case has a realm and a directory of its own.
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/host_window.h"
#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"
#include "test_support.h"

namespace {

constexpr DWORD kWait = 10000;
constexpr char kRealm[] = "Nuv Intranet";

// The first call only measures and counts the terminating NUL; the second stores the length
// without it, so the resize trims the NUL. "u:p" measures 5 and ends as the 4 characters "dTpw".
std::string Base64(const std::string& bytes) {
  DWORD size = 0;
  // Without the NOCRLF flag the text would contain line breaks, which cannot stand in a header
  // value.
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), flags, nullptr,
                       &size);
  std::string text(size, '\0');
  CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), flags,
                       text.data(), &size);
  text.resize(size);
  return text;
}

std::string Utf8(const std::wstring& text) {
  // Length -1 makes the conversion include the NUL, which pop_back removes: a lone euro sign
  // measures 4 bytes and leaves 3.
  std::string out(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.pop_back();
  return out;
}

std::string BasicAuthorization(const std::wstring& user, const std::wstring& password) {
  return "Basic " + Base64(Utf8(user) + ":" + Utf8(password));
}

// Answers |page| to a request whose Authorization header is |accepted|, else a 401 with |challenges|.
hostsim::HttpHandler ProtectedPage(std::string accepted, std::vector<std::string> challenges, std::string title) {
  // Captures by copy, because the handler runs after this function and its parameters are gone.
  return [=](const hostsim::HttpRequest& request) {
    // An empty |accepted| means that no request gets in. Without the first test, a request lacking
    // the header would compare equal to it.
    if (!accepted.empty() && request.Header("Authorization") == accepted) return hostsim::TitledPage(title);
    hostsim::HttpResponse denied = hostsim::TitledPage("Denied");
    denied.status = 401;
    // One header per challenge, in the given order, which the tests expect to see again in the
    // host's question.
    for (const std::string& challenge : challenges) denied.headers.emplace_back("WWW-Authenticate", challenge);
    return denied;
  };
}

// Gives one entry per request to the path, in the recorded order and empty where no header came.
// Comparing the whole list thus checks the number of requests as well as their values.
std::vector<std::string> Authorizations(const hostsim::HttpServer& http, const std::string& path) {
  std::vector<std::string> seen;
  for (const hostsim::HttpRequest& request : http.Requests()) {
    if (request.path == path) seen.push_back(request.Header("Authorization"));
  }
  return seen;
}

bool WaitForWindowGone(HWND window) {
  const ULONGLONG end = GetTickCount64() + kWait;
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// Each test gets its own client and HTTP server, with browser 1 already created. The helpers
// address that browser by its fixed identifier.
class AuthE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsim::ClientOptions options;
    ASSERT_TRUE(session_.StartClient(options));
    session_.Send(hostsim::h2c::BrowserCreate(1));
    // The tests may send to browser 1 only once it exists. A failed assertion here keeps the test
    // body from running.
    auto created = session_.WaitFor("create-response", kWait);
    ASSERT_TRUE(created);
    ASSERT_EQ(created->Number("status"), 0);
  }
  // Every test also checks that the session recorded no malformed data.
  void TearDown() override { EXPECT_TRUE(session_.Malformed().empty()); }

  void Kerberos(bool on) { session_.Send(hostsim::h2c::BrowserServerDelegatedNegotiateKerberos(1, on ? 1 : 0)); }
  void Open(const std::string& path) { session_.Send(hostsim::h2c::BrowserSetURL(1, http_.Url(path))); }
  HWND Dialog() { return WaitForDialogOf(session_.process().pid(), kWait); }
  // The title tells which answer the browser shows: the page's own title after a successful
  // sign-in, "Denied" for the 401.
  bool TitleArrives(const std::string& title) {
    return static_cast<bool>(
        session_.WaitFor("title", kWait, [&](const hostsim::Pdu& p) { return p.Text("title") == title; }));
  }
  void SignIn(HWND dialog, const std::wstring& user, const std::wstring& password) {
    SetWindowTextW(GetDlgItem(dialog, 1001), user.c_str());
    SetWindowTextW(GetDlgItem(dialog, 1002), password.c_str());
    // Posted, not sent, so the test does not wait for the dialog to finish handling the click.
    PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  }
  // The host's next question about a request, with its values.
  std::optional<hostsim::Pdu> Question(DWORD timeout_ms = kWait) { return session_.WaitFor("authenticate", timeout_ms); }
  void Answer(const hostsim::Pdu& question, const std::string& error, const std::string& value) {
    // Returns the question's own connection number, which ties the answer to the request that was
    // asked about.
    session_.Send(hostsim::h2c::AuthorizationHeader(1, static_cast<uint64_t>(question.Number("connection")), error,
                                                    value));
  }

  // Declared before the session and so destroyed after it: the server is still there while the
  // session shuts down.
  hostsim::HttpServer http_;
  hostsim::Session session_;
};

TEST_F(AuthE2E, TheSignInDialogOfTheHostsWindowHandsTheTypedCredentialsToTheServer) {
  const std::wstring user = L"J\u00fcrgen \u0141\u00f3d\u017a";
  const std::wstring password = L"p\u00e4ss\u20ac w\u00f6rd";
  http_.Serve("/secret.html", ProtectedPage(BasicAuthorization(user, password),
                                            {std::string("Basic realm=\"") + kRealm + "\""}, "Secret"));
  hostsim::HostWindow host;
  ASSERT_TRUE(host.ok());
  session_.Send(hostsim::h2c::BrowserSetParent(1, host.handle_value()));
  Open("/secret.html");
  HWND dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), host.hwnd());
  EXPECT_EQ(TextOf(GetDlgItem(dialog, 1003)), L"Nuv Intranet");
  SignIn(dialog, user, password);
  EXPECT_TRUE(TitleArrives("Secret"));
  EXPECT_EQ(Authorizations(http_, "/secret.html"),
            (std::vector<std::string>{"", BasicAuthorization(user, password)}));
  // CEF keeps the sign-in: the next page of the directory goes with it, and nobody is asked again.
  http_.Serve("/next.html", ProtectedPage(BasicAuthorization(user, password), {"Basic realm=\"x\""}, "Next"));
  Open("/next.html");
  EXPECT_TRUE(TitleArrives("Next"));
  EXPECT_EQ(Authorizations(http_, "/next.html"), (std::vector<std::string>{BasicAuthorization(user, password)}));
  EXPECT_EQ(WaitForDialogOf(session_.process().pid(), 0), nullptr);
  // With the Kerberos switch off nothing went to the host.
  EXPECT_FALSE(session_.Peek("authenticate"));
}

TEST_F(AuthE2E, CancelShowsThe401Page) {
  // With nothing accepted, the server answers each request with 401.
  http_.Serve("/secret.html", ProtectedPage("", {"Basic realm=\"r\""}, "Secret"));
  Open("/secret.html");
  HWND dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_TRUE(TitleArrives("Denied"));
  // A count of one shows that cancelling showed the answer already received instead of asking the
  // server again.
  EXPECT_EQ(http_.RequestCount("/secret.html"), 1u);
}

TEST_F(AuthE2E, TheHostsAuthorizationValueIsSentOnTheRetriedRequest) {
  http_.Serve("/kerberos.html", ProtectedPage("Negotiate from-the-host", {"Negotiate", "Basic realm=\"r\""}, "Inside"));
  // Sent before the page is opened, so that the switch is on when the 401 arrives.
  Kerberos(true);
  Open("/kerberos.html");
  auto question = Question();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->Text("host"), "127.0.0.1");
  // Both challenges reach the host in header order, including the Basic one.
  EXPECT_EQ(question->Number("count"), 2);
  EXPECT_EQ(question->Text("value[0]"), "Negotiate");
  EXPECT_EQ(question->Text("value[1]"), "Basic realm=\"r\"");
  // An empty error text marks the value as usable; the server accepts exactly this value.
  Answer(*question, "", "Negotiate from-the-host");
  EXPECT_TRUE(TitleArrives("Inside"));
  EXPECT_EQ(Authorizations(http_, "/kerberos.html"), (std::vector<std::string>{"", "Negotiate from-the-host"}));
}

TEST_F(AuthE2E, TheHostsValueGoesOnTheRetryWhereCefKeepsASignInOfTheDirectory) {
  // A sign-in typed for the directory, which CEF then sends ahead to its other pages.
  const std::string typed = BasicAuthorization(L"u", L"p");
  http_.Serve("/kept/signin.html", ProtectedPage(typed, {"Basic realm=\"kept\""}, "Signed in"));
  Open("/kept/signin.html");
  HWND dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  SignIn(dialog, L"u", L"p");
  ASSERT_TRUE(TitleArrives("Signed in"));
  // A page of the directory that takes only the host's ticket: the kept sign-in goes ahead and is refused,
  // and the retry carries the host's value, which the request now has of its own.
  http_.Serve("/kept/ticket.html", ProtectedPage("Negotiate from-the-host", {"Negotiate"}, "Ticket"));
  Kerberos(true);
  Open("/kept/ticket.html");
  auto question = Question();
  ASSERT_TRUE(question);
  Answer(*question, "", "Negotiate from-the-host");
  EXPECT_TRUE(TitleArrives("Ticket"));
  EXPECT_EQ(Authorizations(http_, "/kept/ticket.html"), (std::vector<std::string>{typed, "Negotiate from-the-host"}));
}

TEST_F(AuthE2E, WithoutAUsableHostAnswerTheDialogTakesOver) {
  struct Case {
    const char* name;
    bool answer;
    std::string error;
  };
  const Case cases[] = {{"no answer within 500 ms", false, ""}, {"an error message", true, "no ticket"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = std::string("/") + (c.answer ? "error" : "silent");
    const std::string path = directory + "/page.html";
    http_.Serve(path, ProtectedPage(BasicAuthorization(L"u", L"p"),
                                    {"Negotiate", "Basic realm=\"" + directory + "\""}, c.name));
    Kerberos(true);
    Open(path);
    // Each 401 goes to the host first, then to the dialog: Negotiate's (no realm) and, once its answer
    // fails, Basic's.
    for (const std::wstring realm : {std::wstring(), Widen(directory)}) {
      auto question = Question();
      ASSERT_TRUE(question);
      if (c.answer) Answer(*question, c.error, "Negotiate ignored");
      HWND dialog = Dialog();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(TextOf(GetDlgItem(dialog, 1003)), realm);
      SignIn(dialog, L"u", L"p");
      ASSERT_TRUE(WaitForWindowGone(dialog));
    }
    EXPECT_TRUE(TitleArrives(c.name));
    EXPECT_EQ(Authorizations(http_, path), (std::vector<std::string>{"", "", BasicAuthorization(L"u", L"p")}));
  }
}

TEST_F(AuthE2E, AServerThatKeepsRefusingIsRetriedThroughTheHostOnce) {
  http_.Serve("/never.html", ProtectedPage("", {"Negotiate", "Basic realm=\"r\""}, "Never"));
  Kerberos(true);
  Open("/never.html");
  auto question = Question();
  ASSERT_TRUE(question);
  Answer(*question, "", "Negotiate try");
  // The retried request's 401 sends it once more without the host's value, and that one's goes on to the
  // dialog without asking the host again.
  HWND dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Authorizations(http_, "/never.html"), (std::vector<std::string>{"", "Negotiate try", ""}));
  EXPECT_FALSE(session_.Peek("authenticate"));
  PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  EXPECT_TRUE(TitleArrives("Denied"));
  EXPECT_FALSE(session_.Peek("authenticate"));
}

TEST_F(AuthE2E, TheSignInTypedAfterTheServerRefusedTheHostsValueReachesTheServer) {
  const std::string typed = BasicAuthorization(L"u", L"p");
  http_.Serve("/refused/page.html", ProtectedPage(typed, {"Negotiate", "Basic realm=\"refused\""}, "Signed in"));
  Kerberos(true);
  Open("/refused/page.html");
  auto question = Question();
  ASSERT_TRUE(question);
  Answer(*question, "", "Negotiate refused");
  // The refused value goes from the request, so the dialogs' sign-in is what the server gets: Negotiate's
  // dialog (no realm, nothing CEF can send), then Basic's.
  for (const std::wstring& realm : {std::wstring(), std::wstring(L"refused")}) {
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1003)), realm);
    SignIn(dialog, L"u", L"p");
    ASSERT_TRUE(WaitForWindowGone(dialog));
  }
  EXPECT_TRUE(TitleArrives("Signed in"));
  EXPECT_EQ(Authorizations(http_, "/refused/page.html"),
            (std::vector<std::string>{"", "Negotiate refused", "", "", typed}));
  EXPECT_EQ(WaitForDialogOf(session_.process().pid(), 0), nullptr);
  // The host was asked once.
  EXPECT_FALSE(session_.Peek("authenticate"));
}

TEST_F(AuthE2E, ChallengesTooLongForTheHostGoOnToTheDialog) {
  // The server's values cannot be put in one PDU: the host is not asked and the process goes on.
  std::vector<std::string> challenges(60, "Negotiate " + std::string(1200, 'n'));
  challenges.push_back("Basic realm=\"r\"");
  http_.Serve("/huge.html", ProtectedPage(BasicAuthorization(L"u", L"p"), challenges, "Huge"));
  Kerberos(true);
  Open("/huge.html");
  // Negotiate's dialog, then Basic's.
  for (int round = 0; round < 2; ++round) {
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    SignIn(dialog, L"u", L"p");
    ASSERT_TRUE(WaitForWindowGone(dialog));
  }
  EXPECT_FALSE(session_.Peek("authenticate"));
  EXPECT_TRUE(TitleArrives("Huge"));
  EXPECT_TRUE(session_.process().Running());
}

}  // namespace
