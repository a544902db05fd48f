// The back-off shared by a heartbeat (between its checks), the hosts
// service (between reconnection passes) and the real-time listeners
// (between subscriptions): a base wait doubled per attempt, never more than
// a cap.
#pragma once

#include <chrono>
#include <cstdint>

namespace vmwp::util {

inline constexpr std::chrono::milliseconds kBackoffBase{100};

// min(base * 2^attempts, cap), computed in floating point and cut to whole
// nanoseconds, so a large exponent gives the cap instead of overflowing.
std::chrono::nanoseconds BackoffWait(int64_t attempts, std::chrono::nanoseconds cap,
                                     std::chrono::nanoseconds base = kBackoffBase);

}  // namespace vmwp::util
