// Runs the heartbeats of every managed host on a few threads instead of one
// task each: a timer task keeps each heartbeat's next due time, and a small
// pool of workers runs the checks that are due, the earliest due first.
//
// The pool starts empty, starts a worker whenever a check is due and no
// worker is idle, up to kHeartbeatWorkers, and a worker idle for
// kHeartbeatWorkerIdle ends. So the scheduler costs one task plus as many
// workers as checks run at the same time, at most 1 + kHeartbeatWorkers.
//
// A check is bounded by its own limits: the health probe (30 s) and, for a
// host that answers, the heartbeat to the agent core (60 s). A check that
// hangs holds one worker for that long and no other. Up to
// kHeartbeatWorkers - 1 hosts may hang at the same moment while every other
// heartbeat goes out on time; with more, the checks due wait for the first
// worker to come free, at most one hung check's limit when no more than
// kHeartbeatWorkers hang. A failed check grows its host's back-off (up to
// the watchdog's maxAttemptInterval), so hosts that keep hanging come round
// ever less often.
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
inline constexpr std::chrono::seconds kHeartbeatWorkerIdle{30};

// The pool's bound and how long a worker may idle before it ends.
struct HeartbeatLimits {
  std::size_t workers = kHeartbeatWorkers;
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
