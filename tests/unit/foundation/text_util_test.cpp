// Text conversions, the executable's folder, whole-file reading and string splitting.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text_util.h"
#include "test_support.h"

namespace {

// Checks the text helpers against fixed inputs: conversions between UTF-8, other code pages and
// wide strings, splitting, reading a file as one run of text, and finding the executable's folder.
// The folder depends on where the program lies, so RunCopyAt copies this binary to a chosen place
// and runs it as a child. The child compares the folder it finds with the one passed in its
// environment and answers by exit code.
TEST(TextConversion, Utf8AndWideRoundTrip) {
  const std::wstring wide = L"a\u00e9\u20ac\U0001F600z";
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  EXPECT_EQ(WStringToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToWString(utf8), wide);
  EXPECT_EQ(MultiByteToWString(utf8, CP_UTF8), wide);
  EXPECT_EQ(WStringToUtf8(L""), "");
  EXPECT_EQ(Utf8ToWString(""), L"");
  EXPECT_EQ(MultiByteToWString("", CP_UTF8), L"");
}

TEST(TextConversion, InvalidUtf8FailsStrictlyAndIsReplacedInOnePass) {
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // \xFF escape. Utf8ToWString gives up the whole text for one bad byte, while MultiByteToWString
  // puts U+FFFD in its place.
  const std::string bad = "ab\xFF" "cd";
  EXPECT_EQ(Utf8ToWString(bad), L"");
  EXPECT_EQ(MultiByteToWString(bad, CP_UTF8), L"ab\uFFFDcd");
}

TEST(TextConversion, EmbeddedNul) {
  const std::string text("ab\0cd", 5);
  EXPECT_EQ(Utf8ToWString(text), std::wstring(L"ab\0cd", 5));
  // This conversion stops at the first NUL; the other two go by the string's length and keep all 5
  // characters.
  EXPECT_EQ(MultiByteToWString(text, CP_UTF8), L"ab");
  EXPECT_EQ(WStringToUtf8(std::wstring(L"ab\0cd", 5)), text);
}

TEST(TextConversion, UnpairedSurrogateIsReplacedNotAnError) {
  // EF BF BD is U+FFFD in UTF-8. The text around the lone surrogate survives.
  EXPECT_EQ(WStringToUtf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xEF\xBF\xBD" "b");
}

TEST(TextConversion, OtherCodePage) {
  EXPECT_EQ(MultiByteToWString("caf\xE9", 1252), L"caf\u00e9");
}

TEST(SplitWideString, Cases) {
  struct Case {
    const wchar_t* text;
    const wchar_t* delimiter;
    std::vector<std::wstring> pieces;
  };
  // The delimiter is matched as a whole string, and each occurrence adds one piece, so
  // neighbouring, leading or trailing delimiters give empty pieces and an empty text gives one.
  const Case cases[] = {
      {L"a::b", L":", {L"a", L"", L"b"}},
      {L"abc", L":", {L"abc"}},
      {L":", L":", {L"", L""}},
      {L"", L":", {L""}},
      {L"a;b;", L";", {L"a", L"b", L""}},
      {L"x=1; y=2", L"; ", {L"x=1", L"y=2"}},
      {L"a::b", L"", {L"a::b"}},  // an empty delimiter never loops
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitWideString(c.text, c.delimiter), c.pieces) << "text: " << WStringToUtf8(c.text);
  }
}

class ReadFileIntoStringTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& contents) {
    const std::wstring path = folder_.path() + L"\\" + Widen(name);
    EXPECT_TRUE(WriteWholeFile(path, contents));
    return WStringToUtf8(path);
  }
  TempFolder folder_{L"readfile"};
};

TEST_F(ReadFileIntoStringTest, LinesAreRunTogether) {
  // Line ends are dropped and nothing is put in their place, so words on neighbouring lines touch.
  // The next case shows that a lone CR goes as well.
  EXPECT_EQ(ReadFileIntoString(Write("crlf.txt", "line 1\r\nline 2\r\n\r\nend")), "line 1line 2end");
  EXPECT_EQ(ReadFileIntoString(Write("lf.txt", "a\nb\rc")), "abc");
  EXPECT_EQ(ReadFileIntoString(Write("empty.txt", "")), "");
}

TEST_F(ReadFileIntoStringTest, MissingFileGivesEmptyText) {
  EXPECT_EQ(ReadFileIntoString(WStringToUtf8(folder_.path()) + "\\missing.txt"), "");
}

TEST_F(ReadFileIntoStringTest, FileHeldOpenByAnotherWriterIsRead) {
  const std::string path = Write("shared.txt", "shared\n");
  // The handle has write access, so the reader can open the file only if it allows sharing with
  // writers itself.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadFileIntoString(path), "shared");
  CloseHandle(held);
}

// The child half of the tests below: prints nothing, answers through its exit code.
// NUV_EXPECT_EXE_DIR holds the expected folder.
TEST(ExecutableDirectoryChild, Check) {
  const char* expected = std::getenv("NUV_EXPECT_EXE_DIR");
  if (!expected) GTEST_SKIP() << "only run as a child process";
  const std::string dir = GetExecutableDirectory();
  std::_Exit(dir == expected ? 0 : 3);
}

std::string SelfPath() {
  wchar_t path[32768];
  DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  return WStringToUtf8(std::wstring(path, length));
}

// Runs a copy of this test binary at `target` and returns its exit code.
std::optional<uint32_t> RunCopyAt(const std::wstring& target, const std::string& expected) {
  std::error_code error;
  std::filesystem::copy_file(std::filesystem::u8path(SelfPath()), target,
                             std::filesystem::copy_options::overwrite_existing, error);
  // A failed copy gives no exit code at all, which cannot equal the 0 that the caller expects.
  if (error) return std::nullopt;
  auto code = RunProcess(L"\"" + target + L"\" --gtest_filter=ExecutableDirectoryChild.*",
                         {L"NUV_EXPECT_EXE_DIR=" + Widen(expected)});
  // Runs after the child has ended, since Windows does not delete the file of a running program.
  std::filesystem::remove(target, error);
  return code;
}

TEST(GetExecutableDirectory, IsTheFolderOfTheRunningExecutable) {
  const std::string self = SelfPath();
  const std::string dir = GetExecutableDirectory();
  // The folder is the path up to, but without, the last backslash.
  EXPECT_EQ(dir, self.substr(0, self.find_last_of('\\')));
  EXPECT_NE(dir.back(), '\\');
}

TEST(GetExecutableDirectory, DriveRootGivesDriveAndColon) {
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring drive(windows, 2);  // "C:"
  const std::wstring target = drive + L"\\nuv_exedir_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  EXPECT_EQ(RunCopyAt(target, WStringToUtf8(drive)), 0u);
}

}  // namespace
