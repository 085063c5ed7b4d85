// The main of every test program. A test program that creates browsers is a CEF browser process, and CEF starts
// its renderer processes from the same executable with a "type" switch: such a start runs CEF's sub-process
// here instead of the tests (the library's own executable does the same through RunMain).
#include <windows.h>
#include <shellapi.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "include/cef_app.h"

namespace {

// Found at run time in the loaded stand-in, so that programs that never use CEF do not import it (some run
// copies of themselves where the DLL is not). The C++ name of CefExecuteProcess as the DLL exports it.
constexpr char kExecuteProcessSymbol[] = "_Z17CefExecuteProcessRK11CefMainArgs13scoped_refptrI6CefAppEPv";
using ExecuteProcessFunction = int (*)(const CefMainArgs&, CefRefPtr<CefApp>, void*);

bool HasTypeSwitch() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return false;
  bool type = false, gtest = false;
  for (int i = 1; i < count; ++i) {
    const std::wstring arg = args[i];
    type = type || arg.rfind(L"--type=", 0) == 0;
    // A test that starts this program as a child with its own filter wants the tests to run.
    gtest = gtest || arg.rfind(L"--gtest", 0) == 0;
  }
  LocalFree(args);
  return type && !gtest;
}

}  // namespace

int main(int argc, char** argv) {
  HMODULE cef = GetModuleHandleW(L"libcef.dll");
  if (cef && HasTypeSwitch()) {
    // Through void*: a FARPROC is no function type of any signature.
    auto execute = reinterpret_cast<ExecuteProcessFunction>(
        reinterpret_cast<void*>(GetProcAddress(cef, kExecuteProcessSymbol)));
    if (execute) return execute(CefMainArgs(GetModuleHandleW(nullptr)), nullptr, nullptr);
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
