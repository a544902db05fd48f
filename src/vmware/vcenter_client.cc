#include "vmware/vcenter_client.h"

#include <algorithm>

#include "runtime/sprintf.h"
#include "util/host_values.h"
#include "vmware/convert.h"

namespace vmwp::vmware {

namespace rm = resourceModel::vmware;

vCenterClient::vCenterClient(std::shared_ptr<ModernClientService> inner)
    : inner_(std::move(inner)) {}

std::vector<vim::types::HostSystem> SelectManagedHosts(std::vector<vim::types::HostSystem> hosts,
                                                       const std::string& address) {
  if (hosts.size() < 2) return hosts;
  std::vector<vim::types::HostSystem> kept;
  for (auto& h : hosts) {
    if (!h.config || !h.config->network) continue;
    std::vector<std::string> ips = util::GetHostIPs(h.config->network);
    if (std::find(ips.begin(), ips.end(), address) != ips.end()) kept.push_back(std::move(h));
  }
  return kept;
}

runtime::Result<rm::Server> vCenterClient::BuildHostGuestMapping() const {
  auto hosts = inner_->GetHostInfo({"HostSystem"}, {"config", "summary", "vm"});
  if (!hosts.ok()) {
    return runtime::Errorf("failed to get host properties (%q): %w", Host(), hosts.error());
  }
  std::vector<vim::types::HostSystem> managed =
      SelectManagedHosts(std::move(hosts).value(), GetAddress());
  // Only the guests of the managed host are read when it is one host: each
  // host of the vCenter has an entry of its own, and reading every guest of
  // the vCenter for each would read the whole inventory once per host.
  std::optional<vim::ManagedObjectReference> within;
  if (managed.size() == 1) within = managed.front().self;
  std::vector<rm::HostSystem> converted = convertHostSystems(std::move(managed), true);
  if (converted.empty()) return runtime::Error::New("no host information available");

  const vim::AboutInfo& about = GetVmw()->content().about;
  rm::Server server;
  server.IsVCenter = IsVC();
  server.GUID = GetGUID();
  server.UUID = GetUuid();
  server.Product.Type = getHostType(about.name);
  server.Product.Version = about.version;
  server.Address = GetURL().host;
  server.Hosts = std::move(converted);

  auto vms = inner_->GetVirtualMachines(within);
  if (!vms.ok()) {
    return runtime::Errorf("failed to get VM list from host %q: %w", Host(), vms.error());
  }
  // The vCenter lists every guest it manages; each host takes those its own
  // vm property names.
  const std::map<std::string, rm::VirtualMachine> bySelfName = transformToMap(*vms);
  for (rm::HostSystem& host : server.Hosts) {
    for (const std::string& name : host.VirtualMachineSelfNames) {
      auto it = bySelfName.find(name);
      if (it != bySelfName.end()) host.VirtualMachines.push_back(it->second);
    }
  }
  return server;
}

}  // namespace vmwp::vmware
