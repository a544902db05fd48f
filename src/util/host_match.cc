/*
 * Reduces a configured address to bare host text and counts the addresses of a host system that
 * equal it. The constructor strips port and brackets and canonicalises once; Count canonicalises
 * each candidate the same way, so plain string comparison suffices. Resolved addresses matter only
 * when nothing matches directly.
 */
#include "util/host_match.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

namespace vmwp::util {

std::string HostPart(std::string_view address) {
  if (!address.empty() && address.front() == '[') {
    const std::size_t close = address.find(']');
    if (close != std::string_view::npos) return std::string(address.substr(1, close - 1));
    return std::string(address);
  }
  const std::size_t colon = address.find(':');
  if (colon != std::string_view::npos && address.find(':', colon + 1) == std::string_view::npos) {
    return std::string(address.substr(0, colon));
  }
  return std::string(address);
}

bool IsIPLiteral(std::string_view host) {
  const std::string text(host);
  unsigned char buf[16];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

std::string CanonicalAddress(std::string_view host) {
  const std::string text(host);
  unsigned char buf[16];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET6, text.c_str(), buf) == 1 &&
      inet_ntop(AF_INET6, buf, out, sizeof(out)) != nullptr) {
    return out;
  }
  return text;
}

// Members initialise in declaration order, so host_ reads configured_ after it is filled; the
// parameter is moved-from by then.
AddressMatch::AddressMatch(std::string configured, std::vector<std::string> resolved)
    : configured_(std::move(configured)),
      host_(CanonicalAddress(HostPart(configured_))),
      resolved_(std::move(resolved)) {}

std::size_t AddressMatch::Count(const std::vector<std::string>& addresses) const {
  const auto exact = static_cast<std::size_t>(
      std::count_if(addresses.begin(), addresses.end(),
                    [&](const std::string& a) { return CanonicalAddress(a) == host_; }));
  if (exact > 0 || resolved_.empty()) return exact;
  // Resolved addresses compare as raw text, and several hits still count as one.
  for (const std::string& a : addresses) {
    if (std::find(resolved_.begin(), resolved_.end(), a) != resolved_.end()) return 1;
  }
  return 0;
}

}  // namespace vmwp::util
