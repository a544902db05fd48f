/*
 * Builds the mapping's host and guest records from vSphere objects, using only the arguments and
 * keeping no state. Lists keep the order of their input. Hosts and guests are converted separately
 * and meet through managed-object ids: convertHostSystems can store the ids of a host's guests,
 * and transformToMap indexes guest records by SelfName, which holds the same kind of id.
 */
#include "vmware/convert.h"

namespace vmwp::vmware {

namespace rm = resourceModel::vmware;

namespace {

constexpr std::string_view kToolsNotRunning = "guestToolsNotRunning";

}  // namespace

// The match is exact and case-sensitive, so a name with anything added, such as a version, passes
// through unchanged.
rm::HostType getHostType(std::string_view product_name) {
  if (product_name == "VMware ESXi") return rm::kHostTypeESXi;
  if (product_name == "VMware vCenter Server") return rm::kHostTypeVCenter;
  return std::string(product_name);
}

rm::NetworkMap parseNetworkMap(const std::optional<vim::types::HostNetworkInfo>& network) {
  rm::NetworkMap map;
  if (!network) return map;
  for (const vim::types::HostVirtualNic& nic : network->vnic) {
    const std::string& mac = nic.spec.mac;
    if (mac.empty()) continue;
    const auto& ip = nic.spec.ip;
    // Both skips come before map[mac], which would otherwise create an empty entry for a NIC that
    // has nothing to add.
    if (!ip || ip->ipAddress.empty()) continue;
    // Later NICs append to an existing entry: one with IPv4 A and IPv6 B, then one with the same
    // MAC and IPv4 C, give A, B, C.
    std::vector<std::string>& entry = map[mac];
    entry.push_back(ip->ipAddress);
    if (ip->ipV6Config) {
      for (const auto& v6 : ip->ipV6Config->ipV6Address) entry.push_back(v6.ipAddress);
    }
  }
  return map;
}

std::vector<rm::NIC> convertVMNetwork(const std::vector<vim::types::GuestNicInfo>& net) {
  std::vector<rm::NIC> nics;
  nics.reserve(net.size());
  for (const auto& n : net)
    nics.push_back(rm::NIC{n.network, n.macAddress, n.connected, n.ipAddress});
  return nics;
}

std::optional<rm::GuestInfo> convertGuestInfo(const vim::types::VirtualMachine& vm) {
  // The test for vm.guest has to precede the read of toolsRunningStatus, which dereferences it.
  if (vim::types::PowerState(vm) != rm::kPoweredOn || !vm.guest ||
      vm.guest->toolsRunningStatus == kToolsNotRunning) {
    return std::nullopt;
  }
  const vim::types::GuestInfo& g = *vm.guest;
  // Filled by position, so the order here must follow the field order of GuestInfo.
  return rm::GuestInfo{g.guestFullName, g.hostName, g.ipAddress, convertVMNetwork(g.net)};
}

rm::VirtualMachine toVirtualMachine(const vim::types::VirtualMachine& vm) {
  rm::VirtualMachine r;
  if (vm.summary && vm.summary->config) {
    r.Name = vm.summary->config->name;
    // The guest system named in the VM's configuration, present even when the guest is off; the
    // name reported by the guest itself goes into Details.
    r.Type = vm.summary->config->guestFullName;
  }
  r.State = std::string(vim::types::PowerState(vm));
  if (vm.config) {
    r.UUID = vm.config->uuid;
    r.LocationID = vm.config->locationId;
    r.InstanceUUID = vm.config->instanceUuid;
  }
  r.SelfName = vm.self.value;
  r.Details = convertGuestInfo(vm);
  return r;
}

std::vector<rm::VirtualMachine> toVirtualMachines(
    const std::vector<vim::types::VirtualMachine>& vms) {
  std::vector<rm::VirtualMachine> out;
  out.reserve(vms.size());
  for (const auto& vm : vms) out.push_back(toVirtualMachine(vm));
  return out;
}

std::vector<rm::HostSystem> convertHostSystems(const std::vector<vim::types::HostSystem>& hosts,
                                               bool with_vm_names) {
  std::vector<rm::HostSystem> out;
  out.reserve(hosts.size());
  for (const auto& h : hosts) {
    rm::HostSystem& r = out.emplace_back();
    // Created before any property is looked at, so the writes through r.Details below are valid
    // and a host without summary or config still has Details.
    r.Details.emplace();
    if (h.summary) {
      if (h.summary->config) r.Details->Hostname = h.summary->config->name;
      if (h.summary->runtime) r.State = h.summary->runtime->powerState;
      if (h.summary->hardware) r.UUID = h.summary->hardware->uuid;
    }
    if (h.config) {
      r.Details->Network = parseNetworkMap(h.config->network);
      if (h.config->product) {
        r.Product.Type = getHostType(h.config->product->name);
        r.Product.Version = h.config->product->version;
      }
    }
    // Without the flag the id list stays empty even if the vm property was retrieved.
    if (with_vm_names && h.vm) {
      r.VirtualMachineSelfNames.reserve(h.vm->size());
      for (const auto& ref : *h.vm) r.VirtualMachineSelfNames.push_back(ref.value);
    }
  }
  return out;
}

std::map<std::string, rm::VirtualMachine> transformToMap(
    const std::vector<rm::VirtualMachine>& vms) {
  std::map<std::string, rm::VirtualMachine> byName;
  // A plain insert would keep the first of two guests with the same id instead of the last.
  for (const auto& vm : vms) byName.insert_or_assign(vm.SelfName, vm);
  return byName;
}

}  // namespace vmwp::vmware
