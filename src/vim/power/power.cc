/*
 * Changes a virtual machine's power state and reads it back. PowerOn, PowerOff and Suspend go
 * through RunTask, which starts a server task and waits for it to end. ShutdownGuest and
 * RebootGuest go through Request, which checks only that the call itself succeeded. PowerState
 * retrieves one property and returns its text.
 */
#include "vim/power/power.h"

#include <string_view>

#include "vim/property_collector.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::power {

namespace {

constexpr char kPowerStatePath[] = "summary.runtime.powerState";

// Can fail in three places: the call, an answer without a task, and the task itself. All three
// errors carry the same prefix, such as `PowerOnVM_Task vm-12`, so the message names the operation
// and the machine. `wait` affects only the last stage.
runtime::Error RunTask(const runtime::Context& ctx, const Session& session, std::string_view method,
                       const ManagedObjectReference& vm, const TaskWaitOptions& wait) {
  const std::string what = std::string(method) + " " + vm.value;
  auto reply = session.Invoke(ctx, method, vm);
  if (!reply.ok()) return runtime::Wrap(reply.error(), what);
  ManagedObjectReference task = DecodeMoRef(reply->returnval());
  if (task.empty()) return runtime::Error::New(what + ": no task in the answer");
  // The outcome is wrapped without a test, so success relies on Wrap leaving an empty error empty.
  // Request depends on the same.
  return runtime::Wrap(WaitForTask(ctx, session, task, wait), what);
}

runtime::Error Request(const runtime::Context& ctx, const Session& session, std::string_view method,
                       const ManagedObjectReference& vm) {
  return runtime::Wrap(session.Invoke(ctx, method, vm).error(),
                       std::string(method) + " " + vm.value);
}

}  // namespace

runtime::Error PowerOn(const runtime::Context& ctx, const Session& session,
                       const ManagedObjectReference& vm, const TaskWaitOptions& wait) {
  return RunTask(ctx, session, "PowerOnVM_Task", vm, wait);
}

runtime::Error PowerOff(const runtime::Context& ctx, const Session& session,
                        const ManagedObjectReference& vm, const TaskWaitOptions& wait) {
  return RunTask(ctx, session, "PowerOffVM_Task", vm, wait);
}

runtime::Error Suspend(const runtime::Context& ctx, const Session& session,
                       const ManagedObjectReference& vm, const TaskWaitOptions& wait) {
  return RunTask(ctx, session, "SuspendVM_Task", vm, wait);
}

runtime::Error ShutdownGuest(const runtime::Context& ctx, const Session& session,
                             const ManagedObjectReference& vm) {
  return Request(ctx, session, "ShutdownGuest", vm);
}

runtime::Error RebootGuest(const runtime::Context& ctx, const Session& session,
                           const ManagedObjectReference& vm) {
  return Request(ctx, session, "RebootGuest", vm);
}

runtime::Result<std::string> PowerState(const runtime::Context& ctx, const Session& session,
                                        const ManagedObjectReference& vm) {
  const std::string what = "power state of " + vm.value;
  auto result = RetrieveOne(ctx, session, vm, {kPowerStatePath});
  if (!result.ok()) return runtime::Wrap(result.error(), what);
  const ObjectContent& o = result->objects.front();
  pugi::xml_node val = o.Get(kPowerStatePath);
  // An absent property comes back as a null node. The server's own reason for leaving it out is
  // preferred; the generic message is used when MissingError finds none, so the caller gets an
  // error rather than an empty state.
  if (!val) {
    runtime::Error err = MissingError(o);
    return runtime::Wrap(err ? err : runtime::Error::New("not in the answer"), what);
  }
  // Returned as a string of its own, since `val` is merely a handle into the retrieved document
  // and `result` ends with this function.
  return types::Decoder::Str(val);
}

}  // namespace vmwp::vim::power
