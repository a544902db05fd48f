/*
 * Builds a host's name from its management addresses, reading only the host system passed in. Port
 * groups are compared without regard to case, and the first virtual NIC stands in when none
 * matches.
 */
#include "vmware/host_names.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "runtime/strings.h"

namespace vmwp::vmware {

namespace {

constexpr std::string_view kManagementNetwork = "management network";

bool IsManagement(std::string_view portgroup) {
  return runtime::EqualFold(portgroup, kManagementNetwork);
}

}  // namespace

std::string GetNameByIPs(const vim::types::HostSystem& host) {
  if (!host.config || !host.config->network) return {};
  const auto& vnics = host.config->network->vnic;
  std::vector<const std::string*> taken;
  for (const auto& nic : vnics) {
    // The NIC's own port group wins, and the one in its spec counts only when that is empty.
    const std::string& portgroup = nic.portgroup.empty() ? nic.spec.portgroup : nic.portgroup;
    // An address that is set but empty still marks the management NIC.
    if (IsManagement(portgroup) && nic.spec.ip) taken.push_back(&nic.spec.ip->ipAddress);
  }
  // A management NIC with an empty address also fills the list, so it blocks this fallback.
  if (taken.empty() && !vnics.empty() && vnics.front().spec.ip) {
    taken.push_back(&vnics.front().spec.ip->ipAddress);
  }
  std::string joined;
  for (size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) joined += '/';
    joined += *taken[i];
  }
  return joined;
}

}  // namespace vmwp::vmware
