/*
 * Runs one collection of performance counters for a host and wraps it in a payload. SetAttribute
 * stores the context, session, host and counter configuration; GetData then takes the session,
 * asks the metrics service for the samples and stamps the time. Each GetData needs its own
 * SetAttribute before it, because the session is used up by the call. A failed query still gives a
 * payload, just without samples.
 */
#include "vmware/genericPerformance/generic_performance.h"

#include "vmware/collector_state.h"
#include "vmware/performance/cpu/cpu.h"

namespace vmwp::vmware::genericPerformance {

namespace rg = resourceModel::performance::generic;

const json::Record<parentData>& parentData::JsonRecord() {
  static const json::Record<parentData> r(json::Field("isVCenter", &parentData::IsVCenter),
                                          json::Inline(&parentData::Collection));
  return r;
}

namespace {

class fullGenaricPerformance final : public NonVirtualizationMetrics {
 public:
  explicit fullGenaricPerformance(std::shared_ptr<logger::Log> log) : log_(std::move(log)) {}

  std::shared_ptr<NonVirtualizationMetrics> Clone() const override {
    // Only the logger is shared; the clone has no session, host or counter configuration until its
    // own SetAttribute.
    return std::make_shared<fullGenaricPerformance>(log_);
  }

  void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                    const model::Host& host, const vim::types::HostSystem& hostSystem,
                    const model::PerformanceCounterConfig& perfConfig) override {
    state_.Set(ctx, std::move(session), host, hostSystem);
    met_ = performance::cpu::NewPerfMetrics(log_);
    perfConfig_ = perfConfig;
  }

  model::Payload GetData(const std::string& txid) override {
    // This local keeps the session alive during the query and drops the reference on return.
    const std::shared_ptr<vim::Session> session = state_.TakeSession();
    parentData out;
    out.IsVCenter = IsVCenter(session);
    // A missing session becomes an error result, so it takes the same path below as a failed
    // query.
    auto perf = session ? met_->GenericEntitiesMetrics(txid, state_.ctx, *session,
                                                       state_.hostSystem, perfConfig_)
                        : runtime::Result<rg::Performance>(runtime::Error::New("no session"));
    if (perf.ok()) {
      out.Collection = std::move(perf).value();
    } else if (!state_.ctx.Done()) {  // a stop's cut is no failure of the host's
      log_->Info(txid, "Error in getting generic performance metrics %v for host %s", perf.error(),
                 state_.ip);
    }
    // Set after the move above, which replaces the whole Collection and would overwrite an earlier
    // stamp.
    out.Collection.CreateTimeUTC = json::Time::Now();
    return model::Payload::Of(out);
  }

 private:
  std::shared_ptr<logger::Log> log_;
  CollectorState state_;
  // Initialised from log_, so it must stay declared after it: members are initialised in
  // declaration order.
  std::shared_ptr<performance::cpu::MetricsService> met_ = performance::cpu::NewPerfMetrics(log_);
  model::PerformanceCounterConfig perfConfig_;
};

}  // namespace

std::shared_ptr<NonVirtualizationMetrics> NewHostsGenericPerformance(
    std::shared_ptr<logger::Log> log) {
  return std::make_shared<fullGenaricPerformance>(std::move(log));
}

}  // namespace vmwp::vmware::genericPerformance
