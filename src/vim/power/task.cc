/*
 * Polls a task's state through RetrieveOne until it ends, and turns the outcome into a
 * runtime::Error that is empty on success. WaitForTask owns the loop and the pauses, while Look
 * makes one round trip per turn. A look that fails ends the wait too, with the task's reference
 * added to the error.
 */
#include "vim/power/task.h"

#include <algorithm>

#include "vim/fault.h"
#include "vim/property_collector.h"
#include "vim/types/decoder.h"

namespace vmwp::vim::power {

namespace {

struct Progress {
  std::string state;  // queued, running, success, error
  runtime::Error error;
};

runtime::Result<Progress> Look(const runtime::Context& ctx, const Session& session,
                               const ManagedObjectReference& task) {
  auto result = RetrieveOne(ctx, session, task, {"info.state", "info.error"});
  if (!result.ok()) return result.error();
  const ObjectContent& o = result->objects.front();
  Progress p;
  p.state = types::Decoder::Str(o.Get("info.state"));
  if (p.state.empty()) {
    if (runtime::Error err = MissingError(o)) return err;
    return runtime::Error::New("no state in the answer");
  }
  // A failure without info.error still needs an error of its own: an empty one would reach
  // WaitForTask's caller as success.
  if (p.state == "error") {
    pugi::xml_node fault = o.Get("info.error");
    p.error = fault ? DecodeMethodFault(fault)
                    : runtime::Error::New("the task failed without saying why");
  }
  return p;
}

}  // namespace

runtime::Error WaitForTask(const runtime::Context& ctx, const Session& session,
                           const ManagedObjectReference& task, const TaskWaitOptions& options) {
  std::chrono::milliseconds pause = options.first_pause;
  for (;;) {
    auto progress = Look(ctx, session, task);
    if (!progress.ok()) return runtime::Wrap(progress.error(), "task " + task.value);
    if (progress->state == "success") return {};
    if (progress->state == "error") return progress->error;
    if (ctx.WaitFor(pause)) return ctx.Err();
    // The default pauses run 100, 200, 400, 800, 1600 and then 2000 ms, since 3200 is capped.
    pause = std::min(pause * 2, options.max_pause);
  }
}

}  // namespace vmwp::vim::power
