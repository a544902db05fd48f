/*
 * Reports when a host last booted, in a collection stamped with its creation time and creator.
 * SetAttribute has to store the host system before GetData runs, since the boot time is derived
 * from that stored object; GetData itself uses the session only to tell whether a vCenter is
 * behind it.
 */
#include "vmware/systemstate/systemstate.h"

#include "vmware/boot_time.h"
#include "vmware/collector_state.h"

namespace vmwp::vmware::systemstate {

const json::Record<parentData>& parentData::JsonRecord() {
  static const json::Record<parentData> r(json::Field("isVCenter", &parentData::IsVCenter),
                                          json::Inline(&parentData::Collection));
  return r;
}

namespace {

class systemstate final : public NonVirtualizationMetrics {
 public:
  std::shared_ptr<NonVirtualizationMetrics> Clone() const override {
    return std::make_shared<systemstate>();
  }

  void SetAttribute(const runtime::Context& ctx, std::shared_ptr<vim::Session> session,
                    const model::Host& host, const vim::types::HostSystem& hostSystem,
                    const model::PerformanceCounterConfig&) override {
    state_.Set(ctx, std::move(session), host, hostSystem);
  }

  model::Payload GetData(const std::string& txid) override {
    const std::shared_ptr<vim::Session> session = state_.TakeSession();
    parentData out;
    out.IsVCenter = IsVCenter(session);
    // The moment of collection, not of the boot, which goes into StartupStatus.
    out.Collection.CreateTimeUTC = json::Time::Now();
    out.Collection.CreatedBy = kCreatedBy;
    // emplace() makes the optional status present in the payload whatever boot time comes back.
    out.Collection.StartupStatus.emplace().LastBootUpTimeUTC =
        GetLastBootUpTime(state_.hostSystem, txid);
    return model::Payload::Of(out);
  }

 private:
  CollectorState state_;
};

}  // namespace

std::shared_ptr<NonVirtualizationMetrics> NewSystemstate() {
  return std::make_shared<systemstate>();
}

}  // namespace vmwp::vmware::systemstate
