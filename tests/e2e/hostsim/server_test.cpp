// The host simulator's pipe server, process launch, HTTP server and hostsim.exe, against a scripted
// fake client (fake_client.cpp) over real named pipes.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "hostsim/client_process.h"
#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"

namespace hostsim {
namespace {

// Converts unit by unit with no code page, so it is right for ASCII text only, as is Narrow below.
// Scripts, pipe names and user names passed through them must stay ASCII.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// The script travels in an environment variable, so the fake's command line stays as the session
// built it and sendargs can report it.
ClientOptions Fake(const std::string& script) {
  ClientOptions o;
  o.exe = ProgramFolder() + L"\\hostsim_fake_client.exe";
  o.env = {{L"HOSTSIM_FAKE_SCRIPT", Widen(script)}};
  // No settings message goes out on connect, so the first message the fake reads is one the test
  // sent. The echo test's step count and its Received() indexes depend on that.
  o.settings.reset();
  o.connect_timeout_ms = 5000;
  return o;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Session, StartsTheClientAsTheHostDoesAndReadsItsFullExitCode) {
  Session session;
  ASSERT_TRUE(session.ok());
  EXPECT_TRUE(std::regex_match(session.pipe_name(), std::regex("NUVClientSideBrowser_[0-9]+_1")));
  // The fake parses the exit code with base 0, so the hex form works. Cut to 8 bits, 0xC0000135
  // would come back as 0x35, which is 53.
  ClientOptions options = Fake("connect;sendargs;sendenv HOSTSIM_PROBE;exit 0xC0000135");
  // Appended, because the list already holds the script variable; assigning a new list would leave
  // the fake with nothing to do.
  options.env.emplace_back(L"HOSTSIM_PROBE", L"probe value");
  ASSERT_TRUE(session.StartClient(options));

  std::optional<Pdu> args = session.WaitFor("json", 5000);
  ASSERT_TRUE(args);
  EXPECT_NE(args->Lookup("args.0").value_or("").find("hostsim_fake_client.exe"), std::string::npos);
  EXPECT_EQ(args->Lookup("args.1"), session.pipe_name());
  EXPECT_EQ(args->Lookup("args.2"), Narrow(session.user()));
  // A missing fourth element shows that quoting kept the command line at exactly three arguments.
  EXPECT_FALSE(args->Lookup("args.3"));
  std::optional<Pdu> env = session.WaitFor("title", 5000);
  ASSERT_TRUE(env);
  EXPECT_EQ(env->Text("title"), "probe value");

  EXPECT_EQ(session.WaitForExit(5000), 0xC0000135u);  // beyond the 8 bits of Wine's Linux exit status
  // The script has no close step: the pipe end closes with the process, and the server's read then
  // fails with the broken-pipe error checked next.
  EXPECT_TRUE(session.WaitDisconnected(5000));
  EXPECT_EQ(session.disconnect_error(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_TRUE(session.Malformed().empty());

  Session without_user;
  ClientOptions alone = Fake("connect;sendargs;exit 0");
  alone.omit_user = true;
  ASSERT_TRUE(without_user.StartClient(alone));
  std::optional<Pdu> only_pipe = without_user.WaitFor("json", 5000);
  ASSERT_TRUE(only_pipe);
  EXPECT_EQ(only_pipe->Lookup("args.1"), without_user.pipe_name());
  EXPECT_FALSE(only_pipe->Lookup("args.2"));
}

TEST(Session, SendsMessagesUnchangedAndReadsMessagesOfAnySize) {
  Session session;
  // One echo per message sent below. The final read has nothing to receive, so it blocks and keeps
  // the client alive until Break().
  ASSERT_TRUE(session.StartClient(Fake("connect;echo;echo;echo;read")));
  // Longer than the server's first read buffer, so the read grows it.
  const std::string settings = "{\"platform_configurations\":[],\"pad\":\"" + std::string(10000, 'x') + "\"}";
  // The empty entry is a real zero-length pipe message, which message mode delivers as a
  // successful read of 0 bytes. The long one reaches the fake in about ten 1024-byte pieces,
  // joined while ReadFile reports ERROR_MORE_DATA.
  const std::vector<Bytes> sent = {h2c::BrowserClientSettingsJSON(1, settings), Bytes{},
                                   h2c::BrowserSetURL(1, "http://127.0.0.1/")};
  for (const Bytes& message : sent) {
    ASSERT_TRUE(session.Send(message));
    // The empty name matches whatever kind of message comes next. Waiting before the next send
    // keeps client and test in step.
    std::optional<Pdu> echoed = session.WaitFor("", 5000);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(ToHex(echoed->bytes), ToHex(message));
  }
  // Received() still lists messages that WaitFor has already taken, so the echoes can be indexed
  // in arrival order.
  EXPECT_EQ(session.Received()[0].json, settings);
  // The echo of the empty message: it cannot hold the six-byte header of three 16-bit fields, yet
  // it is recorded under a name of its own.
  EXPECT_EQ(session.Received()[1].name, "short-message");

  // The fake client ends with the error its read met: a broken pipe, as the browser must see it.
  session.Break();
  EXPECT_EQ(session.WaitForExit(5000), static_cast<uint32_t>(ERROR_BROKEN_PIPE));
  EXPECT_TRUE(session.disconnected());
  EXPECT_FALSE(session.Send(h2c::BrowserCreate(1)));
}

TEST(Session, WaitsGiveUpOnASilentClientAndAtOnceOnADeadOne) {
  Session session;
  ASSERT_TRUE(session.StartClient(Fake("connect;sleep 800;exit 3")));
  auto start = std::chrono::steady_clock::now();
  // The 300 ms end well inside the client's 800 ms sleep, so this wait has to run its full time.
  // The lower bound of 0.29 leaves a little room for timer granularity.
  EXPECT_FALSE(session.WaitFor("create-response", 300));
  EXPECT_GE(SecondsSince(start), 0.29);
  start = std::chrono::steady_clock::now();
  // The client exits about half a second into this wait. Returning in under 10 s instead of 30
  // shows that the client's end, not the timeout, finished it.
  EXPECT_FALSE(session.WaitFor("create-response", 30000));
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_EQ(session.WaitForExit(5000), 3u);

  Session never;
  start = std::chrono::steady_clock::now();
  // The client quits without connecting. Fake() allows 5 s for the connection, so failing in under
  // 4 s means the early exit was noticed. The exit code can still be read after the failed start.
  EXPECT_FALSE(never.StartClient(Fake("exit 5")));
  EXPECT_LT(SecondsSince(start), 4.0);
  EXPECT_EQ(never.WaitForExit(5000), 5u);
  EXPECT_FALSE(never.Send(h2c::BrowserCreate(1)));
}

TEST(Session, TakesEachPduOnceInArrivalOrder) {
  Session session;
  // Two create-responses (0 then -1) and a status error.
  ASSERT_TRUE(session.StartClient(Fake("connect;send 010002800400 00000000;send 010001800500 00FFFFFFFF;"
                                       "send 010002800400 FFFFFFFF;read")));
  // FromHex drops the blanks, and the header fields are little-endian: 0100 0280 0400 is 1, type
  // 0x8002, payload size 4. The filter passes over the waiting status 0 and takes the later
  // FFFFFFFF, read as -1. The skipped message stays queued for the next wait.
  std::optional<Pdu> second = session.WaitFor("create-response", 5000, [](const Pdu& p) { return p.Number("status") == -1; });
  ASSERT_TRUE(second);
  std::optional<Pdu> first = session.WaitFor("create-response", 5000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Number("status"), 0);
  // Both create-responses are taken now, so this wait runs out although the client is still
  // connected, blocked in its last read.
  EXPECT_FALSE(session.WaitFor("create-response", 200));
  EXPECT_TRUE(session.Peek("status-error"));
  EXPECT_EQ(session.Received().size(), 3u);
}

// Minimal HTTP exchange over a raw socket, to see the bytes the server writes.
std::string Exchange(uint16_t port, const std::string& request) {
  // Winsock must already be started in the process, since there is no WSAStartup here; the tests
  // create their HttpServer first.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  std::string response;
  // A failed connect or a partial send leaves the response empty, which the callers' comparisons
  // then report. Otherwise recv runs until the server closes the connection; one kept open would
  // block here.
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(s, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size())) {
    char buf[4096];
    int n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) response.append(buf, n);
  }
  closesocket(s);
  return response;
}

TEST(HttpServer, AnswersFromItsTableAndRecordsEveryRequest) {
  HttpServer http;
  ASSERT_TRUE(http.ok());
  EXPECT_EQ(http.BaseUrl(), "http://127.0.0.1:" + std::to_string(http.port()));
  HttpResponse page;
  // An unusual status for a page that exists: it shows that the table's status is sent as given.
  // The body tells it apart from the server's own 404, "not found".
  page.status = 404;
  page.headers = {{"X-Test", "yes"}};
  page.body = "abc";
  http.Serve("/page", page);

  // The query is not part of the table lookup, so /page?q=1 finds /page. The whole response is
  // compared, which also fixes the header order: the page's own first, then length and connection.
  EXPECT_EQ(Exchange(http.port(), "GET /page?q=1 HTTP/1.1\r\nHost: x\r\nX-Req: 7\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\nX-Test: yes\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  EXPECT_EQ(Exchange(http.port(), "POST /form HTTP/1.1\r\nContent-Length: 3\r\n\r\na=1"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
            "not found");

  // As a proxy it is asked for whole URLs.
  const std::string proxied = Exchange(http.port(), "GET http://example.test/page HTTP/1.1\r\n\r\n");
  // The last 7 characters are the blank line's 4 plus the 3 of the body.
  EXPECT_EQ(proxied.substr(proxied.size() - 7), "\r\n\r\nabc");

  const std::vector<HttpRequest> requests = http.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "http://example.test/page");
  EXPECT_EQ(requests[2].path, "/page");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/page?q=1");
  EXPECT_EQ(requests[0].path, "/page");
  // Sent as X-Req and looked up in lower case: header names match without regard to case.
  EXPECT_EQ(requests[0].Header("x-req"), "7");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "a=1");
  // A zero timeout suffices because the request is already recorded. Requests 0 and 2 both have
  // the path /page, so waiting for a third one must fail.
  EXPECT_TRUE(http.WaitForRequest("/page", 0));
  EXPECT_FALSE(http.WaitForRequest("/page", 50, 3));
}

TEST(HttpServer, ServesAFolderAndReachesWinHttp) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("hostsim_http_" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder / "sub");
  // Each temporary stream is closed at the end of its statement, so the files are complete before
  // a request asks for them.
  std::ofstream(folder / "index.html") << "<title>Index</title>";
  std::ofstream(folder / "sub" / "a.js") << "1;";
  HttpServer http;
  http.ServeFolder(folder.wstring());
  http.Serve("/titled", TitledPage("T"));

  const std::string index = Exchange(http.port(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(index.substr(0, index.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(index.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(index.find("\r\n\r\n<title>Index</title>"), std::string::npos);
  EXPECT_NE(Exchange(http.port(), "GET /sub/a.js HTTP/1.1\r\n\r\n").find("text/javascript"), std::string::npos);
  EXPECT_EQ(Exchange(http.port(), "GET /../x HTTP/1.1\r\n\r\n").substr(0, 22), "HTTP/1.1 404 Not Found");

  // The CEF stand-in fetches pages with WinHTTP.
  HINTERNET session = WinHttpOpen(L"hostsim-test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, L"127.0.0.1", http.port(), 0);
  HINTERNET request = WinHttpOpenRequest(connection, L"GET", L"/titled", nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
  // The size goes in as the buffer's capacity, and the number flag makes WinHTTP store a DWORD
  // instead of text.
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status, &size, nullptr);
  EXPECT_EQ(status, 200u);
  std::string body;
  char buf[1024];
  // At the end of the body WinHttpReadData succeeds with 0 bytes, so the loop has to test the
  // count as well as the result.
  DWORD n = 0;
  while (WinHttpReadData(request, buf, sizeof buf, &n) && n > 0) body.append(buf, n);
  EXPECT_EQ(body, "<!DOCTYPE html><html><head><title>T</title></head><body></body></html>");
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  std::filesystem::remove_all(folder);
}

// hostsim.exe with the fake client as browser: its exit code tells how the scenario went.
TEST(HostsimProgram, EndsWithTheScenariosOutcome) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("hostsim_program_" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  // Settings echoed back, create answered, set-URL read, then the fake ends with 7.
  const std::string answering = "connect;echo;read;send 01000280040000000000;read;exit 7";
  // The first and third cases both end the browser with 7: a scenario that checks for it gives 0,
  // one that does not passes the 7 on. Codes 100, 101 and 102 are hostsim's own, so the last case
  // gives 102 and not the fake's 9.
  struct Case {
    const char* what;
    std::string script;
    std::string scenario;
    DWORD expected;
  } cases[] = {
      {"expectations held, exit checked", answering,
       "expect settings platform_configurations.0.platform=WindowsCef\n"
       "create\nexpect create-response status=0\nseturl ${HTTP}/p\nexit 7\n",
       0},
      {"expectation failed", answering, "create\nexpect create-response status=-1 timeout=300\n", 100},
      {"the browser's own exit code", answering, "create\nwait 100\nseturl x\n", 7},
      {"scenario error", answering, "create\nrect 1\n", 101},
      {"client never connects", "exit 9", "create\n", 102},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::filesystem::path file = folder / ("scenario" + std::to_string(index++) + ".txt");
    // Binary mode keeps the line ends as plain \n, and the stream closes here, before hostsim.exe
    // opens the file.
    std::ofstream(file, std::ios::binary) << c.scenario;
    ClientProcess hostsim;
    LaunchOptions launch;
    launch.exe = ProgramFolder() + L"\\hostsim.exe";
    launch.args = {L"--exe", ProgramFolder() + L"\\hostsim_fake_client.exe", L"--user",
                   L"hostsim_program_" + std::to_wstring(GetCurrentProcessId()), file.wstring()};
    // Set on hostsim.exe although the fake reads it: the fake is started by hostsim.exe and gets
    // the variable through it.
    launch.env = {{L"HOSTSIM_FAKE_SCRIPT", Widen(c.script)}};
    ASSERT_TRUE(hostsim.Start(launch)) << c.what;
    EXPECT_EQ(hostsim.WaitForExit(60000), c.expected) << c.what;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace hostsim
