// Announcing managed hosts to the agent core, and withdrawing them.
//
// Three small services, each with one implementation, created once and
// handed to the hosts service:
//   RegisterationFactory  sends a host's provisioning record to the
//                         registration path;
//   RegistrationService   builds provisioning records from live vSphere
//                         data (so a re-registration carries current names
//                         and versions);
//   DeRegisterService     tells the agent core that hosts left the list.
//
// None keeps mutable state: every operation may run in several tasks at
// once. The host map handed in is the caller's, built for that call and left
// unchanged during it. Send failures and non-200 answers are logged here and
// not retried: the next heartbeat answered with 401 starts a new
// registration.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "agent/client.h"
#include "logger/log.h"
#include "resourceModel/agent/provisioning_data.h"
#include "runtime/error.h"
#include "vmware/client.h"
#include "vmware/host_data.h"

namespace vmwp::registration {

// A host's configured UUID -> the managed host.
using HostMap = std::map<std::string, vmware::HostData>;

class RegistrationService {
 public:
  virtual ~RegistrationService() = default;

  // The record of the host(s) the entry's client sees; LegacyRegID is the
  // entry's RegID. A client that sees no host gives an empty record.
  virtual runtime::Result<resourceModel::agent::ProvisioningData> GetHostRegistrationData(
      const vmware::HostData& host, std::string_view transactionID) const = 0;
  // The record of the host whose hardware UUID is `uuid`, looked for through
  // every vCenter client of the map; LegacyRegID is the RegID of the map's
  // entry under `uuid`. Fails when no vCenter reports such a host.
  virtual runtime::Result<resourceModel::agent::ProvisioningData>
  GetVCenterManagedHostRegistrationData(std::string_view transactionID, const HostMap& hosts,
                                        std::string_view uuid) const = 0;
  // One record per host that the client sees, keyed by hardware UUID.
  virtual runtime::Result<std::map<std::string, resourceModel::agent::ProvisioningData>>
  GetAllVCenterManagedHostRegistrationData(std::string_view transactionID,
                                           const vmware::Client& client) const = 0;
  // The record of the vCenter itself, from its session's AboutInfo.
  virtual runtime::Result<resourceModel::agent::ProvisioningData> GetVCenterRegistrationData(
      const vmware::Client& client, std::string_view transactionID) const = 0;
};

class RegisterationFactory {
 public:
  virtual ~RegisterationFactory() = default;

  // Registers every host of the map that has a vSphere client; hosts
  // without one are logged and skipped. Failures are logged, not returned.
  virtual void RegisterALLHost(std::string_view transactionID, const HostMap& hosts,
                               agent::Client& agentClient,
                               std::string_view registrationPath) const = 0;
  // Registers the host under `uuid`, which must be a key of the map. Returns
  // the failure to build the record (nothing is sent then) or the send
  // error; a non-200 answer is logged but is no error.
  virtual runtime::Error RegisterHost(std::string_view transactionID, const HostMap& hosts,
                                      agent::Client& agentClient, std::string_view registrationPath,
                                      std::string_view uuid) const = 0;
  // A vCenter is never registered as an endpoint of its own: always fails
  // and sends nothing.
  virtual runtime::Error RegisterVCenter(std::string_view transactionID,
                                         std::string_view registrationPath,
                                         std::string_view vcenterID, agent::Client& agentClient,
                                         const vmware::Client& client) const = 0;
};

class DeRegisterService {
 public:
  virtual ~DeRegisterService() = default;

  // Sends a de-registration for every host of the map to the heartbeat
  // path; each host is attempted, failures are only logged.
  virtual void DeRegisterHosts(std::string_view transactionID, const HostMap& hosts,
                               agent::Client& agentClient) const = 0;
};

// The constructors. A null `log` means the process logger (logger::Get()).

// registrationImpl.
std::shared_ptr<RegistrationService> NewRegistrationService(
    std::shared_ptr<logger::Log> log = nullptr);
// What became of one host's registration: the configured UUID it was asked
// for, the agent core's answer (0 when none came) and, when the record could
// not be built or sent, why.
using RegistrationOutcome =
    std::function<void(const std::string& uuid, int status, const runtime::Error& err)>;

// registerHost, building its records with `service`; every registration it
// attempts is told to `outcome` when one is given.
std::shared_ptr<RegisterationFactory> NewRegisterationFactory(
    std::shared_ptr<RegistrationService> service, std::shared_ptr<logger::Log> log = nullptr,
    RegistrationOutcome outcome = nullptr);
// deregisterImpl, sending to the agent core's heartbeat path.
std::shared_ptr<DeRegisterService> NewDeRegisterService(std::string heartbeatPath,
                                                        std::shared_ptr<logger::Log> log = nullptr);

}  // namespace vmwp::registration
