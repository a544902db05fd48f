/*
 * Counts free places under a mutex; takers sleep on a condition variable until Give raises the
 * count.
 */
#include "runtime/slots.h"

#include <cstdlib>

namespace vmwp::runtime {

Slots::Slots(std::size_t places) : free_(places) {}

bool Slots::TakeUntil(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mu_);
  // The largest time point means no limit, so this wait has no deadline.
  if (until == std::chrono::steady_clock::time_point::max()) {
    freed_.wait(lock, [this] { return free_ > 0; });
  } else if (!freed_.wait_until(lock, until, [this] { return free_ > 0; })) {
    return false;
  }
  --free_;
  return true;
}

void Slots::Give() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  // One place came free, so one waiter is enough.
  freed_.notify_one();
}

std::size_t Slots::Free() const {
  std::lock_guard lock(mu_);
  return free_;
}

}  // namespace vmwp::runtime
