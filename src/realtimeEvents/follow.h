// One attempt at following the event streams of a session's hosts.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/events/tail.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::realtimeEvents {

// A host left out of an attempt: its collector could not be made.
using HostFailureHandler = std::function<void(std::size_t host, const runtime::Error&)>;

// Follows the events of every host system of `hosts` and everything below
// it over `session`: an event history collector per host with a page of
// one event, all of them tailed together with one wait. Hands every batch
// of new events to `handler` with its host's index in `hosts`, until `ctx`
// ends (no error) or the stream fails.
//
// A host whose collector cannot be made (a host system the server no
// longer knows) is reported to `failed` and left out, so that it does not
// stop the others; it is tried again with the next attempt. When no
// collector can be made at all, the attempt fails with the first error.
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
