// The real-time event listener as the broadcasting machinery starts and
// restarts it: one generation at a time, each ending with its context.
#pragma once

#include <functional>
#include <string>

#include "config/config.h"
#include "runtime/context.h"

namespace vmwp::broadcast {

// Runs one listener generation; returns when `ctx` ends (or earlier).
using ListenerFunc =
    std::function<void(const runtime::Context& ctx, const std::string& transactionID,
                       const config::BrokerPath& brokerPath)>;

class realTimeEventBroadcaster {
 public:
  // Follows no event stream yet: the generation ends at once, and every
  // reload still replaces it with a new one.
  void StartRealTimeEventListener(const runtime::Context& ctx, const std::string& transactionID,
                                  const config::BrokerPath& brokerPath);
};

}  // namespace vmwp::broadcast
