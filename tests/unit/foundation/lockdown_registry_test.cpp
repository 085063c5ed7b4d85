// Lockdown policy and log redaction against the real registry of the Wine prefix. Writes policy values
// under HKLM and HKCU, so it runs alone, and puts back what it changed.
#include <windows.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/lockdown_policy.h"
#include "foundation/redact.h"

namespace {

// Runs the policy and the log redaction against real registry values under this one key.
// ScopedPolicyValue writes a value and restores the old state on destruction, so it must outlive
// the policy calls that depend on it. Tests with RealPolicy make policies of their own; the last
// test uses the object shared by the process, which the redaction also asks. Lockdown bits have to
// be written before a policy is made, while the debug-log switch and the cache-deletion values are
// read at each call.
constexpr wchar_t kPolicyKey[] = L"Software\\Orvane\\NuvMediaStream";

// Sets one policy value for the life of the object, then restores the earlier value (or its absence).
class ScopedPolicyValue {
 public:
  ScopedPolicyValue(HKEY hive, const std::wstring& name, DWORD type, const void* data, DWORD size)
      : hive_(hive), name_(name) {
    // Opens the key, or creates it if missing. The handle stays open because Set and the
    // destructor need it.
    EXPECT_EQ(RegCreateKeyExW(hive, kPolicyKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    DWORD old_size = 0;
    // The first query has no buffer and gives only the size; the second fetches the data. The type
    // is saved too, so an earlier value of another type is restored as it was.
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &old_type_, nullptr, &old_size) == ERROR_SUCCESS) {
      old_data_.resize(old_size);
      had_value_ = RegQueryValueExW(key_, name.c_str(), nullptr, &old_type_, old_data_.data(), &old_size) ==
                   ERROR_SUCCESS;
    }
    Set(type, data, size);
  }
  ~ScopedPolicyValue() {
    if (had_value_) {
      RegSetValueExW(key_, name_.c_str(), 0, old_type_, old_data_.data(), static_cast<DWORD>(old_data_.size()));
    } else {
      RegDeleteValueW(key_, name_.c_str());
    }
    RegCloseKey(key_);
  }
  // Replaces only the test's value. The saved one is untouched, so the destructor still restores
  // what the constructor found.
  void Set(DWORD type, const void* data, DWORD size) {
    EXPECT_EQ(RegSetValueExW(key_, name_.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  void SetDword(DWORD value) { Set(REG_DWORD, &value, sizeof(value)); }

  static std::unique_ptr<ScopedPolicyValue> Dword(HKEY hive, const std::wstring& name, DWORD value) {
    return std::make_unique<ScopedPolicyValue>(hive, name, REG_DWORD, &value, sizeof(value));
  }
  static std::unique_ptr<ScopedPolicyValue> Text(HKEY hive, const std::wstring& name, DWORD type,
                                                 const std::wstring& data) {
    // The size covers exactly the characters in data, in bytes, so a terminator is written only if
    // the caller put it there.
    return std::make_unique<ScopedPolicyValue>(hive, name, type, data.data(),
                                               static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  }

 private:
  HKEY hive_;
  std::wstring name_;
  HKEY key_ = nullptr;
  // Tells a value that existed and is written back from one that did not and is deleted.
  bool had_value_ = false;
  DWORD old_type_ = REG_NONE;
  std::vector<BYTE> old_data_;
};

// Ends each entry with a NUL and the list with one more: "a" and "b" become a, NUL, b, NUL, NUL.
std::wstring MultiSz(std::initializer_list<std::wstring> entries) {
  std::wstring data;
  for (const std::wstring& entry : entries) data += entry + L'\0';
  return data + L'\0';
}

std::unique_ptr<LockdownPolicy> RealPolicy() { return LockdownPolicy::Create(std::make_unique<KMORegWrapper>()); }

TEST(LockdownRegistry, NumbersByRegistryKind) {
  const BYTE four[] = {1, 0, 0, 0};
  const BYTE eight[] = {1, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    DWORD type;
    const void* data;
    DWORD size;
    bool enabled;
  };
  // The texts take 4 bytes, a digit and its terminator in UTF-16, which is exactly the size of a
  // DWORD, so only the type tells them from a number. The qword is refused although it holds 1.
  const Case cases[] = {
      {"binary of 4 bytes", REG_BINARY, four, 4, true},
      {"qword", REG_QWORD, eight, 8, false},
      {"text \"1\"", REG_SZ, L"1", 4, false},
      {"text \"0\"", REG_SZ, L"0", 4, false},
  };
  for (const Case& c : cases) {
    // Destroyed at the end of each pass, so the next row saves the original value again and not
    // this row's.
    ScopedPolicyValue value(HKEY_LOCAL_MACHINE, L"EnableDevTools", c.type, c.data, c.size);
    EXPECT_EQ(RealPolicy()->IsDevToolsEnabled(), c.enabled) << c.what;
  }
  auto port = ScopedPolicyValue::Dword(HKEY_LOCAL_MACHINE, L"RemoteDevConsolePort", 9222);
  EXPECT_EQ(RealPolicy()->GetRemoteDevConsolePort(), 9222u);
}

TEST(LockdownRegistry, LockdownBits) {
  auto bits = ScopedPolicyValue::Dword(HKEY_LOCAL_MACHINE, L"CustomBrowserLockdown", 0x108);
  auto policy = RealPolicy();
  EXPECT_TRUE(policy->ShouldDisableJavascript());
  EXPECT_TRUE(policy->ShouldDisableExtensions());
}

TEST(LockdownRegistry, TextsAndLists) {
  auto path = ScopedPolicyValue::Text(HKEY_CURRENT_USER, L"KMOProfilePath", REG_SZ, std::wstring(L"C:\\Nuv\\P\0", 9));
  auto popup = ScopedPolicyValue::Text(HKEY_LOCAL_MACHINE, L"LocalPopupAcl", REG_MULTI_SZ,
                                       MultiSz({L"https://a\\.example/.*", L"(bad", L"https://b\\.example/"}));
  auto policy = RealPolicy();
  EXPECT_EQ(policy->GetProfilePath(), L"C:\\Nuv\\P");
  // The getter returns the list as stored, with the entry that does not compile; only URL matching
  // leaves it out.
  EXPECT_EQ(policy->GetLocalPopupAcl(),
            (std::vector<std::wstring>{L"https://a\\.example/.*", L"(bad", L"https://b\\.example/"}));
  EXPECT_TRUE(policy->IsUrlInLocalPopupAcl(L"https://a.example/x"));
  EXPECT_TRUE(policy->IsUrlInLocalPopupAcl(L"https://b.example/"));
  EXPECT_FALSE(policy->IsUrlInLocalPopupAcl(L"https://b.example/x"));

  // 22 bytes are 10 characters and the terminator, 2 bytes each.
  popup->Set(REG_SZ, L"https://.*", 22);
  EXPECT_TRUE(RealPolicy()->GetLocalPopupAcl().empty());
  popup->Set(REG_MULTI_SZ, L"", 0);
  EXPECT_TRUE(RealPolicy()->GetLocalPopupAcl().empty());
}

TEST(LockdownRegistry, CacheDeletionForTheSessionUser) {
  const std::wstring user = L"nuvtest" + std::to_wstring(GetCurrentProcessId());
  auto per_user = ScopedPolicyValue::Dword(HKEY_CURRENT_USER, L"deleteClientCacheOverride_" + user, 1);
  auto policy = RealPolicy();
  policy->SetSessionUser(user);
  // Holds only while the user hive has no deleteClientCache value, since a found one decides
  // alone, as the 2 below shows.
  EXPECT_TRUE(policy->ShouldDeleteCacheData());
  auto global = ScopedPolicyValue::Dword(HKEY_CURRENT_USER, L"deleteClientCache", 2);
  EXPECT_FALSE(policy->ShouldDeleteCacheData());
}

// The process-wide object and the redaction that asks it. One test, since the object is made once
// per process and its overrides cannot be taken back.
TEST(LockdownRegistry, ProcessWideObjectAndRedaction) {
  // 0x8 is the JavaScript bit alone. It must be written before the first GetInstance call, which
  // takes the bits for the rest of the process.
  auto bits = ScopedPolicyValue::Dword(HKEY_LOCAL_MACHINE, L"CustomBrowserLockdown", 0x8);
  auto debug_log = ScopedPolicyValue::Dword(HKEY_LOCAL_MACHINE, L"EnableDebugLogKMO", 0);

  // Made once, even when several threads ask first.
  std::vector<LockdownPolicy*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that no longer grows, so no lock is needed; the
  // joins come before the results are read.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = LockdownPolicy::GetInstance(); });
  for (std::thread& t : threads) t.join();
  for (LockdownPolicy* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(LockdownPolicy::GetInstance(), seen[0]);

  EXPECT_TRUE(LockdownPolicy::GetInstance()->ShouldDisableJavascript());
  EXPECT_FALSE(LockdownPolicy::GetInstance()->ShouldDisableExtensions());
  // 0x100 lacks the JavaScript bit, so a second read would turn the answer to false.
  bits->SetDword(0x100);
  EXPECT_TRUE(LockdownPolicy::GetInstance()->ShouldDisableJavascript()) << "lockdown bits read again";

  // Redacted text is 20 stars whatever the input, so its length does not show either, even for an
  // empty string.
  const std::string stars(20, '*');
  const std::wstring wide_stars(20, L'*');
  EXPECT_EQ(RedactForLog("https://a.example/secret?token=1"), stars);
  EXPECT_EQ(RedactForLog(""), stars);
  EXPECT_EQ(RedactForLogW(L"https://a.example/"), wide_stars);

  debug_log->SetDword(1);
  EXPECT_EQ(RedactForLog("https://a.example/secret"), "https://a.example/secret");
  EXPECT_EQ(RedactForLogW(L"https://a.example/"), L"https://a.example/");
  EXPECT_EQ(RedactForLog(""), "");

  debug_log->SetDword(0);
  EXPECT_EQ(RedactForLog("x"), stars);
  // The registry still says 0 here, so the plain "x" below can only come from the override.
  LockdownPolicy::GetInstance()->SetJsonSettings(
      R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[)"
      R"({"config_name":"EnableDebugLogKMO","config_value":1}]}]})");
  EXPECT_EQ(RedactForLog("x"), "x");
}

}  // namespace
