/*
 * Computes the wait in floating point; for example, 3 attempts give 800 ms.
 */
#include "hosts/backoff.h"

#include <cmath>

namespace vmwp::hosts {

std::chrono::nanoseconds BackoffWait(int64_t attempts, std::chrono::nanoseconds cap) {
  const double wait = static_cast<double>(std::chrono::nanoseconds(kBackoffBase).count()) *
                      std::pow(2.0, static_cast<double>(attempts));
  const double limit = static_cast<double>(cap.count());
  // An infinite product fails this test too, so the cast stays in range.
  if (!(wait < limit)) return cap;
  return std::chrono::nanoseconds(static_cast<int64_t>(wait));
}

}  // namespace vmwp::hosts
