// At most one log line of a kind per interval, so that a peer that opens
// connections by the thousand cannot fill the log with the same refusal.
// The next line that is written says how many were left out before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace vmwp::server {

class LineLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LineLimit(std::chrono::nanoseconds interval) : interval_(interval) {}

  // Whether a line may be written at `now`; when it may, `skipped` is how
  // many were refused since the last one written. Safe from any thread.
  bool Allow(Clock::time_point now, uint64_t* skipped);

 private:
  const std::chrono::nanoseconds interval_;
  std::mutex mu_;  // guards the two below
  bool written_ = false;
  Clock::time_point last_;
  uint64_t skipped_ = 0;
};

}  // namespace vmwp::server
