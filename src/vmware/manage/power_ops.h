// The vSphere side of a power action on one machine, behind an interface so
// that the action rules can be checked without a server.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vmware::manage {

class PowerOps {
 public:
  virtual ~PowerOps() = default;
  // Task-based operations: return when the task has ended.
  virtual runtime::Error PowerOn(const vim::ManagedObjectReference& vm) = 0;
  virtual runtime::Error PowerOff(const vim::ManagedObjectReference& vm) = 0;
  virtual runtime::Error Suspend(const vim::ManagedObjectReference& vm) = 0;
  // Requests to the guest: return when the server accepted them.
  virtual runtime::Error ShutdownGuest(const vim::ManagedObjectReference& vm) = 0;
  virtual runtime::Error RebootGuest(const vim::ManagedObjectReference& vm) = 0;
  // summary.runtime.powerState.
  virtual runtime::Result<std::string> PowerState(const vim::ManagedObjectReference& vm) = 0;
};

// The operations on `session`. A task that has not ended after
// `taskTimeout` fails the operation: a task the server never finishes must
// not hold the request forever.
std::shared_ptr<PowerOps> NewPowerOps(const vim::Session& session,
                                      std::chrono::milliseconds taskTimeout);

}  // namespace vmwp::vmware::manage
