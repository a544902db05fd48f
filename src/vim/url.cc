#include "vim/url.h"

#include <arpa/inet.h>

#include <cctype>

namespace vmwp::vim {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(std::string_view in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = HexValue(in[i + 1]);
    int lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

bool IsUnreservedOrSubDelim(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Endpoint::Url() const {
  return scheme + "://" + host + path;
}

runtime::Result<Endpoint> ParseEndpoint(std::string_view url) {
  Endpoint ep;
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return runtime::Error::New("URL has no scheme");
  }
  ep.scheme = std::string(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  auto auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? "" : rest.substr(auth_end);
  // The host cannot hold "@", so the last one ends the user information even
  // when a password was written without escaping it.
  auto at = authority.rfind('@');
  std::string_view host = authority;
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    host = authority.substr(at + 1);
    auto colon = userinfo.find(':');
    ep.has_user = true;
    if (!Unescape(userinfo.substr(0, colon), &ep.user) ||
        (colon != std::string_view::npos && !Unescape(userinfo.substr(colon + 1), &ep.password))) {
      return runtime::Error::New("invalid escape in the user information of the URL for host " +
                                 std::string(host));
    }
  }
  if (host.empty()) return runtime::Error::New("URL has no host");
  ep.host = std::string(host);
  auto query = tail.find_first_of("?#");
  ep.path = std::string(tail.substr(0, query));
  if (ep.path.empty()) ep.path = "/";
  return ep;
}

std::string UrlHost(std::string_view address) {
  if (address.find(':') == std::string_view::npos) return std::string(address);
  const std::string text(address);
  unsigned char buf[16];
  if (inet_pton(AF_INET6, text.c_str(), buf) != 1) return text;
  return "[" + text + "]";
}

std::string EscapeUserInfo(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (IsUnreservedOrSubDelim(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace vmwp::vim
