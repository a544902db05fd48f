/*
 * Carries out a power action on a machine of a managed host. The public operation finds the host
 * by UUID in the current host list, then the private one checks its version, takes the endpoint's
 * session, reads the host system and hands the request to the action service. A missing host or
 * machine comes back as a kNotFound action error, which lets callers tell it from other failures.
 */
#include "hosts/metrics_facade.h"
#include "runtime/signals.h"
#include "runtime/sprintf.h"
#include "util/host_values.h"
#include "util/resolve_host.h"
#include "vmware/inventory/managed_obj.h"
#include "vmware/manage/action_error.h"
#include "vmware/manage/actions.h"

namespace vmwp::hosts {

using vmware::manage::ActionFault;
using vmware::manage::NewActionError;

// The default for a facade that does not override the operation: a plain error without an action
// fault.
runtime::Error Metrics::HandlePowerAction(const std::string&,
                                          const resourceModel::virtualization::ManageActions&) {
  return runtime::Error::New("this metrics facade does not carry out power actions");
}

runtime::Error metrics::HandlePowerAction(const std::string& tx,
                                          const resourceModel::virtualization::ManageActions& req) {
  // Held until the return, because `host` below points into this list.
  std::shared_ptr<const HostList> hosts = hosts_();
  if (hosts->empty()) {
    return NewActionError(ActionFault::kNotFound,
                          "no hosts found for performing handle power action");
  }
  const model::Host* host = nullptr;
  // The first host with the UUID wins should the list hold it twice.
  for (const model::Host& h : *hosts) {
    if (h.UUID == req.UUID) {
      host = &h;
      break;
    }
  }
  if (host == nullptr) {
    return NewActionError(ActionFault::kNotFound,
                          runtime::Sprintf("No such host UUID %s found in data center", req.UUID));
  }
  runtime::Error err = handlePowerAction(tx, req, *host);
  // Failures from here on are logged with the request's details; the two lookups above return
  // theirs unlogged.
  if (err) {
    log_->Error(tx, "HandlePowerActionError",
                "Error in handling power action for vm %s and instanceID %s on host %s and action "
                "was %v",
                req.GuestName, req.InstanceID, host->Address, req.ActionType);
  }
  return err;
}

runtime::Error metrics::handlePowerAction(const std::string&,
                                          const resourceModel::virtualization::ManageActions& req,
                                          const model::Host& h) const {
  // Checked first, so a host refused for its version costs no session.
  if (auto v = validateVersion(h); !v.ok()) return v.error();
  const runtime::Context& ctx = runtime::ProcessContext();
  // The endpoint's session, which its runs share.
  EndpointRun run(vm_, endpoints_);
  auto session = run.Session(ctx, h);
  if (!session.ok()) return session.error();
  auto systems = vm_->HostSystems(ctx, **session, h, {"config", "vm"});
  if (!systems.ok()) return systems.error();
  // The picked pointers lead into `systems`, which therefore has to outlive the action.
  std::vector<const vim::types::HostSystem*> picked = util::PickHostSystems(
      *systems, util::MatchAddress(h.Address), util::HostRule::kOnlyOrMatching);
  // Stands in when no host system was picked, since front() on an empty vector is undefined; it is
  // a named local so that the reference below stays valid.
  const vim::types::HostSystem none;
  const vim::types::HostSystem& system = picked.empty() ? none : *picked.front();

  vmware::manage::actionService actions(vmware::inventory::NewMOService());
  vmware::manage::ActionResult result = actions.HandlerPowerActions(ctx, **session, system, req);
  // The error is looked at before `found`: only without one does a false `found` mean that the
  // machine is missing.
  if (result.err) return result.err;
  if (!result.found) {
    return NewActionError(
        ActionFault::kNotFound,
        runtime::Sprintf("Error: InstanceID %s and Guest Name %s not found for host %s",
                         req.InstanceID, req.GuestName, h.Address));
  }
  return {};
}

}  // namespace vmwp::hosts
