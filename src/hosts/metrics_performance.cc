#include <algorithm>

#include "hosts/kinds.h"

namespace vmwp::hosts {

namespace {

// The summary-based fields.
void collectCalcPerformance(const vim::types::HostSystem& hs, vmware::PerformanceMetrics& p) {
  if (!hs.summary) return;
  if (hs.summary->quickStats) {
    p.CPUUtilization = hs.summary->quickStats->overallCpuUsage;
    p.MemoryUtilizationMB = hs.summary->quickStats->overallMemoryUsage;
  }
  if (hs.summary->hardware) {
    const auto& hw = *hs.summary->hardware;
    p.CPUCoresNum = hw.numCpuCores;
    p.CPUTotalCapacity = static_cast<int64_t>(hw.numCpuCores) * hw.cpuMhz;
    p.MemoryTotalCapacityMB = hw.memorySize / (1 << 20);
  }
}

bool IsNetworkCounter(const std::string& name) {
  return name.rfind("net.", 0) == 0;
}

// Applies one entity's samples. Each counter comes back per instance; the
// series received last decides, except that a network counter's host-wide
// series (the empty instance) wins over any single NIC's when it is there.
void applySamples(double version, const vim::perf::EntityMetric& entity,
                  vmware::PerformanceMetrics& p) {
  std::map<std::string, vmware::PerformanceSetter> setters = vmware::PerformanceMetricsMap(version);
  auto hasAggregate = [&](const std::string& name) {
    return std::any_of(entity.series.begin(), entity.series.end(),
                       [&](const auto& s) { return s.name == name && s.instance.empty(); });
  };
  for (const vim::perf::MetricSeries& s : entity.series) {
    auto setter = setters.find(s.name);
    if (setter == setters.end()) continue;
    if (IsNetworkCounter(s.name) && !s.instance.empty() && hasAggregate(s.name)) continue;
    setter->second(p, s.values.empty() ? 0 : s.values.back());
  }
}

}  // namespace

runtime::Result<HostRecords> performanceByHost(const MonitoringHost& c) {
  const std::vector<const vim::types::HostSystem*>& selected = c.picked;
  HostRecords out;
  std::vector<vim::types::HostSystem> query;
  for (const vim::types::HostSystem* hs : selected) {
    auto rec = c.BaseRecord(*hs);
    rec->PerformanceMetrics = std::make_shared<vmware::PerformanceMetrics>();
    collectCalcPerformance(*hs, *rec->PerformanceMetrics);
    out.push_back(std::move(rec));
    query.push_back(*hs);
  }
  runtime::Result<std::vector<vim::perf::EntityMetric>> samples =
      c.vm.EntitiesMetrics(c.stop, *c.frame.session, query);
  if (!samples.ok()) return samples.error();
  // The answer leaves out entities the server could not resolve, so
  // samples are matched to records by entity, never by position.
  for (size_t i = 0; i < selected.size(); ++i) {
    for (const vim::perf::EntityMetric& e : *samples) {
      if (e.entity == selected[i]->self) {
        applySamples(c.frame.version, e, *out[i]->PerformanceMetrics);
        break;
      }
    }
  }
  return out;
}

}  // namespace vmwp::hosts
