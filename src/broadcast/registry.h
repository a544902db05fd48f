// The thirteen data kinds, each built with the collaborators it needs, and
// the start of their loops and of the real-time listener.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "agent/client.h"
#include "broadcast/broadcaster.h"
#include "broadcast/realtime.h"
#include "checksum/checksum.h"
#include "clock/clock.h"
#include "config/config.h"
#include "hosts/kinds.h"
#include "hosts/manager.h"
#include "hosts/metrics.h"
#include "logger/log.h"
#include "model/performance_counter_config.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "vcenter/vcenter.h"
#include "vmware/non_virtualization_metrics.h"

namespace vmwp::broadcast {

// The collectors of the collected kinds, by kind key. A kind without one
// gets a facade that returns no records, so that kind sends nothing.
using Collectors = std::map<std::string, std::shared_ptr<vmware::NonVirtualizationMetrics>>;

// Every collected kind's collector, made by its descriptor.
Collectors NewCollectors(const std::shared_ptr<logger::Log>& log);

// Everything the registry builds the broadcasters from, besides the
// delivery service and the hosts service.
struct RegistryParts {
  // Read once: the loops and the listener never read the configuration
  // again.
  std::shared_ptr<const config::Config> cfg;
  Collectors collectors;
  // Null until the counter file service exists: the generic performance
  // kind then fails each run without collecting.
  std::shared_ptr<model::PerfCfgService> perfCfgService;
  // Builds a facade around a collector (null: the classic facade).
  std::function<std::shared_ptr<hosts::Metrics>(std::shared_ptr<vmware::NonVirtualizationMetrics>)>
      newMetrics;
  // The host-info kind's own checksum handle and clock.
  std::shared_ptr<checksum::ChecksumServ> hostsInfoChecksum;
  std::shared_ptr<clock::Clock> hostsInfoClock;
  std::shared_ptr<vcenter::VCenterManager> vcenterManager;
  ListenerFunc listener;
  std::shared_ptr<logger::Log> log;
};

using Registry = std::map<std::string, std::shared_ptr<Broadcaster>>;

class LoopSet;

// One broadcaster per kind of the table (hosts/kinds.h), under its key.
Registry BuildRegistry(const RegistryParts& c, const std::shared_ptr<BroadcasterSer>& delivery,
                       const std::shared_ptr<hosts::Manager>& hm);

// Builds the registry and starts, without waiting for any of them: when
// real-time events are enabled, the listener and its restart task (each
// value on `reload` replaces the running listener generation with a new
// one derived from `reloadCtx`); a loop per kind that has an interval (a
// kind without one is logged as disabled and does not run). The loop set
// returned applies a reloaded configuration to them; dropping it stops
// nothing.
std::shared_ptr<LoopSet> Start(const runtime::Context& ctx,
                               const std::shared_ptr<agent::Client>& client,
                               const std::shared_ptr<BroadcasterSer>& delivery,
                               const std::shared_ptr<hosts::Manager>& hm,
                               const runtime::Context& reloadCtx, const std::string& transactionID,
                               runtime::Chan<bool> reload, const RegistryParts& c);

}  // namespace vmwp::broadcast
