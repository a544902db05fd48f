#include "broadcast/classic.h"

#include <array>
#include <cstdlib>
#include <map>
#include <utility>

#include "protocol/header_keys.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"

namespace vmwp::broadcast {
namespace {

namespace sm = resourceModel::serverMonitoring::vmware;

using hosts::Metrics;

const std::array<ClassicKind, 5> kClassic{{
    {"performance", &Metrics::Performance, nullptr,
     "hosts-performance-broadcaster: message sent successfully",
     "failed to get performance information"},
    {"services", &Metrics::HostServices, nullptr,
     "hosts-services-broadcaster: message sent successfully", "failed to get services information"},
    {"events", &Metrics::Events, "hosts-events-broadcaster: sending metrics information...",
     "hosts-events-broadcaster: message sent successfully", "failed to get events information",
     true},
    {"sensors", &Metrics::Sensors, nullptr, "hosts-sensors-broadcaster: message sent successfully",
     "failed to get sensors information"},
    {"datastores", &Metrics::Datastores,
     "hosts-datastores-broadcaster: sending metrics information...", nullptr,
     "failed to get datastores information"},
}};

}  // namespace

const ClassicKind& Classic(const std::string& key) {
  for (const ClassicKind& k : kClassic) {
    if (key == k.key) return k;
  }
  std::abort();  // a key outside the table is a programming error
}

classicBroadcaster::classicBroadcaster(const ClassicKind& kind, std::shared_ptr<hosts::Metrics> hm,
                                       std::string dataPath, std::string brokerPath,
                                       std::shared_ptr<BroadcasterSer> broadcast,
                                       std::shared_ptr<logger::Log> log)
    : kind_(kind),
      hm_(std::move(hm)),
      dataPath_(std::move(dataPath)),
      brokerPath_(std::move(brokerPath)),
      broadcast_(std::move(broadcast)),
      log_(std::move(log)) {}

runtime::Error classicBroadcaster::Broadcast(const std::string& transactionID,
                                             const runtime::Context&,
                                             const std::shared_ptr<agent::Client>&) {
  auto metrics = ((*hm_).*kind_.collect)(transactionID);
  if (!metrics.ok()) return runtime::Wrap(metrics.error(), kind_.errorText);
  if (kind_.before != nullptr) log_->Debug(transactionID, kind_.before);
  // The window of each host, and whether every record of that host was
  // accepted: one refused record keeps the whole window for next time.
  std::map<std::string, std::pair<sm::EventWindow, bool>> windows;
  for (const auto& record : metrics->Data) {
    if (!record) continue;
    protocol::HeaderMap headers{
        {std::string(protocol::kEsxiHostID), record->UUID},
        {std::string(protocol::kIPAddress), record->IPAddress},
        {std::string(protocol::kRegID), record->RegID},
        {std::string(protocol::kPluginBrokerPath), brokerPath_},
        {std::string(protocol::kRequestID), transactionID},
    };
    const Delivery outcome = broadcast_->BroadcastToAgentCore(
        record->MonitoringGroupType, dataPath_, headers, model::Payload::Of(*record), true);
    if (kind_.commitsEventWindow && record->Window) {
      // The records of one host share one window.
      auto it = windows.try_emplace(record->IPAddress, *record->Window, true).first;
      if (outcome != Delivery::kAccepted) it->second.second = false;
    }
  }
  for (const auto& [address, w] : windows) {
    const auto& [window, accepted] = w;
    // A refused first window leaves its start behind, so the next run asks
    // for the same events rather than for the twenty minutes before it.
    if (!accepted && window.begunAtRemembered) continue;
    if (runtime::Error err =
            hm_->CommitEventWindow(transactionID, address, accepted ? window.end : window.begin)) {
      log_->Error(transactionID, "VMWareEvent Broadcaster",
                  "Failed to remember the event window of host %s. Error : %v", address, err);
    }
  }
  if (kind_.after != nullptr) log_->Info(transactionID, kind_.after);
  return {};
}

}  // namespace vmwp::broadcast
