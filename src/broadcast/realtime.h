// The real-time event listener as the broadcasting machinery starts and
// restarts it: one generation at a time, each ending with its context.
//
// A generation is a change queue, its one sender and a listener per host
// (set up by the facade). The sender delivers the changes one at a time,
// in the order the listeners hand them over.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "broadcast/broadcaster.h"
#include "config/config.h"
#include "hosts/metrics.h"
#include "logger/log.h"
#include "model/event_change_data.h"
#include "runtime/context.h"

namespace vmwp::broadcast {

// Runs one listener generation; returns when `ctx` ends (or earlier).
using ListenerFunc =
    std::function<void(const runtime::Context& ctx, const std::string& transactionID,
                       const config::BrokerPath& brokerPath)>;

class realTimeEventBroadcaster {
 public:
  // `hm` is a facade without a collector; `dataPath` the agent core's data
  // path; `broadcast` the delivery service shared with the broadcasters.
  realTimeEventBroadcaster(std::shared_ptr<hosts::Metrics> hm, std::string dataPath,
                           std::shared_ptr<BroadcasterSer> broadcast,
                           std::shared_ptr<logger::Log> log);

  // Runs one generation: starts the sender and the per-host listeners and
  // returns once `ctx` has ended and all of them have stopped, so that a
  // generation's sessions are gone when it returns.
  void StartRealTimeEventListener(const runtime::Context& ctx, const std::string& transactionID,
                                  const config::BrokerPath& brokerPath);

  // The sender: delivers every change taken from `eventChange` until `ctx`
  // ends.
  void listenForEventChange(const runtime::Context& ctx, const std::string& transactionID,
                            const model::EventChangeQueue& eventChange);

 private:
  const std::shared_ptr<hosts::Metrics> hm_;
  const std::string dataPath_;
  const std::shared_ptr<BroadcasterSer> broadcast_;
  const std::shared_ptr<logger::Log> log_;
};

}  // namespace vmwp::broadcast
