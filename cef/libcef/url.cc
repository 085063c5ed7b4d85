#include "libcef/url.h"

#include <cctype>
#include <vector>

#include "include/internal/cef_types.h"
#include "libcef/string_util.h"

namespace cef_standin {
namespace {

struct SchemeInfo {
  const char* name;
  int default_port;  // -1: none
};

constexpr SchemeInfo kStandardSchemes[] = {
    {"http", 80}, {"https", 443}, {"ws", 80},
    {"wss", 443}, {"ftp", 21},    {"file", -1},
};

// Compares exactly, so the scheme must already be lower case, as Parse makes it. Null means the
// scheme is non-standard.
const SchemeInfo* FindStandard(const std::string& scheme) {
  for (const auto& info : kStandardSchemes) {
    if (scheme == info.name)
      return &info;
  }
  return nullptr;
}

// A scheme starts with a letter; digits, '+', '-' and '.' count only after that. The casts matter
// because the cctype functions are undefined for negative char values.
bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c)))
    return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' ||
                    c == '-' || c == '.');
}

void AppendEscaped(unsigned char c, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 0xF]);
}

// Escapes what GURL escapes in each component: controls, space, non-ASCII
// and the characters in |extra|.
std::string EscapeComponent(std::string_view text, const char* extra) {
  // Works byte by byte, so a UTF-8 é comes out as %C3%A9. A '%' is kept unless extra lists it, so
  // escapes already in the text are not escaped twice.
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || std::string_view(extra).find(ch) !=
                                       std::string_view::npos) {
      AppendEscaped(c, &out);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Resolves "." and ".." segments of an absolute path.
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 1;
  bool trailing_slash = false;
  // The <= lets in the empty segment after a final slash: "/a/" yields "a" and "", which join up
  // as "/a/" again.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string segment = path.substr(start, end - start);
    const std::string lower = AsciiLower(segment);
    trailing_slash = false;
    if (segment == "." || lower == "%2e") {
      trailing_slash = true;
    } else if (segment == ".." || lower == ".%2e" || lower == "%2e." ||
               lower == "%2e%2e") {
      // At the root there is nothing to pop, so "/../a" becomes "/a". A dot segment at the very
      // end leaves a slash: "/a/b/.." becomes "/a/".
      if (!segments.empty())
        segments.pop_back();
      trailing_slash = true;
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& segment : segments)
    out += "/" + segment;
  if (out.empty() || trailing_slash)
    out += "/";
  return out;
}

// Decodes before checking, so an escaped delimiter is judged like a plain one: a%2Fb becomes a/b
// and is refused, while EX%41MPLE becomes example. Control characters stay escaped, and the '%'
// they keep is refused too. On false, host is left as it was.
bool CanonicalizeHost(std::string_view raw, std::string* host) {
  std::string text = UnescapeUrlComponent(raw, UU_NORMAL | UU_SPACES |
                                                   UU_PATH_SEPARATORS |
                                                   UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS);
  if (!text.empty() && text.front() == '[') {
    // IPv6 literal: hex digits, colons and dots inside brackets.
    if (text.back() != ']' || text.size() < 3)
      return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      const char c = text[i];
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        return false;
    }
    *host = AsciiLower(text);
    return true;
  }
  static const char kForbidden[] = " #%/:<>?@[\\]^|\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F ||
        std::string_view(kForbidden).find(ch) != std::string_view::npos) {
      return false;
    }
  }
  *host = AsciiLower(text);
  return true;
}

}  // namespace

std::string Url::Origin() const {
  if (!valid || !standard || scheme == "file")
    return scheme == "file" && valid ? "file:///" : std::string();
  std::string origin = scheme + "://" + host;
  if (!port.empty())
    origin += ":" + port;
  return origin + "/";
}

// Gives -1 when there is no explicit port and the scheme has no default, as for file or a
// non-standard scheme. Parse admits only digits up to 65535, so stoi stays in range on its
// results.
int Url::EffectivePort() const {
  if (!port.empty())
    return std::stoi(port);
  const SchemeInfo* info = FindStandard(scheme);
  return info ? info->default_port : -1;
}

// A failure returns early with valid still false, though scheme and other fields may already be
// filled, so test valid before using them.
Url Url::Parse(std::string_view input) {
  Url url;
  // GURL trims leading and trailing controls and spaces and drops tabs and
  // line breaks anywhere.
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20)
    ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20)
    --end;
  std::string text;
  for (size_t i = begin; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r')
      text.push_back(input[i]);
  }

  size_t colon = 0;
  while (colon < text.size() && IsSchemeChar(text[colon], colon == 0))
    ++colon;
  if (colon == 0 || colon >= text.size() || text[colon] != ':')
    return url;
  url.scheme = AsciiLower(text.substr(0, colon));
  std::string rest = text.substr(colon + 1);

  // Fragment and query split the same way for every scheme.
  const size_t hash = rest.find('#');
  bool has_fragment = hash != std::string::npos;
  // Cut off before the query is looked for, so a '?' after the '#' belongs to the fragment. The
  // flag, not the text, decides whether the spec gets a '#', so an empty fragment keeps its mark;
  // has_query does the same for '?'.
  if (has_fragment) {
    url.fragment = EscapeComponent(rest.substr(hash + 1), "\"<>`");
    rest.resize(hash);
  }

  const SchemeInfo* info = FindStandard(url.scheme);
  if (!info) {
    // Non-standard: the remainder is an opaque path.
    const size_t question = rest.find('?');
    bool has_query = question != std::string::npos;
    if (has_query) {
      url.query = EscapeComponent(rest.substr(question + 1), "");
      rest.resize(question);
    }
    url.path = rest;
    url.valid = true;
    url.spec = url.scheme + ":" + url.path;
    if (has_query)
      url.spec += "?" + url.query;
    if (has_fragment)
      url.spec += "#" + url.fragment;
    return url;
  }

  url.standard = true;
  size_t pos = 0;
  while (pos < rest.size() && (rest[pos] == '/' || rest[pos] == '\\'))
    ++pos;
  const size_t authority_end = rest.find_first_of("/\\?", pos);
  std::string authority = rest.substr(
      pos, authority_end == std::string::npos ? std::string::npos
                                              : authority_end - pos);
  std::string remainder =
      authority_end == std::string::npos ? std::string() : rest.substr(authority_end);

  // The last '@' ends the user info and the first ':' inside splits it: a@b:c@h gives the user
  // name a%40b, the password c and the host h.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const size_t userinfo_colon = userinfo.find(':');
    url.username = EscapeComponent(userinfo.substr(0, userinfo_colon), "\"<>`:@[\\]^{|}");
    if (userinfo_colon != std::string::npos)
      url.password = EscapeComponent(userinfo.substr(userinfo_colon + 1), "\"<>`:@[\\]^{|}");
  }

  std::string raw_host = authority;
  const size_t bracket = authority.rfind(']');
  const size_t port_colon = authority.rfind(':');
  // With brackets, only a colon after them starts a port: [::1]:8080 is split at its last colon,
  // [::1] is not split at all.
  if (port_colon != std::string::npos &&
      (bracket == std::string::npos || port_colon > bracket)) {
    raw_host = authority.substr(0, port_colon);
    const std::string port = authority.substr(port_colon + 1);
    if (!port.empty()) {
      for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
          return url;
      }
      // Leading zeros go first, so 0080 counts as 80 and 000 as 0. The length test must come
      // before stoi, which throws on numbers too large for an int.
      const size_t digits = port.find_first_not_of('0');
      const std::string trimmed =
          digits == std::string::npos ? "0" : port.substr(digits);
      if (trimmed.size() > 5 || std::stoi(trimmed) > 65535)
        return url;
      // A default port is left out, so for http both h:80 and h end up with the same spec.
      if (std::stoi(trimmed) != info->default_port)
        url.port = trimmed;
    }
  }
  if (!CanonicalizeHost(raw_host, &url.host))
    return url;
  // An empty host is accepted for file only.
  if (url.host.empty() && url.scheme != "file")
    return url;

  std::string path = remainder;
  const size_t question = path.find('?');
  bool has_query = question != std::string::npos;
  if (has_query) {
    url.query = EscapeComponent(path.substr(question + 1), "\"'<>");
    path.resize(question);
  }
  // Done after the query is cut off, so backslashes in the query stay.
  for (char& c : path) {
    if (c == '\\')
      c = '/';
  }
  if (path.empty())
    path = "/";
  // EscapeComponent leaves '.', '/' and '%' alone here, so dot segments, including those spelled
  // %2e, are still recognized afterwards.
  url.path = RemoveDotSegments(EscapeComponent(path, "\"<>`{}"));

  url.valid = true;
  url.spec = url.scheme + "://";
  if (!url.username.empty() || !url.password.empty()) {
    url.spec += url.username;
    if (!url.password.empty())
      url.spec += ":" + url.password;
    url.spec += "@";
  }
  url.spec += url.host;
  if (!url.port.empty())
    url.spec += ":" + url.port;
  url.spec += url.path;
  if (has_query)
    url.spec += "?" + url.query;
  if (has_fragment)
    url.spec += "#" + url.fragment;
  return url;
}

std::string FixupNavigationUrl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
    text.remove_suffix(1);
  if (text.empty())
    return std::string();
  // MakeGURL reads an address without a scheme as http; FixupGURL's URL
  // fixer (components/url_formatter/url_fixer.cc GetValidScheme) does the
  // same for one whose "scheme" is not valid, holds a dot or is followed by
  // a port number ("example.com:8080", "localhost:8080/a"): a host.
  const size_t colon = text.find(':');
  bool keeps_scheme = colon != std::string_view::npos && colon > 0;
  for (size_t i = 0; keeps_scheme && i < colon; ++i)
    keeps_scheme = IsSchemeChar(text[i], i == 0) && text[i] != '.';
  if (keeps_scheme) {
    const size_t port_end = text.find_first_of("/\\?#", colon + 1);
    const std::string_view port = text.substr(
        colon + 1,
        port_end == std::string_view::npos ? port_end : port_end - colon - 1);
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        port.find_first_not_of("0123456789") == std::string_view::npos;
    keeps_scheme = !digits || std::stoi(std::string(port)) > 65535;
  }
  const Url url = Url::Parse(keeps_scheme ? std::string(text)
                                          : "http://" + std::string(text));
  return url.valid ? url.spec : std::string();
}

// Makes a single pass and never decodes its own output, so %2541 can become %41 but not A.
// Truncated or non-hex escapes are copied unchanged.
std::string UnescapeUrlComponent(std::string_view text, int rules) {
  if (rules == UU_NONE)
    return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && (rules & UU_REPLACE_PLUS_WITH_SPACE)) {
      out.push_back(' ');
      continue;
    }
    if (c != '%' || i + 2 >= text.size() ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(c);
      continue;
    }
    const auto value = static_cast<unsigned char>(
        std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    bool decode;
    if (value < 0x20 || value == 0x7F) {
      decode = false;  // Control characters stay escaped.
    } else if (value == ' ') {
      decode = rules & UU_SPACES;
    } else if (value == '/' || value == '\\') {
      decode = rules & UU_PATH_SEPARATORS;
    } else if (std::string_view(";#$&+,:=?@[]^`{|}%<>\"").find(
                   static_cast<char>(value)) != std::string_view::npos) {
      decode = rules & UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS;
    } else {
      // The remaining bytes, such as letters, digits and those from 0x80 up, decode under any one
      // of these flags, whereas %20 above needs UU_SPACES itself.
      decode = rules & (UU_NORMAL | UU_SPACES | UU_PATH_SEPARATORS |
                        UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS |
                        UU_REPLACE_PLUS_WITH_SPACE);
    }
    if (decode) {
      out.push_back(static_cast<char>(value));
      i += 2;
    } else {
      // Only the '%' is copied here; the next two rounds copy its hex digits as plain characters.
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace cef_standin
