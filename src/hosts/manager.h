// The hosts service as the rest of the plugin sees it: the managed hosts and
// their clients, the host-to-guest mapping, the status queue of the host-down
// processor and the host-list update queue.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/hosts_provider.h"
#include "model/host_status.h"
#include "resourceModel/vmware/server.h"
#include "runtime/chan.h"
#include "runtime/error.h"
#include "vmware/endpoint.h"
#include "vmware/host_data.h"

namespace vmwp::hosts {

class Manager : public config::HostsProvider {
 public:
  // The status queue of the current generation of managed hosts. It is
  // closed when that generation ends; take it again to follow the next one.
  virtual runtime::Chan<model::HostStatus> Disconnected() = 0;
  // UUID -> identity and client of every managed host, copied at the call:
  // later changes of the managed hosts do not reach the copy.
  virtual std::map<std::string, vmware::HostData> GetAllHosts() = 0;
  // The host-to-guest mapping of every managed host whose mapping could be
  // built; failures are logged and left out, so the error is always empty.
  virtual runtime::Result<std::vector<resourceModel::vmware::Server>> GetHostsInformation(
      std::string_view transactionID) = 0;
  // A reloaded configuration. The settings read where they are used (web
  // function, reconnection back-off, the real-time reload signal) follow
  // it; what the running hosts were set up with stays until they are set
  // up again. A manager with nothing to follow ignores it.
  virtual void ApplyConfig(const config::Config& /*next*/) {}
  // The endpoints of the managed hosts, which every user of a vSphere
  // endpoint (the kinds, the listeners, the clients) takes its sessions
  // from; the manager closes those its host list no longer names. Null for
  // a manager without any.
  virtual std::shared_ptr<vmware::Endpoints> Endpoints() { return nullptr; }
  // Hosts (config::HostsProvider): the queue of new host lists, fed by the
  // task that answers update requests and session-expiry notices.
};

}  // namespace vmwp::hosts
