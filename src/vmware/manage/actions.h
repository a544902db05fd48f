// Power actions on one virtual machine of a host system: find the machine
// by its instance UUID, test the action against its current power state,
// and carry the action out.
//
// An action blocks its caller: a task wait (bounded), up to
// shutdownPolls * shutdownPoll for a guest shutdown, or rebootWait after a
// guest reboot request; each is cut short when the process stops.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "resourceModel/virtualization/manage_actions.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/session.h"
#include "vim/types/host.h"
#include "vmware/inventory/managed_obj.h"
#include "vmware/manage/power_ops.h"

namespace vmwp::vmware::manage {

using resourceModel::virtualization::ManageActions;

struct ActionWaits {
  std::chrono::milliseconds shutdownPoll{std::chrono::seconds(5)};
  int shutdownPolls = 7;
  std::chrono::milliseconds rebootWait{std::chrono::seconds(40)};
  std::chrono::milliseconds taskTimeout{std::chrono::minutes(5)};
};

struct ActionResult {
  // Whether the host system runs a machine with the request's instance ID.
  bool found = false;
  runtime::Error err;
};

class ActionService {
 public:
  virtual ~ActionService() = default;
  virtual ActionResult HandlerPowerActions(const runtime::Context& ctx, const vim::Session& session,
                                           const vim::types::HostSystem& host,
                                           const ManageActions& request) = 0;
};

class actionService final : public ActionService {
 public:
  using OpsFactory = std::function<std::shared_ptr<PowerOps>(const vim::Session&)>;

  // A null `ops` uses NewPowerOps with waits.taskTimeout.
  explicit actionService(std::shared_ptr<inventory::MOService> mo, ActionWaits waits = {},
                         OpsFactory ops = nullptr);

  ActionResult HandlerPowerActions(const runtime::Context& ctx, const vim::Session& session,
                                   const vim::types::HostSystem& host,
                                   const ManageActions& request) override;

  // The state test and the action, for a machine in `currentState`.
  runtime::Error executePowerAction(const std::string& currentState, PowerOps& ops,
                                    const vim::ManagedObjectReference& vm,
                                    const ManageActions& request) const;

 private:
  runtime::Error shutDownGuest(PowerOps& ops, const vim::ManagedObjectReference& vm) const;
  runtime::Error restartVM(PowerOps& ops, const vim::ManagedObjectReference& vm) const;

  std::shared_ptr<inventory::MOService> mo_;
  ActionWaits waits_;
  OpsFactory ops_;
};

}  // namespace vmwp::vmware::manage
