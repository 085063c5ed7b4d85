/*
 * Answers policy questions from three layers: the override maps, then one registry key under the
 * hive asked for, then a default. The readers at the bottom return nullopt for a value that is
 * absent or unusable, which lets the getters above them choose the fallback. Each registry read
 * opens the key again, so a changed value shows at the next call. The lockdown bits, read in
 * Create, and the popup patterns, compiled at first use, are kept instead. SetSessionUser has to
 * run before ShouldDeleteCacheData can find a per-user value.
 */
#include "foundation/lockdown_policy.h"

#include <algorithm>
#include <cstring>

#include "foundation/regex_util.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"

// Policy code never redacts its traces: RedactForLog asks this object, which may still be under construction.
NUV_TRACE_FILE("lockdown_policy.cpp")

namespace {

constexpr char kPolicyKeyPath[] = "Software\\Orvane\\NuvMediaStream";
// A longer value makes the query fail with ERROR_MORE_DATA, so it counts as absent and is not cut
// short.
constexpr size_t kStringValueBytes = 512;

// Bits of the CustomBrowserLockdown number, tested separately: 0x108 sets both, 0x8 turns off
// JavaScript alone.
constexpr uint32_t kJavascriptOffBit = 0x8;
constexpr uint32_t kExtensionsOffBit = 0x100;

}  // namespace

// KMORegWrapper

PolicyKey KMORegWrapper::OpenPolicyKey(HKEY hive, REGSAM access) {
  // A failed open leaves the pointer null, and unique_ptr runs no deleter on null, so RegCloseKey
  // is called just for keys that were opened. The deleter captures this wrapper, which therefore
  // has to outlive the key.
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExA(hive, kPolicyKeyPath, 0, access, &key);
  if (status != ERROR_SUCCESS) key = nullptr;
  return PolicyKey(key, [this](HKEY k) { return RegCloseKey(k); });
}

// The leading :: in these forwarders reaches the Win32 function; without it each method would call
// itself without end.
LSTATUS KMORegWrapper::RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result) {
  return ::RegOpenKeyExA(key, sub_key, options, access, result);
}

LSTATUS KMORegWrapper::RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                        LPDWORD size) {
  return ::RegQueryValueExA(key, name, reserved, type, data, size);
}

LSTATUS KMORegWrapper::RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                        LPDWORD size) {
  return ::RegQueryValueExW(key, name, reserved, type, data, size);
}

LSTATUS KMORegWrapper::RegCloseKey(HKEY key) { return ::RegCloseKey(key); }

// LockdownPolicy

LockdownPolicy* LockdownPolicy::GetInstance() {
  // A function-local static: made once even when two threads ask first. It is published only after its
  // lockdown bits have been read, so nothing sees a half-made object.
  static LockdownPolicy* const instance = Create(std::make_unique<KMORegWrapper>()).release();
  return instance;
}

// The constructor is private, so make_unique cannot be used here. The bits are read after
// construction because the read goes through a virtual method and needs registry_ in place.
std::unique_ptr<LockdownPolicy> LockdownPolicy::Create(std::unique_ptr<KMORegWrapper> registry) {
  std::unique_ptr<LockdownPolicy> policy(new LockdownPolicy(std::move(registry)));
  policy->ReadCustomBrowserLockdown();
  return policy;
}

LockdownPolicy::LockdownPolicy(std::unique_ptr<KMORegWrapper> registry) : registry_(std::move(registry)) {}

LockdownPolicy::~LockdownPolicy() = default;

bool LockdownPolicy::ShouldDisableJavascript() { return (lockdown_flags_ & kJavascriptOffBit) != 0; }

bool LockdownPolicy::IsDevToolsEnabled() { return GetDwordValue(HKEY_LOCAL_MACHINE, "EnableDevTools", 0) != 0; }

bool LockdownPolicy::ShouldDisableExtensions() { return (lockdown_flags_ & kExtensionsOffBit) != 0; }

bool LockdownPolicy::IsUrlInLocalPopupAcl(const std::wstring& url) {
  LoadLocalPopupAcl();
  // The error text is fresh for each entry, so one failed match is traced once and the remaining
  // patterns are still tried. An empty list matches no URL.
  for (const std::wregex& entry : popup_list_) {
    std::string error;
    if (RegexFullMatch(entry, url, &error)) return true;
    if (!error.empty()) TRACE_ERROR("LockdownPolicy::IsUrlInLocalPopupAcl", error);
  }
  return false;
}

// Gives the pattern texts as they stand now, which can differ from the compiled list if the value
// has changed since the first URL check.
std::vector<std::wstring> LockdownPolicy::GetLocalPopupAcl() {
  return GetMultiStringValue(HKEY_LOCAL_MACHINE, L"LocalPopupAcl");
}

uint32_t LockdownPolicy::GetRemoteDevConsolePort() {
  uint32_t port = GetDwordValue(HKEY_LOCAL_MACHINE, "RemoteDevConsolePort", 0);
  // Absent and out-of-range values look alike to the caller: 1024 and 65536 both give 0, as does a
  // missing value.
  return port >= 1025 && port <= 65535 ? port : 0;
}

bool LockdownPolicy::ShouldSetCefUserAgentString() {
  return GetDwordValue(HKEY_LOCAL_MACHINE, "EnableCefUserAgentString", 0) != 0;
}

bool LockdownPolicy::ShouldDeleteCacheData() {
  TRACE_FLOW("LockdownPolicy::ShouldDeleteCacheData");
  // A general value that is present decides alone: a stored 0 returns false even when the user's
  // own value is 1. Just 1 means delete, so 2 does not, unlike the switches that accept any
  // nonzero number.
  if (std::optional<uint32_t> value = FindCacheDeletionValue("deleteClientCache")) return *value == 1;
  if (session_user_.empty()) return false;
  // The user's name up to its first NUL.
  std::string user = WStringToUtf8(std::wstring(session_user_.c_str()));
  // For the user "anna" the name looked up is "deleteClientCacheOverride_anna".
  std::optional<uint32_t> value = FindCacheDeletionValue("deleteClientCacheOverride_" + user);
  return value && *value == 1;
}

// Returns an optional, unlike GetDwordValue, because the caller must tell a stored 0 from a
// missing value before it moves on to the per-user name.
std::optional<uint32_t> LockdownPolicy::FindCacheDeletionValue(const std::string& name) {
  auto found = number_overrides_.find(name);
  if (found != number_overrides_.end()) return found->second;
  return ReadDwordValueFromRegistry(HKEY_CURRENT_USER, name);
}

bool LockdownPolicy::IsServerClipboardEnabled() {
  return GetDwordValue(HKEY_LOCAL_MACHINE, "ServerClipboard", 0) != 0;
}

std::wstring LockdownPolicy::GetProfilePath() {
  // The host's text is UTF-8, the registry's is in the ANSI code page; both are exact for ASCII.
  auto found = string_overrides_.find("KMOProfilePath");
  // The two sources are looked up here and not through GetStringValue, which would hide where the
  // text came from and so which encoding to convert from.
  if (found != string_overrides_.end()) return Utf8ToWString(found->second);
  std::optional<std::string> text = ReadStringValueFromRegistry(HKEY_CURRENT_USER, "KMOProfilePath");
  return text ? MultiByteToWString(*text, CP_ACP) : std::wstring();
}

bool LockdownPolicy::ShouldDisableServerCertValidation() {
  return GetDwordValue(HKEY_CURRENT_USER, "DisableServerCertValidation", 0) != 0;
}

bool LockdownPolicy::ShouldStoreCefCacheInMemory() {
  return GetDwordValue(HKEY_CURRENT_USER, "KMOStoreCEFCacheInMemory", 0) != 0;
}

bool LockdownPolicy::IsDebugLogEnabled() { return GetDwordValue(HKEY_LOCAL_MACHINE, "EnableDebugLogKMO", 0) != 0; }

bool LockdownPolicy::IsClientScreenshotEnabled() {
  // On by default: it takes a stored 0 to turn screenshots off.
  return GetDwordValue(HKEY_CURRENT_USER, "KMOClientScreenshotEnable", 1) != 0;
}

// A stored 0 is returned as 0; default_value is used just when no number is found.
uint32_t LockdownPolicy::GetClientScreenshotQuality(uint32_t default_value) {
  return GetDwordValue(HKEY_CURRENT_USER, "KMOClientScreenshotQuality", default_value);
}

uint32_t LockdownPolicy::GetClientScreenshotSyncIntervalMs(uint32_t default_value) {
  return GetDwordValue(HKEY_CURRENT_USER, "KMOClientScreenshotSyncIntervalMs", default_value);
}

// Overrides are keyed by name without the hive, so one override covers the name in both hives. An
// override of 0 still beats a registry value of 1.
uint32_t LockdownPolicy::GetDwordValue(HKEY hive, const std::string& name, uint32_t default_value) {
  auto found = number_overrides_.find(name);
  if (found != number_overrides_.end()) return found->second;
  if (std::optional<uint32_t> value = ReadDwordValueFromRegistry(hive, name)) return *value;
  return default_value;
}

// When Create calls this the override maps are still empty, so the first bits come from the
// registry. An override stored later affects them only if this runs again.
bool LockdownPolicy::ReadCustomBrowserLockdown() {
  lockdown_flags_ = GetDwordValue(HKEY_LOCAL_MACHINE, "CustomBrowserLockdown", 0);
  return true;
}

void LockdownPolicy::LoadLocalPopupAcl() {
  // call_once also makes the finished list visible to a thread that waited here, so the matching
  // loop can read popup_list_ without a lock.
  std::call_once(popup_list_compiled_, [this] {
    for (const std::wstring& entry : GetMultiStringValue(HKEY_LOCAL_MACHINE, L"LocalPopupAcl")) {
      std::string error;
      // A pattern that does not compile is traced and left out; the others still take effect.
      // Matching is case-sensitive.
      if (std::optional<std::wregex> compiled = CompileRegex(entry, /*ignore_case=*/false, &error)) {
        popup_list_.push_back(std::move(*compiled));
      } else {
        TRACE_ERROR("LockdownPolicy::LoadLocalPopupAcl", entry, error);
      }
    }
  });
}

std::optional<uint32_t> LockdownPolicy::ReadDwordValueFromRegistry(HKEY hive, const std::string& name) {
  PolicyKey key = registry_->OpenPolicyKey(hive, KEY_READ);
  if (!key) {
    TRACE_FLOW("LockdownPolicy::ReadDwordValueFromRegistry", static_cast<const void*>(hive), name);
    return std::nullopt;
  }
  DWORD type = REG_NONE;
  // Starts at zero because shorter data overwrite just the low bytes: a one-byte REG_BINARY 05
  // reads as 5.
  uint32_t value = 0;
  DWORD size = sizeof(value);
  LSTATUS status =
      registry_->RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  // Data longer than four bytes, such as a REG_QWORD, fail here with ERROR_MORE_DATA.
  if (status != ERROR_SUCCESS) return std::nullopt;
  // A text "0" would read as 0x30 and turn a switch on.
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    TRACE_FLOW("LockdownPolicy::ReadDwordValueFromRegistry", name, static_cast<uint32_t>(type));
    return std::nullopt;
  }
  TRACE_FLOW("LockdownPolicy::ReadDwordValueFromRegistry", name, value);
  return value;
}

std::optional<std::string> LockdownPolicy::ReadStringValueFromRegistry(HKEY hive, const std::string& name) {
  PolicyKey key = registry_->OpenPolicyKey(hive, KEY_READ);
  if (!key) {
    TRACE_FLOW("LockdownPolicy::ReadStringValueFromRegistry", static_cast<const void*>(hive), name);
    return std::nullopt;
  }
  char buffer[kStringValueBytes] = {};
  DWORD type = REG_NONE;
  // Goes in as the buffer's capacity and comes back as the number of bytes stored, which bounds
  // the scan below.
  DWORD size = sizeof(buffer);
  LSTATUS status =
      registry_->RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  // The data need not end with a NUL: the scan stops at the buffer's end.
  std::string text(buffer, strnlen(buffer, std::min<size_t>(size, sizeof(buffer))));
  TRACE_FLOW("LockdownPolicy::ReadStringValueFromRegistry", name, text);
  return text;
}

std::optional<std::vector<std::wstring>> LockdownPolicy::ReadMultiStringValueFromRegistry(HKEY hive,
                                                                                       const std::wstring& name) {
  PolicyKey key = registry_->OpenPolicyKey(hive, KEY_READ);
  if (!key) {
    TRACE_FLOW("LockdownPolicy::ReadMultiStringValueFromRegistry", static_cast<const void*>(hive), name);
    return std::nullopt;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  // With a null buffer this call reports just the type and the byte count, used to reject other
  // types and size the buffer.
  if (registry_->RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_MULTI_SZ) {
    TRACE_FLOW("LockdownPolicy::ReadMultiStringValueFromRegistry", name);
    return std::nullopt;
  }
  std::vector<std::wstring> entries;
  std::vector<wchar_t> data(size / sizeof(wchar_t), L'\0');
  // A value without data is a present but empty list, not an absent one. Leaving here also avoids
  // a second query with a null data pointer, which would again ask just for the size.
  if (data.empty()) return entries;
  DWORD data_size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  // The value may change between the two queries. If it grew, this fails and counts as absent; if
  // it shrank, data_size shrinks too and the scan ends earlier.
  if (registry_->RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                                  &data_size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Every scan is bounded by the buffer: the data need not end with the terminators.
  const wchar_t* cursor = data.data();
  const wchar_t* const end = data.data() + std::min<size_t>(data_size / sizeof(wchar_t), data.size());
  // The data "ab\0cd\0\0" yield "ab" and "cd"; the cursor then stands on the last NUL and the loop
  // stops.
  while (cursor < end && *cursor != L'\0') {
    const wchar_t* stop = std::find(cursor, end, L'\0');
    entries.emplace_back(cursor, stop);
    // An entry that runs to the buffer's end has no NUL to step over, and stop + 1 would point
    // past the end.
    cursor = stop == end ? end : stop + 1;
  }
  return entries;
}

std::string LockdownPolicy::GetStringValue(HKEY hive, const std::string& name) {
  auto found = string_overrides_.find(name);
  if (found != string_overrides_.end()) return found->second;
  return ReadStringValueFromRegistry(hive, name).value_or(std::string());
}

// An absent value and an empty list both come back as an empty vector.
std::vector<std::wstring> LockdownPolicy::GetMultiStringValue(HKEY hive, const std::wstring& name) {
  auto found = list_overrides_.find(name);
  if (found != list_overrides_.end()) return found->second;
  return ReadMultiStringValueFromRegistry(hive, name).value_or(std::vector<std::wstring>());
}

// An empty name makes ShouldDeleteCacheData skip the per-user lookup.
void LockdownPolicy::SetSessionUser(const std::wstring& user) {
  TRACE_FLOW("LockdownPolicy::SetSessionUser", user);
  session_user_ = user;
}
