/*
 * Gives tests a unique temp path, a JSON-per-line record announced through an environment
 * variable, and a message pump with a deadline. RecordFile holds a TempFile, so its destructor
 * clears the variable before the member's destructor deletes the file. Lines parses the file anew
 * at each call, and Calls filters what Lines returns.
 */
#include "standin_test_util.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace standin_test {

TempFile::TempFile(const std::wstring& stem) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  path_ = std::wstring(folder) + stem + L"-" +
          std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetTickCount64()) + L".tmp";
  // Clears a leftover of the same name; no file exists until somebody writes one.
  DeleteFileW(path_.c_str());
}

TempFile::~TempFile() {
  DeleteFileW(path_.c_str());
}

RecordFile::RecordFile() : file_(L"cefstandin-record") {
  SetEnvironmentVariableW(L"CEF_STANDIN_LOG", file_.path().c_str());
}

RecordFile::~RecordFile() {
  SetEnvironmentVariableW(L"CEF_STANDIN_LOG", nullptr);
}

std::vector<nlohmann::json> RecordFile::Lines() const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(std::filesystem::path(file_.path()));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty())
      lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

std::vector<nlohmann::json> RecordFile::Calls(const std::string& call) const {
  std::vector<nlohmann::json> calls;
  for (auto& line : Lines()) {
    if (line.value("call", "") == call)
      calls.push_back(line);
  }
  return calls;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() >= end)
      return done();
    // Waits at most 10 ms, so a condition that no message announces is still polled.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace standin_test
