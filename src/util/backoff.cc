/*
 * Doubles a base wait per attempt, up to a cap: 100 ms at attempt 3 gives 800 ms.
 */
#include "util/backoff.h"

#include <cmath>

namespace vmwp::util {

std::chrono::nanoseconds BackoffWait(int64_t attempts, std::chrono::nanoseconds cap,
                                     std::chrono::nanoseconds base) {
  const double wait = static_cast<double>(base.count()) *
                      std::pow(2.0, static_cast<double>(attempts));
  const double limit = static_cast<double>(cap.count());
  // Negated so that a NaN, as from a zero base times infinity, also gives the cap.
  if (!(wait < limit)) return cap;
  return std::chrono::nanoseconds(static_cast<int64_t>(wait));
}

}  // namespace vmwp::util
