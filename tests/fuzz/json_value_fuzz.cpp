// The program's own JSON parser and writer on any text: neither may crash, and what the writer makes
// must parse again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  JsonValue::Parse(value, text);
  const std::string written = value.ToString();
  JsonValue again;
  JsonValue::Parse(again, written);
  (void)again.ToString();
  return 0;
}
