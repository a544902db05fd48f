/*
 * Checks header names and values byte by byte and normalises the spelling of names. The tests use
 * plain ASCII ranges, so the locale has no effect.
 */
#include "protocol/http/header_syntax.h"

#include <cstring>

namespace vmwp::protocol::http {

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    // strchr also finds the terminating NUL, so without the zero test a NUL byte would count as a
    // token character.
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    if (!ok) return false;
  }
  return true;
}

bool IsValidFieldValue(std::string_view s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::string CanonicalHeaderKey(std::string_view key) {
  std::string out(key);
  if (!IsToken(key)) return out;
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

}  // namespace vmwp::protocol::http
