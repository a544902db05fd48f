#include "realtimeEvents/follow.h"

#include "vim/events/collector.h"
#include "vim/events/filter.h"

namespace vmwp::realtimeEvents {

namespace {

// A collector with a page of one event for `host`.
runtime::Result<vim::ManagedObjectReference> OpenCollector(
    const runtime::Context& ctx, const vim::Session& session,
    const vim::ManagedObjectReference& host) {
  auto collector =
      vim::events::CreateCollectorForEvents(ctx, session, vim::events::EntityFilter(host));
  if (!collector.ok()) return collector.error();
  if (runtime::Error err = vim::events::SetCollectorPageSize(ctx, session, *collector, 1)) {
    if (!ctx.Done()) vim::events::DestroyCollector(ctx, session, *collector);
    return err;
  }
  return collector;
}

}  // namespace

runtime::Error FollowSessionEvents(const runtime::Context& ctx, const vim::Session& session,
                                   const std::vector<vim::ManagedObjectReference>& hosts,
                                   const vim::events::CollectorBatchHandler& handler,
                                   const HostFailureHandler& failed) {
  std::vector<vim::ManagedObjectReference> collectors;
  std::vector<std::size_t> followed;  // the index in `hosts` of each collector
  LeftOut failures;
  for (std::size_t i = 0; i < hosts.size() && !ctx.Done(); ++i) {
    auto collector = OpenCollector(ctx, session, hosts[i]);
    if (!collector.ok()) {
      failures.emplace_back(i, collector.error());
      continue;
    }
    collectors.push_back(*collector);
    followed.push_back(i);
  }
  runtime::Error err;
  if (collectors.empty() && !failures.empty()) {
    err = failures.front().second;
  } else {
    if (!failures.empty()) failed(failures);
    err = vim::events::TailCollectors(
        ctx, session, collectors,
        [&](std::size_t c, const std::vector<vim::events::Event>& events) {
          handler(followed[c], events);
        });
  }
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
