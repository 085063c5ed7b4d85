// The command-line forms of the real NuvBrowserCef.exe, each started as its own process.
#include <windows.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin_record.h"
#include "test_support.h"

namespace {

// Quoted because the folder may contain spaces; callers append their arguments after the closing
// quote.
std::wstring Exe() { return L"\"" + Widen(BinDir()) + L"\\NuvBrowserCef.exe\""; }

// Returns the first call of that name, or nullptr. The pointer leads into |calls|, so the vector
// must outlive it and stay unchanged.
const nlohmann::json* FindCall(const std::vector<nlohmann::json>& calls, const std::string& name) {
  for (const nlohmann::json& call : calls) {
    if (call.value("call", "") == name) return &call;
  }
  return nullptr;
}

// A machine-wide policy value for the lifetime of the object; writing under HKEY_LOCAL_MACHINE
// needs the rights for it. The destructor removes the value but leaves the key, and a value that
// was there before is not restored.
class PolicyValue {
 public:
  PolicyValue(const wchar_t* name, DWORD value) : name_(name) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\NuvMediaStream", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key_, nullptr);
    RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  ~PolicyValue() {
    RegDeleteValueW(key_, name_);
    RegCloseKey(key_);
  }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object, as a literal does.
  const wchar_t* name_;
  HKEY key_ = nullptr;
};

// A per-user policy value (REG_SZ or REG_DWORD), removed again when the object goes.
class UserPolicyValue {
 public:
  UserPolicyValue(const wchar_t* name, const std::wstring& text) : name_(name) {
    Open();
    // The registry wants the size in bytes with the terminator: "abc" is (3 + 1) * 2 = 8.
    RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  UserPolicyValue(const wchar_t* name, DWORD value) : name_(name) {
    Open();
    RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  ~UserPolicyValue() {
    RegDeleteValueW(key_, name_);
    RegCloseKey(key_);
  }

 private:
  // Opens the key, or creates it if it is not there yet.
  void Open() {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Orvane\\NuvMediaStream", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key_, nullptr);
  }
  const wchar_t* name_;
  HKEY key_ = nullptr;
};

std::string Narrow(const std::wstring& text) {
  // With a length of -1 the terminator is counted as well: "user1" gives 6, and the last resize
  // brings the string back to 5.
  std::string out(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// The settings CefInitialize was called with, in a browser-process start with a session user.
nlohmann::json SettingsOfStart(const std::wstring& arguments) {
  // A fresh folder for each start, so the record holds the calls of this process alone.
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  RunProcess(Exe() + L" " + arguments, {L"CEF_STANDIN_LOG=" + record});
  const std::vector<nlohmann::json> calls = RecordedCalls(record);
  const nlohmann::json* init = FindCall(calls, "CefInitialize");
  // Becomes a JSON null, which the callers catch with is_object() before they read any setting.
  if (!init) return nullptr;
  return init->contains("settings") ? (*init)["settings"] : *init;
}

TEST(RunMainE2E, SessionUserGetsItsCacheFolderUnderTheProfileCleanedBeforeCefStarts) {
  TempFolder profile(L"profile dir");
  UserPolicyValue profile_path(L"KMOProfilePath", profile.path());
  const std::wstring cache = profile.path() + L"\\user1";
  struct Case {
    const char* stored_version;
    bool cache_kept;
  } cases[] = {{"149.0.7000.1", false}, {"148.0.7778.180", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_version);
    // The start before may have removed these files, so each case lays them out again.
    std::filesystem::create_directories(cache + L"\\Default\\Sessions");
    WriteWholeFile(cache + L"\\Default\\Sessions\\Session_1", "x");
    WriteWholeFile(cache + L"\\kept", "x");
    WriteWholeFile(cache + L"\\Local State", std::string(R"({"optimization_guide":{"on_device":{"last_version":")") +
                                                  c.stored_version + "\"}}}");
    const nlohmann::json settings = SettingsOfStart(L"NoHostPipe_3 user1");
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value("cache_path", std::string()), Narrow(cache));
    EXPECT_EQ(settings.value("persist_session_cookies", 0), 1);
    EXPECT_FALSE(std::filesystem::exists(cache + L"\\Default\\Sessions"));
    // Sessions goes in both cases, but the rest of the folder depends on the stored version: with
    // 149.0.7000.1 "kept" is deleted too, with 148.0.7778.180 it stays.
    EXPECT_EQ(std::filesystem::exists(cache + L"\\kept"), c.cache_kept);
  }

  // Kept in memory: no cache folder at all.
  UserPolicyValue in_memory(L"KMOStoreCEFCacheInMemory", 1);
  // The profile path policy is still set here, so this also shows that the in-memory policy wins
  // over it.
  const nlohmann::json settings = SettingsOfStart(L"NoHostPipe_4 user1");
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings.value("cache_path", std::string()), "");
  EXPECT_EQ(settings.value("persist_session_cookies", 0), 0);
}

// The session user names a folder under the profile folder: a name that leads elsewhere (or to the profile
// folder itself) keeps the cache in memory, and nothing outside the user's own folder is cleaned up.
TEST(RunMainE2E, SessionUserThatIsNoPlainFolderNameKeepsTheCacheInMemory) {
  TempFolder temp(L"refused user");
  const std::wstring profile = temp.path() + L"\\profile";
  UserPolicyValue profile_path(L"KMOProfilePath", profile);
  const std::wstring victim = temp.path() + L"\\victim";
  // Both folders get the Sessions tree that a start cleans up in a user's cache folder, so a
  // clean-up in the wrong place would be noticed.
  for (const std::wstring& folder : {victim, profile}) {
    std::filesystem::create_directories(folder + L"\\Default\\Sessions");
    WriteWholeFile(folder + L"\\Default\\Sessions\\Session_1", "x");
  }
  // From the profile folder, "..\victim" leads to its neighbour, the empty name and "." to the
  // profile folder itself, and "a/..\..\victim" goes down one level and up two to the neighbour
  // again, with mixed separators.
  for (const wchar_t* user : {L"..\\victim", L"\"\"", L".", L"a/..\\..\\victim"}) {
    SCOPED_TRACE(Narrow(user));
    const nlohmann::json settings = SettingsOfStart(std::wstring(L"NoHostPipe_5 ") + user);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value("cache_path", std::string()), "");
    EXPECT_EQ(settings.value("persist_session_cookies", 0), 0);
    EXPECT_TRUE(std::filesystem::exists(victim + L"\\Default\\Sessions\\Session_1"));
    EXPECT_TRUE(std::filesystem::exists(profile + L"\\Default\\Sessions\\Session_1"));
  }
}

// Without any argument the process ends with 0, unlike a start with a pipe name that no host
// serves, which ends with 1.
TEST(RunMainE2E, NoArgumentEndsWithZero) { EXPECT_EQ(0u, RunProcess(Exe())); }

TEST(RunMainE2E, DeleteCacheModeRemovesTheTreeAfterAWait) {
  TempFolder temp(L"cache del");
  const std::wstring folder = temp.path() + L"\\user cache";
  std::filesystem::create_directories(folder + L"\\Default\\Sessions");
  WriteWholeFile(folder + L"\\Default\\Sessions\\s1", "x");
  WriteWholeFile(folder + L"\\Local State", "{}");
  // The second spelling shows that the case of the mode word does not matter.
  for (const wchar_t* mode : {L"deleteClientCache", L"DELETEclientCACHE"}) {
    // The first round removed the folder, so the second needs a new one, this time empty.
    std::filesystem::create_directories(folder);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(0u, RunProcess(Exe() + L" " + mode + L" \"" + folder + L"\""));
    // Only a lower limit: the measured time includes starting and ending the process.
    EXPECT_GE(GetTickCount64() - start, 1900u);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "mode " << mode;
  }
}

TEST(RunMainE2E, SubProcessEndsWithTheSubProcessCode) {
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  // The stand-in's sub-process ends with the code this variable gives it.
  EXPECT_EQ(7u, RunProcess(Exe() + L" --type=gpu-process",
                           {L"CEF_STANDIN_LOG=" + record, L"CEF_STANDIN_SUBPROCESS_EXIT_CODE=7"}));
  const std::vector<nlohmann::json> calls = RecordedCalls(record);
  const nlohmann::json* execute = FindCall(calls, "CefExecuteProcess");
  ASSERT_NE(nullptr, execute);
  // A sub-process must end after CefExecuteProcess without going on to start a browser.
  EXPECT_EQ(nullptr, FindCall(calls, "CefInitialize"));
}

TEST(RunMainE2E, BrowserProcessInitialisesCefWithLocaleAndDebuggingPort) {
  // Declared before the process is started and alive until the test ends, so the policy is in
  // place when it is read.
  PolicyValue port(L"RemoteDevConsolePort", 9333);
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  // No host serves this pipe: the first launch carries no pipe client, which ends the process with 1.
  EXPECT_EQ(1u, RunProcess(Exe() + L" NoHostPipe_1", {L"CEF_STANDIN_LOG=" + record}));
  const std::vector<nlohmann::json> calls = RecordedCalls(record);
  const nlohmann::json* init = FindCall(calls, "CefInitialize");
  ASSERT_NE(nullptr, init);
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
  char narrow[LOCALE_NAME_MAX_LENGTH] = {};
  WideCharToMultiByte(CP_UTF8, 0, locale, -1, narrow, sizeof(narrow), nullptr, nullptr);
  // Accepts the settings nested under "settings" or directly in the call. The reference leads into
  // |calls|.
  const nlohmann::json& settings = init->contains("settings") ? (*init)["settings"] : *init;
  EXPECT_EQ(narrow, settings.value("locale", std::string()));
  EXPECT_EQ(narrow, settings.value("accept_language_list", std::string()));
  EXPECT_EQ(9333, settings.value("remote_debugging_port", 0));
  // The command line names no session user, so there is no cache folder; an absent and an empty
  // path both count as that.
  EXPECT_FALSE(settings.contains("cache_path") && !settings["cache_path"].get<std::string>().empty());
}

TEST(RunMainE2E, DebuggingPortOutsideRangeIsZero) {
  PolicyValue port(L"RemoteDevConsolePort", 1024);
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  RunProcess(Exe() + L" NoHostPipe_2", {L"CEF_STANDIN_LOG=" + record});
  const std::vector<nlohmann::json> calls = RecordedCalls(record);
  const nlohmann::json* init = FindCall(calls, "CefInitialize");
  ASSERT_NE(nullptr, init);
  const nlohmann::json& settings = init->contains("settings") ? (*init)["settings"] : *init;
  // 1024 is refused, whereas the test above gets 9333 through. A record without the setting also
  // reads as 0 here.
  EXPECT_EQ(0, settings.value("remote_debugging_port", 0));
}

TEST(RunMainE2E, ModeWordWithoutFolderStartsABrowserProcess) {
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  // Without a folder after it, the mode word gets the same outcome as an unserved pipe name: CEF
  // is initialised and the process ends with 1.
  EXPECT_EQ(1u, RunProcess(Exe() + L" deleteClientCache", {L"CEF_STANDIN_LOG=" + record}));
  const std::vector<nlohmann::json> calls = RecordedCalls(record);
  EXPECT_NE(nullptr, FindCall(calls, "CefInitialize"));
}

}  // namespace
