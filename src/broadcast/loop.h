// The loop of one data kind: waits one interval, runs the kind's
// broadcaster, and again, until the cancellation or the reload context ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "agent/client.h"
#include "broadcast/broadcaster.h"
#include "logger/log.h"
#include "runtime/context.h"
#include "runtime/task.h"

namespace vmwp::broadcast {

// Used when the interval text does not parse or is not positive.
inline constexpr std::chrono::minutes kDefaultInterval{10};

// The interval of `key` from its text: the default when the text does not
// parse; also the default, with a warning naming the kind, when the text
// is zero or negative (the kind would otherwise run back to back).
std::chrono::nanoseconds LoopInterval(const std::string& key, const std::string& intervalText,
                                      const std::string& transactionID,
                                      const std::shared_ptr<logger::Log>& log);

// The first run starts one interval after the call, each later one an
// interval after the previous run ended, so runs never overlap (a host that
// a run stopped waiting for may still be collecting; the next runs skip it
// until it is done). The
// contexts are looked at only while waiting: a run in progress is finished.
// `wg`, when given, is marked done as the loop returns. Loop messages carry
// `transactionID`; each run gets a new identifier of its own.
void startBroadcaster(const runtime::Context& ctx, const runtime::Context& reloadCtx,
                      const std::string& key, const std::shared_ptr<Broadcaster>& broadcaster,
                      const std::shared_ptr<agent::Client>& client, const std::string& intervalText,
                      runtime::WaitGroup* wg, const std::string& transactionID,
                      const std::shared_ptr<logger::Log>& log);

}  // namespace vmwp::broadcast
