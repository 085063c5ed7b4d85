/*
 * Returns either the text or a mask of fixed length, so that the mask reveals neither the content
 * nor the length of what it replaces.
 */
#include "foundation/redact.h"

#include "foundation/lockdown_policy.h"

namespace {
constexpr size_t kRedactedLength = 20;
}  // namespace

std::string RedactForLog(std::string text) {
  if (LockdownPolicy::GetInstance()->IsDebugLogEnabled()) return text;
  return std::string(kRedactedLength, '*');
}

std::wstring RedactForLogW(std::wstring text) {
  if (LockdownPolicy::GetInstance()->IsDebugLogEnabled()) return text;
  return std::wstring(kRedactedLength, L'*');
}
