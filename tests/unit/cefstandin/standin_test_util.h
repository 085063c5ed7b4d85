// Helpers shared by the stand-in's tests.
#ifndef TESTS_UNIT_CEFSTANDIN_STANDIN_TEST_UTIL_H_
#define TESTS_UNIT_CEFSTANDIN_STANDIN_TEST_UTIL_H_

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin_test {

// A fresh file path under the temp folder; removed by the destructor.
class TempFile {
 public:
  explicit TempFile(const std::wstring& stem);
  ~TempFile();
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// Points CEF_STANDIN_LOG at a temp file for the object's life.
class RecordFile {
 public:
  RecordFile();
  ~RecordFile();
  // Every record line parsed.
  std::vector<nlohmann::json> Lines() const;
  // The lines whose "call" is |call|.
  std::vector<nlohmann::json> Calls(const std::string& call) const;
  const std::wstring& path() const { return file_.path(); }

 private:
  TempFile file_;
};

// Pumps the calling thread's messages until |done| answers true or
// |timeout_ms| passes; answers |done|'s last answer.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 5000);

}  // namespace standin_test

#endif  // TESTS_UNIT_CEFSTANDIN_STANDIN_TEST_UTIL_H_
