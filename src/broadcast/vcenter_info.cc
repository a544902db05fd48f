/*
 * Describes the vCenter behind each managed host that has one and sends the description to the
 * agent core's data path. A run walks the manager's host list, one request after another, and
 * settles each such host as a single count, so one host's failure does not keep the next from
 * being tried.
 */
#include "broadcast/vcenter_info.h"

#include <utility>

#include "protocol/header_keys.h"

namespace vmwp::broadcast {

vcenterInfoBroadcaster::vcenterInfoBroadcaster(
    std::shared_ptr<hosts::Manager> hm, std::string dataPath,
    std::shared_ptr<vcenter::VCenterManager> vcenterManager, std::shared_ptr<logger::Log> log)
    : hm_(std::move(hm)),
      dataPath_(std::move(dataPath)),
      vcenterManager_(std::move(vcenterManager)),
      log_(std::move(log)) {}

RunResult vcenterInfoBroadcaster::Run(const std::string& tx, const runtime::Context&,
                                      const std::shared_ptr<agent::Client>& client) {
  static constexpr std::string_view kCode = "VCenterBroadCastError";
  RunCounts counts;
  const auto managed = hm_->GetAllHosts();
  log_->Debug(tx, "Started Sending Vcenter Information");
  protocol::HeaderMap headers;
  for (const auto& [key, host] : managed) {
    // Hosts passed over here are not counted: of five hosts with two not behind a vCenter,
    // records() ends at 3.
    if (!host.Client || !host.Client->IsVC()) continue;
    // A host whose vCenter never gave it a session (its credentials are
    // refused) has no vCenter to describe yet.
    if (!host.Client->GOVClient()) {
      log_->Debug(tx, "no session of the vCenter of host %s yet", key);
      counts.Add(Delivery::kFailed);
      continue;
    }
    const auto info = vcenterManager_->GetVCenterInfo(tx, *host.Client);
    // The map is reused across hosts; this overwrites the previous host's key before each send.
    headers[std::string(protocol::kVcenterID)] = key;
    auto response = client->SendJSONWithExtraHeader(tx, dataPath_, info, headers);
    // The status is readable only once ok() holds. An answer of 500 counts as refused, no answer
    // as failed.
    if (!response.ok()) {
      log_->Error(tx, kCode, "failed to send information to agentcore for UUID %s Error %+v", key,
                  response.error());
      counts.Add(Delivery::kFailed);
    } else if (response->status != 200) {
      log_->Error(tx, kCode, "Agent Core Returned NOT OK,Server Response status code : %d",
                  response->status);
      counts.Add(Delivery::kRefused);
    } else {
      counts.Add(Delivery::kAccepted);
    }
  }
  log_->Debug(tx,
              "vcenter-Information-broadcaster: All Vcenter Info sent successfully check log for "
              "failed broadcast");
  return {{}, counts};
}

}  // namespace vmwp::broadcast
