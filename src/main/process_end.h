// How the plugin process ends, after a stop and after a failed start alike.
//
// The tasks get until a deadline to return. Whatever still runs then is
// named in the log, and the process exits without running static
// destructors or the libraries' exit handlers: under tasks that still run,
// those tear down what the tasks use (a session released on a worker thread
// would call into a TLS library whose exit handler has already run). So the
// log is synced first, and nothing after that has a say in how it ends.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "logger/log.h"
#include "runtime/task.h"

namespace vmwp::main {

// Tasks get this long after a stop signal (or the failure of a start) to
// end; the process then ends within well under a second more, so that a
// stop is over within five seconds whatever a task is waiting for.
inline constexpr std::chrono::milliseconds kStopGrace{4500};

// One line per task, naming where it was started and for how long it ran.
std::vector<std::string> DescribeTasks(const std::vector<runtime::RunningTask>& tasks,
                                       std::chrono::steady_clock::time_point now);

// Waits for the tasks until `deadline`, names in `log` those that have not
// ended, syncs `log` and the standard streams and exits with `status`.
// Built with AddressSanitizer and with no task left, the leak check that
// exit would have run runs first.
[[noreturn]] void EndProcess(int status, std::chrono::steady_clock::time_point deadline,
                             logger::Log& log);

}  // namespace vmwp::main
