// Waiting for a vSphere task to end.
//
// The task's info.state and info.error are polled with a growing pause. A
// WaitForUpdatesEx wait would need a property collector of its own per
// waiter (filters on the session's shared collector would deliver every
// waiter's updates to whoever waits), which costs two extra calls; power
// tasks end within seconds, so polling with back-off is as prompt and keeps
// concurrent waits on one session independent.
#pragma once

#include <chrono>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "vim/moref.h"
#include "vim/session.h"

namespace vmwp::vim::power {

struct TaskWaitOptions {
  // Pause before the second look; doubled after each look up to `max_pause`.
  std::chrono::milliseconds first_pause{100};
  std::chrono::milliseconds max_pause{2000};
};

// Waits until `task` succeeds or fails, or the context ends. A failed task
// gives the fault the server recorded in info.error (a vim::Fault with the
// fault's type and localized message).
runtime::Error WaitForTask(const runtime::Context& ctx, const Session& session,
                           const ManagedObjectReference& task, const TaskWaitOptions& options = {});

}  // namespace vmwp::vim::power
