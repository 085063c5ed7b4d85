// The host's proxy string (UTF-16 units, little-endian): the parse either fails or gives settings whose URL
// forms agree with them, and a PAC template filled with any server never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser/proxy_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  std::unique_ptr<ProxySettings> settings = ParseProxySettings(text.c_str());
  if (settings) {
    const std::wstring url = BuildProxyUrl(*settings);
    const std::wstring log = BuildProxyUrlForLog(*settings);
    if (url.empty() != settings->hostname.empty() || log.empty() != url.empty()) abort();
    const std::wstring server = settings->hostname + L":" + settings->port;
    std::string narrow;
    for (wchar_t c : server) narrow.push_back(static_cast<char>(c & 0x7F));
    (void)FillPacTemplate(std::string(reinterpret_cast<const char*>(data), size), narrow);
    (void)IsPacSafeServer(server);
  }
  return 0;
}
