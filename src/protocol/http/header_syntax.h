// Syntax rules for HTTP header fields, shared by the writer (which refuses to
// emit what a peer could misread) and the reader (which refuses to accept it).
#pragma once

#include <string>
#include <string_view>

namespace vmwp::protocol::http {

// True for a non-empty RFC 9110 token: the only legal form of a field name.
bool IsToken(std::string_view s);

// True when a field value holds no CR, LF or NUL, the bytes that would let a
// value end its line early and smuggle in another header.
bool IsValidFieldValue(std::string_view s);

// The canonical spelling of a field name: first letter and each letter after
// a hyphen upper case, the rest lower case ("x-request-id" gives
// "X-Request-Id"). Names that are not tokens are returned unchanged.
std::string CanonicalHeaderKey(std::string_view key);

}  // namespace vmwp::protocol::http
