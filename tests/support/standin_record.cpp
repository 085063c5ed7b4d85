/*
 * Rereads the whole record at each call and filters it line by line, so a test can poll while the
 * file grows.
 */
#include "standin_record.h"

#include <sstream>

#include "test_support.h"

std::vector<nlohmann::json> RecordedCalls(const std::wstring& record, const std::string& call) {
  std::vector<nlohmann::json> calls;
  std::istringstream lines(ReadWholeFile(record));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    // With exceptions off, a broken line gives a discarded value, which is_object() refuses.
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && (call.empty() || entry.value("call", "") == call)) calls.push_back(std::move(entry));
  }
  return calls;
}
