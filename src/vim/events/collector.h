// Event history collectors of the event manager.
//
// A collector keeps a window of the events its filter matches; reading
// walks it from a position the collector remembers. RewindCollector moves
// that position to the oldest event, after which ReadNextEvents gives the
// events oldest first, page by page, until an empty page. A collector lives
// on the server until DestroyCollector or the end of the session.
#pragma once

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

}  // namespace vmwp::vim::events
