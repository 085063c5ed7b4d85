// Screenshot sync: policy clamping, the scheduler's timing, lost, late and failed DevTools results, two
// managers, visibility and stopping during a capture pass, against the CEF stand-in's real browsers.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_screenshot_sync_manager.h"
#include "browser/devtools_helper.h"
#include "browser/screenshot_scheduler.h"
#include "../browserctrl/browserctrl_fixture.h"
#include "foundation/lockdown_policy.h"
#include "foundation/trace.h"
#include "include/cef_client.h"
#include "include/test/cef_standin_test.h"

namespace {

using browserctrl_test::CapturingPipeClient;
using browserctrl_test::PumpFor;
using browserctrl_test::PumpUntil;
using nuv_browser_cef_tools::BrowserScreenshotSyncManager;
using nuv_browser_cef_tools::DevToolsHelper;
using nuv_browser_cef_tools::ScreenshotScheduler;
using std::chrono::milliseconds;

constexpr char kCapture[] = "Page.captureScreenshot";

// Wraps name/value pairs in the policy's JSON form. An empty list gives an empty config_settings
// array, which the config test uses to see the defaults. Names are pasted in without escaping, so
// they must not contain quotes or backslashes.
std::string Settings(const std::vector<std::pair<std::string, uint32_t>>& values) {
  std::string items;
  for (const auto& [name, value] : values) {
    if (!items.empty()) items += ",";
    items += "{\"config_name\":\"" + name + "\",\"config_value\":" + std::to_string(value) + "}";
  }
  return R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[)" + items + "]}]}";
}

// Writes to the instance shared by the whole process, so the change reaches past the test that
// made it. The fixture's SetUp sets its three values again before each test.
void SetPolicy(const std::vector<std::pair<std::string, uint32_t>>& values) {
  LockdownPolicy::GetInstance()->SetJsonSettings(Settings(values));
}

// Every trace line's argument bytes, so that a test can see what a guard caught.
std::mutex g_trace_mutex;
// Guarded by g_trace_mutex, because lines can come from other threads than the test's. Nothing
// clears it, so a search also sees lines left by earlier tests.
std::vector<std::string> g_trace_lines;
// Kept by SinkRegister so that Environment::SetUp can play the part of ETW and enable the provider
// itself. Null until TraceRegister has run with the sink table in place.
WMIDPREQUEST g_trace_callback = nullptr;
PVOID g_trace_context = nullptr;
ULONG WINAPI SinkRegister(WMIDPREQUEST callback, PVOID context, LPCGUID, ULONG, PTRACE_GUID_REGISTRATION, LPCWSTR,
                          LPCWSTR, PTRACEHANDLE handle) {
  g_trace_callback = callback;
  g_trace_context = context;
  *handle = 1;
  return 0;
}
ULONG WINAPI SinkUnregister(TRACEHANDLE) { return 0; }
// Hands the buffer address back as the logger handle, so the 0x10 passed in Environment::SetUp
// becomes the handle of the session.
TRACEHANDLE WINAPI SinkLogger(PVOID buffer) { return reinterpret_cast<TRACEHANDLE>(buffer); }
UCHAR WINAPI SinkLevel(TRACEHANDLE) { return 3; }
ULONG WINAPI SinkFlags(TRACEHANDLE) { return 0xF; }
// Declared ahead of its body because Environment::SetUp needs its address for the function table.
ULONG __cdecl RecordingSinkMessage(TRACEHANDLE, ULONG, LPCGUID, USHORT, ...);

class Environment : public ::testing::Environment {
 public:
  // The order matters: the sink table goes in before TraceRegister, so that registration reaches
  // SinkRegister and fills g_trace_callback, which the enable call then uses. CEF starts last,
  // with tracing already on.
  void SetUp() override {
    GetTraceApi() = {&SinkRegister, &SinkUnregister, &RecordingSinkMessage, &SinkLogger, &SinkLevel, &SinkFlags};
    TraceRegister();
    ULONG size = 0;
    g_trace_callback(WMI_ENABLE_EVENTS, g_trace_context, &size, reinterpret_cast<PVOID>(0x10));
    browserctrl_test::InitializeCefOnce();
  }
  // The scheduler is shared by all tests, so it is shut down once here, while the trace sinks are
  // still installed. Unregistering also comes before the default table returns, so that it goes to
  // SinkUnregister.
  void TearDown() override {
    ScreenshotScheduler::Instance().Shutdown();
    TraceUnregister();
    GetTraceApi() = DefaultTraceApi();
  }
};
// The initializer runs before main, which is how the environment gets registered without a main of
// its own. GoogleTest owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

ULONG __cdecl RecordingSinkMessage(TRACEHANDLE, ULONG, LPCGUID, USHORT number, ...) {
  // The (pointer, length) pairs of the arguments follow the message number; a null pointer ends them.
  va_list args;
  va_start(args, number);
  std::string line;
  // The length is read only after a non-null pointer, since the closing null has none. An argument
  // of length 0 with a valid pointer does not end the loop. For example, "F\0" and a four-byte
  // integer give 2 + 1 + 4 + 1 = 8 bytes, each argument closed by '|'.
  for (;;) {
    const char* bytes = va_arg(args, const char*);
    if (!bytes) break;
    const size_t length = va_arg(args, size_t);
    line.append(bytes, length);
    line.push_back('|');
  }
  va_end(args);
  // Taken only once the line is complete, so tracing threads hold each other up just for the push.
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  g_trace_lines.push_back(std::move(line));
  return 0;
}

// Searches the raw argument bytes, so it finds narrow text only: wide text has a zero byte after
// each ASCII character and would not match.
bool TracedText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  for (const std::string& line : g_trace_lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Counts the captures asked for; can hold the scheduler's worker inside a pass.
class CountingHelper : public DevToolsHelper {
 public:
  // Atomic because the scheduler's worker writes them while the test thread polls them.
  std::atomic<int> requests{0};
  std::atomic<int> quality{0};
  // When set, RequestScreenshot signals |entered| and waits for |release| (worker thread).
  HANDLE entered = nullptr;
  // The test creates and closes both events, and must set both before StartSync, since the worker
  // reads them without a lock.
  HANDLE release = nullptr;
  std::atomic<bool> left{false};

  // Counts before it blocks, so a test can see a request whose pass is still held. The real
  // request is then made through the base class.
  bool RequestScreenshot(CefRefPtr<CefBrowserHost> host, int q) override {
    ++requests;
    quality = q;
    if (entered) {
      SetEvent(entered);
      // The limit of 10 s lets a failed test come to an end instead of leaving the worker stuck
      // for good.
      WaitForSingleObject(release, 10000);
    }
    const bool result = DevToolsHelper::RequestScreenshot(host, q);
    // Set after the base call has returned, so a true value proves that the held request ran to
    // its end.
    left = true;
    return result;
  }
};

// CefClient's default getters return no handler, so the browser runs without any callbacks into
// the test's own code.
class NoHandlersClient : public CefClient {
  IMPLEMENT_REFCOUNTING(NoHandlersClient);
};

// A steady clock that only moves when told to.
struct ManualClock {
  // Starts at the real steady time and then stands still. Atomic because the clock may be read on
  // the worker while the test advances it.
  std::atomic<int64_t> now_ns{std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count()};
  // The returned function keeps a pointer to this object, so the clock must outlive the manager.
  // The tests declare the clock first, which destroys it last.
  BrowserScreenshotSyncManager::Clock Function() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now_ns.load())); };
  }
  void Advance(std::chrono::nanoseconds d) { now_ns += d.count(); }
};

class ScreenshotSyncTest : public ::testing::Test {
 protected:
  // The 40 ms interval keeps passes frequent, so that tests which wait for several of them stay
  // short.
  void SetUp() override {
    SetPolicy({{"KMOClientScreenshotEnable", 1}, {"KMOClientScreenshotSyncIntervalMs", 40},
               {"KMOClientScreenshotQuality", 40}});
    parent_ = CreateWindowExW(0, L"STATIC", L"screenshots", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 400, 300,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    browser_ = NewBrowser();
    ASSERT_TRUE(browser_);
  }

  // Runs after the test's own managers are gone. The canned DevTools behaviour is reset because it
  // would carry over to the next test, and the messages are pumped until no browser is left, since
  // closing finishes asynchronously.
  void TearDown() override {
    cef_standin_test::ResetDevToolsMethod(kCapture);
    browser_ = nullptr;
    DestroyWindow(parent_);
    EXPECT_TRUE(PumpUntil([] { return cef_standin_test::GetBrowsers().empty(); }));
  }

  CefRefPtr<CefBrowser> NewBrowser() {
    CefWindowInfo info;
    info.SetAsChild(parent_, CefRect(0, 0, 200, 120));
    return CefBrowserHost::CreateBrowserSync(info, new NoHandlersClient, "about:blank", CefBrowserSettings(),
                                             nullptr, nullptr);
  }

  // The screenshot messages queued on |client|.
  static std::vector<hostsim::Pdu> Screenshots(CapturingPipeClient& client) {
    // Collects copies, so a caller that wants to keep a reference into a message must first store
    // the message itself.
    std::vector<hostsim::Pdu> found;
    for (const hostsim::Pdu& pdu : client.Sent()) {
      if (pdu.name == "json" && pdu.json && pdu.json->find("\"cmd\":\"setClientScreenshot\"") != std::string::npos) {
        found.push_back(pdu);
      }
    }
    return found;
  }

  HWND parent_ = nullptr;
  CefRefPtr<CefBrowser> browser_;
  std::shared_ptr<CapturingPipeClient> client_ = std::make_shared<CapturingPipeClient>();
};

TEST(ScreenshotConfig, IntervalHasAFloorAndQualityIsClampedAsASignedNumber) {
  struct Case {
    std::vector<std::pair<std::string, uint32_t>> policy;
    uint32_t interval_ms;
    uint32_t quality;
  };
  // Missing values give 1000 ms and quality 40. Intervals under 33 are raised to 33, and quality
  // is held between 1 and 100. 0xFFFFFFFF reads as -1 when signed and so becomes 1; clamped as
  // unsigned it would become 100.
  const Case cases[] = {
      {{}, 1000, 40},
      {{{"KMOClientScreenshotSyncIntervalMs", 10}}, 33, 40},
      {{{"KMOClientScreenshotSyncIntervalMs", 33}}, 33, 40},
      {{{"KMOClientScreenshotSyncIntervalMs", 250}}, 250, 40},
      {{{"KMOClientScreenshotQuality", 0}}, 1000, 1},
      {{{"KMOClientScreenshotQuality", 1}}, 1000, 1},
      {{{"KMOClientScreenshotQuality", 100}}, 1000, 100},
      {{{"KMOClientScreenshotQuality", 150}}, 1000, 100},
      {{{"KMOClientScreenshotQuality", 0xFFFFFFFF}}, 1000, 1},
  };
  for (const Case& c : cases) {
    // A new policy for each case keeps values of an earlier case, or of the shared instance, out
    // of the result.
    std::unique_ptr<LockdownPolicy> policy = LockdownPolicy::Create(std::make_unique<KMORegWrapper>());
    policy->SetJsonSettings(Settings(c.policy));
    const BrowserScreenshotSyncManager::Config config = BrowserScreenshotSyncManager::ReadConfigFromRegistry(policy.get());
    EXPECT_EQ(config.interval_ms, c.interval_ms) << Settings(c.policy);
    EXPECT_EQ(config.quality, c.quality) << Settings(c.policy);
  }
}

TEST_F(ScreenshotSyncTest, StartedManagerSendsTheScreenshotMessageAtOnceWithTheBrowsersIdentifier) {
  SetPolicy({{"KMOClientScreenshotSyncIntervalMs", 60000}, {"KMOClientScreenshotQuality", 70}});
  BrowserScreenshotSyncManager manager;
  ASSERT_TRUE(manager.StartSync(browser_->GetHost(), browser_->GetIdentifier(), client_));
  // The registration wakes the worker: no wait for the (long) interval.
  ASSERT_TRUE(PumpUntil([&] { return !Screenshots(*client_).empty(); }));
  const hostsim::Pdu shot = Screenshots(*client_).front();
  EXPECT_EQ(shot.browser_id, browser_->GetIdentifier());
  const std::string& json = *shot.json;
  // rfind with position 0 can match only at the very start, so this is a prefix test. Together
  // with the tail check it fixes everything in the message except the image data.
  EXPECT_EQ(json.rfind("{\"b64dataBytes\":\"/9j/", 0), 0u) << json.substr(0, 40);
  const std::string tail = "\",\"cmd\":\"setClientScreenshot\",\"source\":\"client\"}";
  // Without this check the subtraction below could wrap around for a short message and make substr
  // throw.
  ASSERT_GT(json.size(), tail.size());
  EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
  const std::vector<nlohmann::json> calls = browserctrl_test::RecordedCalls("CefBrowserHost::ExecuteDevToolsMethod");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["method"], kCapture);
  EXPECT_EQ(calls.back()["message_id"], 0);
  EXPECT_EQ(calls.back()["params"], (nlohmann::json{{"format", "jpeg"}, {"quality", 70}}));
  EXPECT_EQ(ScreenshotScheduler::Instance().interval_ms(), 60000u);
  manager.StopSync();
  EXPECT_EQ(manager.browser_id(), -1);
}

// The two null arguments are tried while the policy still allows screenshots, so those refusals
// can only be due to the argument. The policy is switched off afterwards for the third case.
TEST_F(ScreenshotSyncTest, PolicyOffOrSomethingMissingStartsNothing) {
  const size_t registered = ScreenshotScheduler::Instance().registered_count();
  scoped_refptr<CountingHelper> helper(new CountingHelper);
  BrowserScreenshotSyncManager manager(helper);
  EXPECT_FALSE(manager.StartSync(nullptr, 1, client_));
  EXPECT_FALSE(manager.StartSync(browser_->GetHost(), 1, nullptr));
  SetPolicy({{"KMOClientScreenshotEnable", 0}});
  EXPECT_FALSE(manager.StartSync(browser_->GetHost(), browser_->GetIdentifier(), client_));
  EXPECT_FALSE(manager.running());
  // Compared with the count taken at the start, not with zero, because the scheduler is shared by
  // the whole process.
  EXPECT_EQ(ScreenshotScheduler::Instance().registered_count(), registered);
  PumpFor(milliseconds(300));
  EXPECT_EQ(helper->requests, 0);
  EXPECT_TRUE(client_->Sent().empty());
}

TEST_F(ScreenshotSyncTest, ResultsWithoutAnImageSendNothingAndFreeTheNextPass) {
  // The first column is the success flag, the second the result text: a failed call, a result with
  // no data, one with empty data, and one whose data is not a string.
  const char* const results[][2] = {{"0", R"({"code":-32000,"message":"Unable to capture screenshot"})"},
                                    {"1", "{}"},
                                    {"1", R"({"data":""})"},
                                    {"1", R"({"data":12})"}};
  for (const auto& result : results) {
    SCOPED_TRACE(result[1]);
    cef_standin_test::SetDevToolsMethodResult(kCapture, result[0][0] == '1', result[1]);
    scoped_refptr<CountingHelper> helper(new CountingHelper);
    BrowserScreenshotSyncManager manager(helper);
    ASSERT_TRUE(manager.StartSync(browser_->GetHost(), browser_->GetIdentifier(), client_));
    // Each result clears the capture in flight, so every pass asks again.
    EXPECT_TRUE(PumpUntil([&] { return helper->requests >= 3; }));
    manager.StopSync();
    EXPECT_TRUE(Screenshots(*client_).empty());
  }
}

// The result never arrives, so only the age of the request can free the manager. Real time does
// not count here: the manual clock stands still while PumpFor lets about seven passes of 40 ms go
// by.
TEST_F(ScreenshotSyncTest, LostResultIsAskedForAgainOnlyAfterThirtySeconds) {
  cef_standin_test::SetDevToolsMethodDropped(kCapture, true);
  ManualClock clock;
  scoped_refptr<CountingHelper> helper(new CountingHelper);
  BrowserScreenshotSyncManager manager(helper);
  // Set before StartSync, so that the first request is already stamped with the manual time.
  manager.SetClockForTesting(clock.Function());
  ASSERT_TRUE(manager.StartSync(browser_->GetHost(), browser_->GetIdentifier(), client_));
  ASSERT_TRUE(PumpUntil([&] { return helper->requests == 1; }));
  PumpFor(milliseconds(300));
  EXPECT_EQ(helper->requests, 1) << "skipped while in flight";
  clock.Advance(std::chrono::seconds(30));
  PumpFor(milliseconds(300));
  EXPECT_EQ(helper->requests, 1) << "exactly 30 s is not yet lost";
  // One nanosecond more makes the age greater than 30 s, which shows that the limit itself is
  // excluded.
  clock.Advance(std::chrono::nanoseconds(1));
  EXPECT_TRUE(PumpUntil([&] { return helper->requests == 2; }));
  // The repeated request is dropped as well, so it is in flight in its turn.
  EXPECT_TRUE(manager.capture_in_flight());
  EXPECT_TRUE(Screenshots(*client_).empty());
}

TEST_F(ScreenshotSyncTest, LateResultStillSendsItsMessageAfterTheRequestWasRepeated) {
  // The delay is 1500 ms of real time, long enough for a pass 40 ms later to repeat the request
  // before the first result comes.
  cef_standin_test::SetDevToolsMethodDelay(kCapture, 1500);
  ManualClock clock;
  scoped_refptr<CountingHelper> helper(new CountingHelper);
  BrowserScreenshotSyncManager manager(helper);
  manager.SetClockForTesting(clock.Function());
  ASSERT_TRUE(manager.StartSync(browser_->GetHost(), browser_->GetIdentifier(), client_));
  ASSERT_TRUE(PumpUntil([&] { return helper->requests == 1; }));
  // The result takes "31 seconds": the next pass asks again before it comes.
  clock.Advance(std::chrono::seconds(31));
  ASSERT_TRUE(PumpUntil([&] { return helper->requests == 2; }));
  EXPECT_TRUE(Screenshots(*client_).empty());
  // Two messages mean that the late result was sent too and not thrown away in favour of the
  // repeated one.
  EXPECT_TRUE(PumpUntil([&] { return Screenshots(*client_).size() >= 2; }));
  // Each result freed the manager: the passes go on.
  EXPECT_TRUE(PumpUntil([&] { return helper->requests >= 3; }));
}

TEST_F(ScreenshotSyncTest, HiddenManagerAsksForNothingUntilShownAgain) {
  scoped_refptr<CountingHelper> helper(new CountingHelper);
  BrowserScreenshotSyncManager manager(helper);
  ASSERT_TRUE(manager.StartSync(browser_->GetHost(), browser_->GetIdentifier(), client_));
  ASSERT_TRUE(PumpUntil([&] { return helper->requests >= 1; }));
  // SetEnabled returns the state before the call: true here, and false when the manager is shown
  // again below.
  EXPECT_TRUE(manager.SetEnabled(false));
  // A capture asked for before hiding may still be running, so the count is taken only after it
  // has ended.
  ASSERT_TRUE(PumpUntil([&] { return !manager.capture_in_flight(); }));
  const int hidden_at = helper->requests;
  PumpFor(milliseconds(400));
  EXPECT_EQ(helper->requests, hidden_at);
  EXPECT_FALSE(manager.SetEnabled(true));
  EXPECT_TRUE(PumpUntil([&] { return helper->requests > hidden_at; }));
}

TEST_F(ScreenshotSyncTest, SecondManagerSetsTheIntervalOfBoth) {
  CefRefPtr<CefBrowser> second = NewBrowser();
  ASSERT_TRUE(second);
  auto second_client = std::make_shared<CapturingPipeClient>();
  SetPolicy({{"KMOClientScreenshotSyncIntervalMs", 5000}});
  scoped_refptr<CountingHelper> first_helper(new CountingHelper);
  BrowserScreenshotSyncManager first(first_helper);
  ASSERT_TRUE(first.StartSync(browser_->GetHost(), browser_->GetIdentifier(), client_));
  // Waiting for the capture to end leaves the 5 s interval as the only thing that holds back the
  // first manager's next request.
  ASSERT_TRUE(PumpUntil([&] { return first_helper->requests == 1 && !first.capture_in_flight(); }));

  SetPolicy({{"KMOClientScreenshotSyncIntervalMs", 50}});
  // A manager given no helper still captures, as the message on second_client shows below.
  BrowserScreenshotSyncManager last(nullptr);
  ASSERT_TRUE(last.StartSync(second->GetHost(), second->GetIdentifier(), second_client));
  EXPECT_EQ(ScreenshotScheduler::Instance().interval_ms(), 50u);
  // At 5 s a pass, four more requests would take 20 s.
  EXPECT_TRUE(PumpUntil([&] { return first_helper->requests >= 5; }, std::chrono::seconds(4)));
  ASSERT_TRUE(PumpUntil([&] { return !Screenshots(*second_client).empty(); }));
  EXPECT_EQ(Screenshots(*second_client).front().browser_id, second->GetIdentifier());
  EXPECT_EQ(Screenshots(*client_).front().browser_id, browser_->GetIdentifier());
  first.StopSync();
  last.StopSync();
}

TEST_F(ScreenshotSyncTest, StopDuringAPassReturnsOnlyAfterThePassAndLaterResultsAreDropped) {
  scoped_refptr<CountingHelper> helper(new CountingHelper);
  // Both events are manual-reset: once release is set it stays set, so a later request would not
  // block again.
  helper->entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  helper->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BrowserScreenshotSyncManager manager(helper);
  ASSERT_TRUE(manager.StartSync(browser_->GetHost(), browser_->GetIdentifier(), client_));
  // From here on the worker sits inside RequestScreenshot, so the stop below is sure to fall in
  // the middle of a pass.
  ASSERT_EQ(WaitForSingleObject(helper->entered, 10000), WAIT_OBJECT_0);

  std::atomic<bool> released{false};
  // A second thread has to let the worker go, because StopSync blocks this one. If StopSync came
  // back early, released would still be false, as the thread sleeps 300 ms first.
  std::thread releaser([&] {
    Sleep(300);
    released = true;
    SetEvent(helper->release);
  });
  manager.StopSync();
  EXPECT_TRUE(released);
  EXPECT_TRUE(helper->left) << "the pass had ended";
  releaser.join();

  // A result that CEF still delivers after the stop finds no callback: nothing is sent, nothing thrown.
  const std::string result = R"({"data":"QUJD"})";
  helper->OnDevToolsMethodResult(browser_, 5, true, result.data(), result.size());
  // Also leaves time for the result of the released request itself, which must be dropped just
  // like the one delivered by hand.
  PumpFor(milliseconds(300));
  EXPECT_TRUE(Screenshots(*client_).empty());
  EXPECT_FALSE(TracedText("bad_function_call"));
  // Closed only after StopSync, when the worker no longer waits on them.
  CloseHandle(helper->entered);
  CloseHandle(helper->release);
}

}  // namespace
