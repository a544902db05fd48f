/*
 * Runs the kinds whose records arrive from the facade with headers attached, stamps each record
 * with the broker path and request id, and passes it to the delivery service. collectorBroadcaster
 * calls the facade method named by its table row, while genericPerfBroadcaster first loads the
 * counter configuration and passes it to a facade method of its own. Both build their sink with
 * SendCollected, and that sink can outlive the run that made it. Delivery results end in the sink,
 * so an error from Broadcast never concerns a single record.
 */
#include "broadcast/collector.h"

#include <cstdlib>
#include <utility>

#include "broadcast/run_tally.h"
#include "protocol/header_keys.h"

namespace vmwp::broadcast {

using hosts::Metrics;

// Built on the first call and never changed afterwards, so references to its rows stay valid while
// the program runs. The null `collect` of the last row must not be called, which is why that kind
// has its own broadcaster class.
const std::vector<CollectorKind>& CollectorKinds() {
  static const std::vector<CollectorKind> kinds{
      {"asset", &Metrics::Asset, false, "asset-info-broadcaster: retrieving asset information...",
       "asset-info-broadcaster: Processing Completed"},
      {"systemstate", &Metrics::Systemstate, false,
       "systemstate-broadcaster: retrieving systemstate information...",
       "systemstate-broadcaster: Processing Completed"},
      {"hostsInventory", &Metrics::HostInventory, false,
       "host-inventory-broadcaster: retrieving host inventory information...",
       "host-inventory-broadcaster: Processing Completed"},
      {"relations", &Metrics::Relations, false,
       "relations-broadcaster: retrieving host-guest mapping...",
       "relations-broadcaster: Processing Completed"},
      {"hostsPerformance", &Metrics::HostsPerformance, true,
       "hostsPerformance-info-broadcaster: Processing Started",
       "hostsPerformance-info-broadcaster: Processing Completed"},
      {"genericperformancecounterinfo", nullptr, true,
       "hostsGenericPerformance-info-broadcaster: Processing Started",
       "hostsGenericPerformance-info-broadcaster: Processing Completed"},
  };
  return kinds;
}

// Finds the row by exact text; callers may hold on to the reference, as collectorBroadcaster does.
const CollectorKind& Collector(const std::string& key) {
  for (const CollectorKind& k : CollectorKinds()) {
    if (key == k.key) return k;
  }
  std::abort();  // a key outside the table is a programming error
}

// Takes its arguments by value and moves them into the closure: callers pass copies of their
// members and keep their own. The closure's captures are not changed by a call, so one sink serves
// every host of the run.
hosts::CollectedSink SendCollected(std::shared_ptr<BroadcasterSer> broadcast, std::string dataPath,
                                   std::string brokerPath, std::string transactionID) {
  return [broadcast = std::move(broadcast), dataPath = std::move(dataPath),
          brokerPath = std::move(brokerPath),
          transactionID = std::move(transactionID)](model::NonVirtualizationData record) {
    // insert_or_assign replaces a value the collector may have set, where a plain insert would
    // leave the old one in place.
    record.Header.insert_or_assign(std::string(protocol::kPluginBrokerPath), brokerPath);
    // This must be the run's own id: the delivery service reads it back from the headers and
    // counts the outcome under it.
    record.Header.insert_or_assign(std::string(protocol::kRequestID), transactionID);
    // With the last argument false, a record is not held back as unchanged. The returned Delivery
    // is dropped, since the delivery service has already logged and counted a failure.
    broadcast->BroadcastToAgentCore("", dataPath, record.Header, record.Data, false);
  };
}

// `kind` is kept by reference and must have a non-null `collect`, because Broadcast calls it
// without a test.
collectorBroadcaster::collectorBroadcaster(const CollectorKind& kind,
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

runtime::Error collectorBroadcaster::Broadcast(const std::string& transactionID,
                                               const runtime::Context&,
                                               const std::shared_ptr<agent::Client>&) {
  // The level comes from the row: asset announces its run at debug, hostsPerformance at info.
  if (kind_.beforeAtInfo) {
    log_->Info(transactionID, kind_.before);
  } else {
    log_->Debug(transactionID, kind_.before);
  }
  // The facade method returns a plain RunReport, not a Result, so there is no error to pass on
  // here. The sink gets copies of the paths and the id, and may be called after this method
  // returned.
  const hosts::RunReport report = ((*hm_).*kind_.collect)(
      transactionID, SendCollected(broadcast_, dataPath_, brokerPath_, transactionID));
  CountHostsLeft(transactionID, report.busy, report.skipped);
  log_->Info(transactionID, kind_.after);
  return {};
}

// `perfConfigSer` may be null, which Broadcast tests on each run; the other pointers are used
// without a test.
genericPerfBroadcaster::genericPerfBroadcaster(std::shared_ptr<hosts::Metrics> hm,
                                               std::string dataPath, std::string brokerPath,
                                               std::shared_ptr<BroadcasterSer> broadcast,
                                               std::shared_ptr<model::PerfCfgService> perfConfigSer,
                                               std::shared_ptr<logger::Log> log)
    : hm_(std::move(hm)),
      dataPath_(std::move(dataPath)),
      brokerPath_(std::move(brokerPath)),
      broadcast_(std::move(broadcast)),
      perfConfigSer_(std::move(perfConfigSer)),
      log_(std::move(log)) {}

runtime::Error genericPerfBroadcaster::Broadcast(const std::string& transactionID,
                                                 const runtime::Context&,
                                                 const std::shared_ptr<agent::Client>&) {
  // Looked up for its messages alone; the facade method is called by name below because it takes
  // the configuration as an extra argument.
  const CollectorKind& kind = Collector("genericperformancecounterinfo");
  log_->Info(transactionID, kind.before);
  // A missing service becomes the same kind of Result as a failed load, so the one branch below
  // handles both.
  runtime::Result<model::PerformanceCounterConfig> config =
      perfConfigSer_ ? perfConfigSer_->GetPerformanceCounterConfig()
                     : runtime::Result<model::PerformanceCounterConfig>(
                           runtime::Error::New("no performance counter configuration service"));
  // Returns before the facade is called, so a failed load leaves no host tally and no completion
  // message.
  if (!config.ok()) {
    log_->Error(transactionID, "ERROR-PERF-CONFIG-FILE",
                "failed to load/read performance counter config; error %v", config.error());
    return runtime::Errorf("failed to load/read performance counter config; error %v",
                           config.error());
  }
  const hosts::RunReport report = hm_->HostsGenericPerformance(
      transactionID, *config, SendCollected(broadcast_, dataPath_, brokerPath_, transactionID));
  CountHostsLeft(transactionID, report.busy, report.skipped);
  log_->Info(transactionID, kind.after);
  return {};
}

}  // namespace vmwp::broadcast
