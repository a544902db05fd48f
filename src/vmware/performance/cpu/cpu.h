// Performance-manager queries of one host: processor usage overall and per
// logical processor, and the operator's chosen counters grouped by object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "json/time.h"
#include "logger/log.h"
#include "model/performance_counter_config.h"
#include "resourceModel/performance/generic/performance.h"
#include "resourceModel/performance/performance.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/perf/query.h"
#include "vim/session.h"
#include "vim/types/host.h"

namespace vmwp::vmware::performance::cpu {

class MetricsService {
 public:
  virtual ~MetricsService() = default;
  // "cpu.usage.none" of the host in every instance, the latest real-time
  // sample: one processors record.
  virtual runtime::Result<std::vector<resourceModel::performance::PerformanceProcessors>>
  EntitiesMetrics(const runtime::Context& ctx, const vim::Session& session,
                  const vim::types::HostSystem& host) const = 0;
  // The configured counters the host knows, every instance, the latest
  // real-time sample, grouped by object. Unknown counters are logged at
  // debug level and skipped; with none left, no query is made and the
  // record has no objects.
  virtual runtime::Result<resourceModel::performance::generic::Performance> GenericEntitiesMetrics(
      const std::string& txid, const runtime::Context& ctx, const vim::Session& session,
      const vim::types::HostSystem& host, const model::PerformanceCounterConfig& config) const = 0;
};

std::shared_ptr<MetricsService> NewPerfMetrics(std::shared_ptr<logger::Log> log);

// One processors record from the host's series: a core per named instance
// (in series order), the unnamed series as the total.
std::vector<resourceModel::performance::PerformanceProcessors> calculateProcessorsPerformance(
    const json::Time& now, const std::vector<vim::perf::MetricSeries>& series);

// The configured entries that name an object and a counter, as
// "object.counter" full names with the white space around each part removed.
struct CounterName {
  std::string object;
  std::string counter;
  std::string FullName() const { return object + "." + counter; }
};
std::vector<CounterName> UsableCounters(const std::vector<model::PerformancePaths>& entries);
// Those of the host counters ("performancePaths").
std::vector<CounterName> UsableCounters(const model::PerformanceCounterConfig& config);

// The series of configured counters grouped by object and counter, objects
// and counters in the order their first series came.
resourceModel::performance::generic::Performance populateGenericMetrics(
    const std::vector<CounterName>& counters, const std::vector<vim::perf::MetricSeries>& series);

}  // namespace vmwp::vmware::performance::cpu
