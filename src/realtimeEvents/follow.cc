#include "realtimeEvents/follow.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "vim/events/collector.h"
#include "vim/events/filter.h"
#include "vim/fault.h"
#include "vim/types/decoder.h"

namespace vmwp::realtimeEvents {

namespace {

// A collector of `filter` with a page of `page` events.
runtime::Result<vim::ManagedObjectReference> OpenCollector(
    const runtime::Context& ctx, const vim::Session& session,
    const vim::events::EventFilterSpec& filter, int32_t page) {
  auto collector = vim::events::CreateCollectorForEvents(ctx, session, filter);
  if (!collector.ok()) return collector.error();
  if (runtime::Error err = vim::events::SetCollectorPageSize(ctx, session, *collector, page)) {
    (void)vim::events::DestroyAfterUse(session, *collector);
    return err;
  }
  return collector;
}

// A collector with a page of one event for `host`.
runtime::Result<vim::ManagedObjectReference> OpenHostCollector(
    const runtime::Context& ctx, const vim::Session& session,
    const vim::ManagedObjectReference& host) {
  return OpenCollector(ctx, session, vim::events::EntityFilter(host), 1);
}

// The collector of every host of the session: the whole inventory's events
// of the types followed.
runtime::Result<vim::ManagedObjectReference> OpenShared(const runtime::Context& ctx,
                                                        const vim::Session& session,
                                                        const StreamOptions& o) {
  vim::events::EventFilterSpec filter = vim::events::EntityFilter(session.content().rootFolder);
  filter.eventTypeId = o.eventTypes;
  return OpenCollector(ctx, session, filter, o.sharedPage);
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

// The events of `entity` and everything below it from `since` on, at
// most `most` of them, by their keys: the order the server logged them in,
// whichever order it reads them out (real servers oldest first, the
// simulator newest first). The time filter bounds the read on a real
// server; the page size does on servers that ignore it.
runtime::Result<std::vector<vim::events::Event>> History(const runtime::Context& ctx,
                                                         const vim::Session& session,
                                                         const vim::ManagedObjectReference& entity,
                                                         vim::types::Time since, int most,
                                                         const std::vector<std::string>& types,
                                                         const CatchUpOptions& o) {
  vim::events::EventFilterSpec filter = vim::events::EntityFilter(entity);
  filter.eventTypeId = types;
  filter.time = vim::events::EventFilterSpecByTime{since - o.slack, std::nullopt};
  auto collector = vim::events::CreateCollectorForEvents(ctx, session, filter);
  if (!collector.ok()) return collector.error();
  std::vector<vim::events::Event> events;
  runtime::Error err = vim::events::SetCollectorPageSize(ctx, session, *collector, most);
  if (!err) err = vim::events::RewindCollector(ctx, session, *collector);
  while (!err && static_cast<int>(events.size()) < most) {
    auto page = vim::events::ReadNextEvents(
        ctx, session, *collector, std::min(o.perRead, most - static_cast<int>(events.size())));
    if (!page.ok()) {
      err = page.error();
      break;
    }
    if (page->empty()) break;
    events.insert(events.end(), page->begin(), page->end());
  }
  runtime::Error destroyed = vim::events::DestroyAfterUse(session, *collector);
  if (err) return runtime::Wrap(err, "reading the event history");
  if (destroyed) return runtime::Wrap(destroyed, "destroying the event collector");
  std::sort(events.begin(), events.end(),
            [](const vim::events::Event& a, const vim::events::Event& b) { return a.key < b.key; });
  return events;
}

// The newest event a shared stream has handed on, or found on its page
// when the tail began: where what fell off a full page is read back from.
struct HandedOn {
  std::optional<int32_t> key;  // none: the page was empty when the tail began
  vim::types::Time time;       // the event's; else the server's when the attempt began
};

// The new events of a shared stream's page (by key) with those the history
// holds between `last` and the page: a burst larger than the page between
// two answers pushes its oldest off the collector. What was handed on
// before, and what the page holds, is skipped by key.
runtime::Result<std::vector<vim::events::Event>> WithFallenOff(
    const runtime::Context& ctx, const vim::Session& session,
    const std::vector<vim::events::Event>& page, const HandedOn& last,
    const std::vector<std::string>& types, const CatchUpOptions& o) {
  auto history =
      History(ctx, session, session.content().rootFolder, last.time, o.mostShared, types, o);
  if (!history.ok()) return history.error();
  std::vector<vim::events::Event> events;
  for (const vim::events::Event& e : *history) {
    if ((last.key && e.key <= *last.key) || e.key >= page.front().key) continue;
    events.push_back(e);
  }
  events.insert(events.end(), page.begin(), page.end());
  return events;
}

// Hands each host of `hosts` that has a `since` (by its index in `followed`)
// the events of the history from then on. One host reads its own; several
// read the whole inventory's once and take each its own events by the host
// they name (every change of a machine names the machine's host), so that
// opening a stream again costs a few calls, not a few per host.
runtime::Error CatchUp(const runtime::Context& ctx, const vim::Session& session,
                       const std::vector<FollowedHost>& hosts,
                       const std::vector<std::size_t>& followed, const FollowHandlers& handlers,
                       const std::vector<std::string>& types, const CatchUpOptions& o) {
  std::vector<std::size_t> behind;  // indices in `hosts`
  std::optional<vim::types::Time> since;
  for (std::size_t i : followed) {
    if (!hosts[i].since) continue;
    behind.push_back(i);
    if (!since || *hosts[i].since < *since) since = hosts[i].since;
  }
  if (behind.empty()) return runtime::Error();
  if (behind.size() == 1) {
    const FollowedHost& h = hosts[behind.front()];
    auto history = History(ctx, session, h.entity, *h.since, o.most, types, o);
    if (!history.ok()) return history.error();
    if (!history->empty()) handlers.events(behind.front(), *history);
    return runtime::Error();
  }
  const int most = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(o.most) * behind.size(), static_cast<std::size_t>(o.mostShared)));
  auto history = History(ctx, session, session.content().rootFolder, *since, most, types, o);
  if (!history.ok()) return history.error();
  for (std::size_t i : behind) {
    std::vector<vim::events::Event> own;
    for (const vim::events::Event& e : *history) {
      if (e.host && e.host->ref == hosts[i].entity && e.createdTime >= *hosts[i].since - o.slack) {
        own.push_back(e);
      }
    }
    if (!own.empty()) handlers.events(i, own);
  }
  return runtime::Error();
}

// The hosts followed, by the host system each is followed by: where the
// events of a shared stream go.
class HostsByEntity {
 public:
  explicit HostsByEntity(const std::vector<FollowedHost>& hosts) {
    for (std::size_t i = 0; i < hosts.size(); ++i) byKey_[Key(hosts[i].entity)].push_back(i);
  }

  // The hosts (indices in the hosts followed) that `e` is about: those
  // followed by the host system it names.
  const std::vector<std::size_t>& Of(const vim::events::Event& e) const {
    static const std::vector<std::size_t> kNone;
    if (!e.host) return kNone;
    auto it = byKey_.find(Key(e.host->ref));
    return it == byKey_.end() ? kNone : it->second;
  }

  // Hands each host its events of `events`, in their order, as one batch;
  // an event that names no host followed goes to `unclaimed`.
  void Dispatch(const std::vector<vim::events::Event>& events,
                const FollowHandlers& handlers) const {
    std::map<std::size_t, std::vector<vim::events::Event>> batches;
    for (const vim::events::Event& e : events) {
      const std::vector<std::size_t>& to = Of(e);
      if (to.empty() && handlers.unclaimed) handlers.unclaimed(e);
      for (std::size_t i : to) batches[i].push_back(e);
    }
    for (const auto& [host, batch] : batches) handlers.events(host, batch);
  }

 private:
  static std::string Key(const vim::ManagedObjectReference& ref) {
    return ref.type + '\n' + ref.value;
  }
  std::unordered_map<std::string, std::vector<std::size_t>> byKey_;
};

}  // namespace

runtime::Error FollowSessionEvents(const runtime::Context& ctx, const vim::Session& session,
                                   const std::vector<FollowedHost>& hosts,
                                   const FollowHandlers& handlers,
                                   const vim::events::TailOptions& tail,
                                   const CatchUpOptions& catchUp, const StreamOptions& stream) {
  // Read first: an event logged while the collectors are made is later
  // than this, whatever the page shows.
  runtime::Result<vim::types::Time> now = ServerTime(ctx, session);
  if (!now.ok()) return now.error();
  const bool shared = hosts.size() > 1;
  std::vector<vim::ManagedObjectReference> collectors;
  std::vector<std::size_t> followed;  // lone: the index in `hosts` of each collector
  LeftOut failures;
  if (shared) {
    auto collector = OpenShared(ctx, session, stream);
    if (!collector.ok()) return collector.error();
    collectors.push_back(*collector);
    for (std::size_t i = 0; i < hosts.size(); ++i) followed.push_back(i);
  } else {
    for (std::size_t i = 0; i < hosts.size() && !ctx.Done(); ++i) {
      auto collector = OpenHostCollector(ctx, session, hosts[i].entity);
      if (!collector.ok()) {
        failures.emplace_back(i, collector.error());
        continue;
      }
      collectors.push_back(*collector);
      followed.push_back(i);
    }
  }
  const HostsByEntity byEntity(hosts);
  const std::vector<std::string> types = shared ? stream.eventTypes : std::vector<std::string>{};
  HandedOn last{std::nullopt, *now};  // of the shared stream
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
      static const std::vector<vim::events::Event> kNoEvents;
      if (shared) {
        // Each host's newest on the shared page (oldest first).
        std::vector<const vim::events::Event*> newest(hosts.size(), nullptr);
        for (const vim::events::Event& e : pages.empty() ? kNoEvents : pages.front()) {
          for (std::size_t i : byEntity.Of(e)) newest[i] = &e;
        }
        for (std::size_t i = 0; i < hosts.size(); ++i) {
          if (handlers.following) handlers.following(i, newest[i], *now);
        }
        if (!pages.empty() && !pages.front().empty()) {
          last = {pages.front().back().key, pages.front().back().createdTime};
        }
      } else {
        for (std::size_t c = 0; c < pages.size(); ++c) {
          const vim::events::Event* newest = pages[c].empty() ? nullptr : &pages[c].back();
          if (handlers.following) handlers.following(followed[c], newest, *now);
        }
      }
      return CatchUp(ctx, session, hosts, followed, handlers, types, catchUp);
    };
    err = vim::events::TailCollectors(
        ctx, session, collectors,
        [&](std::size_t c, const std::vector<vim::events::Event>& events) {
          if (shared && !events.empty()) {
            // The tail hands on the page's events newer than the last one,
            // so a batch as large as the page is a full page whose oldest
            // is newer than the last: some may have fallen off it.
            const bool full =
                events.size() >= static_cast<std::size_t>(std::max<int32_t>(stream.sharedPage, 1));
            if (!full) {
              byEntity.Dispatch(events, handlers);
            } else if (auto all = WithFallenOff(ctx, session, events, last, types, catchUp);
                       all.ok()) {
              byEntity.Dispatch(*all, handlers);
            } else {
              if (!ctx.Done() && handlers.missed) handlers.missed(stream.sharedPage, all.error());
              byEntity.Dispatch(events, handlers);
            }
            last = {events.back().key, events.back().createdTime};
          } else if (!shared) {
            handlers.events(followed[c], events);
          }
        },
        o);
  }
  // A stream that ends lets its session go, and the collectors end with
  // the session. Destroying them then as well would cost a call per
  // collector and, on vcsim, can deadlock the simulator against any login
  // or logout that posts an event at the same moment.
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
