/*
 * Tallies one run's outcomes. RunCounts does no locking itself; RunCounter wraps it in a mutex, so
 * tasks sharing a tally go through RunCounter.
 */
#include "broadcast/run_counts.h"

namespace vmwp::broadcast {

void RunCounts::Add(Delivery outcome) {
  switch (outcome) {
    case Delivery::kAccepted:
      ++sent;
      break;
    case Delivery::kUnchanged:
      ++unchanged;
      break;
    case Delivery::kRefused:
      ++refused;
      break;
    case Delivery::kFailed:
      ++failed;
      break;
  }
}

void RunCounter::Add(Delivery outcome) {
  std::lock_guard lock(mu_);
  counts_.Add(outcome);
}

void RunCounter::HostsLeft(size_t busy, size_t skipped) {
  std::lock_guard lock(mu_);
  counts_.busy += busy;
  counts_.skipped += skipped;
}

// Returns a copy taken under the lock, so later additions do not alter it.
RunCounts RunCounter::Counts() const {
  std::lock_guard lock(mu_);
  return counts_;
}

}  // namespace vmwp::broadcast
