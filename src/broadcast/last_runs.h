// The last run of each kind, for the status route: the loop of a kind
// says when it starts (with its interval) and when each run ends. One
// board per process; the loops write it, the request server reads it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "broadcast/run_counts.h"
#include "json/time.h"

namespace vmwp::broadcast {

struct LastRun {
  json::Time start;
  json::Time end;
  std::chrono::milliseconds duration{0};
  RunCounts counts;
  // Why the run collected nothing; empty when it collected.
  std::string error;
};

struct KindState {
  std::chrono::nanoseconds interval{0};
  // None until the first run ends.
  std::optional<LastRun> last;
  // False once the loop ended (a reload took the kind's interval away, or
  // the plugin stops); the last run stays on the board.
  bool running = true;
};

class LastRuns {
 public:
  // The board of the process.
  static LastRuns& Process();

  void LoopStarted(const std::string& kind, std::chrono::nanoseconds interval);
  void RunEnded(const std::string& kind, LastRun run);
  void LoopEnded(const std::string& kind);
  // The kinds whose loop has started, by key.
  std::map<std::string, KindState> Snapshot() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, KindState> kinds_;
};

}  // namespace vmwp::broadcast
