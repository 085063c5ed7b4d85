// The host's client-settings JSON as overrides of policy values.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_registry.h"
#include "foundation/lockdown_policy.h"

namespace {

HKEY const HKLM = HKEY_LOCAL_MACHINE;
HKEY const HKCU = HKEY_CURRENT_USER;

// One settings text with the given entries ("platform" and "config_settings" pairs as raw JSON).
std::string Settings(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text = R"({"platform_configurations":[)";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) text += ",";
    text += R"({"platform":")" + entries[i].first + R"(","config_settings":)" + entries[i].second + "}";
  }
  return text + "]}";
}
std::string Item(const std::string& name, const std::string& value) {
  return R"({"config_name":")" + name + R"(","config_value":)" + value + "}";
}

TEST_F(PolicyTest, NumberOverrideWinsOverTheRegistry) {
  registry().Set(HKLM, "EnableDevTools", Dword(0));
  registry().Set(HKLM, "EnableDebugLogKMO", Dword(0));
  policy().SetJsonSettings(Settings({{"WindowsCef", "[" + Item("EnableDevTools", "1") + "," +
                                                         Item("EnableDebugLogKMO", "1") + "]"}}));
  EXPECT_TRUE(policy().IsDevToolsEnabled());
  EXPECT_TRUE(policy().IsDebugLogEnabled());
}

TEST_F(PolicyTest, OnlyThisSystemsPlatformsCount) {
  const std::pair<const char*, bool> cases[] = {
      {"WindowsCef", true}, {"AllPlatforms", true}, {"windowscef", false}, {"ALLPLATFORMS", false},
      {"MacCef", false},    {"", false},
  };
  for (auto [platform, taken] : cases) {
    auto p = LockdownPolicy::Create(std::make_unique<FakeRegistry>());
    p->SetJsonSettings(Settings({{platform, "[" + Item("EnableDevTools", "1") + "]"}}));
    EXPECT_EQ(p->IsDevToolsEnabled(), taken) << platform;
  }
}

TEST_F(PolicyTest, ValueKindsChooseTheMap) {
  struct Case {
    const char* value;
    std::optional<uint32_t> number;
    std::string text;
  };
  const Case cases[] = {
      {"40", 40u, ""},
      {"-1", 0xFFFFFFFFu, ""},
      {"4294967295", 0xFFFFFFFFu, ""},
      {"4294967301", 5u, ""},  // the low 32 bits
      {"true", std::nullopt, ""},
      {"1.5", std::nullopt, ""},
      {"1e2", std::nullopt, ""},
      {"null", std::nullopt, ""},
      {"{}", std::nullopt, ""},
      {R"("7")", std::nullopt, "7"},  // a string override that no number getter reads
  };
  for (const Case& c : cases) {
    auto p = LockdownPolicy::Create(std::make_unique<FakeRegistry>());
    p->SetJsonSettings(Settings({{"WindowsCef", "[" + Item("KMOClientScreenshotQuality", c.value) + "]"}}));
    EXPECT_EQ(p->GetClientScreenshotQuality(12345), c.number.value_or(12345)) << c.value;
    EXPECT_EQ(p->GetStringValue(HKCU, "KMOClientScreenshotQuality"), c.text) << c.value;
  }
}

TEST_F(PolicyTest, TextAndListOverrides) {
  registry().Set(HKLM, "LocalPopupAcl", MultiSz({L"https://reg\\.example/.*"}));
  policy().SetJsonSettings(Settings({{"AllPlatforms", "[" + Item("KMOProfilePath", R"("E:\\Pr\u00f6file")") + "," +
                                                          Item("LocalPopupAcl", R"(["a", "b"])") + "," +
                                                          Item("LocalPopupAcl", R"(["https://j\\.example/.*"])") +
                                                          "]"}}));
  EXPECT_EQ(policy().GetProfilePath(), L"E:\\Pr\u00f6file");
  EXPECT_EQ(policy().GetLocalPopupAcl(), std::vector<std::wstring>{L"https://j\\.example/.*"});
  EXPECT_TRUE(policy().IsUrlInLocalPopupAcl(L"https://j.example/x"));
  EXPECT_FALSE(policy().IsUrlInLocalPopupAcl(L"https://reg.example/x"));
}

TEST_F(PolicyTest, LastOneWins) {
  const std::string all = "[" + Item("EnableDevTools", "0") + "]";
  const std::string windows = "[" + Item("EnableDevTools", "1") + "]";
  auto p = LockdownPolicy::Create(std::make_unique<FakeRegistry>());
  p->SetJsonSettings(Settings({{"AllPlatforms", all}, {"WindowsCef", windows}}));
  EXPECT_TRUE(p->IsDevToolsEnabled());
  p = LockdownPolicy::Create(std::make_unique<FakeRegistry>());
  p->SetJsonSettings(Settings({{"WindowsCef", windows}, {"AllPlatforms", all}}));
  EXPECT_FALSE(p->IsDevToolsEnabled());
  // Settings given as an object are taken in member-name order: "a" before "z".
  p = LockdownPolicy::Create(std::make_unique<FakeRegistry>());
  p->SetJsonSettings(Settings(
      {{"WindowsCef", R"({"z":)" + Item("EnableDevTools", "1") + R"(,"a":)" + Item("EnableDevTools", "0") + "}"}}));
  EXPECT_TRUE(p->IsDevToolsEnabled());
}

TEST_F(PolicyTest, WrongShapeEndsTheCallAndKeepsWhatWasStored) {
  const std::string first = Item("EnableDevTools", "1");
  const std::string later = "[" + Item("ServerClipboard", "1") + "]";
  const std::string cases[] = {
      "[" + first + R"(,{"config_name":5,"config_value":1}])",
      "[" + first + R"(,{"config_name":"LocalPopupAcl","config_value":["a",1]}])",
      "[" + first + R"(,{"config_value":1}])",
      "[" + first + R"(,{"config_name":"X"}])",
      "[" + first + ",7]",
  };
  for (const std::string& settings : cases) {
    auto p = LockdownPolicy::Create(std::make_unique<FakeRegistry>());
    p->SetJsonSettings(Settings({{"WindowsCef", settings}, {"WindowsCef", later}}));
    EXPECT_TRUE(p->IsDevToolsEnabled()) << settings;
    EXPECT_FALSE(p->IsServerClipboardEnabled()) << settings;
    EXPECT_TRUE(p->GetLocalPopupAcl().empty()) << settings;
  }
}

TEST_F(PolicyTest, TextsThatStoreNothing) {
  const char* cases[] = {
      "",
      "   ",
      "{",
      "null",
      "{}",
      "[]",
      R"({"platform_configurations":null})",
      R"({"platform_configurations":{}})",
      R"({"platform_configurations":{"x":1}})",
      R"({"platform_configurations":5})",
      R"({"platform_configurations":"WindowsCef"})",
      R"({"platform_configurations":[null]})",
      R"({"platform_configurations":[{"config_settings":[{"config_name":"EnableDevTools","config_value":1}]}]})",
      R"({"platform_configurations":[{"platform":"WindowsCef"}]})",
      R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":null}]})",
      // No comments in the strict syntax.
      R"({/* c */"platform_configurations":[{"platform":"WindowsCef","config_settings":[{"config_name":"EnableDevTools","config_value":1}]}]})",
  };
  for (const char* text : cases) {
    auto p = LockdownPolicy::Create(std::make_unique<FakeRegistry>());
    p->SetJsonSettings(text);
    EXPECT_FALSE(p->IsDevToolsEnabled()) << text;
  }
}

}  // namespace
