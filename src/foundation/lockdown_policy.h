// Lockdown policy: configuration that an administrator (registry) or the host (client-settings JSON) settles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>


// A registry key that closes itself through the wrapper that opened it.
using PolicyKey = std::unique_ptr<HKEY__, std::function<long(HKEY)>>;

// Registry access of the policy; every operation is virtual so that another implementation can stand in
// for the registry.
class KMORegWrapper {
 public:
  KMORegWrapper() = default;
  KMORegWrapper(const KMORegWrapper&) = delete;
  KMORegWrapper& operator=(const KMORegWrapper&) = delete;

  // Software\Orvane\NuvMediaStream under the hive; empty when it cannot be opened.
  virtual PolicyKey OpenPolicyKey(HKEY hive, REGSAM access);
  // The Win32 functions of the same names.
  virtual LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result);
  virtual LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                   LPDWORD size);
  virtual LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                   LPDWORD size);
  virtual LSTATUS RegCloseKey(HKEY key);
  virtual ~KMORegWrapper() = default;
};

// One object per process, reached through GetInstance at each use (callers keep no pointer). Every getter
// looks at the host's override of its kind first (exact name), then the registry, then its default; only
// the lockdown bits and the compiled popup list are kept. The override maps and the session user are
// written on the main thread during start-up and only read afterwards.
class LockdownPolicy {
 public:
  // Made on the first call (race-free), never freed.
  static LockdownPolicy* GetInstance();
  // A separate object over the given registry, its lockdown bits read now, as GetInstance does.
  static std::unique_ptr<LockdownPolicy> Create(std::unique_ptr<KMORegWrapper> registry);

  LockdownPolicy(const LockdownPolicy&) = delete;
  LockdownPolicy& operator=(const LockdownPolicy&) = delete;

  virtual ~LockdownPolicy();
  // Stores the overrides of the host's client-settings JSON; errors are traced, never thrown.
  virtual void SetJsonSettings(const std::string& json);
  virtual bool ShouldDisableJavascript();
  virtual bool IsDevToolsEnabled();
  virtual bool ShouldDisableExtensions();
  // Whether an entry of the local popup list matches the whole URL; the list is compiled once, at the first
  // call, from the values in force then.
  virtual bool IsUrlInLocalPopupAcl(const std::wstring& url);
  virtual std::vector<std::wstring> GetLocalPopupAcl();
  // 1025..65535, else 0.
  virtual uint32_t GetRemoteDevConsolePort();
  virtual bool ShouldSetCefUserAgentString();
  virtual bool ShouldDeleteCacheData();
  virtual bool IsServerClipboardEnabled();
  virtual std::wstring GetProfilePath();
  virtual bool ShouldDisableServerCertValidation();
  virtual bool ShouldStoreCefCacheInMemory();
  virtual bool IsDebugLogEnabled();
  virtual bool IsClientScreenshotEnabled();
  virtual uint32_t GetClientScreenshotQuality(uint32_t default_value);
  virtual uint32_t GetClientScreenshotSyncIntervalMs(uint32_t default_value);
  // The number override of the name, else the registry value under the hive, else the default.
  virtual uint32_t GetDwordValue(HKEY hive, const std::string& name, uint32_t default_value);
  virtual bool ReadCustomBrowserLockdown();
  virtual void LoadLocalPopupAcl();

  // A REG_DWORD or REG_BINARY value of at most 4 bytes (shorter data fill the low bytes); anything else,
  // a text type included, counts as absent.
  std::optional<uint32_t> ReadDwordValueFromRegistry(HKEY hive, const std::string& name);
  // The value's text (ANSI code page) up to its first NUL, at most 512 bytes.
  std::optional<std::string> ReadStringValueFromRegistry(HKEY hive, const std::string& name);
  // The strings of a REG_MULTI_SZ value up to the first empty one; other types are absent.
  std::optional<std::vector<std::wstring>> ReadMultiStringValueFromRegistry(HKEY hive, const std::wstring& name);
  std::string GetStringValue(HKEY hive, const std::string& name);
  std::vector<std::wstring> GetMultiStringValue(HKEY hive, const std::wstring& name);
  void SetSessionUser(const std::wstring& user);

 private:
  explicit LockdownPolicy(std::unique_ptr<KMORegWrapper> registry);

  // Stores what the client-settings reader hands over, as overrides of this object.
  class JsonSettingsSink;
  // The number override of the name, else its HKCU registry value.
  std::optional<uint32_t> FindCacheDeletionValue(const std::string& name);

  uint32_t lockdown_flags_ = 0;
  // Compiles the popup list exactly once, even when two threads ask first at the same time.
  std::once_flag popup_list_compiled_;
  std::vector<std::wregex> popup_list_;
  std::unique_ptr<KMORegWrapper> registry_;
  std::map<std::string, uint32_t> number_overrides_;
  std::map<std::string, std::string> string_overrides_;
  std::map<std::wstring, std::vector<std::wstring>> list_overrides_;
  std::wstring session_user_;
};
