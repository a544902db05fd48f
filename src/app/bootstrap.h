// Wires the plugin's long-lived services together, in a fixed order, and
// returns once they are running. All further work happens in tasks.
#pragma once

#include <memory>
#include <string>

#include "config/config.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace vmwp::app {

// The queues the services talk through; every one is unbuffered.
struct Queues {
  runtime::Chan<bool> reload;         // hosts rebuilt -> real-time listener restart
  runtime::Chan<bool> reconnect;      // health results -> reconnection listener
  runtime::Chan<bool> updateRequest;  // request server -> host-list update trigger
};

Queues MakeQueues();

// Reads the channel names from the process-wide record (clar::GetChannels).
// A fault thrown anywhere below is caught and returned as
// "fatal error: <what>".
// The reload context ends the broadcaster loops and the real-time listener.
runtime::Error Bootstrap(const runtime::Context& ctx, std::shared_ptr<const config::Config> cfg,
                         const runtime::CancelFunc& cancel, const runtime::Context& reloadCtx,
                         const std::string& txid);

}  // namespace vmwp::app
