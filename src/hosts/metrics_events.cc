#include <algorithm>
#include <chrono>
#include <memory>

#include "hosts/kinds.h"
#include "hosts/metrics_facade.h"
#include "runtime/slots.h"
#include "vim/events/filter.h"

namespace vmwp::hosts {

namespace {

// The window of a host seen for the first time, or whose end was lost.
constexpr std::chrono::minutes kFirstWindow{20};

// The places for the event collectors of `c`'s endpoint, counted from the
// server's limit at the endpoint's first events collection; null for a
// frame without an endpoint.
std::shared_ptr<runtime::Slots> CollectorPlaces(const MonitoringHost& c) {
  if (!c.frame.endpoint) return nullptr;
  return c.frame.endpoint->EventCollectors([&] {
    runtime::Result<int> limit = c.vm.MaxEventCollectors(c.stop, *c.frame.session);
    const std::size_t places = EventCollectorPlaces(limit);
    if (limit.ok()) {
      c.log.Debug(c.tx, "events: %d event collectors at once on %s (the server allows %d)", places,
                  c.frame.endpoint->id().Name(), *limit);
    } else {
      c.log.Debug(c.tx,
                  "events: %d event collectors at once on %s (its limit could not be read, "
                  "taken as %d: %v)",
                  places, c.frame.endpoint->id().Name(), kCollectorLimitUnknown, limit.error());
    }
    return places;
  });
}

}  // namespace

std::size_t EventCollectorPlaces(const runtime::Result<int>& maxCollectors) {
  const int limit = maxCollectors.ok() ? *maxCollectors : kCollectorLimitUnknown;
  const int room = limit - kCollectorsKeptFree;
  if (room < 1) return 1;
  return std::min(static_cast<std::size_t>(room), kMostEventCollectors);
}

// A window runs from the end remembered for the host to now. Reading it
// remembers nothing: the events broadcaster commits the record's window end
// (CommitEventWindow) once the agent core has accepted the record, so the
// events of a record that was refused or never arrived are asked for again
// by the next run (for a first window, the broadcaster remembers its start
// instead). The on-demand route reads the same way and commits nothing, so
// it never moves the broadcaster's window.
runtime::Result<HostRecords> eventsByHost(const MonitoringHost& c) {
  // One reading per host: every record of the host covers the same window,
  // and its end is where the next one starts. The server filters events by
  // its own clock, so the end is read from it: with the plugin's clock
  // ahead, every window would lie in the server's future and its events
  // never come; behind, events would come twice. The plugin's clock serves
  // only when the server's cannot be read.
  json::Time now = c.clock.Now();
  if (auto server = c.vm.ServerTime(c.stop, *c.frame.session); server.ok())
    now = json::Time(*server);
  monitoring::EventWindow window{json::Time(now.Point() - kFirstWindow), now, false};
  runtime::Result<model::ChecksumConfig> stored =
      c.checksum.GetChecksumData(c.tx, model::kChecksumEvent, c.host.Address);
  if (stored.ok() && !stored->LastSnapshotSentAt.IsZero()) {
    window.begin = stored->LastSnapshotSentAt;
    window.begunAtRemembered = true;
  }
  const std::shared_ptr<runtime::Slots> places = CollectorPlaces(c);
  HostRecords out;
  for (const vim::types::HostSystem* hs : c.picked) {
    auto rec = c.BaseRecord(*hs);
    // A collector lives from its creation to its destruction within
    // CollectEvents: the place is held for as long, so that however many
    // hosts collect at once, the endpoint's session stays within its limit.
    if (places && !places->Take(c.stop)) return runtime::Error::New("events: stopped");
    runtime::Result<std::vector<vmware::Event>> events = c.vm.CollectEvents(
        c.stop, *c.frame.session, vim::events::TimeFilter(window.begin.Point(), now.Point()));
    if (places) places->Give();
    if (!events.ok()) return events.error();
    rec->Events = std::move(events).value();
    rec->Window = window;
    out.push_back(std::move(rec));
  }
  return out;
}

runtime::Error metrics::CommitEventWindow(const std::string& tx, const std::string& address,
                                          const json::Time& at) {
  return checksumSrv_->SetChecksumData(tx, "", at, model::kChecksumEvent, address);
}

}  // namespace vmwp::hosts
