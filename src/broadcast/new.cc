#include "broadcast/new.h"

#include "broadcast/registry.h"
#include "config/holder.h"
#include "config/perf_cfg_service.h"
#include "logger/registry.h"
#include "vmware/asset/asset.h"
#include "vmware/genericPerformance/generic_performance.h"
#include "vmware/inventory/inventory.h"
#include "vmware/performance/performance.h"
#include "vmware/relations/relations.h"
#include "vmware/systemstate/systemstate.h"

namespace vmwp::broadcast {
namespace {

std::shared_ptr<LoopSet> Default(const runtime::Context& ctx, std::shared_ptr<agent::Client> client,
                                 std::shared_ptr<BroadcasterSer> delivery,
                                 std::shared_ptr<hosts::Manager> hm,
                                 const runtime::Context& reloadCtx,
                                 const std::string& transactionID, runtime::Chan<bool> reload) {
  Collaborators c;
  c.cfg = config::Holder().Get();
  const std::shared_ptr<logger::Log> log = logger::Get();
  c.collectors.asset = vmware::asset::NewAsset(log);
  c.collectors.systemstate = vmware::systemstate::NewSystemstate();
  c.collectors.hostInventory = vmware::inventory::NewHostInventory(log);
  c.collectors.relations = vmware::relations::NewRelations(log);
  c.collectors.hostsPerformance = vmware::performance::NewHostsPerformance(log);
  c.collectors.genericPerformance = vmware::genericPerformance::NewHostsGenericPerformance(log);
  c.perfCfgService = config::NewPerfCfgService();
  // A stop ends the collections under way instead of waiting for them.
  const std::shared_ptr<vmware::Endpoints> endpoints = hm ? hm->Endpoints() : nullptr;
  c.newMetrics = [ctx, endpoints](std::shared_ptr<vmware::NonVirtualizationMetrics> collector) {
    return hosts::NewHostsMetrics(std::move(collector), ctx, endpoints);
  };
  c.hostsInfoChecksum = checksum::GetHandler();
  c.hostsInfoClock = clock::NewClock();
  c.vcenterManager = std::make_shared<vcenter::vcenterService>();
  // The listener's facade has no collector; its changes go through the
  // delivery service the broadcasters share. Each generation sends to the
  // data path of the configuration current when it starts, so that a
  // reload that moves the path is followed by the next generation.
  const std::shared_ptr<hosts::Metrics> facade = hosts::NewHostsMetrics(nullptr, ctx, endpoints);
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
