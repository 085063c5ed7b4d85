// The host's client-settings JSON: the reader returns an error text or hands over overrides, never throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/client_settings_reader.h"

namespace {

// Folds every name length, value and list size into one running sum, so each callback uses the
// arguments it is handed. The sum may wrap, which is well defined for size_t.
class CountingSink : public ClientSettingsSink {
 public:
  void OnPlatform(const std::string& platform) override { count_ += platform.size(); }
  void OnNumber(const std::string& name, uint32_t value) override { count_ += name.size() + value; }
  void OnString(const std::string& name, const std::string& value) override {
    count_ += name.size() + value.size();
  }
  void OnList(const std::string& name, std::vector<std::string> values) override {
    count_ += name.size() + values.size();
  }
  void OnIgnored(const std::string& name, int kind) override { count_ += name.size() + kind; }

 private:
  size_t count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A new sink for each input, so no state carries over between runs. The text is built from
  // pointer and length, so zero bytes inside the input reach the reader too.
  CountingSink sink;
  (void)ReadClientSettings(std::string(reinterpret_cast<const char*>(data), size), sink);
  return 0;
}
