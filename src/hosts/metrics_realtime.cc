// The facade's part of the real-time events: one listener per host of the
// current host list. The listeners of one endpoint share a session for
// every ListenersPerSession of them, and each session's listeners one
// event stream.
#include <algorithm>
#include <atomic>
#include <map>
#include <string>

#include "hosts/current_hosts.h"
#include "hosts/metrics_facade.h"
#include "runtime/sprintf.h"
#include "util/host_values.h"

namespace vmwp::hosts {

std::size_t ListenersPerSession(const runtime::Result<int>& maxCollectors) {
  if (!maxCollectors.ok()) return kListenersPerSession;
  const int room = *maxCollectors - kCollectorsKeptFree;
  if (room < 1) return 1;
  return std::min(static_cast<std::size_t>(room), kMostListenersPerSession);
}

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
  std::shared_ptr<vmware::RealTimeEventService> generation =
      newListener_(ctx, tx, std::move(eventChange), brokerPath, listeners);
  // The listeners hold the sessions; the run only hands them out, and reads
  // the hosts' systems a group at a time.
  EndpointRun run(vm_, endpoints_, hosts);
  // Each generation has listener slots of its own, so that the end of one
  // (whose sessions are retired with the collectors they keep) never takes
  // the sessions of the next.
  static std::atomic<std::size_t> generations{0};
  const std::size_t firstSlot =
      vmware::kFirstListenerSlot + (generations++ % kListenerGenerations) * kSlotsPerGeneration;
  retireWithGeneration(ctx, run, hosts, firstSlot, listeners);
  std::map<std::string, std::size_t> perEndpoint;
  // How many listeners each endpoint's sessions take, once its first
  // session is open.
  std::map<std::string, std::size_t> perSession;
  // The session of each endpoint's slot being filled.
  std::map<std::string, std::shared_ptr<vim::Session>> filling;
  for (const model::Host& h : *hosts) {
    // A generation that ended while the earlier hosts were set up needs no
    // further listeners.
    if (ctx.Done()) return;
    const std::string key = vmware::EndpointId::Of(h).Key();
    const std::size_t n = perEndpoint[key]++;
    auto known = perSession.find(key);
    const std::size_t group = known == perSession.end() ? kListenersPerSession : known->second;
    std::shared_ptr<vim::Session> session =
        startRealTimeEvents(ctx, tx, run, firstSlot + n / group, h, *generation);
    if (session && known == perSession.end()) {
      runtime::Result<int> limit = vm_->MaxEventCollectors(ctx, *session);
      perSession[key] = ListenersPerSession(limit);
      log_->Debug(tx, "real-time events: %d listeners per session for %s (collector limit %s)",
                  perSession[key], h.VCenterIP.empty() ? h.Address : h.VCenterIP,
                  limit.ok() ? std::to_string(*limit) : limit.error().Text());
    }
    if (session) filling[key] = session;
    // A full session's stream starts at once, the others once every host
    // is set up.
    if ((n + 1) % group == 0 && filling[key]) {
      generation->Start(*filling[key]);
      filling.erase(key);
    }
  }
  generation->StartAll();
}

void metrics::retireWithGeneration(const runtime::Context& ctx, EndpointRun& run,
                                   const std::shared_ptr<const HostList>& hosts,
                                   std::size_t firstSlot, runtime::WaitGroup* listeners) {
  std::map<std::string, std::shared_ptr<vmware::Endpoint>> endpoints;
  for (const model::Host& h : *hosts) {
    endpoints.emplace(vmware::EndpointId::Of(h).Key(), run.EndpointOf(h));
  }
  if (listeners) listeners->Add();
  runtime::Go([ctx, stop = stop_, endpoints = std::move(endpoints), firstSlot, listeners] {
    ctx.Wait();
    // At the process's stop the sessions are left to expire.
    if (!stop.Done()) {
      for (const auto& [key, e] : endpoints) {
        for (std::size_t slot = firstSlot; slot < firstSlot + kSlotsPerGeneration; ++slot) {
          if (!e->HasSlot(slot)) break;
          (void)e->Retire(runtime::Context::Background(), slot);
        }
      }
    }
    if (listeners) listeners->Done();
  });
}

std::shared_ptr<vim::Session> metrics::startRealTimeEvents(
    const runtime::Context& ctx, const std::string& tx, EndpointRun& run, std::size_t slot,
    const model::Host& h, vmware::RealTimeEventService& listeners) {
  auto failed = [&](const runtime::Error& err) {
    // A generation that ends while a host is set up ends its calls too:
    // that is no failure of the host.
    if (!ctx.Done()) {
      log_->Error(tx, "RealTimeEventErr",
                  "Unable to start real time event listener for host with Ip %s error %v",
                  h.Address, err);
    }
    return nullptr;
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
  listeners.AddListener(*session, h, hs);
  return std::move(session).value();
}

}  // namespace vmwp::hosts
