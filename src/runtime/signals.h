// Stop signals for an orderly stop: SIGINT (an interrupt at a terminal) and
// SIGTERM (what service managers send).
#pragma once

#include <utility>

#include "runtime/context.h"

namespace vmwp::runtime {

// A context that ends on the first SIGINT or SIGTERM after this call. Each
// call holds a subscription of its own; the first of either signal ends every
// subscribed context and ends all subscriptions, so a second one (of either)
// gets the default action and kills the process. The cancel function ends the
// context and its subscription; when no subscription is left, both signals do
// again what they did before the first one (the default action, unless the
// process had set something else).
std::pair<Context, CancelFunc> NotifyInterrupt();

// The context of the process's own life: it ends once the process has begun
// to stop (EndProcessContext). Work that must outlast its caller's context
// (a clean-up after a call was cut short, a logout, a power action's waits)
// derives from it rather than from the background context, so that it still
// has its own time limit while the plugin runs but ends at once when it
// stops: the servers it would talk to may be the reason nothing answers.
const Context& ProcessContext();
// Ends ProcessContext. Called by the process entry when a stop begins (a
// stop signal, a stop request, a failed start). Idempotent.
void EndProcessContext();

}  // namespace vmwp::runtime
