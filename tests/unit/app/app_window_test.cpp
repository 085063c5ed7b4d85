// The hidden app window and the launch requests carried to it from any thread. The tests share the
// process-wide app window and run in the order written: the first one sees the process before the window
// exists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/nuv_browser_builder.h"
#include "app/nuv_browser_cef_app.h"
#include "browser/nuv_browser_cef_window.h"
#include "channel/browser_pipe_client.h"
#include "foundation/process_exit.h"

namespace {

HINSTANCE TestModule() { return GetModuleHandleW(nullptr); }
const wchar_t kCachePath[] = L"C:\\cache\\user";

// What the app window handed to the builder, in order.
struct Launch {
  HINSTANCE instance;
  BrowserPipeClient* pipe_client;
  std::wstring cache_path;
};
std::vector<Launch> launches;

CefRefPtr<NuvBrowserCefWindow> RecordLaunch(HINSTANCE instance, std::shared_ptr<BrowserPipeClient> pipe_client,
                                            std::wstring cache_path) {
  launches.push_back({instance, pipe_client.get(), cache_path});
  return nullptr;
}

std::vector<UINT> exit_codes;
void RecordExit(UINT code) { exit_codes.push_back(code); }

// A distinct pipe-client identity for each request, never dereferenced; the share it carries belongs to
// `owner`, so the test sees when the app window has let go of it.
std::shared_ptr<BrowserPipeClient> FakeClient(const std::shared_ptr<int>& owner, uintptr_t id) {
  return std::shared_ptr<BrowserPipeClient>(owner, reinterpret_cast<BrowserPipeClient*>(id));
}

// This process's app window; other test programs on the same desktop may have their own.
HWND FindAppWindow() {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kAppWindowClassName, kAppWindowTitle)) != nullptr) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

// Runs the calling thread's messages until done() or the time-out.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(1);
  }
  return true;
}

void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

class AppWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = new NuvBrowserCefApp(TestModule(), kCachePath);
    app_->AddRef();
  }
  void SetUp() override {
    launches.clear();
    exit_codes.clear();
    SetLaunchBuildFunction(&RecordLaunch);
    SetProcessExitHandler(&RecordExit);
  }
  void TearDown() override {
    SetLaunchBuildFunction(nullptr);
    SetProcessExitHandler(nullptr);
  }
  // For a test run on its own.
  static HWND EnsureAppWindow() {
    if (!FindAppWindow()) app_->OnContextInitialized();
    return FindAppWindow();
  }

  static NuvBrowserCefApp* app_;
};
NuvBrowserCefApp* AppWindowTest::app_ = nullptr;

TEST_F(AppWindowTest, RequestsBeforeTheWindowWaitForItAndKeepTheirOrder) {
  ASSERT_EQ(FindAppWindow(), nullptr) << "this test must run first";
  auto owner = std::make_shared<int>(0);
  app_->InitiateLaunch(FakeClient(owner, 0x1001));
  std::thread other([&] { app_->InitiateLaunch(FakeClient(owner, 0x1002)); });
  other.join();
  PumpFor(100);
  EXPECT_TRUE(launches.empty());

  app_->OnContextInitialized();
  HWND window = FindAppWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)), TestModule());
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());

  app_->InitiateLaunch(FakeClient(owner, 0x1003));
  ASSERT_TRUE(PumpUntil([] { return launches.size() == 3; }));
  EXPECT_EQ(launches[0].pipe_client, reinterpret_cast<BrowserPipeClient*>(0x1001));
  EXPECT_EQ(launches[1].pipe_client, reinterpret_cast<BrowserPipeClient*>(0x1002));
  EXPECT_EQ(launches[2].pipe_client, reinterpret_cast<BrowserPipeClient*>(0x1003));
  for (const Launch& launch : launches) {
    EXPECT_EQ(launch.instance, TestModule());
    EXPECT_EQ(launch.cache_path, kCachePath);
  }
  // Every share the requests carried has been dropped.
  EXPECT_EQ(owner.use_count(), 1);
}

TEST_F(AppWindowTest, LaunchesFromOtherThreadsArriveInTheOrderPosted) {
  ASSERT_NE(EnsureAppWindow(), nullptr);
  auto owner = std::make_shared<int>(0);
  constexpr int kPerThread = 50;
  std::atomic<bool> go{false};
  auto post_run = [&](uintptr_t base) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kPerThread; ++i) app_->InitiateLaunch(FakeClient(owner, base + i));
  };
  std::thread first(post_run, 0x10000), second(post_run, 0x20000);
  go = true;
  first.join();
  second.join();
  ASSERT_TRUE(PumpUntil([&] { return launches.size() == 2 * kPerThread; }));

  // Each thread's requests come in its own order; both threads' requests all come.
  uintptr_t next_first = 0x10000, next_second = 0x20000;
  for (const Launch& launch : launches) {
    uintptr_t id = reinterpret_cast<uintptr_t>(launch.pipe_client);
    if (id < 0x20000) {
      EXPECT_EQ(id, next_first++);
    } else {
      EXPECT_EQ(id, next_second++);
    }
  }
  EXPECT_EQ(next_first, 0x10000u + kPerThread);
  EXPECT_EQ(next_second, 0x20000u + kPerThread);
  EXPECT_EQ(owner.use_count(), 1);
}

TEST_F(AppWindowTest, LaunchMessagesThisProcessDidNotPostAreIgnored) {
  HWND window = EnsureAppWindow();
  ASSERT_NE(window, nullptr);
  // A request that looks like one of ours but was never handed to InitiateLaunch: untouched.
  auto owner = std::make_shared<int>(0);
  auto foreign = std::make_unique<std::shared_ptr<BrowserPipeClient>>(FakeClient(owner, 0x3001));
  ASSERT_TRUE(PostMessageW(window, WM_LAUNCH_BROWSER, 0, reinterpret_cast<LPARAM>(foreign.get())));
  ASSERT_TRUE(PostMessageW(window, WM_LAUNCH_BROWSER, 0, 0));
  ASSERT_TRUE(PostMessageW(window, WM_LAUNCH_BROWSER, 0, 0x12345678));
  PumpFor(100);
  EXPECT_TRUE(launches.empty());
  EXPECT_EQ(owner.use_count(), 2);
  EXPECT_EQ(foreign->get(), reinterpret_cast<BrowserPipeClient*>(0x3001));
}

TEST_F(AppWindowTest, ARequestIsTakenOnlyOnce) {
  HWND window = EnsureAppWindow();
  ASSERT_NE(window, nullptr);
  // Catch the request's lParam on its way, then replay it after the app window has taken and freed it.
  auto owner = std::make_shared<int>(0);
  app_->InitiateLaunch(FakeClient(owner, 0x4001));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, window, WM_LAUNCH_BROWSER, WM_LAUNCH_BROWSER, PM_REMOVE));
  DispatchMessageW(&msg);
  ASSERT_EQ(launches.size(), 1u);
  ASSERT_TRUE(PostMessageW(window, WM_LAUNCH_BROWSER, 0, msg.lParam));
  PumpFor(100);
  EXPECT_EQ(launches.size(), 1u);
  EXPECT_EQ(owner.use_count(), 1);
}

TEST_F(AppWindowTest, OtherMessagesGoToTheDefaultProcedure) {
  HWND window = EnsureAppWindow();
  ASSERT_NE(window, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, kAppWindowTitle);
  EXPECT_EQ(SendMessageW(window, WM_USER + 99, 0, 0), 0);
}

// Any program of the session can hand over a name: one whose pipe cannot be connected must not end the
// process with every instance it serves.
TEST_F(AppWindowTest, ALaterStartWhosePipeCannotBeConnectedIsDropped) {
  ASSERT_NE(EnsureAppWindow(), nullptr);
  SetLaunchBuildFunction(nullptr);  // the real builder
  const std::string pipe = "\\\\.\\pipe\\NUVClientSideBrowser_1_7_absent_" + std::to_string(GetCurrentProcessId());
  std::thread listener([&] { app_->LaunchFromPipeName(pipe); });
  listener.join();
  // A request behind it shows that the window has handled everything before it.
  SetLaunchBuildFunction(&RecordLaunch);
  auto owner = std::make_shared<int>(0);
  app_->InitiateLaunch(FakeClient(owner, 0x71));
  ASSERT_TRUE(PumpUntil([] { return !launches.empty(); }));
  EXPECT_TRUE(exit_codes.empty());
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].pipe_client, reinterpret_cast<BrowserPipeClient*>(0x71));
}

TEST_F(AppWindowTest, ALaterStartLaunchesWithAClientOnItsPipe) {
  ASSERT_NE(EnsureAppWindow(), nullptr);
  const std::wstring pipe = L"\\\\.\\pipe\\NUVClientSideBrowser_1_8_test_" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::shared_ptr<BrowserPipeClient> seen;
  static std::shared_ptr<BrowserPipeClient>* seen_slot;
  seen_slot = &seen;
  SetLaunchBuildFunction([](HINSTANCE, std::shared_ptr<BrowserPipeClient> client, std::wstring) {
    *seen_slot = client;
    return CefRefPtr<NuvBrowserCefWindow>();
  });
  std::thread listener([&] { app_->LaunchFromPipeName(std::string(pipe.begin(), pipe.end())); });
  listener.join();
  ASSERT_TRUE(PumpUntil([&] { return seen != nullptr; }));
  EXPECT_EQ(seen->GetPipeName(), std::string(pipe.begin(), pipe.end()));
  EXPECT_TRUE(exit_codes.empty());
  seen.reset();
  CloseHandle(server);
}

}  // namespace
