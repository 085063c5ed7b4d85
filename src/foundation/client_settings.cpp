// The host's client-settings JSON: overrides of policy values.
#include <nlohmann/json.hpp>

#include "foundation/lockdown_policy.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("client_settings.cpp")

namespace {

const char kPlatformConfigurations[] = "platform_configurations";
const char kPlatform[] = "platform";
const char kConfigSettings[] = "config_settings";
const char kConfigName[] = "config_name";
const char kConfigValue[] = "config_value";
const char kPlatformWindowsCef[] = "WindowsCef";
const char kPlatformAll[] = "AllPlatforms";

}  // namespace

void LockdownPolicy::SetJsonSettings(const std::string& json) {
  TRACE_FLOW("LockdownPolicy::SetJsonSettings");
  if (json.empty()) return;
  try {
    TRACE_FLOW("LockdownPolicy::SetJsonSettings", static_cast<uint32_t>(json.size()));
    nlohmann::json root = nlohmann::json::parse(json);
    // The non-const lookups make a null root an empty object and a missing member null.
    nlohmann::json& configurations = root[kPlatformConfigurations];
    for (size_t i = 0; i < configurations.size(); ++i) {
      nlohmann::json& entry = configurations[i];
      const std::string platform = entry[kPlatform].get<std::string>();
      if (platform == kPlatformAll || platform == kPlatformWindowsCef) {
        TRACE_FLOW("LockdownPolicy::SetJsonSettings", platform);
        add_to_json_settings_map(entry[kConfigSettings]);
      }
    }
  } catch (const std::exception& e) {
    // What was stored before the error stays in force.
    TRACE_FLOW("LockdownPolicy::SetJsonSettings", e.what());
  }
}

void LockdownPolicy::add_to_json_settings_map(nlohmann::json& settings) {
  // Null has no items, an array its elements, an object its member values, any other value is one item.
  for (nlohmann::json& item : settings) {
    // A missing name or value ends the call like a value of the wrong type.
    const std::string name = item.at(kConfigName).get<std::string>();
    const nlohmann::json& value = item.at(kConfigValue);
    if (value.is_array()) {
      std::vector<std::wstring> list;
      for (const nlohmann::json& element : value) list.push_back(Utf8ToWString(element.get<std::string>()));
      list_overrides_[Utf8ToWString(name)] = std::move(list);
      TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", name);
    } else if (value.is_string()) {
      const std::string& text = value.get_ref<const std::string&>();
      string_overrides_[name] = text;
      TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", text, name);
    } else if (value.is_number_unsigned()) {
      const uint32_t number = static_cast<uint32_t>(value.get<uint64_t>());
      number_overrides_[name] = number;
      TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", name, number);
    } else if (value.is_number_integer()) {
      const uint32_t number = static_cast<uint32_t>(value.get<int64_t>());
      number_overrides_[name] = number;
      TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", name, number);
    } else {
      TRACE_FLOW("LockdownPolicy::add_to_json_settings_map", static_cast<uint32_t>(value.type()));
    }
  }
}
