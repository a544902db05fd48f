#include <chrono>

#include "hosts/metrics_facade.h"
#include "vim/events/filter.h"

namespace vmwp::hosts {

namespace {

// The window of a host seen for the first time, or whose end was lost.
constexpr std::chrono::minutes kFirstWindow{20};

}  // namespace

// The window end is remembered when the events are collected, not when the
// agent core accepts them: the facade hands its records to the broadcaster
// and never learns how their delivery went, so events whose send fails are
// not asked for again.
runtime::Result<HostRecords> metrics::eventsByHost(const std::string& tx, EndpointRun& run,
                                                   const model::Host& h) const {
  runtime::Result<Frame> f = openFrame(run, h, {"config"});
  if (!f.ok()) return f.error();
  HostRecords out;
  for (const vim::types::HostSystem* hs : SelectRuleB(f->systems, h.Address)) {
    auto rec = baseRecord(*f, *hs, h, "VMWareEvent");
    // One reading serves as this window's end and the next one's start, so
    // consecutive windows meet exactly whatever else reads the clock.
    const json::Time now = clockObj_->Now();
    json::Time begin(now.Point() - kFirstWindow);
    runtime::Result<model::ChecksumConfig> stored =
        checksumSrv_->GetChecksumData(tx, model::kChecksumEvent, h.Address);
    if (stored.ok() && !stored->LastSnapshotSentAt.IsZero()) begin = stored->LastSnapshotSentAt;
    runtime::Result<std::vector<vmware::Event>> events =
        vm_->CollectEvents(stop_, *f->session, vim::events::TimeFilter(begin.Point(), now.Point()));
    if (!events.ok()) return events.error();
    rec->Events = std::move(events).value();
    // A failure to remember does not fail the collection: the next window
    // then starts again at the last end the store kept.
    (void)checksumSrv_->SetChecksumData(tx, "", now, model::kChecksumEvent, h.Address);
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace vmwp::hosts
