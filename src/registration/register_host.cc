/*
 * Registers hosts by building a provisioning record for each and sending it as JSON, with
 * identifying headers, to the agent core. RegisterALLHost loops over the map and calls
 * RegisterHost, which wraps registerOne; that one picks the builder in the RegistrationService,
 * fills in defaults and sends. Results travel two ways: as a returned error, and through the
 * optional outcome callback, which also gets the status code. The callback runs in the calling
 * task, before the next host is started.
 */
#include "registration/register_host.h"

#include <string>
#include <utility>

#include "logger/registry.h"
#include "protocol/header_keys.h"
#include "protocol/headers.h"
#include "registration/check_response.h"
#include "runtime/sprintf.h"

namespace vmwp::registration {

using resourceModel::agent::ProvisioningData;

registerHost::registerHost(std::shared_ptr<RegistrationService> service,
                           std::shared_ptr<logger::Log> log, RegistrationOutcome outcome)
    : service_(std::move(service)), log_(std::move(log)), outcome_(std::move(outcome)) {}

void registerHost::RegisterALLHost(std::string_view transactionID, const HostMap& hosts,
                                   agent::Client& agentClient,
                                   std::string_view registrationPath) const {
  for (const auto& [uuid, entry] : hosts) {
    if (entry.Client) {
      // Failures were logged where they happened; one host's failure must
      // not keep the others from registering.
      (void)RegisterHost(transactionID, hosts, agentClient, registrationPath, uuid);
      continue;
    }
    const auto& info = entry.HostInformation;
    log_->Error(transactionID, "HostNotFoundError",
                "Host entry with UUID %s IP : %s Key Name : %s not registered, No Client "
                "Connection Found",
                info.UUID, info.HostIPAddress, info.KeyName);
    // RegisterHost is bypassed for this entry, so the outcome is told from here. With a callback
    // set, each entry of the map is therefore told exactly once per pass, whichever branch it
    // takes.
    if (outcome_) outcome_(uuid, 0, runtime::Error::New("no client connection to the host"));
  }
}

runtime::Error registerHost::RegisterHost(std::string_view transactionID, const HostMap& hosts,
                                          agent::Client& agentClient,
                                          std::string_view registrationPath,
                                          std::string_view uuid) const {
  // Stays 0 unless registerOne gets an answer, so the callback can tell "no answer" from a
  // refusal. An answer of 401 gives (uuid, 401, no error) and RegisterHost returns no error; a
  // record that can't be built gives (uuid, 0, error).
  int status = 0;
  runtime::Error err =
      registerOne(transactionID, hosts, agentClient, registrationPath, uuid, &status);
  if (outcome_) outcome_(std::string(uuid), status, err);
  return err;
}

runtime::Error registerHost::registerOne(std::string_view transactionID, const HostMap& hosts,
                                         agent::Client& agentClient,
                                         std::string_view registrationPath, std::string_view uuid,
                                         int* status) const {
  log_->Debug(transactionID, "Registering host with UUID %s", uuid);

  auto entry = hosts.find(std::string(uuid));
  // The client is checked again because RegisterHost can be called directly, without the check in
  // RegisterALLHost. The end test must come first, as the second one dereferences the iterator.
  if (entry == hosts.end() || !entry->second.Client) {
    return runtime::Wrap(runtime::Errorf("no managed host with UUID %s", uuid),
                         "In RegisterHost function failed to get host information");
  }
  // For a vCenter client the builder gets the whole map, since it searches all vCenter clients for
  // the UUID and not just this entry's. A direct client is asked for the host it sees, and the
  // UUID plays no part in that query.
  runtime::Result<ProvisioningData> built =
      entry->second.Client->IsVC()
          ? service_->GetVCenterManagedHostRegistrationData(transactionID, hosts, uuid)
          : service_->GetHostRegistrationData(entry->second, transactionID);
  if (!built.ok()) {
    return runtime::Wrap(built.error(), "In RegisterHost function failed to get host information");
  }
  ProvisioningData record = std::move(built).value();

  // The agent core knows the host by the UUID vSphere reports; the address
  // and registration ID come from the configured host of that UUID, when
  // there is one.
  const std::string hardwareUUID = record.SysInfo.VirtualMachineUUID;
  protocol::HeaderMap headers;
  headers.emplace(protocol::kEsxiHostID, hardwareUUID);
  // For a vCenter host the reported UUID equals the requested one, because the search matched on
  // it. A direct host may report a UUID that is not a key of the map; then the address header is
  // left out and the record is still sent.
  if (auto reported = hosts.find(hardwareUUID); reported != hosts.end()) {
    const auto& info = reported->second.HostInformation;
    headers.emplace(protocol::kIPAddress, info.HostIPAddress);
    if (info.RegID.empty()) headers.emplace(protocol::kRegID, "0");
  }
  // An empty LegacyRegID would be dropped from the JSON, as its field is marked omit-empty. With
  // "0" the key is written for a host that has no registration ID yet.
  if (record.Mapping.LegacyRegID.empty()) record.Mapping.LegacyRegID.assign(1, '0');

  auto response =
      agentClient.SendJSONWithExtraHeader(transactionID, registrationPath, record, headers);
  checkForNotOkResponse(*log_, transactionID, response, "Registration for host with UUID  %s",
                        {hardwareUUID});
  // Written for whatever status came back, 200 or not; a send error leaves the caller's 0 in
  // place.
  if (response.ok()) *status = static_cast<int>(response->status);
  return response.ok() ? runtime::Error() : response.error();
}

runtime::Error registerHost::RegisterVCenter(std::string_view /*transactionID*/,
                                             std::string_view /*registrationPath*/,
                                             std::string_view /*vcenterID*/,
                                             agent::Client& /*agentClient*/,
                                             const vmware::Client& /*client*/) const {
  return runtime::Error::New("Registeration of Vcenter is not done");
}

std::shared_ptr<RegisterationFactory> NewRegisterationFactory(
    std::shared_ptr<RegistrationService> service, std::shared_ptr<logger::Log> log,
    RegistrationOutcome outcome) {
  return std::make_shared<registerHost>(std::move(service), log ? std::move(log) : logger::Get(),
                                        std::move(outcome));
}

}  // namespace vmwp::registration
