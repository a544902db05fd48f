/*
 * Keeps one mutex-guarded map from kind key to loop state, which loops update through three short
 * calls and readers receive as a copy.
 */
#include "broadcast/last_runs.h"

#include <utility>

namespace vmwp::broadcast {

LastRuns& LastRuns::Process() {
  static auto* board = new LastRuns;  // read by request tasks until the process ends
  return *board;
}

void LastRuns::LoopStarted(const std::string& kind, std::chrono::nanoseconds interval) {
  std::lock_guard lock(mu_);
  // Only these two fields are overwritten, so a restarted kind still shows its previous last run.
  KindState& state = kinds_[kind];
  state.running = true;
  state.interval = interval;
}

void LastRuns::LoopEnded(const std::string& kind) {
  std::lock_guard lock(mu_);
  kinds_[kind].running = false;
}

void LastRuns::RunEnded(const std::string& kind, LastRun run) {
  std::lock_guard lock(mu_);
  kinds_[kind].last = std::move(run);
}

std::map<std::string, KindState> LastRuns::Snapshot() const {
  std::lock_guard lock(mu_);
  return kinds_;
}

}  // namespace vmwp::broadcast
