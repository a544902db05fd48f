#include "vmware/vmPerformance/vm_performance.h"

#include "vmware/collector_state.h"
#include "vmware/performance/cpu/cpu.h"
#include "vmware/vmPerformance/vm_query.h"

namespace vmwp::vmware::vmPerformance {

namespace rg = resourceModel::performance::generic;

const json::Record<parentData>& parentData::JsonRecord() {
  static const json::Record<parentData> r(json::Field("isVCenter", &parentData::IsVCenter),
                                          json::Field("performances", &parentData::Performances));
  return r;
}

namespace {

class vmPerformance final : public NonVirtualizationMetrics {
 public:
  explicit vmPerformance(std::shared_ptr<logger::Log> log) : log_(std::move(log)) {}

  std::shared_ptr<NonVirtualizationMetrics> Clone() const override {
    return std::make_shared<vmPerformance>(log_);
  }

  void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                    const model::Host& host, const vim::types::HostSystem& hostSystem,
                    const model::PerformanceCounterConfig& perfConfig) override {
    state_.Set(ctx, std::move(session), host, hostSystem);
    counters_ = performance::cpu::UsableCounters(perfConfig.VmPerformancePaths);
  }

  model::Payload GetData(const std::string& txid) override {
    const std::shared_ptr<vim::Session> session = state_.TakeSession();
    parentData out;
    out.IsVCenter = IsVCenter(session);
    auto got =
        session ? CollectVms(txid, state_.ctx, *session, state_.hostSystem.self, counters_, *log_)
                : runtime::Result<std::vector<rg::Performance>>(runtime::Error::New("no session"));
    if (got.ok()) {
      out.Performances = std::move(got).value();
    } else if (!state_.ctx.Done()) {  // a stop's cut is no failure of the host's
      log_->Info(txid, "Error in getting VM performance metrics %v for host %s", got.error(),
                 state_.ip);
    }
    return model::Payload::Of(out);
  }

 private:
  std::shared_ptr<logger::Log> log_;
  CollectorState state_;
  std::vector<performance::cpu::CounterName> counters_;
};

}  // namespace

std::shared_ptr<NonVirtualizationMetrics> NewVmPerformance(std::shared_ptr<logger::Log> log) {
  return std::make_shared<vmPerformance>(std::move(log));
}

}  // namespace vmwp::vmware::vmPerformance
