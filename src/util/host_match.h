// Which host systems are a configured host's: the configured address is
// compared with each host system's management addresses (GetHostIPs).
//
// Hosts are configured by IPv4 address, by address and port
// ("10.0.0.1:8443", "[fe80::1]:443") or by name ("esx01.example.com"). The
// management addresses are plain IPv4 addresses, so an address with a port
// is compared by its host part, and a name by the IPv4 addresses it
// resolves to (ResolveAddress in util/resolve_host.h). Addresses compare as
// addresses: "::1", "[::1]", "[::1]:443" and "0:0::1" are one host.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmwp::util {

// The host part of a configured address: without a port, and without the
// brackets of an IPv6 literal. A bare IPv6 literal (more than one ':') has
// no port and is returned whole.
std::string HostPart(std::string_view address);

// True when the host part is an IPv4 or IPv6 literal, so that there is no
// name to resolve.
bool IsIPLiteral(std::string_view host);

// An IP literal in its one canonical text (inet_ntop's), so that two ways of
// writing one address compare equal; anything else as written.
std::string CanonicalAddress(std::string_view host);

class AddressMatch {
 public:
  // `resolved`: the IPv4 addresses the host part resolves to, for a name.
  explicit AddressMatch(std::string configured, std::vector<std::string> resolved = {});

  const std::string& Configured() const { return configured_; }
  const std::string& Host() const { return host_; }
  const std::vector<std::string>& Resolved() const { return resolved_; }

  // How many records a host system with `addresses` is worth: one per
  // address that is the host part (an address listed twice counts twice,
  // as it always has); failing that, one when any address is one the name
  // resolved to.
  std::size_t Count(const std::vector<std::string>& addresses) const;
  // Whether a host system with `addresses` is the configured host's.
  bool Holds(const std::vector<std::string>& addresses) const { return Count(addresses) > 0; }

 private:
  std::string configured_;
  std::string host_;
  std::vector<std::string> resolved_;
};

// Which host systems of a session stand for a configured host, by one of
// two rules.
enum class HostRule {
  // A single host system without comparing addresses; of several, those
  // whose addresses `match` holds, in order.
  kOnlyOrMatching,
  // One entry per matching address of every host system, whatever the
  // count (in practice at most one).
  kEachMatchingAddress,
};

// The one place host selection is written: the positions, among `count`
// host systems, that `rule` keeps for `match`. `addressesOf(i)` gives the
// i-th host system's management addresses, or nothing when it lacks the
// network information to tell (it is then passed over, unless it is the
// only one under kOnlyOrMatching).
template <class AddressesOf>
std::vector<std::size_t> PickHostSystems(std::size_t count, const AddressMatch& match,
                                         HostRule rule, const AddressesOf& addressesOf) {
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::vector<std::string>>& addresses = addressesOf(i);
    if (rule == HostRule::kOnlyOrMatching) {
      if (count == 1 || (addresses && match.Holds(*addresses))) picked.push_back(i);
    } else if (addresses) {
      picked.insert(picked.end(), match.Count(*addresses), i);
    }
  }
  return picked;
}

}  // namespace vmwp::util
