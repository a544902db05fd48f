// Power operations on a virtual machine and its current power state.
//
// Power on, power off and suspend run as server tasks and return when the
// task has ended: its fault (InvalidPowerState when the machine is already
// in the asked state, ...) is the error. Guest shutdown and reboot are
// requests to the guest's tools and return as soon as the server accepted
// them; watching the state change is the caller's business.
#pragma once

#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/power/task.h"
#include "vim/session.h"

namespace vmwp::vim::power {

runtime::Error PowerOn(const runtime::Context& ctx, const Session& session,
                       const ManagedObjectReference& vm, const TaskWaitOptions& wait = {});
runtime::Error PowerOff(const runtime::Context& ctx, const Session& session,
                        const ManagedObjectReference& vm, const TaskWaitOptions& wait = {});
runtime::Error Suspend(const runtime::Context& ctx, const Session& session,
                       const ManagedObjectReference& vm, const TaskWaitOptions& wait = {});

runtime::Error ShutdownGuest(const runtime::Context& ctx, const Session& session,
                             const ManagedObjectReference& vm);
runtime::Error RebootGuest(const runtime::Context& ctx, const Session& session,
                           const ManagedObjectReference& vm);

// summary.runtime.powerState: poweredOn, poweredOff or suspended.
runtime::Result<std::string> PowerState(const runtime::Context& ctx, const Session& session,
                                        const ManagedObjectReference& vm);

}  // namespace vmwp::vim::power
