#include "broadcast/collector.h"

#include <utility>

#include "protocol/header_keys.h"

namespace vmwp::broadcast {

hosts::KindSink SendCollected(std::shared_ptr<BroadcasterSer> broadcast, std::string dataPath,
                              std::string brokerPath, std::string transactionID,
                              std::shared_ptr<RunCounter> counts) {
  return [broadcast = std::move(broadcast), dataPath = std::move(dataPath),
          brokerPath = std::move(brokerPath), transactionID = std::move(transactionID),
          counts = std::move(counts)](hosts::KindRecords host) {
    for (model::NonVirtualizationData& record : host.collected) {
      record.Header.insert_or_assign(std::string(protocol::kPluginBrokerPath), brokerPath);
      record.Header.insert_or_assign(std::string(protocol::kRequestID), transactionID);
      counts->Add(broadcast->BroadcastToAgentCore("", dataPath, record.Header, record.Data, false));
    }
  };
}

collectorBroadcaster::collectorBroadcaster(const hosts::KindDescriptor& kind,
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

RunResult collectorBroadcaster::Run(const std::string& transactionID, const runtime::Context&,
                                    const std::shared_ptr<agent::Client>&) {
  if (kind_.beforeAtInfo) {
    log_->Info(transactionID, kind_.before);
  } else {
    log_->Debug(transactionID, kind_.before);
  }
  auto counts = std::make_shared<RunCounter>();
  runtime::Result<hosts::RunReport> report = hm_->CollectStreamed(
      kind_, transactionID, {},
      SendCollected(broadcast_, dataPath_, brokerPath_, transactionID, counts));
  if (report.ok()) counts->HostsLeft(report->busy, report->skipped);
  log_->Info(transactionID, kind_.after);
  return {{}, counts->Counts()};
}

genericPerfBroadcaster::genericPerfBroadcaster(const hosts::KindDescriptor& kind,
                                               std::shared_ptr<hosts::Metrics> hm,
                                               std::string dataPath, std::string brokerPath,
                                               std::shared_ptr<BroadcasterSer> broadcast,
                                               std::shared_ptr<model::PerfCfgService> perfConfigSer,
                                               std::shared_ptr<logger::Log> log)
    : kind_(kind),
      hm_(std::move(hm)),
      dataPath_(std::move(dataPath)),
      brokerPath_(std::move(brokerPath)),
      broadcast_(std::move(broadcast)),
      perfConfigSer_(std::move(perfConfigSer)),
      log_(std::move(log)) {}

RunResult genericPerfBroadcaster::Run(const std::string& transactionID, const runtime::Context&,
                                      const std::shared_ptr<agent::Client>&) {
  log_->Info(transactionID, kind_.before);
  runtime::Result<model::PerformanceCounterConfig> config =
      perfConfigSer_ ? perfConfigSer_->GetPerformanceCounterConfig()
                     : runtime::Result<model::PerformanceCounterConfig>(
                           runtime::Error::New("no performance counter configuration service"));
  if (!config.ok()) {
    log_->Error(transactionID, "ERROR-PERF-CONFIG-FILE",
                "failed to load/read performance counter config; error %v", config.error());
    return {
        runtime::Errorf("failed to load/read performance counter config; error %v", config.error()),
        {}};
  }
  auto counts = std::make_shared<RunCounter>();
  runtime::Result<hosts::RunReport> report = hm_->CollectStreamed(
      kind_, transactionID, *config,
      SendCollected(broadcast_, dataPath_, brokerPath_, transactionID, counts));
  if (report.ok()) counts->HostsLeft(report->busy, report->skipped);
  log_->Info(transactionID, kind_.after);
  return {{}, counts->Counts()};
}

}  // namespace vmwp::broadcast
