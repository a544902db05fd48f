/*
 * Ends the process in a fixed order: wait for the tasks, log what still runs, sync the log, flush
 * the streams, exit. DescribeTasks only turns a given task list and time into text. The result of
 * the wait decides whether warnings are written and, under AddressSanitizer, whether the leak
 * check runs.
 */
#include "main/process_end.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "logger/entry.h"
#include "runtime/sprintf.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vmwp::main {

namespace {

// "vmwp::hosts::service::listenForReconnect" of the compiler's
// "void vmwp::hosts::service::listenForReconnect(std::string)".
std::string_view FunctionOf(const std::source_location& where) {
  std::string_view name = where.function_name() != nullptr ? where.function_name() : "";
  // Without a '(' find gives npos, and substr then keeps the whole name.
  name = name.substr(0, name.find('('));
  if (const auto space = name.rfind(' '); space != std::string_view::npos) {
    name.remove_prefix(space + 1);
  }
  return name;
}

}  // namespace

std::vector<std::string> DescribeTasks(const std::vector<runtime::RunningTask>& tasks,
                                       std::chrono::steady_clock::time_point now) {
  std::vector<std::string> out;
  out.reserve(tasks.size());
  for (const runtime::RunningTask& t : tasks) {
    out.push_back(
        runtime::Sprintf("task started at %s (%s), running for %v", logger::CallerText(t.startedAt),
                         FunctionOf(t.startedAt),
                         std::chrono::duration_cast<std::chrono::nanoseconds>(now - t.since)));
  }
  return out;
}

void EndProcess(int status, std::chrono::steady_clock::time_point deadline, logger::Log& log) {
  const auto left = deadline - std::chrono::steady_clock::now();
  // A deadline already 200 ms past leaves -200 ms, which is raised to zero here.
  const bool ended = runtime::WaitTasksFor(std::max(left, decltype(left)::zero()));
  if (!ended) {
    // One snapshot serves both the lines and the count below, so the two agree even if a task ends
    // meanwhile.
    const std::vector<runtime::RunningTask> running = runtime::RunningTaskList();
    for (const std::string& line : DescribeTasks(running, std::chrono::steady_clock::now())) {
      log.Warn(logger::kNoTxid, "%s: still running after the stop; the process ends without it",
               line);
    }
    log.Warn(logger::kNoTxid, "%d tasks still running after the stop; exiting with status %d",
             running.size(), status);
  }
  (void)log.Sync();
  // _exit does not flush stdio buffers, so text still held in them would be lost without this.
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // With tasks still running their memory is in use; without, the check
  // finds what exit would have found.
  if (ended) __lsan_do_leak_check();
#endif
  ::_exit(status);
}

}  // namespace vmwp::main
