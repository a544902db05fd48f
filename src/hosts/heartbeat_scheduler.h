// Runs the heartbeats of every managed host on a few threads instead of one
// task each: a timer task keeps each heartbeat's next due time, and a small
// pool of workers runs the checks that are due, the earliest due first.
//
// The pool grows on demand: the first due check starts a worker, and while
// every worker is busy, a check that has waited kHeartbeatGrowAfter starts
// one more (one per kHeartbeatGrowAfter), up to kHeartbeatWorkers. A due
// check goes to the worker that went idle last, so the others reach
// kHeartbeatWorkerIdle without work and end. The scheduler costs one task
// plus about as many workers as checks run at once, at most
// 1 + kHeartbeatWorkers; checks of healthy hosts take milliseconds, so a
// few hundred hosts keep only a few workers busy.
//
// A check is bounded by its own limits: the health probe (30 s) and, for a
// host that answers, the heartbeat to the agent core (60 s). A check that
// hangs holds one worker for that long and no other, and costs the checks
// due behind it kHeartbeatGrowAfter until another worker takes them. So up
// to kHeartbeatWorkers - 1 hosts may hang at the same moment while every
// other heartbeat goes out at most kHeartbeatGrowAfter late per hung check
// due before it; with more, the checks due wait for the first worker to
// come free, at most one hung check's limit when no more than
// kHeartbeatWorkers hang. A failed check grows its host's back-off (up to
// the watchdog's maxAttemptInterval), so hosts that keep hanging come round
// ever less often. kHeartbeatGrowAfter trades that lateness for fewer
// threads: hosts due together (all of them, after a rebuild) are worked
// off by a few workers over a few seconds instead of by the whole pool.
//
// A heartbeat is checked by one worker at a time; between two checks it
// waits its period and back-off from the end of the first, as a task of its
// own would have. Every task of the scheduler ends when its context ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "hosts/heartbeat.h"
#include "runtime/context.h"

namespace vmwp::hosts {

inline constexpr std::size_t kHeartbeatWorkers = 16;
inline constexpr std::chrono::seconds kHeartbeatGrowAfter{1};
inline constexpr std::chrono::seconds kHeartbeatWorkerIdle{30};

// The pool's bound, how long a due check waits for a busy pool before
// another worker starts, and how long a worker may idle before it ends.
struct HeartbeatLimits {
  std::size_t workers = kHeartbeatWorkers;
  std::chrono::nanoseconds growAfter = kHeartbeatGrowAfter;
  std::chrono::nanoseconds workerIdle = kHeartbeatWorkerIdle;
};

class HeartbeatScheduler {
 public:
  using Limits = HeartbeatLimits;

  // Starts no task until the first heartbeat is added. The heartbeats are
  // checked under `ctx`, and every task ends once it has ended.
  explicit HeartbeatScheduler(runtime::Context ctx, Limits limits = {});
  HeartbeatScheduler(const HeartbeatScheduler&) = delete;
  HeartbeatScheduler& operator=(const HeartbeatScheduler&) = delete;
  // The tasks carry on until the context ends, with the heartbeats added.
  ~HeartbeatScheduler() = default;

  // Starts `hb`: its first check comes after its first wait. `ended` runs
  // once, when the heartbeat took its stop signal or the context ended (at
  // once when it has ended already); no check of `hb` starts after that and
  // none is running. `ended` must not block.
  void Add(std::shared_ptr<hostHeartbeat> hb, std::string transactionID,
           std::function<void()> ended);

 private:
  struct State;
  std::shared_ptr<State> s_;
};

}  // namespace vmwp::hosts
