// The running loops of the data kinds and the real-time listener, kept in
// step with the configuration: each Apply compares the record with what is
// running and starts, restarts or stops only what it changes.
//
// Every loop runs with a context of its own derived from the reload
// context. A loop that must go is told through that context: it finishes a
// run in progress and ends at its next wait. The loop that replaces it
// waits for that end before its first interval starts, so runs of one kind
// never overlap, even across a reload.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/client.h"
#include "broadcast/broadcaster.h"
#include "broadcast/registry.h"
#include "config/config.h"
#include "hosts/manager.h"
#include "runtime/chan.h"
#include "runtime/context.h"
#include "runtime/task.h"

namespace vmwp::broadcast {

class LoopSet {
 public:
  // `c.cfg` is ignored: the record comes with each Apply.
  LoopSet(runtime::Context ctx, std::shared_ptr<agent::Client> client,
          std::shared_ptr<BroadcasterSer> delivery, std::shared_ptr<hosts::Manager> hm,
          runtime::Context reloadCtx, std::string transactionID, runtime::Chan<bool> reload,
          RegistryParts c);

  // Brings the loops and the listener in line with `cfg`:
  // - a kind whose interval, data path or broker path changed restarts with
  //   the new settings; a kind newly given an interval starts; a kind whose
  //   interval was removed stops (and is logged as disabled);
  // - real-time events switched on start the listener and its restart
  //   task; switched off, the listener generation ends and the restart task
  //   drops the reload signals until they are switched on again; a changed
  //   data or broker path starts a new listener generation.
  // Returns one line per change, the kinds in the order of hosts/kinds.h.
  // Calls are serialised.
  std::vector<std::string> Apply(const std::shared_ptr<const config::Config>& cfg,
                                 const std::string& transactionID);

  // The keys whose loops are running (or waiting for their predecessor).
  std::vector<std::string> Running() const;

 private:
  struct Loop {
    std::string settings;  // what the loop was started with, compared on Apply
    runtime::CancelFunc stop;
    std::shared_ptr<runtime::WaitGroup> ended;
  };
  // Shared with the restart task, which outlives no context it watches.
  struct Listener {
    std::mutex mu;
    bool on = false;
    std::string settings;
    config::BrokerPath brokerPath;
    // Null while no generation runs.
    runtime::CancelFunc stopGeneration;
  };
  // Starts a listener generation with `l`'s broker paths; `l.mu` is held.
  using StartFunc = std::function<void(Listener& l)>;

  // One line when the listener changed on a later Apply, else empty.
  std::string ApplyListener(const config::Config& cfg);

  const runtime::Context ctx_;
  const std::shared_ptr<agent::Client> client_;
  const std::shared_ptr<BroadcasterSer> delivery_;
  const std::shared_ptr<hosts::Manager> hm_;
  const runtime::Context reloadCtx_;
  const std::string transactionID_;
  const runtime::Chan<bool> reload_;
  const RegistryParts c_;

  mutable std::mutex mu_;
  std::map<std::string, Loop> loops_;
  // The previous loop of a kind that has none running now, until it ended.
  std::map<std::string, std::shared_ptr<runtime::WaitGroup>> stopped_;
  const std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
  const StartFunc startGeneration_;
  bool restartTaskStarted_ = false;
  bool applied_ = false;
};

}  // namespace vmwp::broadcast
