// The cache folder's clean-up before CEF starts.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/cache_folders.h"
#include "test_support.h"

namespace {

std::wstring MakeCache(const TempFolder& temp, const std::string& local_state) {
  const std::wstring cache = temp.path() + L"\\user one";
  std::filesystem::create_directories(cache + L"\\Default\\Sessions");
  WriteWholeFile(cache + L"\\Default\\Sessions\\Session_1", "s");
  WriteWholeFile(cache + L"\\Default\\Cookies", "c");
  if (!local_state.empty()) WriteWholeFile(cache + L"\\Local State", local_state);
  return cache;
}

std::string LocalState(const std::string& last_version_json) {
  return R"({"optimization_guide":{"on_device":{"last_version":)" + last_version_json + "}}}";
}

TEST(CacheFolders, ChromiumVersionFromLocalState) {
  struct Case {
    std::string local_state;
    int expected;
  } cases[] = {
      {LocalState(R"("149.0.7800.1")"), 149},
      {LocalState(R"("148")"), 148},
      {LocalState("149"), 0},                 // a number, not a string
      {LocalState(R"("14a.0.1")"), 0},        // a letter in the major part
      {LocalState(R"(".1.2")"), 0},           // empty major part
      {LocalState(R"("99999999999.1")"), 0},  // too large for int
      {R"({"optimization_guide":{"on_device":7}})", 0},
      {"not json", 0},
      {"", 0},  // no file at all
  };
  for (const Case& c : cases) {
    TempFolder temp;
    const std::wstring cache = MakeCache(temp, c.local_state);
    EXPECT_EQ(c.expected, ReadChromiumVersionFromLocalState(cache)) << c.local_state;
  }
}

TEST(CacheFolders, NewerChromiumRemovesTheWholeCacheOthersKeepIt) {
  struct Case {
    const char* version;
    bool removed;
  } cases[] = {{"\"149.0.1.2\"", true}, {"\"148.0.1.2\"", false}, {"\"120.1\"", false}, {"149", false}};
  for (const Case& c : cases) {
    TempFolder temp;
    const std::wstring cache = MakeCache(temp, LocalState(c.version));
    DeleteCacheIfChromeVersionIsNewer(cache);
    EXPECT_EQ(c.removed, !std::filesystem::exists(cache)) << c.version;
  }
}

TEST(CacheFolders, SessionsFolderGoesAndTheRestStays) {
  TempFolder temp;
  const std::wstring cache = MakeCache(temp, LocalState("\"148.0\""));
  DeleteSessionsFolder(cache);
  EXPECT_FALSE(std::filesystem::exists(cache + L"\\Default\\Sessions"));
  EXPECT_TRUE(std::filesystem::exists(cache + L"\\Default\\Cookies"));
  DeleteSessionsFolder(cache);  // nothing left to remove
  DeleteSessionsFolder(L"");
  DeleteCacheIfChromeVersionIsNewer(L"");
}

TEST(CacheFolders, DeleteCacheFolderRemovesTreeWithReadOnlyFiles) {
  TempFolder temp;
  const std::wstring cache = MakeCache(temp, "{}");
  SetFileAttributesW((cache + L"\\Default\\Cookies").c_str(), FILE_ATTRIBUTE_READONLY);
  DeleteCacheFolder(cache);
  EXPECT_FALSE(std::filesystem::exists(cache));
  DeleteCacheFolder(cache);  // already gone
  DeleteCacheFolder(L"");
}

TEST(CacheFolders, RemovalDoesNotFollowALinkOutOfTheTree) {
  TempFolder temp;
  const std::wstring outside = temp.path() + L"\\outside";
  std::filesystem::create_directories(outside);
  WriteWholeFile(outside + L"\\keep.txt", "k");
  const std::wstring cache = MakeCache(temp, "{}");
  if (!CreateSymbolicLinkW((cache + L"\\link").c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "directory links cannot be made here (error " << GetLastError() << ")";
  }
  DeleteCacheFolder(cache);
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_TRUE(std::filesystem::exists(outside + L"\\keep.txt"));
}

TEST(CacheFolders, DefaultProfileFolderUnderUserProfile) {
  std::wstring path = L"prefix:";
  ASSERT_TRUE(GetSOLFilePath(path));
  wchar_t profile[MAX_PATH] = {};
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  EXPECT_EQ(L"prefix:\\\\.\\" + std::wstring(profile) + L"\\AppData\\LocalLow\\Orvane\\NuvBrowserCef\\#SharedObjects",
            path);
}

}  // namespace
