#include "foundation/client_settings_reader.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace {

const char kPlatformConfigurations[] = "platform_configurations";
const char kPlatform[] = "platform";
const char kConfigSettings[] = "config_settings";
const char kConfigName[] = "config_name";
const char kConfigValue[] = "config_value";
const char kPlatformWindowsCef[] = "WindowsCef";
const char kPlatformAll[] = "AllPlatforms";

void ReadSettings(nlohmann::json& settings, ClientSettingsSink& sink) {
  // Null has no items, an array its elements, an object its member values, any other value is one item.
  for (nlohmann::json& item : settings) {
    // A missing name or value ends the reading like a value of the wrong type.
    const std::string name = item.at(kConfigName).get<std::string>();
    const nlohmann::json& value = item.at(kConfigValue);
    if (value.is_array()) {
      std::vector<std::string> list;
      for (const nlohmann::json& element : value) list.push_back(element.get<std::string>());
      sink.OnList(name, std::move(list));
    } else if (value.is_string()) {
      sink.OnString(name, value.get_ref<const std::string&>());
    } else if (value.is_number_unsigned()) {
      sink.OnNumber(name, static_cast<uint32_t>(value.get<uint64_t>()));
    } else if (value.is_number_integer()) {
      sink.OnNumber(name, static_cast<uint32_t>(value.get<int64_t>()));
    } else {
      sink.OnIgnored(name, static_cast<int>(value.type()));
    }
  }
}

}  // namespace

std::string ReadClientSettings(const std::string& json, ClientSettingsSink& sink) {
  try {
    nlohmann::json root = nlohmann::json::parse(json);
    // The non-const lookups make a null root an empty object and a missing member null.
    nlohmann::json& configurations = root[kPlatformConfigurations];
    for (size_t i = 0; i < configurations.size(); ++i) {
      nlohmann::json& entry = configurations[i];
      const std::string platform = entry[kPlatform].get<std::string>();
      if (platform == kPlatformAll || platform == kPlatformWindowsCef) {
        sink.OnPlatform(platform);
        ReadSettings(entry[kConfigSettings], sink);
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}
