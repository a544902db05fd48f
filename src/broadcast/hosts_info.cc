#include "broadcast/hosts_info.h"

#include <utility>

#include "protocol/header_keys.h"
#include "resourceModel/vmware/server.h"

namespace vmwp::broadcast {

namespace rm = resourceModel::vmware;

hostsInfoBroadcaster::hostsInfoBroadcaster(std::shared_ptr<hosts::Manager> hm, std::string dataPath,
                                           std::shared_ptr<checksum::ChecksumServ> checksumSrv,
                                           std::shared_ptr<clock::Clock> clockObj,
                                           std::shared_ptr<logger::Log> log)
    : hm_(std::move(hm)),
      dataPath_(std::move(dataPath)),
      checksumSrv_(std::move(checksumSrv)),
      clockObj_(std::move(clockObj)),
      log_(std::move(log)) {}

RunResult hostsInfoBroadcaster::Run(const std::string& tx, const runtime::Context&,
                                    const std::shared_ptr<agent::Client>& client) {
  static constexpr std::string_view kCode = "hostInfoBroadcastError";
  log_->Debug(tx, "hosts-info-broadcaster: retrieving host information...");
  auto servers = hm_->GetHostsInformation(tx);
  if (!servers.ok()) {
    log_->Debug(tx, "failed to get host information %v", servers.error());
    return {runtime::Wrap(servers.error(), "failed to get host information"), {}};
  }
  protocol::HeaderMap headers;
  const auto managed = hm_->GetAllHosts();
  RunCounts counts;

  for (const rm::Server& server : *servers) {
    for (const rm::HostSystem& hostSystem : server.Hosts) {
      log_->Debug(tx, "hosts-info-broadcaster: sending host information with UUID %s",
                  hostSystem.UUID);
      model::HostInformation identity;
      if (auto it = managed.find(hostSystem.UUID); it != managed.end()) {
        identity = it->second.HostInformation;
      }
      headers[std::string(protocol::kEsxiHostID)] = hostSystem.UUID;
      headers[std::string(protocol::kIPAddress)] = identity.HostIPAddress;
      headers[std::string(protocol::kRegID)] = identity.RegID;

      rm::Servers list(1);
      rm::Server& record = list.front();
      record.Product = hostSystem.Product;
      record.UUID = hostSystem.UUID;
      record.GUID = identity.GUID;
      record.Address = identity.HostIPAddress;
      record.Hosts.push_back(hostSystem);
      record.IsVCenter = server.IsVCenter;
      const model::Payload payload = model::Payload::Of(list);
      const model::Payload single = model::Payload::Of(record);
      log_->Debug(tx, "hosts-info-broadcaster: sending host information with Data %v",
                  payload.json);
      log_->Debug(tx, "hosts-info-broadcaster: sending host information with Data with index 0 %v",
                  single.json);
      if (!payload.error.ok()) {
        log_->Error(tx, kCode, "Failed to encode Host details. Error : %v", payload.error);
        counts.Add(Delivery::kFailed);
        continue;
      }

      const std::string& address = record.Address;
      auto sum = checksumSrv_->GetMD5OnData(payload);
      // A checksum that cannot be computed is neither compared nor stored:
      // an empty one would match the next empty one and hide a change.
      bool store = sum.ok();
      if (!sum.ok()) {
        log_->Error(tx, kCode, "Failed to get checksun value. Error : %v", sum.error());
      } else if (!checksumSrv_->ValidateChange(tx, *sum, kHostInfoKind, address)) {
        log_->Debug(tx,
                    "No change detected for data : %+v for monitoring group type : %s and for "
                    "esxiHost : %s",
                    payload.json, kHostInfoKind, address);
        counts.Add(Delivery::kUnchanged);
        continue;
      }
      log_->Debug(tx,
                  "change detected %v for data %+v for monitoring group type:  %s and for "
                  "esxiHost : %s",
                  true, payload.json, kHostInfoKind, address);
      auto response = client->SendJSONWithExtraHeader(tx, dataPath_, payload, headers);
      if (!response.ok()) {
        log_->Error(tx, kCode, "Failed to send Host details. Error : %v", response.error());
        counts.Add(Delivery::kFailed);
        continue;
      }
      if (response->status != 200) {
        log_->Error(tx, kCode, "Server Response status code : %d", response->status);
        counts.Add(Delivery::kRefused);
        continue;
      }
      counts.Add(Delivery::kAccepted);
      if (!store) continue;
      // One reading of the clock, so the instant stored is this send's.
      const json::Time now = clockObj_->Now();
      if (runtime::Error err =
              checksumSrv_->SetChecksumData(tx, *sum, now, kHostInfoKind, address)) {
        log_->Error(tx, kCode, "Failed to update config file. Error : %v", err);
      }
    }
  }
  log_->Info(tx,
             "hosts-info-broadcaster: All host info broadcast completed,check log for failed "
             "broadcast");
  return {{}, counts};
}

}  // namespace vmwp::broadcast
