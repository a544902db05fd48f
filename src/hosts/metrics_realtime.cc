// The facade's part of the real-time events: one listener per host of the
// current host list. The listeners of one endpoint share one session and
// its one event stream (one collector on the server, one wait), however
// many hosts the endpoint has.
#include <algorithm>
#include <atomic>
#include <map>
#include <string>

#include "hosts/current_hosts.h"
#include "hosts/metrics_facade.h"
#include "runtime/select.h"
#include "runtime/signals.h"
#include "runtime/sprintf.h"
#include "util/backoff.h"
#include "util/host_values.h"
#include "vmware/listener_sessions.h"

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
  retireWithGeneration(ctx, run, hosts, firstSlot);
  auto placement = std::make_shared<Placement>();
  std::vector<model::Host> again =
      placeListeners(ctx, tx, run, firstSlot, *hosts, *generation, *placement, false);
  if (again.empty() || ctx.Done()) return;
  // Hosts whose endpoint could not be reached (a vCenter that restarts
  // while the hosts are rebuilt) are tried again while the generation
  // lasts, each failure at debug level only; the history since each host's
  // position is read when it is followed, so what happened meanwhile is
  // reported then.
  if (listeners) listeners->Add();
  runtime::Go([self = shared_from_this(), ctx, tx, firstSlot, generation, placement,
               again = std::move(again), listeners]() mutable {
    for (int failures = 0; !again.empty();) {
      if (ctx.WaitFor(util::BackoffWait(failures++, kListenerRetryCap, kListenerRetryBase))) break;
      auto retried = std::make_shared<const HostList>(std::move(again));
      EndpointRun retry(self->vm_, self->endpoints_, retried);
      again =
          self->placeListeners(ctx, tx, retry, firstSlot, *retried, *generation, *placement, true);
    }
    if (listeners) listeners->Done();
  });
}

std::vector<model::Host> metrics::placeListeners(const runtime::Context& ctx, const std::string& tx,
                                                 EndpointRun& run, std::size_t firstSlot,
                                                 const std::vector<model::Host>& hosts,
                                                 vmware::RealTimeEventService& generation,
                                                 Placement& placement, bool retrying) {
  std::vector<model::Host> again;
  for (const model::Host& h : hosts) {
    // A generation that ended while the earlier hosts were set up needs no
    // further listeners.
    if (ctx.Done()) return {};
    const std::string key = vmware::EndpointId::Of(h).Key();
    // A stream that lost its session asks the endpoint for the slot's next.
    vmware::ListenerSessions& sessions = placement.sources[key];
    if (!sessions) sessions = vmware::ListenerSessionsOf(run.EndpointOf(h), h, firstSlot);
    bool retry = false;
    std::shared_ptr<vim::Session> session =
        startRealTimeEvents(ctx, tx, run, firstSlot, sessions, h, generation, retrying, &retry);
    if (!session && retry) again.push_back(h);
  }
  // Each endpoint's stream starts once all its hosts are set up, so that
  // it makes one collector for them all.
  generation.StartAll();
  return again;
}

void metrics::retireWithGeneration(const runtime::Context& ctx, EndpointRun& run,
                                   const std::shared_ptr<const HostList>& hosts,
                                   std::size_t firstSlot) {
  std::map<std::string, std::shared_ptr<vmware::Endpoint>> endpoints;
  for (const model::Host& h : *hosts) {
    endpoints.emplace(vmware::EndpointId::Of(h).Key(), run.EndpointOf(h));
  }
  // Not one of the generation's own tasks: it ends with the generation, or
  // with the facade.
  runtime::Go([ctx, alive = alive_, stop = stop_, endpoints = std::move(endpoints), firstSlot] {
    runtime::Select().Done(ctx, [] {}).Done(alive, [] {}).Done(stop, [] {}).Wait();
    // A generation that ended (a reload, or its owner's end just before the
    // facade goes) logs its sessions out, whichever of the three woke this
    // task first. At the process's stop, or when the facade goes with the
    // generation still running, the sessions are left to expire.
    if (!ctx.Done() || stop.Done()) return;
    for (const auto& [key, e] : endpoints) {
      for (std::size_t slot = firstSlot; slot < firstSlot + kSlotsPerGeneration; ++slot) {
        if (!e->HasSlot(slot)) break;
        (void)e->Retire(runtime::ProcessContext(), slot);
      }
    }
  });
}

std::shared_ptr<vim::Session> metrics::startRealTimeEvents(
    const runtime::Context& ctx, const std::string& tx, EndpointRun& run, std::size_t slot,
    const vmware::ListenerSessions& sessions, const model::Host& h,
    vmware::RealTimeEventService& listeners, bool retrying, bool* retry) {
  auto failed = [&](const runtime::Error& err) {
    // A generation that ends while a host is set up ends its calls too:
    // that is no failure of the host.
    if (ctx.Done()) return nullptr;
    static constexpr const char* kFailed =
        "Unable to start real time event listener for host with Ip %s error %v";
    // The endpoint said its own trouble once, and a host tried again said
    // its own before: neither is repeated.
    if (retrying || vmware::IsEndpointError(err)) {
      log_->Debug(tx, kFailed, h.Address, err);
    } else {
      log_->Error(tx, "RealTimeEventErr", kFailed, h.Address, err);
    }
    return nullptr;
  };
  *retry = false;
  if (runtime::Result<double> v = validateVersion(h); !v.ok()) return failed(v.error());
  // Failing to reach the endpoint or read the host's system is worth
  // another try; a wrong version or a host the endpoint does not have is
  // not, until the host list changes.
  *retry = true;
  runtime::Result<std::shared_ptr<vim::Session>> session = run.Session(ctx, h, slot);
  if (!session.ok()) return failed(session.error());
  auto systems = run.HostSystems(ctx, h, **session, {"config"});
  if (!systems.ok()) return failed(systems.error());
  *retry = false;
  // The subscription's entity is the host's own system: without one there
  // is nothing to follow.
  std::vector<vim::types::HostSystem> list = std::move(systems).value();
  const std::size_t count = list.size();
  vim::types::HostSystem hs = util::ChooseHostSystem(list, run.Addresses(h)->match);
  if (hs.self.empty()) {
    return failed(runtime::Errorf("no host system with the address %s among %d", h.Address, count));
  }
  listeners.AddListener(sessions, *session, h, hs);
  return std::move(session).value();
}

}  // namespace vmwp::hosts
