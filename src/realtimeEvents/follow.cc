#include "realtimeEvents/follow.h"

#include <algorithm>

#include "vim/events/collector.h"
#include "vim/events/filter.h"
#include "vim/fault.h"
#include "vim/types/decoder.h"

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

// The server's clock, which event times are read by.
runtime::Result<vim::types::Time> ServerTime(const runtime::Context& ctx,
                                             const vim::Session& session) {
  auto response = session.Invoke(ctx, "CurrentTime",
                                 vim::ManagedObjectReference{"ServiceInstance", "ServiceInstance"});
  if (!response.ok()) return response.error();
  vim::types::Decoder d;
  const vim::types::Time now = d.DateTime(response->returnval());
  if (d.error()) return runtime::Wrap(d.error(), "CurrentTime");
  return now;
}

// The events of `host` from `since` on, by their keys: the order the
// server logged them in, whichever order it reads them out (real servers
// oldest first, the simulator newest first). The time filter bounds the
// read on a real server; the page size does on servers that ignore it.
runtime::Result<std::vector<vim::events::Event>> History(const runtime::Context& ctx,
                                                         const vim::Session& session,
                                                         const vim::ManagedObjectReference& host,
                                                         vim::types::Time since,
                                                         const CatchUpOptions& o) {
  vim::events::EventFilterSpec filter = vim::events::EntityFilter(host);
  filter.time = vim::events::EventFilterSpecByTime{since - o.slack, std::nullopt};
  auto collector = vim::events::CreateCollectorForEvents(ctx, session, filter);
  if (!collector.ok()) return collector.error();
  std::vector<vim::events::Event> events;
  runtime::Error err = vim::events::SetCollectorPageSize(ctx, session, *collector, o.most);
  if (!err) err = vim::events::RewindCollector(ctx, session, *collector);
  while (!err && static_cast<int>(events.size()) < o.most) {
    auto page = vim::events::ReadNextEvents(
        ctx, session, *collector, std::min(o.perRead, o.most - static_cast<int>(events.size())));
    if (!page.ok()) {
      err = page.error();
      break;
    }
    if (page->empty()) break;
    events.insert(events.end(), page->begin(), page->end());
  }
  runtime::Error destroyed = vim::events::DestroyCollector(ctx, session, *collector);
  if (err) return err;
  if (destroyed) return runtime::Wrap(destroyed, "destroying the event collector");
  std::sort(events.begin(), events.end(),
            [](const vim::events::Event& a, const vim::events::Event& b) { return a.key < b.key; });
  return events;
}

}  // namespace

runtime::Error FollowSessionEvents(const runtime::Context& ctx, const vim::Session& session,
                                   const std::vector<FollowedHost>& hosts,
                                   const FollowHandlers& handlers,
                                   const vim::events::TailOptions& tail,
                                   const CatchUpOptions& catchUp) {
  // Read first: an event logged while the collectors are made is later
  // than this, whatever the page shows.
  runtime::Result<vim::types::Time> now = ServerTime(ctx, session);
  if (!now.ok()) return now.error();
  std::vector<vim::ManagedObjectReference> collectors;
  std::vector<std::size_t> followed;  // the index in `hosts` of each collector
  LeftOut failures;
  for (std::size_t i = 0; i < hosts.size() && !ctx.Done(); ++i) {
    auto collector = OpenCollector(ctx, session, hosts[i].entity);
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
    if (!failures.empty() && handlers.failed) handlers.failed(failures);
    vim::events::TailOptions o = tail;
    // Once the tail follows, what happened before it is read: an event of
    // that moment is then in the history or among the new ones, or in
    // both, and the listeners skip what they had.
    o.following = [&](const std::vector<std::vector<vim::events::Event>>& pages) {
      for (std::size_t c = 0; c < pages.size(); ++c) {
        const vim::events::Event* newest = pages[c].empty() ? nullptr : &pages[c].back();
        if (handlers.following) handlers.following(followed[c], newest, *now);
      }
      for (std::size_t c = 0; c < followed.size() && !ctx.Done(); ++c) {
        const FollowedHost& h = hosts[followed[c]];
        if (!h.since) continue;
        auto history = History(ctx, session, h.entity, *h.since, catchUp);
        if (!history.ok()) return runtime::Wrap(history.error(), "reading the event history");
        if (!history->empty()) handlers.events(followed[c], *history);
      }
      return runtime::Error();
    };
    err = vim::events::TailCollectors(
        ctx, session, collectors,
        [&](std::size_t c, const std::vector<vim::events::Event>& events) {
          handlers.events(followed[c], events);
        },
        o);
  }
  // A stream that ends lets its session go, and the collectors end with
  // the session. Destroying them then as well would cost a call per host
  // and, on vcsim, can deadlock the simulator against any login or logout
  // that posts an event at the same moment.
  if (ctx.Done()) return err;
  // A session the server no longer knows has no collectors left to destroy.
  if (vim::IsNotAuthenticated(err)) return err;
  runtime::Error destroyed;
  for (const vim::ManagedObjectReference& collector : collectors) {
    runtime::Error e = vim::events::DestroyCollector(ctx, session, collector);
    if (e && !destroyed) destroyed = runtime::Wrap(e, "destroying the event collector");
  }
  return err ? err : destroyed;
}

}  // namespace vmwp::realtimeEvents
