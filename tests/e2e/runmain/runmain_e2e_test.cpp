// The command-line forms of the real NuvBrowserCef.exe, each started as its own process.
#include <windows.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace {

std::wstring Exe() { return L"\"" + Widen(BinDir()) + L"\\NuvBrowserCef.exe\""; }

// The stand-in's record of CEF calls, one JSON object a line.
std::vector<nlohmann::json> ReadRecord(const std::wstring& path) {
  std::vector<nlohmann::json> calls;
  std::istringstream lines(ReadWholeFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) calls.push_back(nlohmann::json::parse(line));
  }
  return calls;
}

const nlohmann::json* FindCall(const std::vector<nlohmann::json>& calls, const std::string& name) {
  for (const nlohmann::json& call : calls) {
    if (call.value("call", "") == name) return &call;
  }
  return nullptr;
}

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
  const wchar_t* name_;
  HKEY key_ = nullptr;
};

TEST(RunMainE2E, NoArgumentEndsWithZero) { EXPECT_EQ(0u, RunProcess(Exe())); }

TEST(RunMainE2E, DeleteCacheModeRemovesTheTreeAfterAWait) {
  TempFolder temp(L"cache del");
  const std::wstring folder = temp.path() + L"\\user cache";
  std::filesystem::create_directories(folder + L"\\Default\\Sessions");
  WriteWholeFile(folder + L"\\Default\\Sessions\\s1", "x");
  WriteWholeFile(folder + L"\\Local State", "{}");
  for (const wchar_t* mode : {L"deleteClientCache", L"DELETEclientCACHE"}) {
    std::filesystem::create_directories(folder);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(0u, RunProcess(Exe() + L" " + mode + L" \"" + folder + L"\""));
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
  const std::vector<nlohmann::json> calls = ReadRecord(record);
  const nlohmann::json* execute = FindCall(calls, "CefExecuteProcess");
  ASSERT_NE(nullptr, execute);
  EXPECT_EQ(nullptr, FindCall(calls, "CefInitialize"));
}

TEST(RunMainE2E, BrowserProcessInitialisesCefWithLocaleAndDebuggingPort) {
  PolicyValue port(L"RemoteDevConsolePort", 9333);
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  // No host serves this pipe: the first launch carries no pipe client, which ends the process with 1.
  EXPECT_EQ(1u, RunProcess(Exe() + L" NoHostPipe_1", {L"CEF_STANDIN_LOG=" + record}));
  const std::vector<nlohmann::json> calls = ReadRecord(record);
  const nlohmann::json* init = FindCall(calls, "CefInitialize");
  ASSERT_NE(nullptr, init);
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
  char narrow[LOCALE_NAME_MAX_LENGTH] = {};
  WideCharToMultiByte(CP_UTF8, 0, locale, -1, narrow, sizeof(narrow), nullptr, nullptr);
  const nlohmann::json& settings = init->contains("settings") ? (*init)["settings"] : *init;
  EXPECT_EQ(narrow, settings.value("locale", std::string()));
  EXPECT_EQ(narrow, settings.value("accept_language_list", std::string()));
  EXPECT_EQ(9333, settings.value("remote_debugging_port", 0));
  EXPECT_FALSE(settings.contains("cache_path") && !settings["cache_path"].get<std::string>().empty());
}

TEST(RunMainE2E, DebuggingPortOutsideRangeIsZero) {
  PolicyValue port(L"RemoteDevConsolePort", 1024);
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  RunProcess(Exe() + L" NoHostPipe_2", {L"CEF_STANDIN_LOG=" + record});
  const std::vector<nlohmann::json> calls = ReadRecord(record);
  const nlohmann::json* init = FindCall(calls, "CefInitialize");
  ASSERT_NE(nullptr, init);
  const nlohmann::json& settings = init->contains("settings") ? (*init)["settings"] : *init;
  EXPECT_EQ(0, settings.value("remote_debugging_port", 0));
}

TEST(RunMainE2E, ModeWordWithoutFolderStartsABrowserProcess) {
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  EXPECT_EQ(1u, RunProcess(Exe() + L" deleteClientCache", {L"CEF_STANDIN_LOG=" + record}));
  const std::vector<nlohmann::json> calls = ReadRecord(record);
  EXPECT_NE(nullptr, FindCall(calls, "CefInitialize"));
}

}  // namespace
