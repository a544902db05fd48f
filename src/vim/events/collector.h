// Event history collectors of the event manager.
//
// A collector keeps a window of the events its filter matches; reading
// walks it from a position the collector remembers. RewindCollector moves
// that position to the oldest event, after which ReadNextEvents gives the
// events oldest first, page by page, until an empty page. A collector lives
// on the server until DestroyCollector or the end of the session.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/events/event.h"
#include "vim/events/filter.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim::events {

runtime::Result<ManagedObjectReference> CreateCollectorForEvents(const runtime::Context& ctx,
                                                                 const Session& session,
                                                                 const EventFilterSpec& filter);

// The size of the collector's latestPage (the newest events it shows).
runtime::Error SetCollectorPageSize(const runtime::Context& ctx, const Session& session,
                                    const ManagedObjectReference& collector, int32_t maxCount);

runtime::Error RewindCollector(const runtime::Context& ctx, const Session& session,
                               const ManagedObjectReference& collector);

// At most `maxCount` events after the collector's position; empty at the end.
runtime::Result<std::vector<Event>> ReadNextEvents(const runtime::Context& ctx,
                                                   const Session& session,
                                                   const ManagedObjectReference& collector,
                                                   int32_t maxCount);

runtime::Error DestroyCollector(const runtime::Context& ctx, const Session& session,
                                const ManagedObjectReference& collector);

// DestroyCollector within `timeout` of its own, whatever became of the
// context the collector was used in (its reading failed, or was cut short):
// a server keeps only a few collectors per session, and one left behind
// holds a place until the session ends. A stopping process leaves it to
// the session's end.
runtime::Error DestroyAfterUse(const Session& session, const ManagedObjectReference& collector,
                               std::chrono::nanoseconds timeout = std::chrono::seconds(10));

}  // namespace vmwp::vim::events
