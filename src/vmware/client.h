// A connected vSphere endpoint, as the rest of the plugin holds it.
//
// A client is one logged-in session plus the identity of the configured host
// it serves. It is never changed after creation, so its operations may run
// at once from the heartbeat, the broadcasters and the real-time listener;
// every call is bounded by the context the client was created with.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/host_status.h"
#include "resourceModel/vmware/server.h"
#include "runtime/error.h"
#include "vim/session.h"
#include "vim/types/host.h"
#include "vim/url.h"
#include "vmware/host_index.h"

namespace vmwp::vmware {

class Endpoint;

// A health check's record tells the outcome either way; `error` repeats a
// failure as a value for callers that branch on it.
struct HealthResult {
  model::HostStatus status;
  runtime::Error error;
};

class Client {
 public:
  virtual ~Client() = default;

  // The host-to-guest mapping of the endpoint's host(s).
  virtual runtime::Result<resourceModel::vmware::Server> BuildHostGuestMapping() const = 0;
  // The endpoint's session now, for callers that query vSphere themselves;
  // while none can be had (refused credentials, no answer), the last one
  // the client had, whose service content stays readable; null before the
  // first.
  virtual std::shared_ptr<vim::Session> GOVClient() const = 0;
  // Host systems with the given properties. Every object the view shows is
  // a host system, whatever `kinds` names. A session lost on the server is
  // logged in anew by the endpoint and the call made once more.
  virtual runtime::Result<std::vector<vim::types::HostSystem>> GetHostInfo(
      const std::vector<std::string>& kinds, const std::vector<std::string>& paths) const = 0;
  // summary, config and guest of the virtual machines of `host` (a host
  // system; the whole inventory when unset), converted, in the server's
  // order.
  virtual runtime::Result<std::vector<resourceModel::vmware::VirtualMachine>> GetVirtualMachines(
      const std::optional<vim::ManagedObjectReference>& host) const = 0;
  // Probes the session's own endpoint.
  virtual HealthResult Health() const = 0;
  // host[:port] of the session URL: the vCenter for a managed host.
  virtual std::string Host() const = 0;
  virtual bool IsVC() const = 0;
  // Probes `address` itself, not the vCenter the session goes through.
  virtual HealthResult VCManagedHostHealth(const std::string& address) const = 0;
};

// The package's own view of a client, with what only this package reads.
class ModernClientService : public Client {
 public:
  // The managed host's configured address; set for vCenter clients only.
  virtual const std::string& GetAddress() const = 0;
  virtual const std::string& GetGUID() const = 0;
  // The session's endpoint. It never holds the credentials.
  virtual const vim::Endpoint& GetURL() const = 0;
  virtual const std::string& GetUuid() const = 0;
  virtual std::shared_ptr<vim::Session> GetVmw() const = 0;
  // Properties `paths` of the host systems `refs`, in that order.
  virtual runtime::Result<std::vector<vim::types::HostSystem>> GetHostSystems(
      const std::vector<vim::ManagedObjectReference>& refs,
      const std::vector<std::string>& paths) const = 0;
  // The endpoint whose sessions the client uses.
  virtual std::shared_ptr<Endpoint> GetEndpoint() const = 0;
  // The endpoint's host index, read by `read` unless a recent one is kept.
  virtual runtime::Result<std::shared_ptr<const HostIndex>> GetHostIndex(
      const std::function<runtime::Result<HostIndex>()>& read) const = 0;
};

}  // namespace vmwp::vmware
