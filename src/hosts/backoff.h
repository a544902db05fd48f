// The back-off shared by a heartbeat (between its checks) and the hosts
// service (between reconnection passes): 100 milliseconds doubled per
// attempt, never more than a cap.
#pragma once

#include <chrono>
#include <cstdint>

namespace vmwp::hosts {

inline constexpr std::chrono::milliseconds kBackoffBase{100};

// min(100ms * 2^attempts, cap), computed in floating point and cut to whole
// nanoseconds, so a large exponent gives the cap instead of overflowing.
std::chrono::nanoseconds BackoffWait(int64_t attempts, std::chrono::nanoseconds cap);

}  // namespace vmwp::hosts
