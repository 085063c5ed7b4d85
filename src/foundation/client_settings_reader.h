// Reads the host's client-settings JSON into policy overrides. Platform-neutral: the parser sees host
// bytes, so it builds natively too (fuzzing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Receives each override of the platforms this program takes ("WindowsCef", "AllPlatforms").
class ClientSettingsSink {
 public:
  virtual ~ClientSettingsSink() = default;
  virtual void OnPlatform(const std::string& platform) = 0;
  virtual void OnNumber(const std::string& name, uint32_t value) = 0;
  virtual void OnString(const std::string& name, const std::string& value) = 0;
  virtual void OnList(const std::string& name, std::vector<std::string> values) = 0;
  // A value of a kind that overrides nothing; `kind` is the parser's type number.
  virtual void OnIgnored(const std::string& name, int kind) = 0;
};

// Hands each override to the sink in document order. A JSON error or a value of the wrong type ends the
// reading: the overrides handed over before it stay, and the error text is returned (empty on success).
std::string ReadClientSettings(const std::string& json, ClientSettingsSink& sink);
