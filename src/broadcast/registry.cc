#include "broadcast/registry.h"

#include <utility>

#include "broadcast/classic.h"
#include "broadcast/collector.h"
#include "broadcast/hosts_info.h"
#include "broadcast/loop.h"
#include "broadcast/vcenter_info.h"
#include "runtime/task.h"

namespace vmwp::broadcast {
namespace {

// The broker path of every kind that sends one.
const std::map<std::string, std::string config::BrokerPath::*>& BrokerFields() {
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
  return c.genericPerformance;
}

}  // namespace

Registry BuildRegistry(const Collaborators& c, const std::shared_ptr<BroadcasterSer>& delivery,
                       const std::shared_ptr<hosts::Manager>& hm) {
  const config::Config& cfg = *c.cfg;
  const std::string& dataPath = cfg.AgentPath.Data;
  auto broker = [&](const std::string& key) { return cfg.BrokerPath.*BrokerFields().at(key); };

  Registry registry;
  registry["hostsInfo"] = std::make_shared<hostsInfoBroadcaster>(hm, dataPath, c.hostsInfoChecksum,
                                                                 c.hostsInfoClock, c.log);
  registry["vcenterInfo"] =
      std::make_shared<vcenterInfoBroadcaster>(hm, dataPath, c.vcenterManager, c.log);

  const std::shared_ptr<hosts::Metrics> classic = c.newMetrics(nullptr);
  for (const char* key : {"performance", "services", "events", "sensors", "datastores"}) {
    registry[key] = std::make_shared<classicBroadcaster>(Classic(key), classic, dataPath,
                                                         broker(key), delivery, c.log);
  }
  for (const CollectorKind& kind : CollectorKinds()) {
    // Each collector kind has a facade of its own around its collector.
    auto facade = c.newMetrics(CollectorOf(c.collectors, kind.key));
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

void Start(const runtime::Context& ctx, const std::shared_ptr<agent::Client>& client,
           const std::shared_ptr<BroadcasterSer>& delivery,
           const std::shared_ptr<hosts::Manager>& hm, const runtime::Context& reloadCtx,
           const std::string& transactionID, runtime::Chan<bool> reload, const Collaborators& c) {
  const std::shared_ptr<const config::Config> cfg = c.cfg;
  const Registry registry = BuildRegistry(c, delivery, hm);

  if (cfg->EnableRealTimeEvent) {
    auto [listenerCtx, listenerCancel] = runtime::WithCancel(reloadCtx);
    ListenerFunc listener = c.listener;
    const config::BrokerPath brokerPath = cfg->BrokerPath;
    // The restart task alone owns the current generation's cancel function.
    runtime::Go([ctx, reloadCtx, reload, listener, brokerPath, transactionID,
                 cancel = std::move(listenerCancel)]() mutable {
      while (reload.Recv(ctx)) {
        cancel();
        auto [next, nextCancel] = runtime::WithCancel(reloadCtx);
        cancel = std::move(nextCancel);
        runtime::Go([listener, next = next, transactionID, brokerPath] {
          listener(next, transactionID, brokerPath);
        });
      }
      cancel();
    });
    runtime::Go([listener, listenerCtx = listenerCtx, transactionID, brokerPath] {
      listener(listenerCtx, transactionID, brokerPath);
    });
  }

  for (const auto& [key, broadcaster] : registry) {
    auto interval = cfg->BroadcastInterval.find(key);
    if (interval == cfg->BroadcastInterval.end()) {
      c.log->Warn(transactionID,
                  "%sBroadcaster: undefined broadcast interval, broadcaster is disabled!", key);
      continue;
    }
    runtime::Go([ctx, reloadCtx, key = key, broadcaster = broadcaster, client,
                 text = interval->second.str(), transactionID, log = c.log] {
      startBroadcaster(ctx, reloadCtx, key, broadcaster, client, text, nullptr, transactionID, log);
    });
  }
}

}  // namespace vmwp::broadcast
