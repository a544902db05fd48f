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
    if (id.identifierValue.empty() || id.identifierValue == kOemPlaceholder) continue;
    return id.identifierValue;
  }
  return {};
}

vim::types::HostSystem ChooseHostSystem(std::vector<vim::types::HostSystem>& systems,
                                        const AddressMatch& match) {
  if (systems.size() == 1) return std::move(systems.front());
  for (auto& hs : systems) {
    if (!hs.config || !hs.config->network) continue;
    if (match.Holds(GetHostIPs(hs.config->network))) return std::move(hs);
  }
  return {};
}

}  // namespace vmwp::util
