#include "broadcast/new.h"

#include "broadcast/registry.h"
#include "config/holder.h"
#include "logger/registry.h"

namespace vmwp::broadcast {
namespace {

void Default(const runtime::Context& ctx, std::shared_ptr<agent::Client> client,
             std::shared_ptr<BroadcasterSer> delivery, std::shared_ptr<hosts::Manager> hm,
             const runtime::Context& reloadCtx, const std::string& transactionID,
             runtime::Chan<bool> reload) {
  Collaborators c;
  c.cfg = config::Holder().Get();
  // The six collectors and the counter file service are not wired yet:
  // their facades return no records, so those kinds send nothing.
  c.newMetrics = hosts::NewHostsMetrics;
  c.hostsInfoChecksum = checksum::GetHandler();
  c.hostsInfoClock = clock::NewClock();
  c.vcenterManager = std::make_shared<vcenter::vcenterService>();
  auto realTime = std::make_shared<realTimeEventBroadcaster>();
  c.listener = [realTime](const runtime::Context& listenerCtx, const std::string& tx,
                          const config::BrokerPath& brokerPath) {
    realTime->StartRealTimeEventListener(listenerCtx, tx, brokerPath);
  };
  c.log = logger::Get();
  Start(ctx, client, delivery, hm, reloadCtx, transactionID, std::move(reload), c);
}

}  // namespace

NewFunc New = Default;

}  // namespace vmwp::broadcast
