#include "vmware/vcenter_client.h"

#include "runtime/sprintf.h"
#include "util/resolve_host.h"
#include "vmware/convert.h"
#include "vmware/host_index.h"

namespace vmwp::vmware {

namespace rm = resourceModel::vmware;

vCenterClient::vCenterClient(std::shared_ptr<ModernClientService> inner)
    : inner_(std::move(inner)) {}

runtime::Result<rm::Server> vCenterClient::BuildHostGuestMapping() const {
  // The managed host is picked by the addresses of every host of the
  // vCenter; only its own configuration, summary and guests are read in
  // full, or each host's mapping would read the whole vCenter's hosts.
  // The mappings of a vCenter's hosts come one after another on its
  // endpoint's session: they read the index once between them.
  auto index = inner_->GetHostIndex([this]() -> runtime::Result<HostIndex> {
    auto networks = inner_->GetHostInfo({"HostSystem"}, {"config.network"});
    if (!networks.ok()) return networks.error();
    HostIndex read;
    read.vcenter = true;
    for (const vim::types::HostSystem& hs : *networks) read.systems.push_back(IndexEntry(hs));
    return read;
  });
  if (!index.ok()) {
    return runtime::Errorf("failed to get host properties (%q): %w", Host(), index.error());
  }
  // A host configured by name is resolved here, once per mapping.
  auto picked = inner_->GetHostSystems(PickFromIndex(**index, util::MatchAddress(GetAddress())),
                                       {"config", "summary", "vm"});
  if (!picked.ok()) {
    return runtime::Errorf("failed to get host properties (%q): %w", Host(), picked.error());
  }
  std::vector<vim::types::HostSystem> managed = std::move(picked).value();
  // Only the guests of the managed host are read when it is one host: each
  // host of the vCenter has an entry of its own, and reading every guest of
  // the vCenter for each would read the whole inventory once per host.
  std::optional<vim::ManagedObjectReference> within;
  if (managed.size() == 1) within = managed.front().self;
  std::vector<rm::HostSystem> converted = convertHostSystems(std::move(managed), true);
  if (converted.empty()) return runtime::Error::New("no host information available");

  std::shared_ptr<vim::Session> session = GetVmw();
  if (!session) return runtime::Errorf("failed to get host properties (%q): no session", Host());
  const vim::AboutInfo& about = session->content().about;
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
