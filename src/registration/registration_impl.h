// Building provisioning records from live vSphere data: every call asks the
// host's client again, so a re-registration carries current values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logger/log.h"
#include "registration/registration.h"

namespace vmwp::registration {

// What every builder asks vSphere for.
const std::vector<std::string>& RegistrationKinds();  // {"HostSystem"}
const std::vector<std::string>& RegistrationPaths();  // {"summary", "config", "hardware"}

class registrationImpl final : public RegistrationService {
 public:
  explicit registrationImpl(std::shared_ptr<logger::Log> log);

  runtime::Result<resourceModel::agent::ProvisioningData> GetHostRegistrationData(
      const vmware::HostData& host, std::string_view transactionID) const override;
  runtime::Result<resourceModel::agent::ProvisioningData> GetVCenterManagedHostRegistrationData(
      std::string_view transactionID, const HostMap& hosts, std::string_view uuid) const override;
  // A host without the hardware property is stored under the empty key.
  runtime::Result<std::map<std::string, resourceModel::agent::ProvisioningData>>
  GetAllVCenterManagedHostRegistrationData(std::string_view transactionID,
                                           const vmware::Client& client) const override;
  runtime::Result<resourceModel::agent::ProvisioningData> GetVCenterRegistrationData(
      const vmware::Client& client, std::string_view transactionID) const override;

 private:
  std::shared_ptr<logger::Log> log_;
};

}  // namespace vmwp::registration
