// The collector-based kinds (asset, system state, host inventory,
// relations, host performance, generic performance counters): each has a
// facade of its own around its collector. The records come with the host's
// identity headers, each as soon as its host is done (also after the run
// ended, for a host the facade stopped waiting for); the broadcaster adds
// the broker path and the request id and hands them to the delivery
// service, which always sends them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "broadcast/broadcaster.h"
#include "hosts/metrics.h"
#include "logger/log.h"
#include "model/performance_counter_config.h"

namespace vmwp::broadcast {

// What sets one collector kind apart from the others. The generic
// performance kind has no `collect`: it first loads the counter
// configuration (genericPerfBroadcaster).
struct CollectorKind {
  const char* key;  // registry and interval key
  hosts::RunReport (hosts::Metrics::*collect)(const std::string& transactionID,
                                              const hosts::CollectedSink& sink);
  bool beforeAtInfo;   // the message before the records: info, else debug
  const char* before;  // message before the records are collected
  const char* after;   // info message after they were handed on
};

// The six collector kinds: "asset", "systemstate", "hostsInventory",
// "relations", "hostsPerformance", "genericperformancecounterinfo".
const std::vector<CollectorKind>& CollectorKinds();
const CollectorKind& Collector(const std::string& key);

// The sink of a collector kind's run: sets the broker path and request id
// on each record's own headers (over whatever the collector put there) and
// hands the record on, unchecked. It owns what it uses.
hosts::CollectedSink SendCollected(std::shared_ptr<BroadcasterSer> broadcast, std::string dataPath,
                                   std::string brokerPath, std::string transactionID);

class collectorBroadcaster final : public Broadcaster {
 public:
  collectorBroadcaster(const CollectorKind& kind, std::shared_ptr<hosts::Metrics> hm,
                       std::string dataPath, std::string brokerPath,
                       std::shared_ptr<BroadcasterSer> broadcast, std::shared_ptr<logger::Log> log);

  // Never fails: the facade logs what it could not collect.
  runtime::Error Broadcast(const std::string& transactionID, const runtime::Context& ctx,
                           const std::shared_ptr<agent::Client>& client) override;

 private:
  const CollectorKind& kind_;
  const std::shared_ptr<hosts::Metrics> hm_;
  const std::string dataPath_;
  const std::string brokerPath_;
  const std::shared_ptr<BroadcasterSer> broadcast_;
  const std::shared_ptr<logger::Log> log_;
};

// The operator's counters are read again on every run, so an edited
// counter file takes effect at the next run.
class genericPerfBroadcaster final : public Broadcaster {
 public:
  genericPerfBroadcaster(std::shared_ptr<hosts::Metrics> hm, std::string dataPath,
                         std::string brokerPath, std::shared_ptr<BroadcasterSer> broadcast,
                         std::shared_ptr<model::PerfCfgService> perfConfigSer,
                         std::shared_ptr<logger::Log> log);

  // Fails, collecting nothing, when the counter configuration cannot be
  // loaded (or there is no service to load it yet).
  runtime::Error Broadcast(const std::string& transactionID, const runtime::Context& ctx,
                           const std::shared_ptr<agent::Client>& client) override;

 private:
  const std::shared_ptr<hosts::Metrics> hm_;
  const std::string dataPath_;
  const std::string brokerPath_;
  const std::shared_ptr<BroadcasterSer> broadcast_;
  const std::shared_ptr<model::PerfCfgService> perfConfigSer_;
  const std::shared_ptr<logger::Log> log_;
};

}  // namespace vmwp::broadcast
