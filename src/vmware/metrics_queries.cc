// The metrics service's queries on a collection's session: performance
// samples, events and datastores.
#include "vim/events/collector.h"
#include "vim/events/current_time.h"
#include "vim/perf/counters.h"
#include "vim/property_collector.h"
#include "vmware/decode_objects.h"
#include "vmware/metrics.h"

namespace vmwp::vmware {

namespace {

constexpr int32_t kEventPage = 100;

}  // namespace

runtime::Result<std::vector<vim::perf::EntityMetric>> metrics::EntitiesMetrics(
    const runtime::Context& ctx, const vim::Session& session,
    const std::vector<vim::types::HostSystem>& hosts) const {
  if (hosts.empty()) return std::vector<vim::perf::EntityMetric>{};
  auto catalogue = vim::perf::ReadCounterCatalogue(ctx, session);
  if (!catalogue.ok()) return catalogue.error();
  auto keys = (*catalogue)->Keys(listPerformanceMetrics());
  if (!keys.ok()) return keys.error();
  std::vector<vim::ManagedObjectReference> entities;
  entities.reserve(hosts.size());
  for (const vim::types::HostSystem& h : hosts) entities.push_back(h.self);
  // One sample, no interval: the server answers with its latest real-time
  // sample of each host.
  auto specs = vim::perf::SpecsForEntities(entities, *keys, 1, 0);
  return vim::perf::QueryPerf(ctx, session, specs, **catalogue);
}

runtime::Result<std::chrono::system_clock::time_point> metrics::ServerTime(
    const runtime::Context& ctx, const vim::Session& session) const {
  return vim::events::CurrentTime(ctx, session);
}

runtime::Result<std::vector<Event>> metrics::CollectEvents(
    const runtime::Context& ctx, const vim::Session& session,
    const vim::events::EventFilterSpec& filter) const {
  auto collector = vim::events::CreateCollectorForEvents(ctx, session, filter);
  if (!collector.ok()) return collector.error();
  runtime::Result<std::vector<Event>> out = std::vector<Event>{};
  if (runtime::Error err = vim::events::RewindCollector(ctx, session, *collector)) {
    out = err;
  } else {
    for (;;) {
      auto page = vim::events::ReadNextEvents(ctx, session, *collector, kEventPage);
      if (!page.ok()) {
        out = page.error();
        break;
      }
      if (page->empty()) break;
      for (const vim::events::Event& e : *page) {
        out.value().push_back(Event{e.createdTime, "", e.fullFormattedMessage});
      }
    }
  }
  // The hosts of a run share their endpoint's session, and a server allows
  // each session only a few collectors (EventManager.maxCollector): each
  // goes as soon as it was read, also when the read failed or `ctx` ended.
  // Its failure to go is not the collection's failure.
  (void)vim::events::DestroyAfterUse(session, *collector);
  return out;
}

runtime::Result<std::vector<vim::types::Datastore>> metrics::CollectDatastores(
    const runtime::Context& ctx, const vim::Session& session,
    const vim::types::HostSystem& host) const {
  if (!host.datastore || host.datastore->empty()) return std::vector<vim::types::Datastore>{};
  // One retrieval for all datastores, answered in the order of the host's
  // references.
  auto result = vim::RetrieveMany(ctx, session, *host.datastore, "Datastore", {"summary"});
  if (!result.ok()) return result.error();
  if (runtime::Error err = vim::MissingError(*result)) return err;
  return DecodeObjects<vim::types::Datastore>(*result);
}

}  // namespace vmwp::vmware
