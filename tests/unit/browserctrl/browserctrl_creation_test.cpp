// What the control asks CEF for when it creates the main browser: window, browser settings, request
// context and the renderer's extra info, as the stand-in records them. Policy is read once per process
// and the page-bridge script lies beside the executable, so each case runs a copy of this binary in a
// folder of its own, with the policy values set in the registry for it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browserctrl_fixture.h"
#include "foundation/text_util.h"
#include "test_support.h"

namespace browserctrl_test {
namespace {

// Set only for the child process. It picks the case to check and makes the parent tests skip
// themselves there, so a child does not start children.
constexpr wchar_t kChildModeVariable[] = L"NUV_BROWSERCTRL_CREATION_CHILD";
constexpr wchar_t kPolicyKey[] = L"Software\\Orvane\\NuvMediaStream";

std::wstring ChildMode() {
  wchar_t mode[64];
  const DWORD length = GetEnvironmentVariableW(kChildModeVariable, mode, 64);
  // On success the returned length leaves out the terminator; a missing variable gives 0 and one
  // too long for the buffer gives the size needed, 64 or more. Both count as no mode.
  return length > 0 && length < 64 ? std::wstring(mode, length) : std::wstring();
}

// One HKLM policy value, put back as it was when the object goes.
class PolicyValue {
 public:
  // The first query fetches type and size, the second the data into a buffer of that size.
  // RRF_NOEXPAND keeps an expandable string in its raw form, so it can be put back unchanged.
  // Writing under HKLM needs the rights for it; without them the EXPECT fails.
  PolicyValue(const wchar_t* name, DWORD type, const void* data, DWORD size) : name_(name) {
    DWORD old_type = 0;
    DWORD old_size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kPolicyKey, name_, RRF_RT_ANY | RRF_NOEXPAND, &old_type, nullptr,
                     &old_size) == ERROR_SUCCESS) {
      old_.emplace(old_size);
      RegGetValueW(HKEY_LOCAL_MACHINE, kPolicyKey, name_, RRF_RT_ANY | RRF_NOEXPAND, &old_type, old_->data(),
                   &old_size);
      old_type_ = old_type;
    }
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, name_, type, data, size), ERROR_SUCCESS);
  }
  ~PolicyValue() {
    // An empty optional means the value did not exist and is deleted again; a value that existed
    // with no data is still written back.
    if (old_) {
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, name_, old_type_, old_->data(),
                      static_cast<DWORD>(old_->size()));
    } else {
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, name_);
    }
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object, as a literal does.
  const wchar_t* name_;
  std::optional<std::vector<BYTE>> old_;
  DWORD old_type_ = 0;
};

// Runs this test binary's child case from a copy in |folder| and returns its exit code.
std::optional<uint32_t> RunChild(const TempFolder& folder, const std::wstring& mode) {
  namespace fs = std::filesystem;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The child looks for its script beside its own executable, so the copy in |folder| decides what
  // it finds.
  const fs::path exe = fs::path(folder.path()) / fs::path(self).filename();
  std::error_code error;
  fs::copy_file(self, exe, fs::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << error.message();
  // The copied program needs its DLLs beside it to start.
  for (const fs::directory_entry& entry : fs::directory_iterator(Widen(BinDir()))) {
    if (entry.path().extension() == L".dll") {
      fs::copy_file(entry.path(), fs::path(folder.path()) / entry.path().filename(),
                    fs::copy_options::overwrite_existing, error);
    }
  }
  // The quotes keep a path with spaces in one piece, and the filter leaves the child just its own
  // case.
  const std::wstring command = L"\"" + exe.wstring() + L"\" --gtest_filter=BrowserCreationChild.*";
  // |mode| must not be empty: the child would skip its case and still exit with 0. The record goes
  // into the same folder, so runs do not mix their calls.
  return RunProcess(command, {std::wstring(kChildModeVariable) + L"=" + mode,
                              L"CEF_STANDIN_LOG=" + folder.path() + L"\\record.jsonl"});
}

nlohmann::json OnlyCall(const std::string& call) {
  std::vector<nlohmann::json> calls = RecordedCalls(call);
  EXPECT_EQ(calls.size(), 1u) << call;
  // An empty list has already failed the count check; the empty object avoids indexing into it.
  return calls.empty() ? nlohmann::json::object() : calls[0];
}

// The child side: one instance creates its main browser; the case checks the record it leaves.
TEST(BrowserCreationChild, CreatesTheMainBrowser) {
  const std::wstring mode = ChildMode();
  if (mode.empty() || mode == L"two") GTEST_SKIP() << "runs only as a child of BrowserCreationTest";
  const bool with_policy = mode == L"policy";
  InitializeCefOnce();
  auto client = std::make_shared<CapturingPipeClient>();
  Instance instance(client, false, with_policy ? L"C:\\nuv\\cache\\user" : L"");
  SetWindowPos(instance.hwnd(), nullptr, 0, 0, 420, 300, SWP_NOZORDER | SWP_NOMOVE);
  RECT client_rect{};
  GetClientRect(instance.hwnd(), &client_rect);
  ASSERT_TRUE(instance.CreateMainBrowser());

  const nlohmann::json create = OnlyCall("CefBrowserHost::CreateBrowser");
  const nlohmann::json& window_info = create["window_info"];
  EXPECT_EQ(window_info.value("style", 0u), 0x56010000u);
  EXPECT_EQ(window_info.value("ex_style", 0u), 0u);
  EXPECT_EQ(window_info["bounds"].value("x", -1), client_rect.left);
  EXPECT_EQ(window_info["bounds"].value("y", -1), client_rect.top);
  EXPECT_EQ(window_info["bounds"].value("width", -1), client_rect.right - client_rect.left);
  EXPECT_EQ(window_info["bounds"].value("height", -1), client_rect.bottom - client_rect.top);
  EXPECT_EQ(window_info.value("parent_window", 0ull), reinterpret_cast<uintptr_t>(instance.hwnd()));
  EXPECT_FALSE(window_info.contains("windowless_rendering_enabled"));
  EXPECT_FALSE(window_info.contains("runtime_style"));
  EXPECT_EQ(create.value("url", "?"), "");
  EXPECT_EQ(create.value("request_context", ""), "own");

  const nlohmann::json& settings = create["settings"];
  const nlohmann::json& extra = create["extra_info"];
  const nlohmann::json context = OnlyCall("CefRequestContext::CreateContext");
  EXPECT_EQ(context.value("handler", false), true);
  if (with_policy) {
    // Everything else stays at CEF's defaults.
    EXPECT_EQ(settings, (nlohmann::json{{"javascript", STATE_DISABLED}}));
    EXPECT_EQ(extra["VDIWebview"], "var a = 1;var b = 2;");
    EXPECT_EQ(extra["ServerClipboardEnabled"], true);
    EXPECT_EQ(extra["LocalPopupAcl"], (nlohmann::json{"https://popup\\.test/.*", "about:blank"}));
    EXPECT_EQ(context["settings"].value("cache_path", ""), "C:\\nuv\\cache\\user");
    EXPECT_EQ(context["settings"].value("persist_session_cookies", 0), 1);
  } else {
    EXPECT_TRUE(settings.empty()) << settings.dump();
    EXPECT_EQ(extra["VDIWebview"], "");
    EXPECT_EQ(extra["ServerClipboardEnabled"], false);
    EXPECT_EQ(extra["LocalPopupAcl"], nlohmann::json::array());
    EXPECT_FALSE(context["settings"].contains("cache_path"));
    EXPECT_FALSE(context["settings"].contains("persist_session_cookies"));
  }
}

// Each instance has a request context of its own, so on CEF each instance's browsers get a renderer process
// of their own; the stand-in runs one renderer for all. That shows nothing different as long as every
// instance of a process gives the renderer the same configuration, which the renderer keeps per process.
TEST(BrowserCreationChild, InstancesOfAProcessGiveTheRendererOneConfiguration) {
  if (ChildMode() != L"two") GTEST_SKIP() << "runs only as a child of BrowserCreationTest";
  InitializeCefOnce();
  Instance first(std::make_shared<CapturingPipeClient>(), false);
  ASSERT_TRUE(first.CreateMainBrowser());
  Instance second(std::make_shared<CapturingPipeClient>(), false);
  ASSERT_TRUE(second.CreateMainBrowser());
  const std::vector<nlohmann::json> creations = RecordedCalls("CefBrowserHost::CreateBrowser");
  ASSERT_EQ(creations.size(), 2u);
  EXPECT_EQ(RecordedCalls("CefRequestContext::CreateContext").size(), 2u);
  EXPECT_EQ(creations[0].value("request_context", ""), "own");
  EXPECT_EQ(creations[1].value("request_context", ""), "own");
  EXPECT_EQ(creations[0]["extra_info"], creations[1]["extra_info"]);
  EXPECT_EQ(creations[1]["extra_info"]["ServerClipboardEnabled"], true);
}

TEST(BrowserCreationTest, TwoInstancesGiveTheRendererOneConfiguration) {
  if (!ChildMode().empty()) GTEST_SKIP();
  TempFolder folder(L"browserctrl_two");
  ASSERT_TRUE(WriteWholeFile(folder.path() + L"\\VDIWebview.js", "var shared = 1;"));
  const DWORD clipboard_on = 1;
  PolicyValue clipboard(L"ServerClipboard", REG_DWORD, &clipboard_on, sizeof(clipboard_on));
  EXPECT_EQ(RunChild(folder, L"two"), std::optional<uint32_t>(0));
}

TEST(BrowserCreationTest, DefaultsWithoutPolicyScriptOrCache) {
  if (!ChildMode().empty()) GTEST_SKIP();
  TempFolder folder(L"browserctrl_defaults");
  // Exit code 0 means that the child's checks all passed; any other code, or no code at all, fails
  // here.
  EXPECT_EQ(RunChild(folder, L"defaults"), std::optional<uint32_t>(0));
}

TEST(BrowserCreationTest, PolicyScriptAndCacheReachTheBrowser) {
  if (!ChildMode().empty()) GTEST_SKIP();
  TempFolder folder(L"browserctrl_policy");
  // Script and policy have to be in place before the child starts, because it reads the policy
  // once.
  ASSERT_TRUE(WriteWholeFile(folder.path() + L"\\VDIWebview.js", "var a = 1;\r\nvar b = 2;\n"));
  const DWORD javascript_off = 0x8;
  const DWORD clipboard_on = 1;
  // Each entry ends with its own zero and the literal's hidden terminator closes the list, as
  // REG_MULTI_SZ requires; sizeof counts them all.
  const wchar_t acl[] = L"https://popup\\.test/.*\0about:blank\0";
  // The three objects live until the child has finished, then put the old values back in reverse
  // order.
  PolicyValue lockdown(L"CustomBrowserLockdown", REG_DWORD, &javascript_off, sizeof(javascript_off));
  PolicyValue clipboard(L"ServerClipboard", REG_DWORD, &clipboard_on, sizeof(clipboard_on));
  PolicyValue popup_acl(L"LocalPopupAcl", REG_MULTI_SZ, acl, sizeof(acl));
  EXPECT_EQ(RunChild(folder, L"policy"), std::optional<uint32_t>(0));
}

}  // namespace
}  // namespace browserctrl_test
