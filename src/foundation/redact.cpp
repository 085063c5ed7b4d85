#include "foundation/redact.h"

#include <algorithm>
#include <iterator>

#include "foundation/lockdown_policy.h"

namespace {
constexpr size_t kRedactedLength = 20;
// What the popup interception script passes to KMO_RequestPopupOpen as its second argument.
constexpr const char* kPopupSources[] = {"link", "form-submit", "form-submit-direct", "form-request-submit",
                                         "window-open"};
}  // namespace

std::string RedactForLog(std::string text) {
  if (LockdownPolicy::GetInstance()->IsDebugLogEnabled()) return text;
  return std::string(kRedactedLength, '*');
}

std::wstring RedactForLogW(std::wstring text) {
  if (LockdownPolicy::GetInstance()->IsDebugLogEnabled()) return text;
  return std::wstring(kRedactedLength, L'*');
}

std::string PopupSourceForLog(const std::string& source) {
  if (std::find(std::begin(kPopupSources), std::end(kPopupSources), source) != std::end(kPopupSources)) {
    return source;
  }
  return "unlisted source of " + std::to_string(source.size()) + " bytes";
}
