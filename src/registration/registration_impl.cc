/*
 * Builds provisioning records by querying vSphere through a host's client and letting the populate
 * functions copy the answer into the record. The three host builders ask for the same kinds and
 * property paths and differ in what they do with the list: fold it into one record, search it for
 * one UUID, or make a map of it. The vCenter builder reads the session's AboutInfo instead. No
 * answers are cached between calls.
 */
#include "registration/registration_impl.h"

#include <utility>

#include "logger/registry.h"
#include "registration/populate.h"
#include "runtime/sprintf.h"

namespace vmwp::registration {

using resourceModel::agent::ProvisioningData;

const std::vector<std::string>& RegistrationKinds() {
  static const std::vector<std::string> kinds{"HostSystem"};
  return kinds;
}

const std::vector<std::string>& RegistrationPaths() {
  // These are the properties populateHostRegistrationObj reads. Without "hardware" the UUID would
  // stay empty, and the search by UUID below would match no host.
  static const std::vector<std::string> paths{"summary", "config", "hardware"};
  return paths;
}

namespace {

// The hardware UUID vSphere reports; empty without the hardware property.
std::string HardwareUUID(const vim::types::HostSystem& host) {
  // A hardware answer without a system identity also gives an empty text, which agrees with what
  // populateHostRegistrationObj stores as VirtualMachineUUID.
  if (!host.hardware || !host.hardware->systemInfo) return {};
  return host.hardware->systemInfo->uuid;
}

}  // namespace

registrationImpl::registrationImpl(std::shared_ptr<logger::Log> log) : log_(std::move(log)) {}

runtime::Result<ProvisioningData> registrationImpl::GetHostRegistrationData(
    const vmware::HostData& host, std::string_view /*transactionID*/) const {
  if (!host.Client) {
    return runtime::Errorf("Error occured while getting host obj : %v",
                           runtime::Error::New("no vSphere client"));
  }
  auto hosts = host.Client->GetHostInfo(RegistrationKinds(), RegistrationPaths());
  if (!hosts.ok()) {
    return runtime::Errorf("Error occured while getting host obj : %v", hosts.error());
  }
  ProvisioningData data;
  for (const auto& system : *hosts) {
    populateHostRegistrationObj(system, data);
    // Set inside the loop on purpose: a client that sees no host returns a record that is empty
    // throughout, with no registration ID either.
    data.Mapping.LegacyRegID = host.HostInformation.RegID;
  }
  return data;
}

runtime::Result<ProvisioningData> registrationImpl::GetVCenterManagedHostRegistrationData(
    std::string_view transactionID, const HostMap& hosts, std::string_view uuid) const {
  for (const auto& [key, entry] : hosts) {
    // Entries with a direct client are passed over, even the one stored under `uuid` itself.
    if (!entry.Client || !entry.Client->IsVC()) continue;
    auto systems = entry.Client->GetHostInfo(RegistrationKinds(), RegistrationPaths());
    if (!systems.ok()) {
      log_->Error(transactionID, "Error Code",
                  "Error while Getting Host Data from One of the Virtual Center Error : %+v",
                  systems.error());
      // One unreachable vCenter must not end the search, since another may know the host. If none
      // finds it, the caller gets the general error at the end and the causes are in the log
      // alone.
      continue;
    }
    for (const auto& system : *systems) {
      // The hardware test keeps a host without that property from matching an empty `uuid`,
      // because HardwareUUID gives an empty text for it.
      if (!system.hardware || HardwareUUID(system) != uuid) continue;
      ProvisioningData data;
      populateHostRegistrationObj(system, data);
      // The registration ID is the requested host's own, whichever vCenter
      // entry happened to find it.
      auto own = hosts.find(std::string(uuid));
      if (own != hosts.end()) data.Mapping.LegacyRegID = own->second.HostInformation.RegID;
      return data;
    }
  }
  return runtime::Error::New("Not able to fetch Registration Information for ESXI Host");
}

runtime::Result<std::map<std::string, ProvisioningData>>
registrationImpl::GetAllVCenterManagedHostRegistrationData(std::string_view /*transactionID*/,
                                                           const vmware::Client& client) const {
  auto systems = client.GetHostInfo(RegistrationKinds(), RegistrationPaths());
  if (!systems.ok()) {
    return runtime::Errorf(
        " In GetAllVCenterManagedHostRegistrationData : Not able to fetch Registration "
        "Information VcenterManaged Host %v",
        systems.error());
  }
  std::map<std::string, ProvisioningData> out;
  for (const auto& system : *systems) {
    // A fresh record per host, so fields missing from one host are not filled with values left
    // from the one before.
    ProvisioningData data;
    populateHostRegistrationObj(system, data);
    // Hosts with the same key replace each other and the last one stays, so the map can be smaller
    // than the list vSphere returned.
    out[HardwareUUID(system)] = std::move(data);
  }
  return out;
}

runtime::Result<ProvisioningData> registrationImpl::GetVCenterRegistrationData(
    const vmware::Client& client, std::string_view transactionID) const {
  log_->Debug(transactionID, "Collecting VCenter Registration Data");
  ProvisioningData data;
  auto session = client.GOVClient();
  // A client always has its session; without one there is nothing to read.
  if (!session) return runtime::Error::New("no vSphere session");
  populateVCenterRegistrationObj(session->content().about, data);
  return data;
}

std::shared_ptr<RegistrationService> NewRegistrationService(std::shared_ptr<logger::Log> log) {
  return std::make_shared<registrationImpl>(log ? std::move(log) : logger::Get());
}

}  // namespace vmwp::registration
