// The instance builder's second stage on the test's thread, which plays CEF's UI thread, with real pipe
// clients on pipes whose server ends the test holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/nuv_browser_builder.h"
#include "browser/nuv_browser_cef_window.h"
#include "channel/browser_pipe_client.h"
#include "channel/browser_window_messages.h"
#include "channel/pdu.h"
#include "channel_test_util.h"
#include "foundation/process_exit.h"
#include "foundation/trace.h"

namespace {

std::vector<UINT> exit_codes;
void RecordExit(UINT code) { exit_codes.push_back(code); }

// The messages waiting for the window, taken without running them: the connect message would make the
// control create a browser, and CEF is not running here.
std::vector<UINT> TakeWaitingMessages(HWND window) {
  std::vector<UINT> messages;
  MSG msg;
  while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
    if (msg.message >= WM_USER) messages.push_back(msg.message);
  }
  return messages;
}

class BuildStage2Test : public testing::Test {
 protected:
  void SetUp() override {
    exit_codes.clear();
    SetProcessExitHandler(&RecordExit);
  }
  void TearDown() override { SetProcessExitHandler(nullptr); }

  // A connected client on a fresh host pipe.
  std::shared_ptr<BrowserPipeClient> Connect(TestPipeServer& server) {
    EXPECT_TRUE(server.IsValid());
    std::shared_ptr<BrowserPipeClient> client = BrowserPipeClient::Create(nullptr, server.name());
    EXPECT_NE(client, nullptr);
    EXPECT_TRUE(server.Accept());
    return client;
  }
};

TEST_F(BuildStage2Test, BuildsAnInstanceWiredToItsPipeWithTheConnectMessageWaiting) {
  TestPipeServer server("builder");
  std::shared_ptr<BrowserPipeClient> client = Connect(server);
  ASSERT_NE(client, nullptr);

  CefRefPtr<NuvBrowserCefWindow> window =
      CNuvBrowserBuilder::BuildStage2(GetModuleHandleW(nullptr), client, L"C:\\cache\\user");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(exit_codes.empty());
  HWND hwnd = window->GetWindowHandle();
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());

  // Shared by the test, the I/O thread object and the control; the request's own copy is gone.
  EXPECT_EQ(client.use_count(), 3);

  // The I/O thread waits to be started: a host command is not read yet.
  ASSERT_TRUE(server.WriteMessage(pdu::PduBuilder(4, PduType::BrowserCreate, 0).Take()));
  Sleep(200);
  EXPECT_EQ(TakeWaitingMessages(hwnd), std::vector<UINT>{WM_BROWSER_PIPE_CONNECT});

  // The client posts to this instance's window.
  EXPECT_EQ(client->ClearWindow(), hwnd);
}

TEST_F(BuildStage2Test, TwoLaunchesGetTwoInstances) {
  TestPipeServer first_server("builder_first"), second_server("builder_second");
  std::shared_ptr<BrowserPipeClient> first = Connect(first_server), second = Connect(second_server);
  ASSERT_TRUE(first && second);

  CefRefPtr<NuvBrowserCefWindow> first_window =
      CNuvBrowserBuilder::BuildStage2(GetModuleHandleW(nullptr), first, L"C:\\c");
  CefRefPtr<NuvBrowserCefWindow> second_window =
      CNuvBrowserBuilder::BuildStage2(GetModuleHandleW(nullptr), second, L"C:\\c");
  ASSERT_TRUE(first_window && second_window);
  EXPECT_NE(first_window.get(), second_window.get());
  EXPECT_NE(first_window->GetWindowHandle(), second_window->GetWindowHandle());
  EXPECT_EQ(TakeWaitingMessages(first_window->GetWindowHandle()), std::vector<UINT>{WM_BROWSER_PIPE_CONNECT});
  EXPECT_EQ(TakeWaitingMessages(second_window->GetWindowHandle()), std::vector<UINT>{WM_BROWSER_PIPE_CONNECT});
  EXPECT_EQ(first->ClearWindow(), first_window->GetWindowHandle());
  EXPECT_EQ(second->ClearWindow(), second_window->GetWindowHandle());
  EXPECT_EQ(first.use_count(), 3);
  EXPECT_EQ(second.use_count(), 3);
}

ULONG __cdecl DropTraceMessage(TRACEHANDLE, ULONG, LPCGUID, USHORT, ...) { return 0; }

// Every trace site on, as a trace session would turn them on.
class TracingOn {
 public:
  TracingOn() {
    GetTraceApi().trace_message = &DropTraceMessage;
    TraceControlRecord.enable_flags = 0xF;
    TraceControlRecord.enable_level = 3;
    TraceActive = &TraceControlRecord;
  }
  ~TracingOn() {
    TraceActive = reinterpret_cast<TraceControl*>(const_cast<TraceControl**>(&TraceActive));
    GetTraceApi() = DefaultTraceApi();
  }
};

TEST_F(BuildStage2Test, APipeNameWithoutABrowserIdDoesNotStopTheTracedBuild) {
  // Too short to carry a browser id: reading it throws.
  const std::wstring name = L"\\\\.\\pipe\\nuvb" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                                   4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::shared_ptr<BrowserPipeClient> client = BrowserPipeClient::Create(nullptr, std::string(name.begin(), name.end()));
  ASSERT_NE(client, nullptr);

  CefRefPtr<NuvBrowserCefWindow> window;
  {
    TracingOn tracing;
    window = CNuvBrowserBuilder::BuildStage2(GetModuleHandleW(nullptr), client, L"C:\\c");
  }
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(exit_codes.empty());
  EXPECT_EQ(TakeWaitingMessages(window->GetWindowHandle()), std::vector<UINT>{WM_BROWSER_PIPE_CONNECT});
  client->ClearWindow();
  CloseHandle(server);
}

// The host went away during the start-up settings fetch: the fetch's thread met the end while no window was
// set. The instance learns it as a pipe break instead of a connect, and is torn down by it.
TEST_F(BuildStage2Test, APipeThatEndedBeforeTheBuildIsReportedAsAPipeBreak) {
  TestPipeServer server("builder_ended");
  std::shared_ptr<BrowserPipeClient> client = Connect(server);
  ASSERT_NE(client, nullptr);
  server.Close();
  ASSERT_TRUE(Pump(*client->GetPipeClient(), [&] { return !client->GetPipeClient()->IsConnected(); }));

  CefRefPtr<NuvBrowserCefWindow> window =
      CNuvBrowserBuilder::BuildStage2(GetModuleHandleW(nullptr), client, L"C:\\c");
  ASSERT_NE(window, nullptr);
  HWND hwnd = window->GetWindowHandle();
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_USER, 0xFFFF, PM_REMOVE));
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_BROWSER_PIPE_DISCONNECT));
  MSG later;
  EXPECT_FALSE(PeekMessageW(&later, hwnd, WM_USER, 0xFFFF, PM_NOREMOVE));
  DispatchMessageW(&msg);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(exit_codes.empty());
  // Nothing of the instance outlives it: its I/O thread, never started, holds the pipe client no longer.
  window = nullptr;
  EXPECT_EQ(client.use_count(), 1);
}

TEST_F(BuildStage2Test, ARequestWithoutAPipeClientEndsTheProcessWithOne) {
  EXPECT_EQ(CNuvBrowserBuilder::BuildStage2(GetModuleHandleW(nullptr), nullptr, L"C:\\c"), nullptr);
  EXPECT_EQ(exit_codes, std::vector<UINT>{1});
}

TEST(BuildStage1Test, MakesTheApplicationWithOneReference) {
  CefRefPtr<NuvBrowserCefApp> app = CNuvBrowserBuilder::BuildStage1(GetModuleHandleW(nullptr), L"C:\\c");
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->HasOneRef());
  EXPECT_EQ(app->GetBrowserProcessHandler().get(), static_cast<CefBrowserProcessHandler*>(app.get()));
}

}  // namespace
