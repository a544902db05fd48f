// The start operation of the broadcasting machinery that the bootstrap
// calls, held in a replaceable slot so a test of the bootstrap can put its
// own in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "agent/client.h"
#include "broadcast/broadcaster.h"
#include "broadcast/loop_set.h"
#include "hosts/manager.h"
#include "runtime/chan.h"
#include "runtime/context.h"

namespace vmwp::broadcast {

// (cancellation context, agent-core client, delivery service, hosts
//  service, reload context, start-up transaction identifier, reload queue).
// Returns as soon as its tasks are running, with the loop set that applies
// a reloaded configuration to them (null from a stand-in that runs none).
using NewFunc = std::function<std::shared_ptr<LoopSet>(
    const runtime::Context& ctx, std::shared_ptr<agent::Client> client,
    std::shared_ptr<BroadcasterSer> delivery, std::shared_ptr<hosts::Manager> hm,
    const runtime::Context& reloadCtx, const std::string& transactionID,
    runtime::Chan<bool> reload)>;

// The slot; it starts out holding the plugin's own start operation, which
// reads the configuration holder once and builds the real facades.
extern NewFunc New;

}  // namespace vmwp::broadcast
