#include "broadcast/loop_set.h"

#include <optional>
#include <utility>

#include "broadcast/loop.h"
#include "hosts/kinds.h"

namespace vmwp::broadcast {
namespace {

// What a loop of `key` depends on besides its broadcaster's collaborators:
// a change to any of these starts the loop again.
std::string LoopSettings(const config::Config& cfg, const hosts::KindDescriptor& kind,
                         const std::string& intervalText) {
  return intervalText + '\n' + cfg.AgentPath.Data + '\n' +
         hosts::BrokerPathOf(cfg.BrokerPath, kind);
}

// The listener's settings, compared in the same way.
std::string ListenerSettings(const config::Config& cfg) {
  std::string s = cfg.AgentPath.Data;
  for (const std::string* path :
       {&cfg.BrokerPath.Heartbeat, &cfg.BrokerPath.Vmware, &cfg.BrokerPath.Datastore,
        &cfg.BrokerPath.Service, &cfg.BrokerPath.Event, &cfg.BrokerPath.Performance,
        &cfg.BrokerPath.Sensor, &cfg.BrokerPath.Asset, &cfg.BrokerPath.Systemstate,
        &cfg.BrokerPath.HostsInventory, &cfg.BrokerPath.Relations, &cfg.BrokerPath.HostsPerformance,
        &cfg.BrokerPath.Action, &cfg.BrokerPath.GenericPerfBroker}) {
    s += '\n';
    s += *path;
  }
  return s;
}

}  // namespace

LoopSet::LoopSet(runtime::Context ctx, std::shared_ptr<agent::Client> client,
                 std::shared_ptr<BroadcasterSer> delivery, std::shared_ptr<hosts::Manager> hm,
                 runtime::Context reloadCtx, std::string transactionID, runtime::Chan<bool> reload,
                 RegistryParts c)
    : ctx_(std::move(ctx)),
      client_(std::move(client)),
      delivery_(std::move(delivery)),
      hm_(std::move(hm)),
      reloadCtx_(std::move(reloadCtx)),
      transactionID_(std::move(transactionID)),
      reload_(std::move(reload)),
      c_(std::move(c)),
      startGeneration_(
          [reloadCtx = reloadCtx_, listener = c_.listener, tx = transactionID_](Listener& l) {
            auto [generation, stop] = runtime::WithCancel(reloadCtx);
            l.stopGeneration = std::move(stop);
            runtime::Go([listener, generation = generation, tx, brokerPath = l.brokerPath] {
              listener(generation, tx, brokerPath);
            });
          }) {}

std::vector<std::string> LoopSet::Apply(const std::shared_ptr<const config::Config>& cfg,
                                        const std::string& transactionID) {
  std::lock_guard lock(mu_);
  std::vector<std::string> changes;
  if (std::string change = ApplyListener(*cfg); !change.empty()) changes.push_back(change);

  // Built only when a loop starts, from the record being applied, so that
  // a new loop sends to the paths of that record.
  std::optional<Registry> registry;
  const bool first = !applied_;
  applied_ = true;
  for (const hosts::KindDescriptor* kind : hosts::Kinds()) {
    const std::string key(kind->key);
    auto interval = cfg->BroadcastInterval.find(key);
    auto running = loops_.find(key);
    if (interval == cfg->BroadcastInterval.end()) {
      const bool stopping = running != loops_.end();
      if (stopping) {
        running->second.stop();
        stopped_[key] = running->second.ended;
        loops_.erase(running);
        changes.push_back(key + ": stopped (no broadcast interval)");
      }
      if (kind->optIn && !stopping) {
        if (first) {
          c_.log->Debug(transactionID, "%sBroadcaster: no broadcast interval, the kind is off",
                        key);
        }
      } else if (first || stopping) {
        c_.log->Warn(transactionID,
                     "%sBroadcaster: undefined broadcast interval, broadcaster is disabled!", key);
      }
      continue;
    }
    const std::string text = interval->second.str();
    const std::string settings = LoopSettings(*cfg, *kind, text);
    if (running != loops_.end() && running->second.settings == settings) continue;

    std::shared_ptr<runtime::WaitGroup> previous;
    if (running != loops_.end()) {
      running->second.stop();
      previous = running->second.ended;
      changes.push_back(key + ": restarted with interval " + text);
    } else {
      auto it = stopped_.find(key);
      if (it != stopped_.end()) previous = it->second;
      if (!first) changes.push_back(key + ": started with interval " + text);
    }
    stopped_.erase(key);
    if (!registry) {
      RegistryParts c = c_;
      c.cfg = cfg;
      registry = BuildRegistry(c, delivery_, hm_);
    }

    auto [loopCtx, stop] = runtime::WithCancel(reloadCtx_);
    auto ended = std::make_shared<runtime::WaitGroup>();
    ended->Add(1);
    runtime::Go([ctx = ctx_, loopCtx = loopCtx, key, broadcaster = registry->at(key),
                 client = client_, text, previous, ended, tx = transactionID_, log = c_.log] {
      // The loop this one replaces finishes its run first.
      if (previous) previous->Wait();
      startBroadcaster(ctx, loopCtx, key, broadcaster, client, text, ended.get(), tx, log);
    });
    loops_[key] = Loop{settings, std::move(stop), std::move(ended)};
  }
  for (const std::string& change : changes) {
    c_.log->Info(transactionID, "configuration reload: %s", change);
  }
  return changes;
}

std::string LoopSet::ApplyListener(const config::Config& cfg) {
  Listener& l = *listener_;
  std::lock_guard lock(l.mu);
  const std::string settings = ListenerSettings(cfg);
  std::string change;
  if (!cfg.EnableRealTimeEvent) {
    if (!l.on) return {};
    l.on = false;
    l.stopGeneration();
    l.stopGeneration = nullptr;
    return "real-time events: listener stopped";
  }
  // Settings are compared only while the listener is on, so switching it on again with the same
  // paths still starts a generation.
  if (l.on && l.settings == settings) return {};
  change = l.on ? "real-time events: listener restarted with new paths"
                : "real-time events: listener started";
  if (l.stopGeneration) l.stopGeneration();
  l.on = true;
  l.settings = settings;
  l.brokerPath = cfg.BrokerPath;
  startGeneration_(l);
  if (!restartTaskStarted_) {
    restartTaskStarted_ = true;
    // Lives as long as the plugin: while the listener is off it still takes
    // the signals, so the hosts service never waits for a reader.
    runtime::Go([reload = reload_, ctx = ctx_, listener = listener_, start = startGeneration_] {
      while (reload.Recv(ctx)) {
        std::lock_guard lock(listener->mu);
        if (!listener->on) continue;
        listener->stopGeneration();
        start(*listener);
      }
      std::lock_guard lock(listener->mu);
      if (listener->stopGeneration) listener->stopGeneration();
    });
  }
  return applied_ ? change : std::string();
}

std::vector<std::string> LoopSet::Running() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> keys;
  // The keys come out sorted, as the map holds them, not in the order of kinds.h.
  for (const auto& [key, loop] : loops_) keys.push_back(key);
  return keys;
}

}  // namespace vmwp::broadcast
