/*
 * Drives event history collectors on the server, one remote call per function, each made through
 * Session::Invoke. The reference returned on creation is what the other calls take to name their
 * collector; nothing about it is kept here, so the caller has to hold it until the collector is
 * destroyed. A failed call comes back as an error value.
 */
#include "vim/events/collector.h"

#include "runtime/signals.h"
#include "vim/types/decoder.h"
#include "vim/xml.h"

namespace vmwp::vim::events {

runtime::Result<ManagedObjectReference> CreateCollectorForEvents(const runtime::Context& ctx,
                                                                 const Session& session,
                                                                 const EventFilterSpec& filter) {
  const ManagedObjectReference& manager = session.content().eventManager;
  // Without an event manager there is no object to address, so this fails before any request is
  // sent.
  if (manager.empty()) return runtime::Error::New("the endpoint has no event manager");
  auto response = session.Invoke(ctx, "CreateCollectorForEvents", manager,
                                 [&](SoapWriter& w) { WriteEventFilterSpec(w, "filter", filter); });
  if (!response.ok()) return response.error();
  ManagedObjectReference ref = DecodeMoRef(response->returnval());
  // A reply that succeeds but carries no reference counts as a failure, so a successful result
  // always holds a usable, non-empty reference.
  if (ref.empty()) return runtime::Error::New("CreateCollectorForEvents: no collector returned");
  return ref;
}

runtime::Error SetCollectorPageSize(const runtime::Context& ctx, const Session& session,
                                    const ManagedObjectReference& collector, int32_t maxCount) {
  auto response = session.Invoke(ctx, "SetCollectorPageSize", collector,
                                 [&](SoapWriter& w) { w.Int("maxCount", maxCount); });
  return response.ok() ? runtime::Error() : response.error();
}

runtime::Error RewindCollector(const runtime::Context& ctx, const Session& session,
                               const ManagedObjectReference& collector) {
  auto response = session.Invoke(ctx, "RewindCollector", collector);
  return response.ok() ? runtime::Error() : response.error();
}

runtime::Result<std::vector<Event>> ReadNextEvents(const runtime::Context& ctx,
                                                   const Session& session,
                                                   const ManagedObjectReference& collector,
                                                   int32_t maxCount) {
  auto response = session.Invoke(ctx, "ReadNextEvents", collector,
                                 [&](SoapWriter& w) { w.Int("maxCount", maxCount); });
  if (!response.ok()) return response.error();
  types::Decoder d;
  std::vector<Event> events;
  // The events are sibling elements of one reply. With none, the loop does not run and the empty
  // vector is a success, which tells the caller that the end is reached.
  for (pugi::xml_node r = response->returnval(); r; r = NextSame(r)) {
    Read(d, r, events.emplace_back());
  }
  // Checked once for the whole page: a decoding error discards the events already read instead of
  // returning part of them.
  if (d.error()) return runtime::Wrap(d.error(), "ReadNextEvents");
  return events;
}

runtime::Error DestroyCollector(const runtime::Context& ctx, const Session& session,
                                const ManagedObjectReference& collector) {
  auto response = session.Invoke(ctx, "DestroyCollector", collector);
  return response.ok() ? runtime::Error() : response.error();
}

runtime::Error DestroyAfterUse(const Session& session, const ManagedObjectReference& collector,
                               std::chrono::nanoseconds timeout) {
  // The deadline hangs on the process context, not on one passed in, so the caller's own
  // cancellation cannot stop the cleanup.
  auto [cleanup, cancel] = runtime::WithTimeout(runtime::ProcessContext(), timeout);
  runtime::Error err = DestroyCollector(cleanup, session, collector);
  // The result is already held in err, so the context is cancelled whether or not the destroy call
  // succeeded.
  cancel();
  return err;
}

}  // namespace vmwp::vim::events
