// CefParseURL, CefCreateURL, URI escaping and base64.
#include <windows.h>

#include <wincrypt.h>

#include "include/cef_parser.h"
#include "libcef/string_util.h"
#include "libcef/url.h"

using cef_standin::FromUtf8;
using cef_standin::Url;

namespace {

void SetPart(cef_string_t* field, const std::string& value) {
  CefString part(field);  // Refers to |field|: the assignment writes it.
  part = cef_standin::Utf8ToUtf16(value);
}

}  // namespace

// The parts are written only after a successful parse; on failure |parts| keeps what it held.
bool CefParseURL(const CefString& url, CefURLParts& parts) {
  const Url parsed = Url::Parse(url.ToString());
  if (!parsed.valid)
    return false;
  SetPart(&parts.spec, parsed.spec);
  SetPart(&parts.scheme, parsed.scheme);
  SetPart(&parts.username, parsed.username);
  SetPart(&parts.password, parsed.password);
  SetPart(&parts.host, parsed.host);
  SetPart(&parts.port, parsed.port);
  SetPart(&parts.origin, parsed.Origin());
  SetPart(&parts.path, parsed.path);
  SetPart(&parts.query, parsed.query);
  SetPart(&parts.fragment, parsed.fragment);
  return true;
}

bool CefCreateURL(const CefURLParts& parts, CefString& url) {
  auto text = [](const cef_string_t& s) {
    return CefString(&s).ToString();
  };
  std::string spec = text(parts.spec);
  if (spec.empty()) {
    const std::string scheme = text(parts.scheme);
    const std::string host = text(parts.host);
    if (scheme.empty() || host.empty())
      return false;
    spec = scheme + "://";
    const std::string username = text(parts.username);
    const std::string password = text(parts.password);
    // A password without a username is dropped.
    if (!username.empty()) {
      spec += username;
      if (!password.empty())
        spec += ":" + password;
      spec += "@";
    }
    spec += host;
    if (!text(parts.port).empty())
      spec += ":" + text(parts.port);
    const std::string path = text(parts.path);
    // Without the slash, host a.com and path x would run together as a.comx.
    if (!path.empty() && path[0] != '/')
      spec += "/";
    spec += path;
    if (!text(parts.query).empty())
      spec += "?" + text(parts.query);
    if (!text(parts.fragment).empty())
      spec += "#" + text(parts.fragment);
  }
  const Url parsed = Url::Parse(spec);
  if (!parsed.valid)
    return false;
  url = FromUtf8(parsed.spec);
  return true;
}

CefString CefBase64Encode(const void* data, size_t data_size) {
  if (!data || data_size == 0)
    return CefString();
  // The first call has no buffer and reports the size with the terminating null, the second the
  // length without it. For the bytes "abc" that is 5, then 4 for "YWJj", so the resize below cuts
  // off the null.
  DWORD length = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  const auto* bytes = static_cast<const BYTE*>(data);
  if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(data_size), flags,
                            nullptr, &length)) {
    return CefString();
  }
  std::string out(length, '\0');
  CryptBinaryToStringA(bytes, static_cast<DWORD>(data_size), flags, out.data(),
                       &length);
  out.resize(length);
  return CefString(out);
}

// Gives null for empty text, for text that isn't base64 and for text that decodes to no bytes. The
// first call checks the text and reports the size, the second fills the buffer.
CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data) {
  const std::string text = data.ToString();
  if (text.empty())
    return nullptr;
  DWORD length = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                            CRYPT_STRING_BASE64, nullptr, &length, nullptr,
                            nullptr) ||
      length == 0) {
    return nullptr;
  }
  std::string bytes(length, '\0');
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                       CRYPT_STRING_BASE64,
                       reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr,
                       nullptr);
  return CefBinaryValue::Create(bytes.data(), length);
}

// Works on the UTF-8 bytes, so one character may become several escapes: U+00E9 gives %C3%A9. A
// space becomes + or %20, depending on |use_plus|.
CefString CefURIEncode(const CefString& text, bool use_plus) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text.ToString()) {
    // Bytes from 0x80 up are negative in a signed char, which isalnum doesn't accept and which
    // would index before the start of kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(ch) !=
                               std::string_view::npos) {
      out.push_back(ch);
    } else if (ch == ' ' && use_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return CefString(out);
}

CefString CefURIDecode(const CefString& text, bool convert_to_utf8,
                       cef_uri_unescape_rule_t unescape_rule) {
  const std::string decoded =
      cef_standin::UnescapeUrlComponent(text.ToString(), unescape_rule);
  if (convert_to_utf8)
    return FromUtf8(decoded);
  // Without UTF-8 conversion each byte becomes one character.
  std::u16string bytes(decoded.begin(), decoded.end());
  // The copy above sign-extends where char is signed, turning byte 0xE9 into 0xFFE9; this writes
  // 0x00E9 instead.
  for (size_t i = 0; i < decoded.size(); ++i)
    bytes[i] = static_cast<unsigned char>(decoded[i]);
  return CefString(bytes);
}
