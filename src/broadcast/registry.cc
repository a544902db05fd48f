/*
 * Turns the kind table into broadcasters and gets them going. NewCollectors asks the descriptors
 * for their collectors, BuildRegistry picks a broadcaster class by each descriptor's family and
 * connects it to the shared services, and Start hands the parts to a LoopSet and applies the first
 * configuration. The descriptor's key ties the steps together: a collector is stored and later
 * looked up under it, and the broadcaster is registered under it too.
 */
#include "broadcast/registry.h"

#include <utility>

#include "broadcast/classic.h"
#include "broadcast/collector.h"
#include "broadcast/hosts_info.h"
#include "broadcast/loop_set.h"
#include "broadcast/vcenter_info.h"

namespace vmwp::broadcast {
Collectors NewCollectors(const std::shared_ptr<logger::Log>& log) {
  Collectors collectors;
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) {
    // A kind without a factory stays absent from the map; BuildRegistry reads that absence as a
    // null collector.
    if (kind->newCollector != nullptr) collectors[kind->key] = kind->newCollector(log);
  }
  return collectors;
}

Registry BuildRegistry(const RegistryParts& c, const std::shared_ptr<BroadcasterSer>& delivery,
                       const std::shared_ptr<hosts::Manager>& hm) {
  const config::Config& cfg = *c.cfg;
  const std::string& dataPath = cfg.AgentPath.Data;
  Registry registry;
  // One facade without a collector, shared by the monitoring kinds.
  std::shared_ptr<hosts::Metrics> classic;
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) {
    const std::string broker = hosts::BrokerPathOf(cfg.BrokerPath, *kind);
    // The subscript inserts a null entry and b refers to it, so the cases below fill the map in
    // place. A new family needs a case of its own, or its kinds keep the null.
    std::shared_ptr<Broadcaster>& b = registry[kind->key];
    switch (kind->family) {
      case hosts::KindFamily::kHostsInfo:
        b = std::make_shared<hostsInfoBroadcaster>(hm, dataPath, c.hostsInfoChecksum,
                                                   c.hostsInfoClock, c.log);
        break;
      case hosts::KindFamily::kVCenterInfo:
        b = std::make_shared<vcenterInfoBroadcaster>(hm, dataPath, c.vcenterManager, c.log);
        break;
      case hosts::KindFamily::kMonitoring:
        if (!classic) classic = c.newMetrics(nullptr);
        b = std::make_shared<classicBroadcaster>(*kind, classic, dataPath, broker, delivery, c.log);
        break;
      case hosts::KindFamily::kCollected: {
        // Each collected kind has a facade of its own around its collector.
        auto collector = c.collectors.find(kind->key);
        // A missing collector passes null instead of dropping the kind, so the registry still
        // holds a broadcaster under its key.
        auto facade = c.newMetrics(collector == c.collectors.end() ? nullptr : collector->second);
        if (kind->readsCounterConfig) {
          b = std::make_shared<genericPerfBroadcaster>(*kind, facade, dataPath, broker, delivery,
                                                       c.perfCfgService, c.log);
        } else {
          b = std::make_shared<collectorBroadcaster>(*kind, facade, dataPath, broker, delivery,
                                                     c.log);
        }
        break;
      }
    }
  }
  return registry;
}

std::shared_ptr<LoopSet> Start(const runtime::Context& ctx,
                               const std::shared_ptr<agent::Client>& client,
                               const std::shared_ptr<BroadcasterSer>& delivery,
                               const std::shared_ptr<hosts::Manager>& hm,
                               const runtime::Context& reloadCtx, const std::string& transactionID,
                               runtime::Chan<bool> reload, const RegistryParts& c) {
  auto loops = std::make_shared<LoopSet>(ctx, client, delivery, hm, reloadCtx, transactionID,
                                         std::move(reload), c);
  loops->Apply(c.cfg, transactionID);
  return loops;
}

}  // namespace vmwp::broadcast
