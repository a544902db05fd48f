// The collector-based kinds: one fan-out and one per-host worker for all
// six, which differ only in the property paths they fetch and their
// messages.
#include <algorithm>
#include <mutex>

#include "hosts/current_hosts.h"
#include "hosts/metrics_facade.h"
#include "protocol/header_keys.h"
#include "util/host_values.h"

namespace vmwp::hosts {

namespace {

// The copies of a collector that a streamed run's hosts collect with, each
// host with one of its own: the copies not in use, and more made as needed.
// Shared with the hosts, which may outlive the run.
class CollectorCopies {
 public:
  explicit CollectorCopies(std::shared_ptr<vmware::NonVirtualizationMetrics> first) {
    idle_.push_back(std::move(first));
  }
  // Null when `original` cannot be copied.
  std::shared_ptr<vmware::NonVirtualizationMetrics> Take(
      const vmware::NonVirtualizationMetrics& original) {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        std::shared_ptr<vmware::NonVirtualizationMetrics> c = std::move(idle_.back());
        idle_.pop_back();
        return c;
      }
    }
    return original.Clone();
  }
  void Give(std::shared_ptr<vmware::NonVirtualizationMetrics> c) {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(c));
  }

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<vmware::NonVirtualizationMetrics>> idle_;
};

}  // namespace

struct metrics::Collector {
  const char* name;  // the kind, as its warnings name it
  std::vector<std::string> paths;
  const char* failed;
  const char* noHosts;
};

std::vector<model::NonVirtualizationData> metrics::fanOut(
    const std::string& tx, const Collector& kind, const model::PerformanceCounterConfig& perf) {
  std::shared_ptr<const HostList> hosts = CurrentHosts();
  if (hosts->empty()) {
    log_->Error(tx, "HostNotFoundError", kind.noHosts);
    return {};
  }
  // Each worker collects with a collector of its own; one that cannot be
  // copied collects every host itself, one after another.
  // The collectors not in use; as many workers as there are collectors.
  std::vector<std::shared_ptr<vmware::NonVirtualizationMetrics>> idle{nvm_};
  for (std::size_t w = 1; w < std::min(kHostWorkers, hosts->size()); ++w) {
    std::shared_ptr<vmware::NonVirtualizationMetrics> clone = nvm_->Clone();
    if (!clone) break;
    idle.push_back(std::move(clone));
  }
  const std::size_t workers = idle.size();
  std::mutex mu;  // guards `idle`
  EndpointRun run(vm_, endpoints_, hosts);
  return eachHost<model::NonVirtualizationData>(
      tx, *hosts, workers, kind.failed,
      [&](const model::Host& h) -> runtime::Result<model::NonVirtualizationData> {
        std::shared_ptr<vmware::NonVirtualizationMetrics> collector;
        {
          std::lock_guard lock(mu);
          collector = std::move(idle.back());
          idle.pop_back();
        }
        runtime::Result<model::NonVirtualizationData> one =
            byHost(tx, kind, run, h, perf, *collector);
        std::lock_guard lock(mu);
        idle.push_back(std::move(collector));
        return one;
      });
}

RunReport metrics::collect(const std::string& tx, const Collector& kind, const char* key,
                           const model::PerformanceCounterConfig& perf, const CollectedSink& sink) {
  if (!nvm_) return {};
  std::shared_ptr<const HostList> hosts = CurrentHosts();
  if (hosts->empty()) {
    log_->Error(tx, "HostNotFoundError", kind.noHosts);
    return {};
  }
  // The hosts collect with copies of the collector, never with the
  // facade's own: a host an earlier run left collecting may still use its
  // copy. A collector that cannot be copied collects every host itself,
  // one after another, each waited for.
  std::shared_ptr<vmware::NonVirtualizationMetrics> first = nvm_->Clone();
  const bool copies = first != nullptr;
  auto pool = std::make_shared<CollectorCopies>(copies ? std::move(first) : nvm_);
  auto run = std::make_shared<EndpointRun>(vm_, endpoints_, hosts);
  // `this` lives as long as streamHosts' tasks, which share the facade.
  return streamHosts(
      tx, key, kind.name, kind.failed, hosts, copies ? kHostWorkers : 1,
      copies ? patience_ : std::chrono::nanoseconds::max(),
      [this, tx, &kind, perf, sink, pool, run](const model::Host& h) -> runtime::Error {
        std::shared_ptr<vmware::NonVirtualizationMetrics> collector = pool->Take(*nvm_);
        if (!collector) return runtime::Error::New("the collector cannot be copied");
        runtime::Result<model::NonVirtualizationData> one =
            byHost(tx, kind, *run, h, perf, *collector);
        pool->Give(std::move(collector));
        if (!one.ok()) return one.error();
        sink(std::move(one).value());
        return {};
      });
}

runtime::Result<model::NonVirtualizationData> metrics::byHost(
    const std::string& tx, const Collector& kind, EndpointRun& run, const model::Host& h,
    const model::PerformanceCounterConfig& perf, vmware::NonVirtualizationMetrics& collector) {
  runtime::Result<Frame> f = openFrame(run, h, kind.paths);
  if (!f.ok()) return f.error();
  vim::types::HostSystem hs = util::ChooseHostSystem(f->systems, f->addresses);
  if (hs.self.empty()) warnNoHostSystem(tx, kind.name, run, h);
  model::NonVirtualizationData data;
  // The collector is the only one to hold the session after this besides
  // the run: the session is logged out once both let go of it.
  std::shared_ptr<vim::Session> session = std::move(f->session);
  collector.SetAttribute(stop_, std::move(session), h, hs, perf);
  data.Data = collector.GetData(tx);
  data.Header[std::string(protocol::kEsxiHostID)] = h.UUID;
  data.Header[std::string(protocol::kIPAddress)] = h.Address;
  data.Header[std::string(protocol::kRegID)] = h.RegID;
  return data;
}

// The members: what each kind fetches and how it reports.
const metrics::Collector metrics::kAsset{
    "asset",
    {"summary", "config", "hardware"},
    "Unable to fetch Asset Data for host with IP %s,error : %v",
    "no hosts found for monitoring assets broadcaster"};
const metrics::Collector metrics::kSystemstate{
    "systemstate",
    {"runtime", "config"},
    "Unable to fetch Systemstate Data for host with IP %s,error : %v",
    "no hosts found for monitoring systemstate broadcaster"};
const metrics::Collector metrics::kHostInventory{
    "hostsInventory",
    {"summary", "config", "hardware", "datastore", "vm", "network"},
    "Unable to fetch host inventory Data for host with IP %s,error : %v",
    "no hosts found for monitoring hostsInventory broadcaster"};
const metrics::Collector metrics::kRelations{
    "relations",
    {"summary", "config", "hardware", "vm"},
    "Unable to fetch host-guest mapping for host with IP %s,error : %v",
    "no hosts found for monitoring relations broadcaster"};
// Host performance and the generic counters share paths and messages.
const metrics::Collector metrics::kHostsPerformance{
    "hostsPerformance",
    {"summary", "config", "hardware", "datastore"},
    "Unable to fetch host performance metric mapping for host with IP %s,error : %v",
    "no hosts found for monitoring hostsPerformance broadcaster"};

std::vector<model::NonVirtualizationData> metrics::collect(
    const std::string& tx, const Collector& kind, const model::PerformanceCounterConfig& perf) {
  // The classic facade and the real-time listener's have no collector:
  // there is nothing to collect, so these operations return no records.
  if (!nvm_) return {};
  return fanOut(tx, kind, perf);
}

std::vector<model::NonVirtualizationData> metrics::Asset(const std::string& tx) {
  return collect(tx, kAsset, {});
}
std::vector<model::NonVirtualizationData> metrics::Systemstate(const std::string& tx) {
  return collect(tx, kSystemstate, {});
}
std::vector<model::NonVirtualizationData> metrics::HostInventory(const std::string& tx) {
  return collect(tx, kHostInventory, {});
}
std::vector<model::NonVirtualizationData> metrics::Relations(const std::string& tx) {
  return collect(tx, kRelations, {});
}
std::vector<model::NonVirtualizationData> metrics::HostsPerformance(const std::string& tx) {
  return collect(tx, kHostsPerformance, {});
}
std::vector<model::NonVirtualizationData> metrics::HostsGenericPerformance(
    const std::string& tx, const model::PerformanceCounterConfig& config) {
  return collect(tx, kHostsPerformance, config);
}

RunReport metrics::Asset(const std::string& tx, const CollectedSink& sink) {
  return collect(tx, kAsset, kAsset.name, {}, sink);
}
RunReport metrics::Systemstate(const std::string& tx, const CollectedSink& sink) {
  return collect(tx, kSystemstate, kSystemstate.name, {}, sink);
}
RunReport metrics::HostInventory(const std::string& tx, const CollectedSink& sink) {
  return collect(tx, kHostInventory, kHostInventory.name, {}, sink);
}
RunReport metrics::Relations(const std::string& tx, const CollectedSink& sink) {
  return collect(tx, kRelations, kRelations.name, {}, sink);
}
RunReport metrics::HostsPerformance(const std::string& tx, const CollectedSink& sink) {
  return collect(tx, kHostsPerformance, kHostsPerformance.name, {}, sink);
}
RunReport metrics::HostsGenericPerformance(const std::string& tx,
                                           const model::PerformanceCounterConfig& config,
                                           const CollectedSink& sink) {
  return collect(tx, kHostsPerformance, "genericperformancecounterinfo", config, sink);
}

}  // namespace vmwp::hosts
