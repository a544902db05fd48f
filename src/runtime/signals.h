// Interrupt handling for an orderly stop.
#pragma once

#include <utility>

#include "runtime/context.h"

namespace vmwp::runtime {

// A context that ends on the first SIGINT after this call. Each call holds a
// subscription of its own; the first SIGINT ends every subscribed context and
// ends all subscriptions, so a second SIGINT gets the default action and kills
// the process. The cancel function ends the context and its subscription; when
// no subscription is left, SIGINT does again what it did before the first one
// (the default action, unless the process had set something else).
std::pair<Context, CancelFunc> NotifyInterrupt();

}  // namespace vmwp::runtime
