/*
 * Turns performance counter names into query keys, fetches the matching series of one host and
 * shapes them into records. Both queries take the same path: read the counter catalogue, resolve
 * names to keys, fetch through HostSeries, then hand the series to a builder that makes no server
 * call of its own. A failure at the catalogue or the query ends the call with that error. The
 * processor query uses one fixed counter, while the generic one works from the configuration and
 * may end early with an empty record.
 */
#include "vmware/performance/cpu/cpu.h"

#include <charconv>
#include <map>

#include "runtime/strings.h"
#include "vim/perf/counters.h"
#include "vmware/collector_state.h"

namespace vmwp::vmware::performance::cpu {

namespace rp = resourceModel::performance;
namespace rg = resourceModel::performance::generic;

namespace {

constexpr const char* kCpuUsage = "cpu.usage.none";

// The last value counts as the newest. A series without samples gives 0, which a reader of the
// record cannot tell from a measured 0.
int64_t Latest(const vim::perf::MetricSeries& s) {
  return s.values.empty() ? 0 : s.values.back();
}

// The whole text must be a number: "12" gives 12, while "12a", an empty name or a number too large
// for int32_t gives 0. An index of 0 can therefore also mean an unreadable name.
int32_t InstanceIndex(const std::string& instance) {
  int32_t v = 0;
  auto [p, ec] = std::from_chars(instance.data(), instance.data() + instance.size(), v);
  return ec == std::errc() && p == instance.data() + instance.size() ? v : 0;
}

// The host entity's series of one query at the real-time interval, latest
// sample only.
runtime::Result<std::vector<vim::perf::MetricSeries>> HostSeries(
    const runtime::Context& ctx, const vim::Session& session,
    const vim::ManagedObjectReference& host, const std::vector<int32_t>& keys,
    const vim::perf::CounterCatalogue& catalogue) {
  auto specs = vim::perf::SpecsForEntities({host}, keys, 1, vim::perf::kRealtimeInterval);
  auto result = vim::perf::QueryPerf(ctx, session, specs, catalogue);
  if (!result.ok()) return result.error();
  // Guards the front() below, which is undefined on an empty vector.
  if (result->empty()) {
    return runtime::Errorf("error in fetching performance metrics series %v",
                           runtime::Error::New("no entity in the answer"));
  }
  // Only one entity was asked for, so the first result holds the host's series.
  return std::move(result->front().series);
}

}  // namespace

// Series "" = 40, "0" = 30 and "1" = 50 give one processor at 40 with cores "core0" and "core1",
// and NumOfCores 2. The total comes from the unnamed series and is not computed from the cores.
std::vector<rp::PerformanceProcessors> calculateProcessorsPerformance(
    const json::Time& now, const std::vector<vim::perf::MetricSeries>& series) {
  rp::PerformanceProcessor cpu;
  cpu.CreateTimeUTC = now;
  cpu.CreatedBy = kCreatedBy;
  cpu.Name = "cpu0";
  cpu.Type = "performanceProcessor";
  for (const auto& s : series) {
    if (s.instance.empty()) {
      // Reported as the server gives it, without scaling: consumers of
      // this record read it that way.
      cpu.Metric.PercentUtil = static_cast<double>(Latest(s));
      continue;
    }
    // Created on the first named instance, so a host that reports only the total leaves Cores
    // unset instead of empty.
    if (!cpu.Cores) cpu.Cores.emplace();
    rp::PerformanceProcessorCore& core = cpu.Cores->emplace_back();
    core.CreateTimeUTC = now;
    core.CreatedBy = kCreatedBy;
    core.Index = InstanceIndex(s.instance);
    core.Name = "core" + s.instance;
    core.Metric.PercentUtil = static_cast<double>(Latest(s));
    core.Type = "performanceProcessorCore";
  }
  cpu.NumOfCores = cpu.Cores ? static_cast<int32_t>(cpu.Cores->size()) : 0;
  rp::PerformanceProcessors p;
  p.CreateTimeUTC = now;
  p.CreatedBy = kCreatedBy;
  p.Name = "processors";
  p.Type = "performanceProcessors";
  // Copied before the next line moves `cpu` away.
  p.Metric = cpu.Metric;
  p.Cpus.emplace().push_back(std::move(cpu));
  return {p};
}

std::vector<CounterName> UsableCounters(const model::PerformanceCounterConfig& config) {
  return UsableCounters(config.PerformancePaths);
}

std::vector<CounterName> UsableCounters(const std::vector<model::PerformancePaths>& entries) {
  std::vector<CounterName> out;
  for (const auto& entry : entries) {
    // White space around a name is trimmed for both the query and the
    // report, so a counter written " usage.average" is still collected.
    CounterName n{std::string(runtime::TrimSpace(entry.Path.Object)),
                  std::string(runtime::TrimSpace(entry.Path.Counter))};
    // Tested after trimming, so a name made only of blanks drops its entry too.
    if (!n.object.empty() && !n.counter.empty()) out.push_back(std::move(n));
  }
  return out;
}

rg::Performance populateGenericMetrics(const std::vector<CounterName>& counters,
                                       const std::vector<vim::perf::MetricSeries>& series) {
  std::map<std::string, CounterName> byName;
  // A later entry with the same full name replaces the earlier one, so each series is reported
  // once.
  for (const auto& c : counters) byName[c.FullName()] = c;
  rg::Performance out;
  for (const auto& s : series) {
    auto it = byName.find(s.name);
    if (it == byName.end()) continue;
    rg::Instance inst;
    inst.Name = s.instance;
    inst.Value.Type = rg::kValueTypeInt64;
    // The query asks for one sample, so the first is also the latest.
    inst.Value.ValueInt64 = s.values.empty() ? 0 : s.values.front();
    // Searched anew for each series, since adding an object may move those already in the list.
    rg::Object* obj = nullptr;
    for (auto& o : out.Object) {
      if (o.Name == it->second.object) obj = &o;
    }
    if (!obj) {
      obj = &out.Object.emplace_back();
      obj->Name = it->second.object;
    }
    rg::Counter* counter = nullptr;
    for (auto& c : obj->Counters) {
      if (c.Name == it->second.counter) counter = &c;
    }
    if (!counter) {
      counter = &obj->Counters.emplace_back();
      counter->Name = it->second.counter;
    }
    counter->Instances.push_back(std::move(inst));
  }
  return out;
}

namespace {

class perfMetrics final : public MetricsService {
 public:
  explicit perfMetrics(std::shared_ptr<logger::Log> log) : log_(std::move(log)) {}

  runtime::Result<std::vector<rp::PerformanceProcessors>> EntitiesMetrics(
      const runtime::Context& ctx, const vim::Session& session,
      const vim::types::HostSystem& host) const override {
    auto catalogue = vim::perf::ReadCounterCatalogue(ctx, session);
    if (!catalogue.ok()) return catalogue.error();
    auto keys = (*catalogue)->Keys({kCpuUsage});
    if (!keys.ok()) return keys.error();
    auto series = HostSeries(ctx, session, host.self, *keys, **catalogue);
    if (!series.ok()) return series.error();
    // One time, taken after the query, stamps the processor, its cores and the enclosing record
    // alike.
    return calculateProcessorsPerformance(json::Time::Now(), *series);
  }

  runtime::Result<rg::Performance> GenericEntitiesMetrics(
      const std::string& txid, const runtime::Context& ctx, const vim::Session& session,
      const vim::types::HostSystem& host,
      const model::PerformanceCounterConfig& config) const override {
    const std::vector<CounterName> counters = UsableCounters(config);
    // Without a counter name the query would ask the server for every
    // counter of the host; nothing was chosen, so nothing is asked.
    if (counters.empty()) return rg::Performance{};
    auto catalogue = vim::perf::ReadCounterCatalogue(ctx, session);
    if (!catalogue.ok()) return catalogue.error();
    std::vector<int32_t> keys;
    for (const auto& c : counters) {
      const auto* info = (*catalogue)->ByName(c.FullName());
      if (!info) {
        log_->Debug(txid, "counter %s not a valid", c.FullName());
        continue;
      }
      keys.push_back(info->key);
    }
    // Names the catalogue does not know can empty the list even when counters were configured.
    if (keys.empty()) return rg::Performance{};
    auto series = HostSeries(ctx, session, host.self, keys, **catalogue);
    if (!series.ok()) return series.error();
    return populateGenericMetrics(counters, *series);
  }

 private:
  std::shared_ptr<logger::Log> log_;
};

}  // namespace

std::shared_ptr<MetricsService> NewPerfMetrics(std::shared_ptr<logger::Log> log) {
  return std::make_shared<perfMetrics>(std::move(log));
}

}  // namespace vmwp::vmware::performance::cpu
