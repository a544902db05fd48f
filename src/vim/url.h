// Endpoint URLs of the form https://user:password@host[:port]/sdk.
//
// The user information is percent-encoded (RFC 3986), so passwords holding
// "@", ":" or "/" survive the round trip. Error texts never repeat the user
// information: they name the host at most.
#pragma once

#include <string>
#include <string_view>

#include "runtime/error.h"

namespace vmwp::vim {

struct Endpoint {
  std::string scheme;  // "https"
  std::string host;    // host[:port], IPv6 literals keep their brackets
  std::string path;    // "/sdk"; "/" when the URL has none
  std::string user;    // decoded
  std::string password;
  bool has_user = false;

  // scheme://host/path, without user information.
  std::string Url() const;
};

// Splits and decodes an absolute URL. Fails on a missing scheme or host and on
// a malformed percent escape.
runtime::Result<Endpoint> ParseEndpoint(std::string_view url);

// The address as the host part of a URL: a bare IPv6 literal ("::1",
// "fe80::1") in brackets, since its colons would otherwise read as a port;
// anything else (a name, an IPv4 address, "[::1]:443", "host:8443") as
// written.
std::string UrlHost(std::string_view address);

// Percent-encodes a user name or password for the user information part:
// everything except unreserved characters and sub-delimiters is escaped, ":"
// and "@" included.
std::string EscapeUserInfo(std::string_view text);

}  // namespace vmwp::vim
