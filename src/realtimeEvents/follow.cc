#include "realtimeEvents/follow.h"

#include "vim/events/collector.h"
#include "vim/events/filter.h"

namespace vmwp::realtimeEvents {

runtime::Error FollowSessionEvents(const runtime::Context& ctx, const vim::Session& session,
                                   const std::vector<vim::ManagedObjectReference>& hosts,
                                   const vim::events::CollectorBatchHandler& handler) {
  std::vector<vim::ManagedObjectReference> collectors;
  runtime::Error err;
  for (const vim::ManagedObjectReference& host : hosts) {
    auto collector =
        vim::events::CreateCollectorForEvents(ctx, session, vim::events::EntityFilter(host));
    if (!collector.ok()) {
      err = collector.error();
      break;
    }
    collectors.push_back(*collector);
    err = vim::events::SetCollectorPageSize(ctx, session, *collector, 1);
    if (err) break;
  }
  if (!err) err = vim::events::TailCollectors(ctx, session, collectors, handler);
  // A stream that ends lets its session go, and the collectors end with
  // the session. Destroying them then as well would cost a call per host
  // and, on vcsim, can deadlock the simulator against any login or logout
  // that posts an event at the same moment.
  if (ctx.Done()) return err;
  runtime::Error destroyed;
  for (const vim::ManagedObjectReference& collector : collectors) {
    runtime::Error e = vim::events::DestroyCollector(ctx, session, collector);
    if (e && !destroyed) destroyed = runtime::Wrap(e, "destroying the event collector");
  }
  return err ? err : destroyed;
}

}  // namespace vmwp::realtimeEvents
