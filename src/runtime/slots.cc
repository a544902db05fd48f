/*
 * Keeps a mutex-guarded count of free places; takers sleep on a condition variable until it is
 * above zero.
 */
#include "runtime/slots.h"

#include <cstdlib>

namespace vmwp::runtime {

Slots::Slots(std::size_t places) : free_(places) {}

bool Slots::TakeUntil(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mu_);
  if (until == std::chrono::steady_clock::time_point::max()) {
    freed_.wait(lock, [this] { return free_ > 0; });
  } else if (!freed_.wait_until(lock, until, [this] { return free_ > 0; })) {
    return false;
  }
  --free_;
  return true;
}

bool Slots::Take(const Context& ctx) {
  // The condition variable cannot watch the context: its end wakes the
  // waits instead.
  StopFunc stopWake = AfterFunc(ctx, [this] {
    // Without the mutex, this wake-up could fall between a waiter's check and its sleep and be
    // lost.
    std::lock_guard lock(mu_);
    freed_.notify_all();
  });
  bool took = false;
  {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return free_ > 0 || ctx.Done(); });
    // An ended context wins even over a free place.
    if (free_ > 0 && !ctx.Done()) {
      --free_;
      took = true;
    }
  }
  stopWake();
  return took;
}

void Slots::Give() {
  {
    std::lock_guard lock(mu_);
    // No upper bound is checked: call once per successful take.
    ++free_;
  }
  freed_.notify_one();
}

std::size_t Slots::Free() const {
  std::lock_guard lock(mu_);
  return free_;
}

}  // namespace vmwp::runtime
