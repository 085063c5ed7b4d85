// The host's proxy string: its parse into protocol, credentials, host and port, the forms in which it is
// written back, and the PAC script made from the installation's template. Plain C++ without platform
// calls, so that the parser can also be built natively.
#pragma once

#include <memory>
#include <string>

struct ProxySettings {
  // Parses "[protocol://][user[:password]@]host[:port]"; throws std::runtime_error with the failing
  // level's text when a level holds its delimiter more than once.
  explicit ProxySettings(const wchar_t* proxy);
  // The credentials are wiped before their memory is freed.
  ~ProxySettings();
  ProxySettings(const ProxySettings&) = delete;
  ProxySettings& operator=(const ProxySettings&) = delete;

  std::wstring protocol = L"http";
  std::wstring username;
  std::wstring password;
  std::wstring hostname;
  std::wstring port = L"8080";

 private:
  void Parse(const wchar_t* proxy);
};

// The settings of |proxy|, or null when it cannot be parsed (the reason is dropped).
std::unique_ptr<ProxySettings> ParseProxySettings(const wchar_t* proxy);
// The proxy as a URL; empty when there is no host name.
std::wstring BuildProxyUrl(const ProxySettings& settings);
// The same with the password written as "****": the only form in which the settings are traced.
std::wstring BuildProxyUrlForLog(const ProxySettings& settings);

// The placeholder of the PAC template where the proxy server belongs.
inline constexpr char kPacServerPlaceholder[] = "{{SERVER_FETCH_PROXY}}";
// |pac_template| with every placeholder replaced by |server|, searched from the start and continuing
// behind each inserted text; empty when the template holds no placeholder.
std::string FillPacTemplate(const std::string& pac_template, const std::string& server);
// True when |server| holds only characters that cannot leave a JavaScript string literal of the PAC
// script: letters, digits and ".-_:[]".
bool IsPacSafeServer(const std::wstring& server);

// True when a proxy's challenge from |host| and |port| (as CEF names the challenger) comes from the proxy of
// |settings|: the host names compared without regard to ASCII case, the port as a number.
bool IsChallengeFromProxy(const ProxySettings& settings, const std::wstring& host, int port);
