/*
 * Withdraws hosts from the agent core by sending, for each entry of the map, a heartbeat whose
 * headers mark it as a DELETE. DeRegisterHosts walks the map in key order, builds the headers with
 * getESXiHostRequiredHeaders, sends through the caller's agent client and passes the answer to
 * checkForNotOkResponse. The object holds just a path and a logger, both set at construction, and
 * its one operation is const.
 */
#include "registration/deregister_impl.h"

#include <utility>

#include "logger/registry.h"
#include "protocol/header_keys.h"
#include "registration/check_response.h"
#include "runtime/sprintf.h"

namespace vmwp::registration {

std::string DeleteTimestamp(std::chrono::system_clock::time_point when) {
  // A time point prints in exactly this form.
  return runtime::Sprintf("%v", when);
}

protocol::HeaderMap getESXiHostRequiredHeaders(std::string_view uuid,
                                               std::string_view transactionID,
                                               std::string_view ipAddress) {
  return protocol::HeaderMap{
      {std::string(protocol::kEsxiHostID), std::string(uuid)},
      {std::string(protocol::kAgentDeleteSource), "UninstalledEndpoint"},
      {std::string(protocol::kAgentDeleteTimestamp),
       DeleteTimestamp(std::chrono::system_clock::now())},
      {std::string(protocol::kRequestID), std::string(transactionID)},
      {std::string(protocol::kPluginForceSend), "true"},
      {std::string(protocol::kCommunicationMethod), "DELETE"},
      {std::string(protocol::kIPAddress), std::string(ipAddress)},
  };
}

// Keeps the logger as given; DeRegisterHosts dereferences it, so it must not be null here.
// NewDeRegisterService puts the process logger in place of a null one.
deregisterImpl::deregisterImpl(std::string heartbeatPath, std::shared_ptr<logger::Log> log)
    : heartbeatPath_(std::move(heartbeatPath)), log_(std::move(log)) {}

void deregisterImpl::DeRegisterHosts(std::string_view transactionID, const HostMap& hosts,
                                     agent::Client& agentClient) const {
  // The agent core takes a removal as a heartbeat that says DELETE, with an
  // empty text as its body.
  static const std::string kEmptyBody;
  for (const auto& [uuid, entry] : hosts) {
    log_->Info(transactionID, "Started deregistration for host with UUID  : %s", uuid);
    // Built inside the loop, so each host gets its own timestamp, while the transaction ID is
    // shared by the whole batch. The host ID sent is the map's key, not HostInformation.UUID.
    const protocol::HeaderMap headers =
        getESXiHostRequiredHeaders(uuid, transactionID, entry.HostInformation.HostIPAddress);
    auto response =
        agentClient.SendHeartBeatToAgentCore(transactionID, heartbeatPath_, kEmptyBody, headers);
    // Nothing here branches on the response, so the loop goes on to the next host after a failed
    // send.
    checkForNotOkResponse(*log_, transactionID, response, "DeRegistration for host with UUID %s",
                          {uuid});
  }
}

std::shared_ptr<DeRegisterService> NewDeRegisterService(std::string heartbeatPath,
                                                        std::shared_ptr<logger::Log> log) {
  return std::make_shared<deregisterImpl>(std::move(heartbeatPath),
                                          log ? std::move(log) : logger::Get());
}

}  // namespace vmwp::registration
