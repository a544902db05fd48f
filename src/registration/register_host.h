// Sending registrations: a host's provisioning record to the agent core's
// registration path, with the headers that tie it to the configured host.
#pragma once

#include <memory>
#include <string_view>

#include "logger/log.h"
#include "registration/registration.h"

namespace vmwp::registration {

// Holds two shared services and a callback, and changes none of them after construction. Its
// operations are const and keep their working data in locals, but the callback may be invoked from
// several tasks at once if registrations run in parallel.
class registerHost final : public RegisterationFactory {
 public:
  registerHost(std::shared_ptr<RegistrationService> service, std::shared_ptr<logger::Log> log,
               RegistrationOutcome outcome = nullptr);

  void RegisterALLHost(std::string_view transactionID, const HostMap& hosts,
                       agent::Client& agentClient,
                       std::string_view registrationPath) const override;
  runtime::Error RegisterHost(std::string_view transactionID, const HostMap& hosts,
                              agent::Client& agentClient, std::string_view registrationPath,
                              std::string_view uuid) const override;
  runtime::Error RegisterVCenter(std::string_view transactionID, std::string_view registrationPath,
                                 std::string_view vcenterID, agent::Client& agentClient,
                                 const vmware::Client& client) const override;

 private:
  // Does the work of RegisterHost without telling the outcome, so that its several early returns
  // need no callback of their own. `status` must point to a valid int that the caller has set to
  // 0; it is written when an answer arrives.
  runtime::Error registerOne(std::string_view transactionID, const HostMap& hosts,
                             agent::Client& agentClient, std::string_view registrationPath,
                             std::string_view uuid, int* status) const;

  std::shared_ptr<RegistrationService> service_;
  std::shared_ptr<logger::Log> log_;
  // May be empty, and is tested before each call.
  RegistrationOutcome outcome_;
};

}  // namespace vmwp::registration
