// The host's client-settings JSON: overrides of policy values.
#include "foundation/client_settings_reader.h"
#include "foundation/lockdown_policy.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("client_settings.cpp")

class LockdownPolicy::JsonSettingsSink : public ClientSettingsSink {
 public:
  explicit JsonSettingsSink(LockdownPolicy& policy) : policy_(policy) {}

  void OnPlatform(const std::string& platform) override {
    TRACE_FLOW("LockdownPolicy::SetJsonSettings", platform);
  }
  // The reader has already narrowed the number to 32 bits, so -1 arrives as 4294967295 and
  // 4294967296 as 0. A repeated name takes the later value, across calls of SetJsonSettings too,
  // since nothing here clears the map.
  void OnNumber(const std::string& name, uint32_t value) override {
    policy_.number_overrides_[name] = value;
    TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", name, value);
  }
  void OnString(const std::string& name, const std::string& value) override {
    policy_.string_overrides_[name] = value;
    TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", value, name);
  }
  void OnList(const std::string& name, std::vector<std::string> values) override {
    // Lists are held as wide text, their names included, while the number and string maps are
    // keyed by the name as received.
    std::vector<std::wstring> list;
    list.reserve(values.size());
    for (const std::string& value : values) list.push_back(Utf8ToWString(value));
    policy_.list_overrides_[Utf8ToWString(name)] = std::move(list);
    TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", name);
  }
  void OnIgnored(const std::string&, int kind) override {
    TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", static_cast<uint32_t>(kind));
  }

 private:
  // A reference is enough: the sink lives on the stack of SetJsonSettings, which runs on the same
  // policy.
  LockdownPolicy& policy_;
};

void LockdownPolicy::SetJsonSettings(const std::string& json) {
  TRACE_FLOW("LockdownPolicy::SetJsonSettings");
  // Empty text is not JSON and would only come back as a parse error.
  if (json.empty()) return;
  TRACE_FLOW("LockdownPolicy::SetJsonSettings", static_cast<uint32_t>(json.size()));
  JsonSettingsSink sink(*this);
  const std::string error = ReadClientSettings(json, sink);
  // What was stored before an error stays in force.
  if (!error.empty()) TRACE_FLOW("LockdownPolicy::SetJsonSettings", error);
}
