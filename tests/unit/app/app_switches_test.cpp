// The browser process's Chromium switches and user agent as policy chooses them, over a fake registry.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/nuv_browser_cef_app.h"
#include "foundation/lockdown_policy.h"
#include "include/cef_command_line.h"

namespace {

// DWORD and text values of the policy key per hive; the hive itself serves as the open key's handle.
class FakeRegistry : public KMORegWrapper {
 public:
  using Values = std::map<std::pair<HKEY, std::string>, std::string>;
  explicit FakeRegistry(Values values) : values_(std::move(values)) {}

  // Every hive opens, even one with no values, so a missing setting shows as ERROR_FILE_NOT_FOUND
  // on the read and not as a failed open.
  PolicyKey OpenPolicyKey(HKEY hive, REGSAM) override {
    // The function given with the handle closes nothing: the handle is the predefined hive itself,
    // which was never opened here.
    return PolicyKey(hive, [](HKEY) { return static_cast<long>(ERROR_SUCCESS); });
  }
  // Looks a value up by hive and exact name; letter case counts here, unlike in the real registry.
  // data and size must not be null, since both are used without a check.
  LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) override {
    auto found = values_.find({key, name});
    if (found == values_.end()) return ERROR_FILE_NOT_FOUND;
    const std::string& bytes = found->second;
    // The type follows from the size alone: 4 bytes are a REG_DWORD, so a text of three characters
    // and its terminator would be reported as a number. Keep test texts at another length.
    if (type) *type = bytes.size() == 4 ? REG_DWORD : REG_SZ;
    if (*size < bytes.size()) return ERROR_MORE_DATA;
    std::copy(bytes.begin(), bytes.end(), data);
    *size = static_cast<DWORD>(bytes.size());
    return ERROR_SUCCESS;
  }
  LSTATUS RegQueryValueExW(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) override {
    return ERROR_FILE_NOT_FOUND;
  }

 private:
  Values values_;
};

// The value's bytes in memory order, little-endian on Windows: Dword(0x100) is 00 01 00 00. The
// length is 4 even for zero, which makes the fake report a REG_DWORD.
std::string Dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Text(const std::string& s) { return s + '\0'; }

// A fresh policy that takes ownership of the fake registry and then gets the host's JSON settings,
// so one call sets up both sources a test may mix.
std::unique_ptr<LockdownPolicy> MakePolicy(FakeRegistry::Values values, const std::string& json = "") {
  std::unique_ptr<LockdownPolicy> policy = LockdownPolicy::Create(std::make_unique<FakeRegistry>(std::move(values)));
  policy->SetJsonSettings(json);
  return policy;
}

// The host's settings document with one setting. The name goes in unescaped, so it must hold no
// quote or backslash; the value is written without quotes, so JSON reads it as a number.
std::string JsonNumber(const std::string& name, uint32_t value) {
  return R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[{"config_name":")" + name +
         R"(","config_value":)" + std::to_string(value) + "}]}]}";
}

// The switches as they stand on the command line, in order (the program left out).
std::vector<std::string> Switches(LockdownPolicy& policy) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  AppendBrowserProcessSwitches(policy, command_line);
  std::vector<CefString> argv;
  command_line->GetArgv(argv);
  std::vector<std::string> result;
  for (size_t i = 1; i < argv.size(); ++i) result.push_back(argv[i].ToString());
  return result;
}

const HKEY kHklm = HKEY_LOCAL_MACHINE;
const HKEY kHkcu = HKEY_CURRENT_USER;

// Each group holds the switches of one choice in the order they must be appended, as the vectors
// are compared element by element. The WebRTC setting picks between kMediaOn and kMediaOff.
const std::vector<std::string> kMediaOn = {"--enable-usermedia-screen-capturing"};
const std::vector<std::string> kMediaOff = {"--disable-media-stream", "--disable-usermedia-screen-capturing"};
const std::vector<std::string> kGpuOn = {"--enable-gpu", "--off-screen-rendering-enabled",
                                         "--off-screen-frame-rate=60", "--multi-threaded-message-loop"};
const std::vector<std::string> kGpuOff = {"--disable-gpu", "--off-screen-rendering-disabled"};
const std::vector<std::string> kLogin = {"--disable-chrome-login-prompt"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct SwitchCase {
  // Becomes part of the test's name, so googletest needs it unique and made of letters and digits.
  const char* name;
  FakeRegistry::Values registry;
  std::string json;
  std::vector<std::string> expected;
};

class BrowserProcessSwitchesTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(BrowserProcessSwitchesTest, AppendsThePolicysSwitchesInOrder) {
  const SwitchCase& c = GetParam();
  std::unique_ptr<LockdownPolicy> policy = MakePolicy(c.registry, c.json);
  EXPECT_EQ(Switches(*policy), c.expected);
}

// The expected order is allowed origins, extensions, single process, media, GPU, login prompt. GPU
// and WebRTC are on unless the value is 0, so 2 or 7 leaves them on; single process needs exactly
// 1. Extensions go by bit 0x100 of CustomBrowserLockdown: 0x108 has it, 0x8 does not. A host
// number beats the machine's: GPU 1 in the registry with 0 in the JSON gives kGpuOff.
INSTANTIATE_TEST_SUITE_P(
    Policy, BrowserProcessSwitchesTest,
    testing::Values(
        SwitchCase{"NoValues", {}, "", Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"GpuOff", {{{kHklm, "GPU"}, Dword(0)}}, "", Join({kMediaOn, kGpuOff, kLogin})},
        SwitchCase{"GpuOne", {{{kHklm, "GPU"}, Dword(1)}}, "", Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"GpuTwoCountsAsNotSet", {{{kHklm, "GPU"}, Dword(2)}}, "", Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"GpuPerUserIsNotRead", {{{kHkcu, "GPU"}, Dword(0)}}, "", Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"WebRtcOff", {{{kHklm, "WebRTC"}, Dword(0)}}, "", Join({kMediaOff, kGpuOn, kLogin})},
        SwitchCase{"WebRtcOther", {{{kHklm, "WebRTC"}, Dword(7)}}, "", Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"SingleProcess", {{{kHklm, "SingleProcess"}, Dword(1)}}, "",
                   Join({{"--single-process"}, kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"SingleProcessZero", {{{kHklm, "SingleProcess"}, Dword(0)}}, "", Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"SingleProcessTwo", {{{kHklm, "SingleProcess"}, Dword(2)}}, "", Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"ExtensionsOffFirst", {{{kHklm, "CustomBrowserLockdown"}, Dword(0x100)}}, "",
                   Join({{"--disable-extensions"}, kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"OtherLockdownBitsKeepExtensions", {{{kHklm, "CustomBrowserLockdown"}, Dword(0x8)}}, "",
                   Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"EverythingOff",
                   {{{kHklm, "CustomBrowserLockdown"}, Dword(0x108)},
                    {{kHklm, "RemoteAllowOrigins"}, Text("http://127.0.0.1:9222")},
                    {{kHklm, "SingleProcess"}, Dword(1)},
                    {{kHklm, "WebRTC"}, Dword(0)},
                    {{kHklm, "GPU"}, Dword(0)}},
                   "",
                   Join({{"--remote-allow-origins=http://127.0.0.1:9222", "--disable-extensions", "--single-process"},
                         kMediaOff, kGpuOff, kLogin})},
        SwitchCase{"HostOverridesGpu", {{{kHklm, "GPU"}, Dword(1)}}, JsonNumber("GPU", 0),
                   Join({kMediaOn, kGpuOff, kLogin})},
        SwitchCase{"HostOverridesWebRtc", {}, JsonNumber("WebRTC", 0), Join({kMediaOff, kGpuOn, kLogin})},
        SwitchCase{"HostOverridesSingleProcess", {}, JsonNumber("SingleProcess", 1),
                   Join({{"--single-process"}, kMediaOn, kGpuOn, kLogin})},
        // Which origins may open the debugging port is the administrator's alone.
        SwitchCase{"AllowedOriginsPerUserIgnored", {{{kHkcu, "RemoteAllowOrigins"}, Text("http://a")}}, "",
                   Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"AllowedOriginsFromHostIgnored", {},
                   R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[)"
                   R"({"config_name":"RemoteAllowOrigins","config_value":"http://a"}]}]})",
                   Join({kMediaOn, kGpuOn, kLogin})},
        SwitchCase{"EmptyAllowedOrigins", {{{kHklm, "RemoteAllowOrigins"}, Text("")}}, "",
                   Join({kMediaOn, kGpuOn, kLogin})}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// A command line that refuses every switch, as one that cannot grow would.
class RefusingCommandLine : public CefCommandLine {
 public:
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefCommandLine> Copy() override { return nullptr; }
  void InitFromArgv(int, const char* const*) override {}
  void InitFromString(const CefString&) override {}
  void Reset() override {}
  void GetArgv(std::vector<CefString>&) override {}
  CefString GetCommandLineString() override { return CefString(); }
  CefString GetProgram() override { return CefString(); }
  void SetProgram(const CefString&) override {}
  bool HasSwitches() override { return false; }
  bool HasSwitch(const CefString&) override { return false; }
  CefString GetSwitchValue(const CefString&) override { return CefString(); }
  void GetSwitches(SwitchMap&) override {}
  // Both ways of appending throw, so the test does not depend on whether the first switch carries
  // a value.
  void AppendSwitch(const CefString&) override { throw std::length_error("command line full"); }
  void AppendSwitchWithValue(const CefString&, const CefString&) override {
    throw std::length_error("command line full");
  }
  void RemoveSwitch(const CefString&) override {}
  bool HasArguments() override { return false; }
  void GetArguments(ArgumentList&) override {}
  void AppendArgument(const CefString&) override {}
  void PrependWrapper(const CefString&) override {}

 private:
  IMPLEMENT_REFCOUNTING(RefusingCommandLine);
};

TEST(BrowserProcessSwitchesCallbackTest, NothingThrownEscapesToCef) {
  CefRefPtr<NuvBrowserCefApp> app = new NuvBrowserCefApp(GetModuleHandleW(nullptr), L"");
  // CEF passes an empty process type for the browser process. Every case in the table above
  // appends at least the login prompt switch, so the handler is expected to hit the throw, and
  // must catch it before it reaches its caller.
  EXPECT_NO_THROW(app->OnBeforeCommandLineProcessing(CefString(), new RefusingCommandLine));
}

// 0 and 1 pass through, while another number, a per-user value or a missing one gives -1. That
// third answer lets each setting have its own default, as the switch cases show: not set means on
// for GPU but off for SingleProcess.
TEST(ReadPolicyTest, AnswersZeroOneOrNotSet) {
  std::unique_ptr<LockdownPolicy> policy = MakePolicy({{{kHklm, "A"}, Dword(0)},
                                                       {{kHklm, "B"}, Dword(1)},
                                                       {{kHklm, "C"}, Dword(2)},
                                                       {{kHklm, "D"}, Dword(0xFFFFFFFF)},
                                                       {{kHkcu, "E"}, Dword(1)}});
  EXPECT_EQ(NuvBrowserCefApp::ReadPolicy(*policy, "A"), 0);
  EXPECT_EQ(NuvBrowserCefApp::ReadPolicy(*policy, "B"), 1);
  EXPECT_EQ(NuvBrowserCefApp::ReadPolicy(*policy, "C"), -1);
  EXPECT_EQ(NuvBrowserCefApp::ReadPolicy(*policy, "D"), -1);
  EXPECT_EQ(NuvBrowserCefApp::ReadPolicy(*policy, "E"), -1);
  EXPECT_EQ(NuvBrowserCefApp::ReadPolicy(*policy, "Missing"), -1);
}

TEST(UserAgentTest, SetOnlyWhenPolicyEnablesIt) {
  // The same settings object passes through all three calls, so the enabling call comes last: once
  // the field is filled, a length of zero could no longer be expected from the others.
  CefSettings settings;
  set_cef_user_agent_string(*MakePolicy({}), settings);
  EXPECT_EQ(settings.user_agent.length, 0u);

  set_cef_user_agent_string(*MakePolicy({{{kHklm, "EnableCefUserAgentString"}, Dword(0)}}), settings);
  EXPECT_EQ(settings.user_agent.length, 0u);

  set_cef_user_agent_string(*MakePolicy({{{kHklm, "EnableCefUserAgentString"}, Dword(1)}}), settings);
  // The text is spelled out here, while the next test compares with kOverlayUserAgent, so a
  // changed user agent has to be entered here as well.
  EXPECT_EQ(CefString(&settings.user_agent).ToString(),
            "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/148.0.7778.180 Safari/537.36 OrvaneKMO/2603");
}

TEST(UserAgentTest, HostCanEnableIt) {
  CefSettings settings;
  // With no registry value at all, the host's 1 is enough to set the user agent.
  set_cef_user_agent_string(*MakePolicy({}, JsonNumber("EnableCefUserAgentString", 1)), settings);
  EXPECT_EQ(CefString(&settings.user_agent).ToString(), kOverlayUserAgent);
}

}  // namespace
