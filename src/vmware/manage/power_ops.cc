#include "vmware/manage/power_ops.h"

#include "runtime/signals.h"
#include "vim/power/power.h"

namespace vmwp::vmware::manage {
namespace {

class sessionPowerOps final : public PowerOps {
 public:
  sessionPowerOps(const vim::Session& session, std::chrono::milliseconds taskTimeout)
      : session_(session), taskTimeout_(taskTimeout) {}

  runtime::Error PowerOn(const vim::ManagedObjectReference& vm) override {
    return Bounded(
        [&](const runtime::Context& ctx) { return vim::power::PowerOn(ctx, session_, vm); });
  }
  runtime::Error PowerOff(const vim::ManagedObjectReference& vm) override {
    return Bounded(
        [&](const runtime::Context& ctx) { return vim::power::PowerOff(ctx, session_, vm); });
  }
  runtime::Error Suspend(const vim::ManagedObjectReference& vm) override {
    return Bounded(
        [&](const runtime::Context& ctx) { return vim::power::Suspend(ctx, session_, vm); });
  }
  runtime::Error ShutdownGuest(const vim::ManagedObjectReference& vm) override {
    return vim::power::ShutdownGuest(runtime::ProcessContext(), session_, vm);
  }
  runtime::Error RebootGuest(const vim::ManagedObjectReference& vm) override {
    return vim::power::RebootGuest(runtime::ProcessContext(), session_, vm);
  }
  runtime::Result<std::string> PowerState(const vim::ManagedObjectReference& vm) override {
    return vim::power::PowerState(runtime::ProcessContext(), session_, vm);
  }

 private:
  template <class Op>
  runtime::Error Bounded(Op op) {
    auto [ctx, cancel] = runtime::WithTimeout(runtime::ProcessContext(), taskTimeout_);
    runtime::Error err = op(ctx);
    const bool expired = !ctx.Err().ok();
    cancel();
    if (err && expired) {
      return runtime::Wrap(err, "power task did not finish within " +
                                    std::to_string(taskTimeout_.count() / 1000) + "s");
    }
    return err;
  }

  // Held by reference, so the session must outlive this object.
  const vim::Session& session_;
  std::chrono::milliseconds taskTimeout_;
};

}  // namespace

std::shared_ptr<PowerOps> NewPowerOps(const vim::Session& session,
                                      std::chrono::milliseconds taskTimeout) {
  return std::make_shared<sessionPowerOps>(session, taskTimeout);
}

}  // namespace vmwp::vmware::manage
