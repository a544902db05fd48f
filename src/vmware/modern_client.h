// The client of one vSphere session: a host watched directly, or (inside a
// vCenterClient) the vCenter that manages a host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "vim/session.h"
#include "vim/url.h"
#include "vmware/client.h"
#include "vmware/new_client.h"

namespace vmwp::vmware {

class modernClient final : public ModernClientService {
 public:
  // `address` is the managed host's address; empty for a direct host.
  modernClient(std::shared_ptr<vim::Session> vmw, runtime::Context ctx, std::string guid,
               std::string uuid, std::string address, SessionExpiryQueue resetClientCh);

  // Every virtual machine of the session is given to its one host.
  runtime::Result<resourceModel::vmware::Server> BuildHostGuestMapping() const override;
  std::shared_ptr<vim::Session> GOVClient() const override { return vmw_; }
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostSystems(
      const std::vector<vim::ManagedObjectReference>& refs,
      const std::vector<std::string>& paths) const override;
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostInfo(
      const std::vector<std::string>& kinds, const std::vector<std::string>& paths) const override;
  runtime::Result<std::vector<resourceModel::vmware::VirtualMachine>> GetVirtualMachines(
      const std::optional<vim::ManagedObjectReference>& host) const override;
  HealthResult Health() const override;
  std::string Host() const override { return url_.host; }
  bool IsVC() const override { return vmw_->content().IsVCenter(); }
  HealthResult VCManagedHostHealth(const std::string& address) const override;

  const std::string& GetAddress() const override { return address_; }
  const std::string& GetGUID() const override { return guid_; }
  const vim::Endpoint& GetURL() const override { return url_; }
  const std::string& GetUuid() const override { return uuid_; }
  std::shared_ptr<vim::Session> GetVmw() const override { return vmw_; }

 private:
  std::shared_ptr<vim::Session> vmw_;
  vim::Endpoint url_;
  runtime::Context ctx_;
  std::string guid_;
  std::string uuid_;
  std::string address_;
  SessionExpiryQueue resetClientCh_;
};

}  // namespace vmwp::vmware
