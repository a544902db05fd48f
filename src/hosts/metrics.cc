// The facade's named operations: each forwards to its kind's descriptor.
#include "hosts/metrics.h"

#include <utility>

#include "hosts/kinds.h"

namespace vmwp::hosts {

// Keeps the `monitoring` half of the answer and drops `collected`, so it suits monitoring kinds: a
// collected kind run through here would give an empty success, not an error. The default counter
// configuration goes along because the classic operations take none from their caller.
runtime::Result<model::Metrics> Metrics::classic(const KindDescriptor& kind,
                                                 const std::string& tx) {
  runtime::Result<KindRecords> got = CollectAll(kind, tx, {});
  if (!got.ok()) return got.error();
  return model::Metrics{std::move(got->monitoring)};
}

// The counterpart of classic for collected kinds. An error turns into an empty vector, so a caller
// cannot tell a run that failed from one in which no host gave a record.
std::vector<model::NonVirtualizationData> Metrics::collected(
    const KindDescriptor& kind, const std::string& tx,
    const model::PerformanceCounterConfig& perf) {
  runtime::Result<KindRecords> got = CollectAll(kind, tx, perf);
  if (!got.ok()) return {};
  return std::move(got->collected);
}

// `kind` is passed on by reference and a host left collecting still reads it after the return, so
// it must be a descriptor that lives on, as the table's do, never a local one.
RunReport Metrics::streamed(const KindDescriptor& kind, const std::string& tx,
                            const model::PerformanceCounterConfig& perf,
                            const CollectedSink& sink) {
  // The sink outlives no call: a host left collecting hands over through
  // the copy CollectStreamed keeps.
  runtime::Result<RunReport> report = CollectStreamed(kind, tx, perf, [sink](KindRecords host) {
    // The sink gets one call per record, and none for a host without records. `host` is this
    // call's own copy, so its records can be moved out.
    for (model::NonVirtualizationData& r : host.collected) sink(std::move(r));
  });
  // A run that failed reports zero busy and zero skipped hosts, the same as a run that finished
  // with every host.
  return report.ok() ? *report : RunReport{};
}

// Unlike the collected form, this one lets the error through, and its sink gets one call per host
// with all of that host's records together, even when there are none.
runtime::Result<RunReport> Metrics::streamed(const KindDescriptor& kind, const std::string& tx,
                                             const ClassicSink& sink) {
  return CollectStreamed(
      kind, tx, {}, [sink](KindRecords host) { sink(model::Metrics{std::move(host.monitoring)}); });
}

std::vector<model::NonVirtualizationData> Metrics::Asset(const std::string& tx) {
  return collected(AssetKind(), tx, {});
}
std::vector<model::NonVirtualizationData> Metrics::HostInventory(const std::string& tx) {
  return collected(HostInventoryKind(), tx, {});
}
// The counter configuration matters to this kind alone among the named operations; the other
// collected ones pass a default one.
std::vector<model::NonVirtualizationData> Metrics::HostsGenericPerformance(
    const std::string& tx, const model::PerformanceCounterConfig& config) {
  return collected(GenericPerformanceKind(), tx, config);
}
std::vector<model::NonVirtualizationData> Metrics::HostsPerformance(const std::string& tx) {
  return collected(HostsPerformanceKind(), tx, {});
}
std::vector<model::NonVirtualizationData> Metrics::Relations(const std::string& tx) {
  return collected(RelationsKind(), tx, {});
}
std::vector<model::NonVirtualizationData> Metrics::Systemstate(const std::string& tx) {
  return collected(SystemstateKind(), tx, {});
}

// The classic operations return a Result, so that an empty host list reaches the caller as an
// error and not as an empty answer.
runtime::Result<model::Metrics> Metrics::Datastores(const std::string& tx) {
  return classic(DatastoresKind(), tx);
}
runtime::Result<model::Metrics> Metrics::Events(const std::string& tx) {
  return classic(EventsKind(), tx);
}
runtime::Result<model::Metrics> Metrics::HostServices(const std::string& tx) {
  return classic(ServicesKind(), tx);
}
runtime::Result<model::Metrics> Metrics::Performance(const std::string& tx) {
  return classic(PerformanceKind(), tx);
}
runtime::Result<model::Metrics> Metrics::Sensors(const std::string& tx) {
  return classic(SensorsKind(), tx);
}

RunReport Metrics::Asset(const std::string& tx, const CollectedSink& sink) {
  return streamed(AssetKind(), tx, {}, sink);
}
RunReport Metrics::HostInventory(const std::string& tx, const CollectedSink& sink) {
  return streamed(HostInventoryKind(), tx, {}, sink);
}
// As in the whole-answer form, the caller's configuration is passed through; the sink must be
// ready for calls from several host tasks at once.
RunReport Metrics::HostsGenericPerformance(const std::string& tx,
                                           const model::PerformanceCounterConfig& config,
                                           const CollectedSink& sink) {
  return streamed(GenericPerformanceKind(), tx, config, sink);
}
RunReport Metrics::HostsPerformance(const std::string& tx, const CollectedSink& sink) {
  return streamed(HostsPerformanceKind(), tx, {}, sink);
}
RunReport Metrics::Relations(const std::string& tx, const CollectedSink& sink) {
  return streamed(RelationsKind(), tx, {}, sink);
}
RunReport Metrics::Systemstate(const std::string& tx, const CollectedSink& sink) {
  return streamed(SystemstateKind(), tx, {}, sink);
}
// An error here means that nothing was handed to the sink; a report with busy hosts means that
// more calls to it may follow.
runtime::Result<RunReport> Metrics::Datastores(const std::string& tx, const ClassicSink& sink) {
  return streamed(DatastoresKind(), tx, sink);
}
runtime::Result<RunReport> Metrics::Events(const std::string& tx, const ClassicSink& sink) {
  return streamed(EventsKind(), tx, sink);
}
runtime::Result<RunReport> Metrics::HostServices(const std::string& tx, const ClassicSink& sink) {
  return streamed(ServicesKind(), tx, sink);
}
runtime::Result<RunReport> Metrics::Performance(const std::string& tx, const ClassicSink& sink) {
  return streamed(PerformanceKind(), tx, sink);
}
runtime::Result<RunReport> Metrics::Sensors(const std::string& tx, const ClassicSink& sink) {
  return streamed(SensorsKind(), tx, sink);
}

}  // namespace vmwp::hosts
