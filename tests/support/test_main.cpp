// The main of every test program. A test program that creates browsers is a CEF browser process, and CEF starts
// its renderer processes from the same executable with a "type" switch: such a start runs CEF's sub-process
// here instead of the tests (the library's own executable does the same through RunMain).
#include <windows.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "include/cef_app.h"
#include "include/cef_command_line.h"

namespace {

bool IsCefSubProcess(int argc, char** argv) {
  // A test that starts this program as a child with its own filter wants the tests to run.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--gtest", 0) == 0) return false;
  }
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromString(GetCommandLineW());
  return line->HasSwitch("type");
}

}  // namespace

int main(int argc, char** argv) {
  if (IsCefSubProcess(argc, argv)) return CefExecuteProcess(CefMainArgs(GetModuleHandleW(nullptr)), nullptr, nullptr);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
