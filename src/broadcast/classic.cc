#include "broadcast/classic.h"

#include <optional>
#include <utility>

#include "protocol/header_keys.h"
#include "resourceModel/serverMonitoring/vmware/host_data.h"

namespace vmwp::broadcast {
namespace {

namespace sm = resourceModel::serverMonitoring::vmware;

}  // namespace

classicBroadcaster::classicBroadcaster(const hosts::KindDescriptor& kind,
                                       std::shared_ptr<hosts::Metrics> hm, std::string dataPath,
                                       std::string brokerPath,
                                       std::shared_ptr<BroadcasterSer> broadcast,
                                       std::shared_ptr<logger::Log> log)
    : kind_(kind),
      hm_(std::move(hm)),
      dataPath_(std::move(dataPath)),
      brokerPath_(std::move(brokerPath)),
      broadcast_(std::move(broadcast)),
      log_(std::move(log)) {}

namespace {

// What a host's records go out with; shared by the run and the hosts it
// stopped waiting for.
struct HostSender {
  const hosts::KindDescriptor& kind;
  std::shared_ptr<hosts::Metrics> hm;
  std::string dataPath;
  std::string brokerPath;
  std::shared_ptr<BroadcasterSer> broadcast;
  std::shared_ptr<logger::Log> log;
  std::shared_ptr<RunCounter> counts;  // the run's

  void Send(const std::string& transactionID, const hosts::KindRecords& host) const {
    // The records of one host share one window, and one refused record
    // keeps the whole window for next time.
    std::optional<sm::EventWindow> window;
    std::string address;
    bool accepted = true;
    for (const auto& record : host.monitoring) {
      if (!record) continue;
      protocol::HeaderMap headers{
          {std::string(protocol::kEsxiHostID), record->UUID},
          {std::string(protocol::kIPAddress), record->IPAddress},
          {std::string(protocol::kRegID), record->RegID},
          {std::string(protocol::kPluginBrokerPath), brokerPath},
          {std::string(protocol::kRequestID), transactionID},
      };
      const Delivery outcome = broadcast->BroadcastToAgentCore(
          record->MonitoringGroupType, dataPath, headers, model::Payload::Of(*record), true);
      counts->Add(outcome);
      if (kind.commitsEventWindow && record->Window) {
        if (!window) {
          window = *record->Window;
          address = record->IPAddress;
        }
        if (outcome != Delivery::kAccepted) accepted = false;
      }
    }
    // A refused first window leaves its start behind, so the next run asks
    // for the same events rather than for the twenty minutes before it.
    if (!window || (!accepted && window->begunAtRemembered)) return;
    if (runtime::Error err =
            hm->CommitEventWindow(transactionID, address, accepted ? window->end : window->begin)) {
      log->Error(transactionID, "VMWareEvent Broadcaster",
                 "Failed to remember the event window of host %s. Error : %v", address, err);
    }
  }
};

}  // namespace

RunResult classicBroadcaster::Run(const std::string& transactionID, const runtime::Context&,
                                  const std::shared_ptr<agent::Client>&) {
  if (kind_.before != nullptr) log_->Debug(transactionID, kind_.before);
  auto counts = std::make_shared<RunCounter>();
  auto sender = std::make_shared<const HostSender>(
      HostSender{kind_, hm_, dataPath_, brokerPath_, broadcast_, log_, counts});
  auto report = hm_->CollectStreamed(
      kind_, transactionID, {},
      [sender, transactionID](hosts::KindRecords host) { sender->Send(transactionID, host); });
  if (!report.ok()) return {runtime::Wrap(report.error(), kind_.errorText), counts->Counts()};
  counts->HostsLeft(report->busy, report->skipped);
  if (kind_.after != nullptr) log_->Info(transactionID, kind_.after);
  return {{}, counts->Counts()};
}

}  // namespace vmwp::broadcast
