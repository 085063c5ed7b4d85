// Lockdown policy over a fake registry: value names, hives, kinds, defaults and result rules.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_registry.h"
#include "foundation/lockdown_policy.h"

namespace {

// Checks what LockdownPolicy answers for values in a fake registry, for JSON overrides and for
// missing values. A test stores values through registry(), asks policy() and compares; values read
// on demand show a later Set at the next call. Two things are kept instead: the
// CustomBrowserLockdown bits, taken when the policy is made, and the compiled popup list, built at
// the first URL query. Tests on those must store their values before that moment. Otherwise an
// override beats the registry, and a value that cannot be read counts as absent.
HKEY const HKLM = HKEY_LOCAL_MACHINE;
HKEY const HKCU = HKEY_CURRENT_USER;

TEST_F(PolicyTest, SwitchesReadTheirValueUnderTheirHive) {
  struct Case {
    const char* name;
    HKEY hive;
    bool default_value;
    std::function<bool(LockdownPolicy&)> get;
  };
  const Case cases[] = {
      {"EnableDevTools", HKLM, false, [](LockdownPolicy& p) { return p.IsDevToolsEnabled(); }},
      {"EnableCefUserAgentString", HKLM, false, [](LockdownPolicy& p) { return p.ShouldSetCefUserAgentString(); }},
      {"ServerClipboard", HKLM, false, [](LockdownPolicy& p) { return p.IsServerClipboardEnabled(); }},
      {"EnableDebugLogKMO", HKLM, false, [](LockdownPolicy& p) { return p.IsDebugLogEnabled(); }},
      {"DisableServerCertValidation", HKCU, false,
       [](LockdownPolicy& p) { return p.ShouldDisableServerCertValidation(); }},
      {"KMOStoreCEFCacheInMemory", HKCU, false, [](LockdownPolicy& p) { return p.ShouldStoreCefCacheInMemory(); }},
      {"KMOClientScreenshotEnable", HKCU, true, [](LockdownPolicy& p) { return p.IsClientScreenshotEnabled(); }},
  };
  LockdownPolicy& p = policy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY other = c.hive == HKLM ? HKCU : HKLM;
    EXPECT_EQ(c.get(p), c.default_value);
    // The other hive gets the opposite of the default: 0 for KMOClientScreenshotEnable, 1 for the
    // rest. Reading it by mistake would flip the answer. It stays set, so the steps below also
    // show that the right hive alone decides.
    registry().Set(other, c.name, Dword(c.default_value ? 0 : 1));
    EXPECT_EQ(c.get(p), c.default_value) << "read from the wrong hive";
    registry().Set(c.hive, c.name, Dword(0));
    EXPECT_FALSE(c.get(p));
    registry().Set(c.hive, c.name, Dword(2));  // any value but 0 turns it on
    EXPECT_TRUE(c.get(p));
  }
  // Each key the policy opened has to be closed again, or handles would pile up with the queries.
  EXPECT_EQ(registry().opens(), registry().closes());
}

TEST_F(PolicyTest, RemoteDevConsolePortRange) {
  // Ports 1025 to 65535 pass through; 1024 and 65536 lie just outside and give 0, the same answer
  // as an absent value.
  const std::pair<uint32_t, uint32_t> cases[] = {{1024, 0}, {1025, 1025}, {9222, 9222}, {65535, 65535}, {65536, 0}};
  EXPECT_EQ(policy().GetRemoteDevConsolePort(), 0u);
  for (auto [value, port] : cases) {
    registry().Set(HKLM, "RemoteDevConsolePort", Dword(value));
    EXPECT_EQ(policy().GetRemoteDevConsolePort(), port) << value;
  }
}

TEST_F(PolicyTest, ScreenshotNumbersDefaultToTheArgument) {
  // The argument is only a fallback: 40 comes back while nothing is stored, and 75 once 75 is
  // stored.
  EXPECT_EQ(policy().GetClientScreenshotQuality(40), 40u);
  EXPECT_EQ(policy().GetClientScreenshotSyncIntervalMs(1000), 1000u);
  registry().Set(HKCU, "KMOClientScreenshotQuality", Dword(75));
  registry().Set(HKCU, "KMOClientScreenshotSyncIntervalMs", Dword(250));
  EXPECT_EQ(policy().GetClientScreenshotQuality(40), 75u);
  EXPECT_EQ(policy().GetClientScreenshotSyncIntervalMs(1000), 250u);
}

TEST_F(PolicyTest, LockdownBitsAreReadOnceWhenTheObjectIsMade) {
  // 0x108 is 0x100 | 0x8, the two bits asked about below. It has to be stored before policy()
  // makes the object, which takes the bits.
  registry().Set(HKLM, "CustomBrowserLockdown", Dword(0x108));
  LockdownPolicy& p = policy();
  EXPECT_TRUE(p.ShouldDisableJavascript());
  EXPECT_TRUE(p.ShouldDisableExtensions());
  registry().Set(HKLM, "CustomBrowserLockdown", Dword(0));
  p.SetJsonSettings(R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[
      {"config_name":"CustomBrowserLockdown","config_value":0}]}]})");
  EXPECT_TRUE(p.ShouldDisableJavascript());
  EXPECT_TRUE(p.ShouldDisableExtensions());
}

TEST_F(PolicyTest, LockdownBitsSeparately) {
  // The complement of 0x108. A check for any nonzero value, or for a wrong bit, would answer true
  // here.
  registry().Set(HKLM, "CustomBrowserLockdown", Dword(0xFFFFFEF7));  // all bits but the two
  EXPECT_FALSE(policy().ShouldDisableJavascript());
  EXPECT_FALSE(policy().ShouldDisableExtensions());
}

TEST_F(PolicyTest, NumberReadByRegistryKind) {
  struct Case {
    const char* what;
    FakeValue value;
    // Empty means no usable number. That differs from a stored 0, which is an answer and keeps the
    // default from being used.
    std::optional<uint32_t> read;
  };
  // A number is accepted by type and size. Binary bytes fill the result from the low end, so 34 12
  // becomes 0x1234 with the upper half 0; 5 or 8 bytes do not fit and fail. Text fails whatever it
  // says.
  const Case cases[] = {
      {"dword", Dword(7), 7u},
      {"binary of 4 bytes", Bytes(REG_BINARY, {0x01, 0x00, 0x00, 0x00}), 1u},
      {"binary of 2 bytes fills the low bytes", Bytes(REG_BINARY, {0x34, 0x12}), 0x1234u},
      {"qword is too long", Bytes(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}), std::nullopt},
      {"binary of 5 bytes", Bytes(REG_BINARY, {1, 0, 0, 0, 0}), std::nullopt},
      {"text \"0\" is no number", Text("0"), std::nullopt},
      {"text \"1\" is no number", Text("1"), std::nullopt},
      {"expandable text", Text("1", true, REG_EXPAND_SZ), std::nullopt},
      {"multi-string", Wide(std::wstring(L"\0", 1)), std::nullopt},
  };
  for (const Case& c : cases) {
    registry().Set(HKLM, "EnableDevTools", c.value);
    EXPECT_EQ(policy().ReadDwordValueFromRegistry(HKLM, "EnableDevTools"), c.read) << c.what;
    EXPECT_EQ(policy().IsDevToolsEnabled(), c.read.value_or(0) != 0) << c.what;
  }
}

TEST_F(PolicyTest, RegistryNamesIgnoreCaseButOverridesDoNot) {
  registry().Set(HKLM, "enabledevtools", Dword(1));
  EXPECT_TRUE(policy().IsDevToolsEnabled());
  // This name differs from EnableDevTools only in its first letter. Had it matched, its 0 would
  // have beaten the registry's 1.
  policy().SetJsonSettings(R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[
      {"config_name":"enableDevTools","config_value":0}]}]})");
  EXPECT_TRUE(policy().IsDevToolsEnabled());
}

TEST_F(PolicyTest, MissingKeyGivesDefaultsAndIsTriedAgainNextTime) {
  registry().Set(HKLM, "EnableDevTools", Dword(1));
  registry().SetKeyMissing(HKLM, true);
  EXPECT_FALSE(policy().IsDevToolsEnabled());
  EXPECT_EQ(policy().GetDwordValue(HKLM, "SingleProcess", 7), 7u);
  EXPECT_TRUE(policy().GetLocalPopupAcl().empty());
  EXPECT_EQ(policy().GetStringValue(HKLM, "Anything"), "");
  // A failed open must not be remembered: the same policy has to find the stored 1 once the key is
  // back.
  registry().SetKeyMissing(HKLM, false);
  EXPECT_TRUE(policy().IsDevToolsEnabled());
  EXPECT_EQ(registry().opens(), registry().closes());
}

TEST_F(PolicyTest, StringValues) {
  struct Case {
    const char* what;
    FakeValue value;
    std::optional<std::string> read;
  };
  // As long as the read buffer. Without a terminator all 512 bytes are the text; a longer value
  // fails as a whole instead of being cut.
  const std::string full(512, 'p');
  const Case cases[] = {
      {"terminated", Text("C:\\Profiles"), "C:\\Profiles"},
      {"cut at the first NUL", Text(std::string("ab\0cd", 5)), "ab"},
      {"512 bytes without NUL end at the buffer", Text(full, false), full},
      {"longer than the buffer", Text(full + "q"), std::nullopt},
      {"short data without NUL", Text("xyz", false), "xyz"},
  };
  for (const Case& c : cases) {
    registry().Set(HKCU, "KMOProfilePath", c.value);
    EXPECT_EQ(policy().ReadStringValueFromRegistry(HKCU, "KMOProfilePath"), c.read) << c.what;
  }
  registry().Set(HKCU, "KMOProfilePath", Text("D:\\Data\\Nuv"));
  EXPECT_EQ(policy().GetProfilePath(), L"D:\\Data\\Nuv");
  registry().Remove(HKCU, "KMOProfilePath");
  EXPECT_EQ(policy().GetProfilePath(), L"");
}

TEST_F(PolicyTest, MultiStringValues) {
  using List = std::vector<std::wstring>;
  struct Case {
    const char* what;
    FakeValue value;
    std::optional<List> read;
  };
  // Reading splits at NULs and ends at the first empty entry or at the end of the data, so "a",
  // NUL, "bc" gives two entries without a closing NUL. An empty list is a successful read; nullopt
  // means that the type or size was refused.
  const Case cases[] = {
      {"two entries", Wide(std::wstring(L"a\0b\0\0", 5)), List{L"a", L"b"}},
      {"stops at the first empty string", Wide(std::wstring(L"a\0\0b\0\0", 6)), List{L"a"}},
      {"no final terminator", Wide(std::wstring(L"a\0bc", 4)), List{L"a", L"bc"}},
      {"empty value", Wide(L""), List{}},
      {"just a terminator", Wide(std::wstring(L"\0", 1)), List{}},
      {"odd byte count does not fit the even buffer", Bytes(REG_MULTI_SZ, {'a', 0, 'b', 0, 0}), std::nullopt},
      {"a single text is ignored", Wide(std::wstring(L"a\0", 2), REG_SZ), std::nullopt},
  };
  for (const Case& c : cases) {
    registry().Set(HKLM, "LocalPopupAcl", c.value);
    EXPECT_EQ(policy().ReadMultiStringValueFromRegistry(HKLM, L"LocalPopupAcl"), c.read) << c.what;
    EXPECT_EQ(policy().GetLocalPopupAcl(), c.read.value_or(List{})) << c.what;
  }
}

TEST_F(PolicyTest, CacheDeletion) {
  struct Case {
    const char* what;
    std::optional<uint32_t> delete_client_cache;
    std::optional<uint32_t> per_user;
    const wchar_t* session_user;
    bool result;
  };
  // deleteClientCache decides alone whenever it is present, and only exactly 1 deletes. The
  // per-user value counts only when the first is absent and a session user is set, and it must be
  // 1 as well.
  const Case cases[] = {
      {"1 deletes", 1u, std::nullopt, L"", true},
      {"exactly 1: 2 does not", 2u, 1u, L"alice", false},
      {"found 0: the per-user value is not read", 0u, 1u, L"alice", false},
      {"absent: the per-user value decides", std::nullopt, 1u, L"alice", true},
      {"absent: per-user 2 does not", std::nullopt, 2u, L"alice", false},
      {"absent, no session user", std::nullopt, 1u, L"", false},
      {"nothing anywhere", std::nullopt, std::nullopt, L"alice", false},
  };
  for (const Case& c : cases) {
    // Each row gets its own registry and policy, so a value left by an earlier row cannot appear
    // where one should be absent.
    auto registry = std::make_unique<FakeRegistry>();
    if (c.delete_client_cache) registry->Set(HKCU, "deleteClientCache", Dword(*c.delete_client_cache));
    if (c.per_user) registry->Set(HKCU, "deleteClientCacheOverride_alice", Dword(*c.per_user));
    registry->Set(HKLM, "deleteClientCache", Dword(1));  // the machine hive is never asked
    auto p = LockdownPolicy::Create(std::move(registry));
    p->SetSessionUser(c.session_user);
    EXPECT_EQ(p->ShouldDeleteCacheData(), c.result) << c.what;
  }
}

TEST_F(PolicyTest, CacheDeletionPerUserNameIsUtf8AndOverridable) {
  registry().Set(HKCU, "deleteClientCacheOverride_j\xC3\xB6rg", Dword(1));
  policy().SetSessionUser(L"j\u00f6rg");
  EXPECT_TRUE(policy().ShouldDeleteCacheData());
  // The override supplies a found 0 for deleteClientCache, which ends the search before the
  // per-user 1 is reached.
  policy().SetJsonSettings(R"({"platform_configurations":[{"platform":"AllPlatforms","config_settings":[
      {"config_name":"deleteClientCache","config_value":0}]}]})");
  EXPECT_FALSE(policy().ShouldDeleteCacheData());
}

TEST_F(PolicyTest, PopupListMatchesWholeUrls) {
  // The second entry has an unclosed group and does not compile. It is left out without losing the
  // entries around it.
  registry().Set(HKLM, "LocalPopupAcl",
                 MultiSz({L"https://popup\\.example/.*", L"(bad", L"https://other\\.example/x"}));
  EXPECT_TRUE(policy().IsUrlInLocalPopupAcl(L"https://popup.example/window"));
  EXPECT_TRUE(policy().IsUrlInLocalPopupAcl(L"https://other.example/x"));  // after the entry that was skipped
  EXPECT_FALSE(policy().IsUrlInLocalPopupAcl(L"https://other.example/xy"));
  // The allowed address stands only in the query part; a search instead of a full match would
  // accept it.
  EXPECT_FALSE(policy().IsUrlInLocalPopupAcl(L"https://a.com/?https://popup.example/"));
  EXPECT_FALSE(policy().IsUrlInLocalPopupAcl(L"HTTPS://POPUP.EXAMPLE/window"));  // case-sensitive
  // About two million characters: matching that recursed once per character would run out of
  // stack.
  EXPECT_TRUE(policy().IsUrlInLocalPopupAcl(L"https://popup.example/" + std::wstring(2 * 1024 * 1024, L'q')));
}

TEST_F(PolicyTest, PopupListIsCompiledOnceFromTheValuesInForce) {
  // Both sources are filled before the first query, which compiles the list. The override replaces
  // the registry list; the two are not merged.
  policy().SetJsonSettings(R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[
      {"config_name":"LocalPopupAcl","config_value":["https://json\\.example/.*"]}]}]})");
  registry().Set(HKLM, "LocalPopupAcl", MultiSz({L"https://reg\\.example/.*"}));
  EXPECT_TRUE(policy().IsUrlInLocalPopupAcl(L"https://json.example/a"));
  EXPECT_FALSE(policy().IsUrlInLocalPopupAcl(L"https://reg.example/a"));
  const int opens = registry().opens();
  EXPECT_FALSE(policy().IsUrlInLocalPopupAcl(L"https://other.example/"));
  EXPECT_EQ(registry().opens(), opens) << "compiled again";
}

TEST_F(PolicyTest, EmptyOrMissingPopupListMatchesNothing) {
  registry().Set(HKLM, "LocalPopupAcl", Text("https://.*"));  // REG_SZ: ignored
  EXPECT_FALSE(policy().IsUrlInLocalPopupAcl(L"https://a.example/"));
  // An empty list must not turn into an empty pattern, which would fully match an empty URL.
  EXPECT_FALSE(policy().IsUrlInLocalPopupAcl(L""));
}

}  // namespace
