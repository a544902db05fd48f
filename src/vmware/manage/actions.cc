#include "vmware/manage/actions.h"

#include <utility>

#include "model/actions.h"
#include "runtime/signals.h"
#include "runtime/sprintf.h"
#include "vmware/manage/action_error.h"

namespace vmwp::vmware::manage {

actionService::actionService(std::shared_ptr<inventory::MOService> mo, ActionWaits waits,
                             OpsFactory ops)
    : mo_(std::move(mo)), waits_(waits), ops_(std::move(ops)) {
  if (!ops_) {
    // The timeout is copied into the lambda, so the factory does not depend on this object.
    const auto timeout = waits_.taskTimeout;
    ops_ = [timeout](const vim::Session& s) { return NewPowerOps(s, timeout); };
  }
}

ActionResult actionService::HandlerPowerActions(const runtime::Context& ctx,
                                                const vim::Session& session,
                                                const vim::types::HostSystem& host,
                                                const ManageActions& request) {
  const std::vector<vim::ManagedObjectReference> refs =
      host.vm ? *host.vm : std::vector<vim::ManagedObjectReference>{};
  auto machines = mo_->VirtualMachines(ctx, session, refs);
  if (!machines.ok()) return {false, machines.error()};
  const vim::types::VirtualMachine* match = nullptr;
  for (const auto& m : *machines) {
    if (m.config && m.config->instanceUuid == request.InstanceID) {
      match = &m;
      break;
    }
  }
  // `found` stays false with no error set, which separates a missing machine from a failed read,
  // where the error is set.
  if (match == nullptr) return {false, {}};
  std::shared_ptr<PowerOps> ops = ops_(session);
  auto state = ops->PowerState(match->self);
  if (!state.ok()) return {true, state.error()};
  return {true, executePowerAction(*state, *ops, match->self, request)};
}

runtime::Error actionService::executePowerAction(const std::string& currentState, PowerOps& ops,
                                                 const vim::ManagedObjectReference& vm,
                                                 const ManageActions& request) const {
  const auto& table = model::Actions();
  auto it = table.find(request.ActionType);
  // An action type missing from the table gives an empty target, which passes by the branches
  // below and ends in a refusal.
  const model::VMState target = it == table.end() ? "" : it->second;
  const runtime::Error refused = NewActionError(
      ActionFault::kRefused,
      runtime::Sprintf("Power Action Request not supported, current state of vm is %v",
                       currentState));
  if (target == currentState) return refused;
  if (target == "poweredOn") return ops.PowerOn(vm);
  if (target == "suspended") return ops.Suspend(vm);
  if (target == "poweredOff") {
    // Both ways aim at poweredOff: SHUTDOWN-VM asks the guest and waits, other types power the
    // machine off through a task.
    return request.ActionType == "SHUTDOWN-VM" ? shutDownGuest(ops, vm) : ops.PowerOff(vm);
  }
  if (target == "restart") return restartVM(ops, vm);
  return refused;
}

runtime::Error actionService::shutDownGuest(PowerOps& ops,
                                            const vim::ManagedObjectReference& vm) const {
  if (runtime::Error err = ops.ShutdownGuest(vm)) return err;
  const runtime::Context& process = runtime::ProcessContext();
  for (int i = 0; i < waits_.shutdownPolls; ++i) {
    if (process.WaitFor(waits_.shutdownPoll)) return runtime::Wrap(process.Err(), "guest shutdown");
    auto state = ops.PowerState(vm);
    if (state.ok() && *state == "poweredOff") return {};
  }
  return runtime::Error::New(
      "ShutDown Guest Power Action Timeout, Expected State not matched within time");
}

runtime::Error actionService::restartVM(PowerOps& ops,
                                        const vim::ManagedObjectReference& vm) const {
  if (runtime::Error err = ops.RebootGuest(vm)) return err;
  // The guest reports nothing when its reboot is over; the caller is told
  // of success after the time a reboot usually takes.
  const runtime::Context& process = runtime::ProcessContext();
  if (process.WaitFor(waits_.rebootWait)) return runtime::Wrap(process.Err(), "guest reboot");
  return {};
}

}  // namespace vmwp::vmware::manage
