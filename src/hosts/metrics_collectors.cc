// The collected kinds: one fan-out and one per-host worker for all of
// them, which differ only in their descriptors (hosts/kinds.h).
#include <algorithm>
#include <mutex>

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

std::vector<model::NonVirtualizationData> metrics::collectedAll(
    const std::string& tx, const KindDescriptor& kind,
    const model::PerformanceCounterConfig& perf) {
  // The classic facade and the real-time listener's have no collector:
  // there is nothing to collect, so these operations return no records.
  if (!nvm_) return {};
  std::shared_ptr<const HostList> hosts = hosts_();
  if (hosts->empty()) {
    log_->Error(tx, "HostNotFoundError", kind.noHosts);
    return {};
  }
  // Each worker collects with a collector of its own; one that cannot be
  // copied collects every host itself, one after another.
  // The collectors not in use; as many workers as there are collectors.
  std::vector<std::shared_ptr<vmware::NonVirtualizationMetrics>> idle{nvm_};
  for (std::size_t w = 1; w < std::min(engine_->policy().workers, hosts->size()); ++w) {
    std::shared_ptr<vmware::NonVirtualizationMetrics> clone = nvm_->Clone();
    if (!clone) break;
    idle.push_back(std::move(clone));
  }
  const std::size_t workers = idle.size();
  std::mutex mu;  // guards `idle`
  EndpointRun run(vm_, endpoints_, hosts);
  return engine_->EachHost<model::NonVirtualizationData>(
      kindRun(tx, kind, hosts, workers),
      [&](const model::Host& h) -> runtime::Result<model::NonVirtualizationData> {
        std::shared_ptr<vmware::NonVirtualizationMetrics> collector;
        {
          std::lock_guard lock(mu);
          collector = std::move(idle.back());
          idle.pop_back();
        }
        runtime::Result<model::NonVirtualizationData> one =
            collectedHost(tx, kind, run, h, perf, *collector);
        std::lock_guard lock(mu);
        idle.push_back(std::move(collector));
        return one;
      });
}

RunReport metrics::collectedStreamed(const std::string& tx, const KindDescriptor& kind,
                                     const model::PerformanceCounterConfig& perf,
                                     const KindSink& sink) {
  if (!nvm_) return {};
  std::shared_ptr<const HostList> hosts = hosts_();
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
  KindRun kr = kindRun(tx, kind, hosts, copies ? engine_->policy().workers : 1);
  if (!copies) kr.patience = std::chrono::nanoseconds::max();
  // The hosts' tasks share the facade; the descriptor is one of the table's.
  return engine_->StreamHosts(kr,
                              [self = shared_from_this(), tx, &kind, perf, sink, pool,
                               run](const model::Host& h) -> runtime::Error {
                                std::shared_ptr<vmware::NonVirtualizationMetrics> collector =
                                    pool->Take(*self->nvm_);
                                if (!collector)
                                  return runtime::Error::New("the collector cannot be copied");
                                runtime::Result<model::NonVirtualizationData> one =
                                    self->collectedHost(tx, kind, *run, h, perf, *collector);
                                pool->Give(std::move(collector));
                                if (!one.ok()) return one.error();
                                KindRecords records;
                                records.collected.push_back(std::move(one).value());
                                sink(std::move(records));
                                return {};
                              });
}

runtime::Result<model::NonVirtualizationData> metrics::collectedHost(
    const std::string& tx, const KindDescriptor& kind, EndpointRun& run, const model::Host& h,
    const model::PerformanceCounterConfig& perf, vmware::NonVirtualizationMetrics& collector) {
  runtime::Result<HostFrame> f = openFrame(run, h, kind.paths);
  if (!f.ok()) return f.error();
  vim::types::HostSystem hs = util::ChooseHostSystem(f->systems, f->addresses);
  if (hs.self.empty()) warnNoHostSystem(tx, kind.logName, run, h);
  model::NonVirtualizationData data;
  // The collector holds the endpoint's session while it collects; the
  // endpoint keeps it logged in for the next runs.
  std::shared_ptr<vim::Session> session = std::move(f->session);
  collector.SetAttribute(stop_, std::move(session), h, hs, perf);
  data.Data = collector.GetData(tx);
  data.Header[std::string(protocol::kEsxiHostID)] = h.UUID;
  data.Header[std::string(protocol::kIPAddress)] = h.Address;
  data.Header[std::string(protocol::kRegID)] = h.RegID;
  return data;
}

}  // namespace vmwp::hosts
