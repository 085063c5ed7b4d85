// A registry stand-in for the policy: values per hive, call counts, and keys that cannot be opened.
#pragma once

#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/lockdown_policy.h"

struct FakeValue {
  DWORD type;
  std::vector<BYTE> data;
};

inline FakeValue Dword(uint32_t value) {
  FakeValue v{REG_DWORD, std::vector<BYTE>(4)};
  std::memcpy(v.data.data(), &value, 4);
  return v;
}
inline FakeValue Bytes(DWORD type, std::vector<BYTE> data) { return FakeValue{type, std::move(data)}; }
// Narrow text as the A form of the query returns it; terminated unless told otherwise.
inline FakeValue Text(const std::string& text, bool terminated = true, DWORD type = REG_SZ) {
  FakeValue v{type, std::vector<BYTE>(text.begin(), text.end())};
  if (terminated) v.data.push_back(0);
  return v;
}
// Wide data exactly as given (put the NULs in yourself).
inline FakeValue Wide(const std::wstring& data, DWORD type = REG_MULTI_SZ) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(data.data());
  return FakeValue{type, std::vector<BYTE>(begin, begin + data.size() * sizeof(wchar_t))};
}

// A well-formed REG_MULTI_SZ: each entry terminated, then one more terminator.
inline FakeValue MultiSz(std::initializer_list<std::wstring> entries) {
  std::wstring data;
  for (const std::wstring& entry : entries) data += entry + L'\0';
  data += L'\0';
  return Wide(data);
}

class FakeRegistry : public KMORegWrapper {
 public:
  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return _stricmp(a.c_str(), b.c_str()) < 0; }
  };

  void Set(HKEY hive, const std::string& name, FakeValue value) { values_[hive][name] = std::move(value); }
  void Remove(HKEY hive, const std::string& name) { values_[hive].erase(name); }
  void SetKeyMissing(HKEY hive, bool missing) {
    if (missing) missing_.insert(hive); else missing_.erase(hive);
  }
  int opens() const { return opens_; }
  int closes() const { return closes_; }

  LSTATUS RegOpenKeyExA(HKEY hive, LPCSTR sub_key, DWORD options, REGSAM access, PHKEY result) override {
    EXPECT_STREQ(sub_key, "Software\\Orvane\\NuvMediaStream");
    EXPECT_EQ(options, 0u);
    EXPECT_EQ(access, static_cast<REGSAM>(KEY_READ));
    if (missing_.count(hive)) return ERROR_FILE_NOT_FOUND;
    ++opens_;
    // The hive handle itself stands for its policy key.
    *result = hive;
    return ERROR_SUCCESS;
  }
  LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD size) override {
    return Query(key, name, reserved, type, data, size);
  }
  LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD size) override {
    std::string narrow;
    for (const wchar_t* p = name; *p; ++p) narrow.push_back(static_cast<char>(*p));
    return Query(key, narrow.c_str(), reserved, type, data, size);
  }
  LSTATUS RegCloseKey(HKEY) override {
    ++closes_;
    return ERROR_SUCCESS;
  }

 private:
  // Answers as the Win32 query does: size-only calls, ERROR_MORE_DATA for a short buffer.
  LSTATUS Query(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    EXPECT_EQ(reserved, nullptr);
    auto hive = values_.find(key);
    if (hive == values_.end()) return ERROR_FILE_NOT_FOUND;
    auto found = hive->second.find(name);
    if (found == hive->second.end()) return ERROR_FILE_NOT_FOUND;
    const FakeValue& value = found->second;
    if (type) *type = value.type;
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (data && *size < value.data.size()) {
      *size = static_cast<DWORD>(value.data.size());
      return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, value.data.data(), value.data.size());
    *size = static_cast<DWORD>(value.data.size());
    return ERROR_SUCCESS;
  }

  std::map<HKEY, std::map<std::string, FakeValue, NoCase>> values_;
  std::set<HKEY> missing_;
  int opens_ = 0;
  int closes_ = 0;
};

// A policy object over a fake registry that the fixture keeps a pointer to.
class PolicyTest : public ::testing::Test {
 protected:
  // Makes the policy now: its lockdown bits are read at this point.
  LockdownPolicy& policy() {
    if (!policy_) policy_ = LockdownPolicy::Create(std::move(owned_registry_));
    return *policy_;
  }
  FakeRegistry& registry() { return *registry_; }

 private:
  std::unique_ptr<FakeRegistry> owned_registry_ = std::make_unique<FakeRegistry>();
  FakeRegistry* registry_ = owned_registry_.get();
  std::unique_ptr<LockdownPolicy> policy_;
};
