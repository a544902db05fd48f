/*
 * Turns one configuration record and a set of collaborators into a map from kind key to
 * broadcaster, and starts the first loops. BuildRegistry reads the data and broker paths from the
 * record, so its broadcasters belong to that record, and a loop restarted by LoopSet gets a newly
 * built one. Start hands the collaborators to a LoopSet, whose first Apply calls back into
 * BuildRegistry as soon as a kind has an interval.
 */
#include "broadcast/registry.h"

#include <utility>

#include "broadcast/classic.h"
#include "broadcast/collector.h"
#include "broadcast/hosts_info.h"
#include "broadcast/loop_set.h"
#include "broadcast/vcenter_info.h"

namespace vmwp::broadcast {
namespace {

// The broker path of every kind that sends one.
const std::map<std::string, std::string config::BrokerPath::*>& BrokerFields() {
  // Pointers to members let one table serve whichever record is passed in; hostsInfo and
  // vcenterInfo have no entry, as they are built without a broker path.
  static const std::map<std::string, std::string config::BrokerPath::*> fields{
      {"performance", &config::BrokerPath::Performance},
      {"services", &config::BrokerPath::Service},
      {"events", &config::BrokerPath::Event},
      {"sensors", &config::BrokerPath::Sensor},
      {"datastores", &config::BrokerPath::Datastore},
      {"asset", &config::BrokerPath::Asset},
      {"systemstate", &config::BrokerPath::Systemstate},
      {"hostsInventory", &config::BrokerPath::HostsInventory},
      {"relations", &config::BrokerPath::Relations},
      {"hostsPerformance", &config::BrokerPath::HostsPerformance},
      {"genericperformancecounterinfo", &config::BrokerPath::GenericPerfBroker},
  };
  return fields;
}

std::shared_ptr<vmware::NonVirtualizationMetrics> CollectorOf(const Collectors& c,
                                                              const std::string& key) {
  if (key == "asset") return c.asset;
  if (key == "systemstate") return c.systemstate;
  if (key == "hostsInventory") return c.hostInventory;
  if (key == "relations") return c.relations;
  if (key == "hostsPerformance") return c.hostsPerformance;
  // A key not named above ends up here, not just genericperformancecounterinfo, so a new collector
  // kind needs its own line before this one.
  return c.genericPerformance;
}

}  // namespace

std::string BrokerPathOf(const config::BrokerPath& paths, const std::string& key) {
  auto field = BrokerFields().find(key);
  // For sensors this reads paths.Sensor; for hostsInfo, which has no entry, it gives an empty
  // text.
  return field == BrokerFields().end() ? std::string() : paths.*(field->second);
}

Registry BuildRegistry(const Collaborators& c, const std::shared_ptr<BroadcasterSer>& delivery,
                       const std::shared_ptr<hosts::Manager>& hm) {
  // The record must not be null; dataPath and broker refer into it rather than copying it.
  const config::Config& cfg = *c.cfg;
  const std::string& dataPath = cfg.AgentPath.Data;
  auto broker = [&](const std::string& key) { return BrokerPathOf(cfg.BrokerPath, key); };

  Registry registry;
  registry["hostsInfo"] = std::make_shared<hostsInfoBroadcaster>(hm, dataPath, c.hostsInfoChecksum,
                                                                 c.hostsInfoClock, c.log);
  registry["vcenterInfo"] =
      std::make_shared<vcenterInfoBroadcaster>(hm, dataPath, c.vcenterManager, c.log);

  // The five classic kinds share this one facade, made without a collector.
  const std::shared_ptr<hosts::Metrics> classic = c.newMetrics(nullptr);
  for (const char* key : {"performance", "services", "events", "sensors", "datastores"}) {
    registry[key] = std::make_shared<classicBroadcaster>(Classic(key), classic, dataPath,
                                                         broker(key), delivery, c.log);
  }
  for (const CollectorKind& kind : CollectorKinds()) {
    // Each collector kind has a facade of its own around its collector.
    auto facade = c.newMetrics(CollectorOf(c.collectors, kind.key));
    // A null collect function selects the broadcaster that also takes the performance
    // configuration service.
    if (kind.collect == nullptr) {
      registry[kind.key] = std::make_shared<genericPerfBroadcaster>(
          facade, dataPath, broker(kind.key), delivery, c.perfCfgService, c.log);
    } else {
      registry[kind.key] = std::make_shared<collectorBroadcaster>(
          kind, facade, dataPath, broker(kind.key), delivery, c.log);
    }
  }
  return registry;
}

std::shared_ptr<LoopSet> Start(const runtime::Context& ctx,
                               const std::shared_ptr<agent::Client>& client,
                               const std::shared_ptr<BroadcasterSer>& delivery,
                               const std::shared_ptr<hosts::Manager>& hm,
                               const runtime::Context& reloadCtx, const std::string& transactionID,
                               runtime::Chan<bool> reload, const Collaborators& c) {
  auto loops = std::make_shared<LoopSet>(ctx, client, delivery, hm, reloadCtx, transactionID,
                                         std::move(reload), c);
  // On this first Apply the returned list of changes is empty, so nothing is lost by dropping it;
  // the loops run in their own tasks, so the set is returned without waiting for a run.
  loops->Apply(c.cfg, transactionID);
  return loops;
}

}  // namespace vmwp::broadcast
