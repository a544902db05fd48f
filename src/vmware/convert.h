// vSphere objects turned into the records of the host-to-guest mapping.
// An absent vSphere property leaves the fields it feeds empty.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resourceModel/vmware/server.h"
#include "vim/types/host.h"
#include "vim/types/vm.h"

namespace vmwp::vmware {

// "VMware ESXi" -> "ESXi", "VMware vCenter Server" -> "vCenter", any other
// product name unchanged.
resourceModel::vmware::HostType getHostType(std::string_view product_name);

// MAC address -> the IPv4 address and IPv6 addresses of every virtual NIC
// with that MAC. NICs without a MAC or without an IPv4 address add nothing;
// NICs sharing a MAC share one entry. Empty for absent network information.
resourceModel::vmware::NetworkMap parseNetworkMap(
    const std::optional<vim::types::HostNetworkInfo>& network);

std::vector<resourceModel::vmware::NIC> convertVMNetwork(
    const std::vector<vim::types::GuestNicInfo>& net);

// What the guest tools report, for a guest whose tools can be believed:
// powered on, guest information present and the tools not reported as not
// running. Absent otherwise.
std::optional<resourceModel::vmware::GuestInfo> convertGuestInfo(
    const vim::types::VirtualMachine& vm);

resourceModel::vmware::VirtualMachine toVirtualMachine(const vim::types::VirtualMachine& vm);

std::vector<resourceModel::vmware::VirtualMachine> toVirtualMachines(
    const std::vector<vim::types::VirtualMachine>& vms);

// With `with_vm_names` (a vCenter session, where guests are attached by
// their host's vm list) each host also keeps the ids of its vm property.
std::vector<resourceModel::vmware::HostSystem> convertHostSystems(
    const std::vector<vim::types::HostSystem>& hosts, bool with_vm_names);

// Guests by their managed-object id; of two with the same id the later wins.
std::map<std::string, resourceModel::vmware::VirtualMachine> transformToMap(
    const std::vector<resourceModel::vmware::VirtualMachine>& vms);

}  // namespace vmwp::vmware
