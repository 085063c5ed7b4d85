#include "browser/proxy_settings.h"

#include <stdexcept>
#include <vector>

#include "foundation/secret_text.h"

namespace {

// Pieces between the delimiters, empty ones included.
std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& delimiter) {
  std::vector<std::wstring> pieces;
  // Reserved at once: a growing vector would leave copies of short pieces in the storage it frees.
  size_t count = 1;
  for (size_t found = 0; (found = text.find(delimiter, found)) != std::wstring::npos; found += delimiter.size())
    ++count;
  pieces.reserve(count);
  size_t start = 0;
  for (size_t found; (found = text.find(delimiter, start)) != std::wstring::npos; start = found + delimiter.size())
    pieces.push_back(text.substr(start, found - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

// The pieces, moved from or not, may hold credentials: wiped before the vector frees them.
struct Pieces {
  std::vector<std::wstring> list;
  ~Pieces() {
    for (std::wstring& piece : list) WipeSecret(piece);
  }
};

// Splits |text| at |delimiter| into one piece (|first| only) or two; more pieces raise |failure|.
bool SplitOnce(const std::wstring& text, const wchar_t* delimiter, const char* failure, std::wstring& first,
               std::wstring& second) {
  Pieces pieces{Split(text, delimiter)};
  if (pieces.list.size() > 2) throw std::runtime_error(failure);
  first = std::move(pieces.list[0]);
  if (pieces.list.size() == 1) return false;
  second = std::move(pieces.list[1]);
  return true;
}

std::wstring BuildUrl(const ProxySettings& settings, const std::wstring& password) {
  if (settings.hostname.empty()) return std::wstring();
  std::wstring url;
  if (!settings.protocol.empty()) url += settings.protocol + L"://";
  if (!settings.username.empty()) {
    url += settings.username;
    // The test looks at the stored password, not the parameter, so the mask appears only where a
    // password is set.
    if (!settings.password.empty()) url += L":" + password;
    url += L"@";
  }
  url += settings.hostname;
  if (!settings.port.empty()) url += L":" + settings.port;
  return url;
}

}  // namespace

ProxySettings::~ProxySettings() {
  WipeSecret(username);
  WipeSecret(password);
}

ProxySettings::ProxySettings(const wchar_t* proxy) {
  // Caught in the body, where the members still live: no destructor runs for an object never made.
  try {
    Parse(proxy);
  } catch (...) {
    WipeSecret(username);
    WipeSecret(password);
    throw;
  }
}

void ProxySettings::Parse(const wchar_t* proxy) {
  // The parts on their way hold the credentials too.
  struct Wiped {
    std::wstring text;
    ~Wiped() { WipeSecret(text); }
  } whole{proxy ? proxy : L""}, first_part, rest_part, credentials_part, name_part, secret_part;
  std::wstring& first = first_part.text;
  std::wstring& rest = rest_part.text;
  if (SplitOnce(whole.text, L"://", "parse error determining protocol string", first, rest))
    protocol = std::move(first);
  else
    rest = std::move(first);

  std::wstring& credentials = credentials_part.text;
  std::wstring address;
  if (SplitOnce(rest, L"@", "parse error determining authentication string", credentials, address)) {
    std::wstring& name = name_part.text;
    std::wstring& secret = secret_part.text;
    if (SplitOnce(credentials, L":", "parse error determining username/password", name, secret))
      password = std::move(secret);
    username = std::move(name);
  } else {
    address = std::move(credentials);
  }

  std::wstring host, port_text;
  if (SplitOnce(address, L":", "parse error determining hostname/port", host, port_text)) port = std::move(port_text);
  hostname = std::move(host);
}

std::unique_ptr<ProxySettings> ParseProxySettings(const wchar_t* proxy) {
  try {
    return std::make_unique<ProxySettings>(proxy);
  } catch (...) {
    return nullptr;
  }
}

std::wstring BuildProxyUrl(const ProxySettings& settings) { return BuildUrl(settings, settings.password); }

std::wstring BuildProxyUrlForLog(const ProxySettings& settings) { return BuildUrl(settings, L"****"); }

std::string FillPacTemplate(const std::string& pac_template, const std::string& server) {
  const std::string placeholder = kPacServerPlaceholder;
  if (pac_template.size() < placeholder.size()) return std::string();
  size_t found = pac_template.find(placeholder);
  if (found == std::string::npos) return std::string();
  std::string script = pac_template;
  // Resuming behind the inserted text also guarantees an end when |server| itself contains the
  // placeholder.
  for (; found != std::string::npos; found = script.find(placeholder, found + server.size()))
    script.replace(found, placeholder.size(), server);
  return script;
}

// A slash fails too, so a full URL is refused, while an empty string passes.
bool IsPacSafeServer(const std::wstring& server) {
  for (wchar_t c : server) {
    const bool safe = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                      c == L'.' || c == L'-' || c == L'_' || c == L':' || c == L'[' || c == L']';
    if (!safe) return false;
  }
  return true;
}

bool IsChallengeFromProxy(const ProxySettings& settings, const std::wstring& host, int port) {
  if (settings.hostname.empty() || settings.hostname.size() != host.size()) return false;
  for (size_t i = 0; i < host.size(); ++i) {
    const wchar_t a = settings.hostname[i], b = host[i];
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
    if (lower(a) != lower(b)) return false;
  }
  // "08080" names port 8080; text that is no port matches nothing.
  if (settings.port.empty() || settings.port.size() > 5) return false;
  // At most five characters get here, so the value stays at or below 99999 and cannot overflow.
  int number = 0;
  for (wchar_t c : settings.port) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + (c - L'0');
  }
  return number == port;
}
