// The host's URL patterns and the URLs pages choose: the first line of the input is a pattern, the rest a
// URL. Conversion, compilation and matching must neither crash nor recurse per character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string pattern = input.substr(0, newline);
  const std::string url = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  (void)UrlMatchesPatterns({pattern}, url);
  return 0;
}
