// One attempt at following the event streams of a session's hosts.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/events/tail.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::realtimeEvents {

// The hosts left out of an attempt (each by its index in the hosts
// followed), each with the reason: their collectors could not be made.
using LeftOut = std::vector<std::pair<std::size_t, runtime::Error>>;
using HostFailureHandler = std::function<void(const LeftOut&)>;

// Follows the events of every host system of `hosts` and everything below
// it over `session`: an event history collector per host with a page of
// one event, all of them tailed together with one wait. Hands every batch
// of new events to `handler` with its host's index in `hosts`, until `ctx`
// ends (no error) or the stream fails.
//
// Hosts whose collectors cannot be made (host systems the server no longer
// knows) are reported to `failed`, once, before the first wait, and left
// out, so that they do not stop the others. When no collector can be made
// at all, the attempt fails with the first error instead.
//
// An attempt that ends while `ctx` goes on destroys its collectors (a
// server keeps only a few per session, and the next attempt opens others in
// the same session); a failure to destroy one is the error of an attempt
// that had none. Once `ctx` has ended, the collectors are left to end with
// the session.
runtime::Error FollowSessionEvents(const runtime::Context& ctx, const vim::Session& session,
                                   const std::vector<vim::ManagedObjectReference>& hosts,
                                   const vim::events::CollectorBatchHandler& handler,
                                   const HostFailureHandler& failed);

}  // namespace vmwp::realtimeEvents
