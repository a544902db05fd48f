#include "broadcast/new.h"

#include "broadcast/registry.h"
#include "config/holder.h"
#include "config/perf_cfg_service.h"
#include "hosts/collection_engine.h"
#include "hosts/current_hosts.h"
#include "logger/registry.h"

namespace vmwp::broadcast {
namespace {

std::shared_ptr<LoopSet> Default(const runtime::Context& ctx, std::shared_ptr<agent::Client> client,
                                 std::shared_ptr<BroadcasterSer> delivery,
                                 std::shared_ptr<hosts::Manager> hm,
                                 const runtime::Context& reloadCtx,
                                 const std::string& transactionID, runtime::Chan<bool> reload) {
  RegistryParts c;
  c.cfg = config::Holder().Get();
  const std::shared_ptr<logger::Log> log = logger::Get();
  c.collectors = NewCollectors(log);
  c.perfCfgService = config::NewPerfCfgService();
  // The broadcasters' facades share the hosts service's endpoints and one
  // engine, so that the kinds act as one towards the hosts and a reload's
  // new facades skip the hosts that earlier ones left collecting. A stop
  // ends the collections under way instead of waiting for them. The runs
  // take the hosts service's current host list.
  const std::shared_ptr<vmware::Endpoints> endpoints = hm ? hm->Endpoints() : nullptr;
  auto engine = std::make_shared<hosts::CollectionEngine>(hosts::CollectionPolicy{}, ctx, log);
  c.newMetrics = [ctx, endpoints,
                  engine](std::shared_ptr<vmware::NonVirtualizationMetrics> collector) {
    return hosts::NewHostsMetrics(std::move(collector), ctx, endpoints, engine,
                                  hosts::CurrentHosts);
  };
  c.hostsInfoChecksum = checksum::GetHandler();
  c.hostsInfoClock = clock::NewClock();
  c.vcenterManager = std::make_shared<vcenter::vcenterService>();
  // The listener's facade has no collector; its changes go through the
  // delivery service the broadcasters share. Each generation sends to the
  // data path of the configuration current when it starts, so that a
  // reload that moves the path is followed by the next generation.
  const std::shared_ptr<hosts::Metrics> facade =
      hosts::NewHostsMetrics(nullptr, ctx, endpoints, engine, hosts::CurrentHosts);
  c.listener = [facade, delivery, log](const runtime::Context& listenerCtx, const std::string& tx,
                                       const config::BrokerPath& brokerPath) {
    const std::shared_ptr<const config::Config> current = config::Holder().Get();
    realTimeEventBroadcaster realTime(facade, current ? current->AgentPath.Data : std::string(),
                                      delivery, log);
    realTime.StartRealTimeEventListener(listenerCtx, tx, brokerPath);
  };
  c.log = log;
  return Start(ctx, client, delivery, hm, reloadCtx, transactionID, std::move(reload), c);
}

}  // namespace

NewFunc New = Default;

}  // namespace vmwp::broadcast
