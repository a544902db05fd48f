// The client of a host that a vCenter manages. Its session is the
// vCenter's, which sees every host of the vCenter; the mapping picks the
// managed host out by its configured address. Everything else is the inner
// client's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vmware/client.h"

namespace vmwp::vmware {

class vCenterClient final : public ModernClientService {
 public:
  explicit vCenterClient(std::shared_ptr<ModernClientService> inner);

  runtime::Result<resourceModel::vmware::Server> BuildHostGuestMapping() const override;

  std::shared_ptr<vim::Session> GOVClient() const override { return inner_->GOVClient(); }
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostInfo(
      const std::vector<std::string>& kinds, const std::vector<std::string>& paths) const override {
    return inner_->GetHostInfo(kinds, paths);
  }
  runtime::Result<std::vector<resourceModel::vmware::VirtualMachine>> GetVirtualMachines(
      const std::optional<vim::ManagedObjectReference>& host) const override {
    return inner_->GetVirtualMachines(host);
  }
  HealthResult Health() const override { return inner_->Health(); }
  std::string Host() const override { return inner_->Host(); }
  bool IsVC() const override { return inner_->IsVC(); }
  HealthResult VCManagedHostHealth(const std::string& address) const override {
    return inner_->VCManagedHostHealth(address);
  }
  const std::string& GetAddress() const override { return inner_->GetAddress(); }
  const std::string& GetGUID() const override { return inner_->GetGUID(); }
  const vim::Endpoint& GetURL() const override { return inner_->GetURL(); }
  const std::string& GetUuid() const override { return inner_->GetUuid(); }
  std::shared_ptr<vim::Session> GetVmw() const override { return inner_->GetVmw(); }
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostSystems(
      const std::vector<vim::ManagedObjectReference>& refs,
      const std::vector<std::string>& paths) const override {
    return inner_->GetHostSystems(refs, paths);
  }
  std::shared_ptr<Endpoint> GetEndpoint() const override { return inner_->GetEndpoint(); }
  runtime::Result<std::shared_ptr<const HostIndex>> GetHostIndex(
      const std::function<runtime::Result<HostIndex>()>& read) const override {
    return inner_->GetHostIndex(read);
  }

 private:
  std::shared_ptr<ModernClientService> inner_;
};

}  // namespace vmwp::vmware
