/*
 * Extracts addresses and a serial number from host records, and applies the index-based
 * PickHostSystems template to real records. Both selection functions feed it AddressesOf, which
 * keeps missing network information (nullopt) apart from a network without addresses (empty list).
 * One returns pointers into the caller's vector, the other moves the chosen record out.
 */
#include "util/host_values.h"

#include <string_view>

namespace vmwp::util {

namespace {

constexpr std::string_view kServiceTag = "ServiceTag";
constexpr std::string_view kOemPlaceholder = "To be filled by O.E.M.";

void AppendAddresses(const std::vector<vim::types::HostVirtualNic>& nics,
                     std::vector<std::string>& out) {
  for (const auto& nic : nics) {
    if (!nic.spec.ip) continue;
    // An empty IPv4 address does not end the NIC's turn: its IPv6 addresses are still collected.
    if (!nic.spec.ip->ipAddress.empty()) out.push_back(nic.spec.ip->ipAddress);
    if (!nic.spec.ip->ipV6Config) continue;
    for (const auto& v6 : nic.spec.ip->ipV6Config->ipV6Address) {
      if (!v6.ipAddress.empty()) out.push_back(v6.ipAddress);
    }
  }
}

}  // namespace

std::vector<std::string> GetHostIPs(const std::optional<vim::types::HostNetworkInfo>& network) {
  std::vector<std::string> ips;
  if (!network) return ips;
  AppendAddresses(network->vnic, ips);
  if (ips.empty()) AppendAddresses(network->consoleVnic, ips);
  return ips;
}

std::string GetSerialNumberFromOtherInfo(const std::optional<vim::types::HostSystemInfo>& info) {
  if (!info) return {};
  for (const auto& id : info->otherIdentifyingInfo) {
    if (!id.identifierType || id.identifierType->key != kServiceTag) continue;
    // Unusable values are skipped, not returned, so a placeholder followed by "ABC123" yields
    // "ABC123".
    if (id.identifierValue.empty() || id.identifierValue == kOemPlaceholder) continue;
    return id.identifierValue;
  }
  return {};
}

std::optional<std::vector<std::string>> AddressesOf(const vim::types::HostSystem& hs) {
  if (!hs.config || !hs.config->network) return std::nullopt;
  return GetHostIPs(hs.config->network);
}

std::vector<const vim::types::HostSystem*> PickHostSystems(
    const std::vector<vim::types::HostSystem>& systems, const AddressMatch& match, HostRule rule) {
  std::vector<const vim::types::HostSystem*> out;
  // The pointers hold only while the vector lives and is not reallocated. Under
  // kEachMatchingAddress, a system with two matching addresses appears twice.
  for (std::size_t i : PickHostSystems(systems.size(), match, rule,
                                       [&](std::size_t i) { return AddressesOf(systems[i]); })) {
    out.push_back(&systems[i]);
  }
  return out;
}

vim::types::HostSystem ChooseHostSystem(std::vector<vim::types::HostSystem>& systems,
                                        const AddressMatch& match) {
  const std::vector<std::size_t> picked =
      PickHostSystems(systems.size(), match, HostRule::kOnlyOrMatching,
                      [&](std::size_t i) { return AddressesOf(systems[i]); });
  if (picked.empty()) return {};
  // The vector keeps its size; the chosen slot is left moved-from, so callers must not read that
  // record afterwards.
  return std::move(systems[picked.front()]);
}

}  // namespace vmwp::util
