// Interrupt handling for an orderly stop.
#pragma once

#include <utility>

#include "runtime/context.h"

namespace vmwp::runtime {

// A context that ends on the first SIGINT after this call. Each call holds a
// subscription of its own; the first SIGINT ends every subscribed context and
// ends all subscriptions, so a second SIGINT gets the default action and kills
// the process. The cancel function ends the context and its subscription; when
// no subscription is left, SIGINT gets its default action back.
std::pair<Context, CancelFunc> NotifyInterrupt();

}  // namespace vmwp::runtime
