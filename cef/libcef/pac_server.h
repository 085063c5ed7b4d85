// A loopback HTTP server of the engine's own from which WinHTTP downloads PAC
// scripts that Chromium was given as data: URLs (WinHttpGetProxyForUrl takes
// only a URL it can fetch).
#ifndef CEF_LIBCEF_PAC_SERVER_H_
#define CEF_LIBCEF_PAC_SERVER_H_

#include <string>

namespace cef_standin {

// The http://127.0.0.1 URL at which |script| is served, started on first use;
// empty when no server could be started. Any thread.
std::wstring ServePacScript(const std::string& script);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_PAC_SERVER_H_
