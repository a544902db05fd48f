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
#include "hosts/kinds.h"
#include "hosts/metrics.h"
#include "logger/log.h"
#include "model/performance_counter_config.h"

namespace vmwp::broadcast {

// The sink of a collector kind's run: sets the broker path and request id
// on each record's own headers (over whatever the collector put there) and
// hands the record on, unchecked, counting its outcome in `counts`. It owns
// what it uses.
hosts::KindSink SendCollected(std::shared_ptr<BroadcasterSer> broadcast, std::string dataPath,
                              std::string brokerPath, std::string transactionID,
                              std::shared_ptr<RunCounter> counts);

class collectorBroadcaster final : public Broadcaster {
 public:
  collectorBroadcaster(const hosts::KindDescriptor& kind, std::shared_ptr<hosts::Metrics> hm,
                       std::string dataPath, std::string brokerPath,
                       std::shared_ptr<BroadcasterSer> broadcast, std::shared_ptr<logger::Log> log);

  // Never fails: the facade logs what it could not collect.
  RunResult Run(const std::string& transactionID, const runtime::Context& ctx,
                const std::shared_ptr<agent::Client>& client) override;

 private:
  const hosts::KindDescriptor& kind_;  // one of the table's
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
  genericPerfBroadcaster(const hosts::KindDescriptor& kind, std::shared_ptr<hosts::Metrics> hm,
                         std::string dataPath, std::string brokerPath,
                         std::shared_ptr<BroadcasterSer> broadcast,
                         std::shared_ptr<model::PerfCfgService> perfConfigSer,
                         std::shared_ptr<logger::Log> log);

  // Fails, collecting nothing, when the counter configuration cannot be
  // loaded (or there is no service to load it yet).
  RunResult Run(const std::string& transactionID, const runtime::Context& ctx,
                const std::shared_ptr<agent::Client>& client) override;

 private:
  const hosts::KindDescriptor& kind_;  // one of the table's
  const std::shared_ptr<hosts::Metrics> hm_;
  const std::string dataPath_;
  const std::string brokerPath_;
  const std::shared_ptr<BroadcasterSer> broadcast_;
  const std::shared_ptr<model::PerfCfgService> perfConfigSer_;
  const std::shared_ptr<logger::Log> log_;
};

}  // namespace vmwp::broadcast
