// The cache folder's clean-up before CEF starts.
#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <cwctype>
#include <string>

#include <gtest/gtest.h>

#include "app/cache_folders.h"
#include "test_support.h"

namespace {

// Cuts each wide character to one char, so text beyond ASCII comes out mangled; it serves failure
// messages only.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Builds a cache folder whose name holds a blank, with a session file and a cookie file in it. An
// empty |local_state| means that no Local State file is written at all.
std::wstring MakeCache(const TempFolder& temp, const std::string& local_state) {
  const std::wstring cache = temp.path() + L"\\user one";
  std::filesystem::create_directories(cache + L"\\Default\\Sessions");
  WriteWholeFile(cache + L"\\Default\\Sessions\\Session_1", "s");
  WriteWholeFile(cache + L"\\Default\\Cookies", "c");
  if (!local_state.empty()) WriteWholeFile(cache + L"\\Local State", local_state);
  return cache;
}

// |last_version_json| is pasted in as raw JSON, so the caller supplies the quotes: "148" with them
// makes a string, 149 without them a number.
std::string LocalState(const std::string& last_version_json) {
  return R"({"optimization_guide":{"on_device":{"last_version":)" + last_version_json + "}}}";
}

// The digits before the first dot count, and only when the value is a string and they fit an int;
// the other inputs here are expected to give 0.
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

// The limit lies between 148 and 149: 149 removes the folder, 148 and 120 keep it. The unquoted
// 149 is a number, reads as version 0 and so keeps it too.
TEST(CacheFolders, NewerChromiumRemovesTheWholeCacheOthersKeepIt) {
  struct Case {
    const char* version;
    bool removed;
  } cases[] = {{"\"149.0.1.2\"", true}, {"\"148.0.1.2\"", false}, {"\"120.1\"", false}, {"149", false}};
  for (const Case& c : cases) {
    TempFolder temp;
    const std::wstring cache = MakeCache(temp, LocalState(c.version));
    DeleteCacheIfChromeVersionIsNewer(cache, temp.path());
    EXPECT_EQ(c.removed, !std::filesystem::exists(cache)) << c.version;
  }
}

TEST(CacheFolders, SessionsFolderGoesAndTheRestStays) {
  TempFolder temp;
  const std::wstring cache = MakeCache(temp, LocalState("\"148.0\""));
  DeleteSessionsFolder(cache, temp.path());
  EXPECT_FALSE(std::filesystem::exists(cache + L"\\Default\\Sessions"));
  EXPECT_TRUE(std::filesystem::exists(cache + L"\\Default\\Cookies"));
  DeleteSessionsFolder(cache, temp.path());  // nothing left to remove
  // Empty folder names must be tolerated as well; no expectation follows, so these calls pass by
  // returning.
  DeleteSessionsFolder(L"", temp.path());
  DeleteCacheIfChromeVersionIsNewer(L"", temp.path());
}

// Blanks and inner dots are fine in a name, while separators, colons, control characters and the
// names . and .. are not. The explicit length 6 keeps the NUL inside its string; from the literal
// alone the string would end at "nul".
TEST(CacheFolders, OnlyOnePlainPathComponentNamesASessionUser) {
  struct Case {
    std::wstring name;
    bool plain;
  } cases[] = {
      {L"alice", true},          {L"user one", true},     {L"domain.user", true}, {L"...", true},
      {L"", false},              {L".", false},           {L"..", false},         {L"..\\victim", false},
      {L"a\\b", false},          {L"a/b", false},         {L"C:x", false},        {L"a:stream", false},
      {L"tab\there", false},    {std::wstring(L"nul\0in", 6), false},              {L"del\x7f", false},
  };
  // The message gives the length, as the name itself may hold a NUL or a control character.
  for (const Case& c : cases) EXPECT_EQ(c.plain, IsPlainPathComponent(c.name)) << c.name.size();
}

TEST(CacheFolders, StrictlyBelowIsDecidedOnNormalisedFullPaths) {
  TempFolder temp(L"profile dir");
  const std::wstring p = temp.path();
  std::wstring upper = p;
  // Windows file names ignore case, so the upper-cased spelling has to count as the same folder.
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  struct Case {
    std::wstring folder;
    std::wstring parent;
    bool below;
  } cases[] = {
      {p + L"\\user", p, true},
      {p + L"\\user\\Default\\Sessions", p, true},
      {upper + L"\\user", p, true},
      {p + L"\\user", p + L"\\", true},
      {L"\\\\.\\" + p + L"\\user", L"\\\\.\\" + p, true},
      {p, p, false},
      {p + L"\\", p, false},
      {p + L"\\.", p, false},
      {p + L"\\..\\victim", p, false},
      {p + L"\\user\\..\\..\\victim", p, false},
      {L"\\\\.\\" + p + L"\\..\\victim", L"\\\\.\\" + p, false},
      {p + L"x\\user", p, false},
      {p + L"\\user", L"", false},
      {L"", p, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.below, IsFolderStrictlyBelow(c.folder, c.parent)) << Narrow(c.folder) << " / " << Narrow(c.parent);
  }
}

// A cache folder that leads out of the profile folder ("..\\victim" as the session user once did) is not
// cleaned up, and gets no deletion child.
TEST(CacheFolders, CleanUpsLeaveFoldersOutsideTheProfileAlone) {
  TempFolder temp;
  const std::wstring profile = temp.path() + L"\\profile";
  std::filesystem::create_directories(profile);
  const std::wstring victim = MakeCache(temp, LocalState("\"149.0\""));  // beside the profile folder
  // Resolves to |victim|, although its text begins with the profile folder. Version 149 would have
  // the folder removed if the version alone decided.
  const std::wstring escaping = profile + L"\\..\\user one";
  DeleteSessionsFolder(escaping, profile);
  DeleteCacheIfChromeVersionIsNewer(escaping, profile);
  LaunchDeleteClientCacheProcess(escaping, profile);
  // The profile folder itself, as an empty session user made it.
  WriteWholeFile(profile + L"\\Local State", LocalState("\"149.0\""));
  // The trailing separator makes the text differ from |profile| while naming the same folder, so a
  // plain string comparison would not stop the removal.
  DeleteCacheIfChromeVersionIsNewer(profile + L"\\", profile);
  EXPECT_TRUE(std::filesystem::exists(victim + L"\\Default\\Sessions\\Session_1"));
  EXPECT_TRUE(std::filesystem::exists(victim + L"\\Local State"));
  EXPECT_TRUE(std::filesystem::exists(profile + L"\\Local State"));
}

// The child is the running executable, whatever the working directory, and gets the whole folder, blanks
// included, as its second argument.
TEST(CacheFolders, DeletionChildIsTheRunningExecutableWithTheFolderAsOneArgument) {
  // Room for the longest path Windows allows, 32767 characters and the terminator.
  wchar_t self[32768];
  const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
  TempFolder elsewhere(L"working dir");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.path().c_str()));
  const std::wstring folder = L"C:\\profile dir\\user one";
  const std::wstring command_line = DeleteClientCacheCommandLine(folder);
  // Put back before an ASSERT can leave the test and before |elsewhere| goes out of scope, as
  // Windows does not remove a directory that is a process's current one.
  SetCurrentDirectoryW(previous);
  int argc = 0;
  // Splits the line by the usual Windows argument rules. Without quotes the two blanks in the
  // folder would make three arguments of it, and argc would be 5 instead of 3.
  wchar_t** argv = CommandLineToArgvW(command_line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(argc, 3);
  EXPECT_EQ(std::wstring(argv[0]), std::wstring(self, length));
  EXPECT_EQ(std::wstring(argv[1]), L"deleteClientCache");
  EXPECT_EQ(std::wstring(argv[2]), folder);
  // The pointers and the strings lie in one block, which belongs to the caller and is freed in one
  // call.
  LocalFree(argv);
}

TEST(CacheFolders, DeleteCacheFolderRemovesTreeWithReadOnlyFiles) {
  TempFolder temp;
  const std::wstring cache = MakeCache(temp, "{}");
  // DeleteFileW refuses a file with this attribute, so the removal has to deal with it before the
  // tree can go.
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
  // Making a symbolic link needs a privilege or developer mode, so a refusal skips the test
  // instead of failing it.
  if (!CreateSymbolicLinkW((cache + L"\\link").c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "directory links cannot be made here (error " << GetLastError() << ")";
  }
  DeleteCacheFolder(cache);
  EXPECT_FALSE(std::filesystem::exists(cache));
  // The link had to go as a link; descending through it would have deleted this file.
  EXPECT_TRUE(std::filesystem::exists(outside + L"\\keep.txt"));
}

// The function appends to the string it is given, so the text put there beforehand must still lead
// the result.
TEST(CacheFolders, DefaultProfileFolderUnderUserProfile) {
  std::wstring path = L"prefix:";
  ASSERT_TRUE(GetSOLFilePath(path));
  wchar_t profile[MAX_PATH] = {};
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  EXPECT_EQ(L"prefix:\\\\.\\" + std::wstring(profile) + L"\\AppData\\LocalLow\\Orvane\\NuvBrowserCef\\#SharedObjects",
            path);
}

}  // namespace
