// The facade's part of the real-time events: one listener per host of the
// current host list; the listeners of one endpoint share a session for
// every kListenersPerSession of them.
#include <map>

#include "hosts/current_hosts.h"
#include "hosts/metrics_facade.h"
#include "runtime/sprintf.h"
#include "util/host_values.h"
#include "vmware/standing_sessions.h"

namespace vmwp::hosts {

void Metrics::StartRealTimeEventListener(const runtime::Context&, const std::string&,
                                         model::EventChangeQueue, const config::BrokerPath&,
                                         runtime::WaitGroup*) {}

void metrics::StartRealTimeEventListener(const runtime::Context& ctx, const std::string& tx,
                                         model::EventChangeQueue eventChange,
                                         const config::BrokerPath& brokerPath,
                                         runtime::WaitGroup* listeners) {
  std::shared_ptr<const HostList> hosts = CurrentHosts();
  if (hosts->empty()) {
    log_->Error(tx, "HostNotFoundError",
                "no hosts found for monitoring Realtime events broadcaster");
    return;
  }
  // The listeners hold the sessions; the run only hands them out.
  EndpointRun run(vm_);
  std::map<std::string, std::size_t> perEndpoint;
  for (const model::Host& h : *hosts) {
    // A generation that ended while the earlier hosts were set up needs no
    // further listeners.
    if (ctx.Done()) return;
    const std::size_t slot = perEndpoint[vmware::EndpointKey(h)]++ / kListenersPerSession;
    startRealTimeEvents(ctx, tx, run, slot, h, eventChange, brokerPath, listeners);
  }
}

void metrics::startRealTimeEvents(const runtime::Context& ctx, const std::string& tx,
                                  EndpointRun& run, std::size_t slot, const model::Host& h,
                                  const model::EventChangeQueue& eventChange,
                                  const config::BrokerPath& brokerPath,
                                  runtime::WaitGroup* listeners) {
  auto failed = [&](const runtime::Error& err) {
    log_->Error(tx, "RealTimeEventErr",
                "Unable to start real time event listener for host with Ip %s error %v", h.Address,
                err);
  };
  if (runtime::Result<double> v = validateVersion(h); !v.ok()) return failed(v.error());
  runtime::Result<std::shared_ptr<vim::Session>> session = run.Session(ctx, h, slot);
  if (!session.ok()) return failed(session.error());
  auto systems = run.HostSystems(ctx, h, **session, {"config"});
  if (!systems.ok()) return failed(systems.error());
  // The subscription's entity is the host's own system: without one there
  // is nothing to follow.
  std::vector<vim::types::HostSystem> list = std::move(systems).value();
  const std::size_t count = list.size();
  vim::types::HostSystem hs = util::ChooseHostSystem(list, run.Addresses(h)->match);
  if (hs.self.empty()) {
    return failed(runtime::Errorf("no host system with the address %s among %d", h.Address, count));
  }
  std::shared_ptr<vmware::RealTimeEventService> listener = newListener_();
  listener->SetAttribute(ctx, std::move(session).value(), h, hs, eventChange, brokerPath);
  if (listeners != nullptr) listeners->Add(1);
  runtime::Go([listener, tx, listeners] {
    listener->StartRealTimeEventListenerForHost(tx);
    if (listeners != nullptr) listeners->Done();
  });
}

}  // namespace vmwp::hosts
