// Following event history collectors as events happen ("tail mode").
//
// A collector's latestPage property holds its newest events; a private
// property collector waits for changes of it with WaitForUpdatesEx, and each
// change hands the events not seen before to the handler, oldest first. The
// page a collector shows when the tail starts counts as seen: only events
// that arrive while tailing are handed on. An event that enters and leaves
// the page between two answers is missed, so the page size bounds how many
// events a burst can hold.
//
// Several collectors of one session can be followed together: one filter
// over all of them and one wait at a time, so that a session's tail holds
// one connection and one task however many collectors it follows.
//
// A private property collector keeps the waits of one tail from taking the
// updates of another tail, or of anything else on the same session.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/events/event.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim::events {

struct TailOptions {
  // How long one WaitForUpdatesEx may wait on the server for a change. The
  // caller's context ends a wait at once regardless; the bound keeps an idle
  // connection from looking dead to proxies and lets a lost server show up
  // as a failed call.
  int32_t maxWaitSeconds = 30;
  // Time given to removing the filter and collector after the tail ended
  // (the caller's context has usually ended by then).
  std::chrono::milliseconds cleanupTimeout{std::chrono::seconds(10)};
  // Called once, when the first whole answer is through, with each
  // collector's page as the tail found it (empty when the server showed
  // none), before any new event is handed on. The caller may use the
  // session meanwhile (reading what happened before the tail began); an
  // error ends the tail with it.
  std::function<runtime::Error(const std::vector<std::vector<Event>>& pages)> following;
};

using EventBatchHandler = std::function<void(const std::vector<Event>&)>;
// A batch of one of several collectors: `collector` is its index in the
// list followed.
using CollectorBatchHandler = std::function<void(std::size_t collector, const std::vector<Event>&)>;

// Hands every batch of new events of `collector` to `handler` until `ctx`
// ends, which is the normal end and gives no error. Any failure of the
// server ends the tail with that error. The filter and the private property
// collector are destroyed either way.
runtime::Error TailEvents(const runtime::Context& ctx, const Session& session,
                          const ManagedObjectReference& collector, const EventBatchHandler& handler,
                          const TailOptions& options = {});

// TailEvents for every collector of `collectors` at once, with one wait:
// the batches of each collector in its own order, those of one answer in
// the order the server gave them.
runtime::Error TailCollectors(const runtime::Context& ctx, const Session& session,
                              const std::vector<ManagedObjectReference>& collectors,
                              const CollectorBatchHandler& handler,
                              const TailOptions& options = {});

}  // namespace vmwp::vim::events
