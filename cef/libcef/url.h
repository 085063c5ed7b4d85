// A small URL canonicalizer in the manner of Chromium's GURL, enough for the
// stand-in's navigation and CefParseURL: standard schemes (http, https, ws,
// wss, ftp, file) get authority, port and path canonicalization; other
// schemes keep their text after the colon as the path.
#ifndef CEF_LIBCEF_URL_H_
#define CEF_LIBCEF_URL_H_

#include <string>
#include <string_view>

namespace cef_standin {

struct Url {
  bool valid = false;
  bool standard = false;
  std::string spec;  // Canonical form.
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  std::string port;  // Empty when default or absent.
  std::string path;
  std::string query;
  std::string fragment;

  // "scheme://host[:port]/" for standard schemes, else empty.
  std::string Origin() const;
  int EffectivePort() const;

  // Parses UTF-8 text; |valid| is false if it is not a URL.
  static Url Parse(std::string_view text);
};

// The address a main-frame LoadURL (or CreateBrowser's URL) navigates to, as
// CEF makes it (url_util::MakeGURL, then FixupGURL): an address without a
// scheme of its own gets "http://" in front; a "scheme" that holds a dot or is
// followed by a port number is a host. Empty when it cannot be fixed up: CEF
// then starts no navigation.
std::string FixupNavigationUrl(std::string_view text);

// Percent-decoding per CEF's cef_uri_unescape_rule_t bits.
std::string UnescapeUrlComponent(std::string_view text, int rules);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_URL_H_
