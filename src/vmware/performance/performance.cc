/*
 * Collects one host's performance record from three sources: a processor query, the memory figures
 * in the stored host system, and a datastore retrieval. SetAttribute stores the host and session,
 * and the GetData that follows builds the record from them. Each source fails on its own: an error
 * is logged and the other parts are still filled in.
 */
#include "vmware/performance/performance.h"

#include "vmware/collector_state.h"
#include "vmware/performance/cpu/cpu.h"
#include "vmware/performance/memory/memory.h"
#include "vmware/performance/storage/storage.h"

namespace vmwp::vmware::performance {

namespace rp = resourceModel::performance;

const json::Record<parentData>& parentData::JsonRecord() {
  static const json::Record<parentData> r(json::Field("isVCenter", &parentData::IsVCenter),
                                          json::Inline(&parentData::Collection));
  return r;
}

namespace {

class fullPerformance final : public NonVirtualizationMetrics {
 public:
  explicit fullPerformance(std::shared_ptr<logger::Log> log) : log_(std::move(log)) {}

  // Only the log is shared with the copy; it starts with a state of its own and needs its own
  // SetAttribute before GetData.
  std::shared_ptr<NonVirtualizationMetrics> Clone() const override {
    return std::make_shared<fullPerformance>(log_);
  }

  // The counter configuration is ignored, because this record has a fixed set of metrics.
  void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                    const model::Host& host, const vim::types::HostSystem& hostSystem,
                    const model::PerformanceCounterConfig&) override {
    state_.Set(ctx, std::move(session), host, hostSystem);
    met_ = cpu::NewPerfMetrics(log_);
    ds_ = storage::NewDatastoreService();
  }

  model::Payload GetData(const std::string& txid) override {
    // The local pointer keeps the session alive through both queries below. It may be null, which
    // each query checks before dereferencing it.
    const std::shared_ptr<vim::Session> session = state_.TakeSession();
    const vim::types::HostSystem& host = state_.hostSystem;
    const json::Time now = json::Time::Now();
    parentData out;
    out.IsVCenter = IsVCenter(session);
    rp::PerformanceCollection& c = out.Collection;
    c.CreateTimeUTC = now;
    c.CreatedBy = kCreatedBy;
    c.Name = "performanceCollection";
    c.Type = "performanceCollection";

    // A missing session is turned into an error result, so it takes the same path as a failed
    // query and the record is still built.
    auto processors = session ? met_->EntitiesMetrics(state_.ctx, *session, host)
                              : runtime::Result<std::vector<rp::PerformanceProcessors>>(
                                    runtime::Error::New("no session"));
    if (processors.ok()) {
      c.Processors = std::move(processors).value();
    } else {
      // Calls that a stop cut short are no failures of the host's.
      if (!state_.ctx.Done()) {
        log_->Info(txid, "Error in getting performance metrics %v for host %s", processors.error(),
                   state_.ip);
      }
      // Set to an empty list on failure, also after a stop, whereas Storages is left as it was.
      c.Processors.emplace();
    }
    // Needs no session, so memory is reported even when the processor query has failed.
    c.Memory = memory::GetMemory(host, now);

    auto storages = session
                        ? ds_->CollectDatastoreInfo(
                              state_.ctx, *session,
                              host.datastore.value_or(std::vector<vim::ManagedObjectReference>{}))
                        : runtime::Result<std::vector<rp::PerformanceStorages>>(
                              runtime::Error::New("no session"));
    if (storages.ok()) {
      c.Storages = std::move(storages).value();
    } else if (!state_.ctx.Done()) {
      log_->Info(txid, "Error in getting Datastore storage metrics %v for host %s",
                 storages.error(), state_.ip);
    }
    return model::Payload::Of(out);
  }

 private:
  std::shared_ptr<logger::Log> log_;
  CollectorState state_;
  // These initialisers give a new collector its services before the first SetAttribute. This one
  // reads log_, and members are initialised in order of declaration, so log_ must stay above it.
  std::shared_ptr<cpu::MetricsService> met_ = cpu::NewPerfMetrics(log_);
  std::shared_ptr<storage::DatastoreService> ds_ = storage::NewDatastoreService();
};

}  // namespace

std::shared_ptr<NonVirtualizationMetrics> NewHostsPerformance(std::shared_ptr<logger::Log> log) {
  return std::make_shared<fullPerformance>(std::move(log));
}

}  // namespace vmwp::vmware::performance
