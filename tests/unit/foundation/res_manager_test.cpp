// The resource-module loader in both layouts: with qubbrowserUI.dll beside the executable and without it.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/res_manager.h"
#include "orvmui.h"
#include "test_support.h"

namespace {

// Checks which module ResManager hands out for label texts: the library beside the executable, or
// the executable itself when the library cannot be loaded. The first case uses the real library,
// the second a loader that fails on purpose. The third needs a folder without the library, so the
// test binary copies itself there, runs one test as a child process and reads the result from its
// exit code.
constexpr UINT kLabelIds[] = {27802, 27804, 27805, 27806, 27807, 27808};

std::wstring Label(HMODULE module, UINT id) {
  const wchar_t* text = nullptr;
  int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);  // pointer mode: not terminated
  // The pointer leads into the module's string resource, so the length marks the end of the text.
  // A missing id gives length 0 and an empty label.
  return length > 0 ? std::wstring(text, length) : std::wstring();
}

// The loader is shared by the whole process. It is reset on both sides of a test, or FailingLoader
// would stay in force for later ones.
class ResManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResManager::SetLoaderForTesting(nullptr); }
  void TearDown() override { ResManager::SetLoaderForTesting(nullptr); }
};

TEST_F(ResManagerTest, LabelsComeFromTheLibraryBesideTheExecutable) {
  HMODULE module = ResManager::LoadResourceDllIfNecessary();
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module, GetModuleHandleW(nullptr));
  EXPECT_EQ(Label(module, 27802), L"Reload");
  for (UINT id : kLabelIds) EXPECT_FALSE(Label(module, id).empty()) << id;
  // 27803 is the gap in kLabelIds: the library has no text for it.
  EXPECT_TRUE(Label(module, 27803).empty());
  EXPECT_EQ(ResManager::LoadResourceDllIfNecessary(), module);
}

int g_loader_calls = 0;
HRESULT WINAPI FailingLoader(HMODULE, LPCWSTR name, DWORD, HMODULE* library) {
  ++g_loader_calls;
  EXPECT_STREQ(name, L"qubbrowserUI.dll");
  *library = nullptr;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
}

TEST_F(ResManagerTest, FailedLoadFallsBackToTheExecutableAndIsNotRetried) {
  ResManager::SetLoaderForTesting(&FailingLoader);
  g_loader_calls = 0;
  EXPECT_EQ(ResManager::LoadResourceDllIfNecessary(), GetModuleHandleW(nullptr));
  // The fallback is remembered as well: the second call gives the same module while the counter
  // stays at 1.
  EXPECT_EQ(ResManager::LoadResourceDllIfNecessary(), GetModuleHandleW(nullptr));
  EXPECT_EQ(g_loader_calls, 1);
}

TEST(MuiLoaderStandIn, MissingLibraryLeavesTheHandleNull) {
  // Starts as a non-null value, so the null below proves that the loader cleared it.
  HMODULE library = reinterpret_cast<HMODULE>(1);
  HRESULT result = ORVMUI_LoadResourceLibraryW(GetModuleHandleW(nullptr), L"no_such_library.dll", 0, &library);
  EXPECT_TRUE(FAILED(result));
  EXPECT_EQ(library, nullptr);
}

// The child half of the test below, run from a folder without qubbrowserUI.dll.
TEST(ResManagerChild, WithoutLibrary) {
  if (!std::getenv("NUV_RES_CHILD")) GTEST_SKIP() << "only run as a child process";
  HMODULE first = ResManager::LoadResourceDllIfNecessary();
  bool ok = first == GetModuleHandleW(nullptr) && ResManager::LoadResourceDllIfNecessary() == first &&
            Label(first, 27802).empty();
  // Leaves at once with the child's own code, bypassing the test runner's summary and exit code.
  std::_Exit(ok ? 0 : 3);
}

TEST(ResManagerLayout, WithoutLibraryTheExecutableModuleIsUsed) {
  TempFolder folder(L"reslayout");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path bin = std::filesystem::path(self).parent_path();
  // Every DLL of the build but the label library.
  for (const auto& entry : std::filesystem::directory_iterator(bin)) {
    const std::wstring name = entry.path().filename().wstring();
    if (entry.path().extension() == L".dll" && _wcsicmp(name.c_str(), L"qubbrowserUI.dll") != 0) {
      std::filesystem::copy_file(entry.path(), folder.path() + L"\\" + name);
    }
  }
  const std::wstring exe = folder.path() + L"\\res_manager_child.exe";
  std::filesystem::copy_file(self, exe);
  ASSERT_FALSE(std::filesystem::exists(folder.path() + L"\\qubbrowserUI.dll"));
  // The variable is essential: without it the child skips its check, and a skipped run also exits
  // with 0.
  EXPECT_EQ(RunProcess(L"\"" + exe + L"\" --gtest_filter=ResManagerChild.*", {L"NUV_RES_CHILD=1"}), 0u);
}

}  // namespace
