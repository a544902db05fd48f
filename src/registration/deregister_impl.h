// Sending de-registrations: a DELETE-marked heartbeat per removed host, so
// the agent core retires the endpoint it registered earlier.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "logger/log.h"
#include "protocol/headers.h"
#include "registration/registration.h"

namespace vmwp::registration {

class deregisterImpl final : public DeRegisterService {
 public:
  deregisterImpl(std::string heartbeatPath, std::shared_ptr<logger::Log> log);

  void DeRegisterHosts(std::string_view transactionID, const HostMap& hosts,
                       agent::Client& agentClient) const override;

 private:
  std::string heartbeatPath_;
  std::shared_ptr<logger::Log> log_;
};

// "2024-05-06 07:08:09.5 +0000 UTC": the time in UTC, fraction without
// trailing zeros (no point for a whole second).
std::string DeleteTimestamp(std::chrono::system_clock::time_point when);

// The headers of one de-registration, stamped with the current time.
protocol::HeaderMap getESXiHostRequiredHeaders(std::string_view uuid,
                                               std::string_view transactionID,
                                               std::string_view ipAddress);

}  // namespace vmwp::registration
