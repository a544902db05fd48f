// The client of one configured host on its endpoint's sessions: a host
// watched directly, or (inside a vCenterClient) the vCenter that manages a
// host.
//
// The client holds no session of its own. Each call takes the endpoint's
// shared session (vmware/endpoint.h), so a session lost on the server, a
// refused password or an endpoint that does not answer is met once for
// every host and kind of that endpoint, and a client outlives all of them:
// its heartbeat probes the host's own address whether or not a session
// can be had. A call that meets a lost session is made once more on the
// session the endpoint logs in anew.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/host.h"
#include "runtime/context.h"
#include "vim/session.h"
#include "vim/url.h"
#include "vmware/client.h"
#include "vmware/endpoint.h"

namespace vmwp::vmware {

class modernClient final : public ModernClientService {
 public:
  // `host` is the configured host, whose credentials log in to `endpoint`
  // (the vCenter's for a managed host); `vcenter` says whether the endpoint
  // is a vCenter. The managed host's address is kept for vCenter clients
  // only (`host.VCenterIP` set).
  modernClient(std::shared_ptr<Endpoint> endpoint, runtime::Context ctx, model::Host host,
               bool vcenter);

  // Every virtual machine of the session is given to its one host.
  runtime::Result<resourceModel::vmware::Server> BuildHostGuestMapping() const override;
  // The endpoint's session now; while none can be had, the last one this
  // client had (its service content stays readable); null before the first.
  std::shared_ptr<vim::Session> GOVClient() const override { return GetVmw(); }
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostSystems(
      const std::vector<vim::ManagedObjectReference>& refs,
      const std::vector<std::string>& paths) const override;
  runtime::Result<std::vector<vim::types::HostSystem>> GetHostInfo(
      const std::vector<std::string>& kinds, const std::vector<std::string>& paths) const override;
  runtime::Result<std::vector<resourceModel::vmware::VirtualMachine>> GetVirtualMachines(
      const std::optional<vim::ManagedObjectReference>& host) const override;
  HealthResult Health() const override;
  std::string Host() const override { return url_.host; }
  bool IsVC() const override { return vcenter_; }
  HealthResult VCManagedHostHealth(const std::string& address) const override;

  const std::string& GetAddress() const override { return address_; }
  const std::string& GetGUID() const override { return host_.GUID; }
  const vim::Endpoint& GetURL() const override { return url_; }
  const std::string& GetUuid() const override { return host_.UUID; }
  std::shared_ptr<vim::Session> GetVmw() const override;
  std::shared_ptr<Endpoint> GetEndpoint() const override { return endpoint_; }
  runtime::Result<std::shared_ptr<const HostIndex>> GetHostIndex(
      const std::function<runtime::Result<HostIndex>()>& read) const override;

 private:
  // `call` on the endpoint's session, once more on a new one when the
  // session was lost on the server.
  template <class T>
  runtime::Result<T> withSession(
      const std::function<runtime::Result<T>(const vim::Session&)>& call) const;

  // The endpoint's session, kept as the last one had.
  runtime::Result<std::shared_ptr<vim::Session>> session() const;

  const std::shared_ptr<Endpoint> endpoint_;
  const runtime::Context ctx_;
  const model::Host host_;  // its credentials are the endpoint's
  const bool vcenter_;
  const std::string address_;
  vim::Endpoint url_;
  mutable std::mutex lastMu_;
  mutable std::shared_ptr<vim::Session> last_;  // guarded by lastMu_
};

}  // namespace vmwp::vmware
